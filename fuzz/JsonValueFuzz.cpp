// Feeds arbitrary bytes to the strict reader. Beyond the sanitizers' own checks, every value it
// accepts must write out as text that reads back as the same value, and copy to an equal value.
#include <corvanel/JsonValue.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto value = corvanel::JsonValue::parse(bytes);
  if (!value) return 0;
  if (!value->isObject() && !value->isArray()) std::abort();
  const auto text = value->toString();
  const auto again = corvanel::JsonValue::parse(text);
  if (!again || !(*again == *value) || again->toString() != text) std::abort();
  const corvanel::JsonValue copy = *value;
  if (!(copy == *value) || copy.toString() != text) std::abort();
  return 0;
}
