#include <corvanel/JsonValue.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/Ascii.h"
#include "common/JsonString.h"
#include "common/Utf8.h"

namespace corvanel {
namespace {

// ---- Checks on the raw bytes ----------------------------------------------------------------------

// The lexer skips a leading byte-order mark and stops at a 0x00 byte as if the input ended there,
// ignoring what follows; a raw 0x00 is never part of JSON text (inside a string it must be
// escaped), so both are refused here, with any byte sequence that is not UTF-8.
bool acceptableBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return false;
  while (!bytes.empty()) {
    if (bytes.front() == '\0') return false;
    const std::size_t length = utf8::sequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// ---- Numbers --------------------------------------------------------------------------------------

bool isDigit(char c) { return ascii::isDigit(c); }

std::string withoutLeadingZeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  return digits;
}

// The exact decimal of a number's text as the lexer hands it over. The grammar was already
// checked, but the lexer writes the locale's decimal point in place of ".", so any one byte after
// the integer digits that is neither a digit nor an exponent mark stands for the point.
std::optional<JsonValue::Decimal> decimalFromText(std::string_view text) {
  JsonValue::Decimal result;
  std::size_t i = 0;
  result.negative = i < text.size() && text[i] == '-';
  if (result.negative) ++i;
  std::string digits;
  while (i < text.size() && isDigit(text[i])) digits += text[i++];
  std::int64_t fractionDigits = 0;
  if (i < text.size() && text[i] != 'e' && text[i] != 'E') {
    ++i;
    for (; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits) digits += text[i];
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Saturates far beyond any accepted power, so that a long exponent cannot overflow.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    for (; i < text.size() && isDigit(text[i]); ++i)
      exponent = std::min(kCap, exponent * 10 + (text[i] - '0'));
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size() || digits.empty()) return std::nullopt;
  if (digits.size() > static_cast<std::size_t>(JsonValue::kMaxDigits)) return std::nullopt;
  const std::int64_t power = exponent - fractionDigits;
  if (power < JsonValue::kMinPower || power > JsonValue::kMaxPower) return std::nullopt;
  result.digits = withoutLeadingZeros(std::move(digits));
  result.power = static_cast<std::int32_t>(power);
  return result;
}

// ---- Building the value from the lexer's events ---------------------------------------------------

// The position of the quote that closes the string opened at `open`, or the end of `text`: the
// first quote after it that follows an even run of backslashes.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  for (std::size_t i = open; (i = text.find('"', i + 1)) != std::string_view::npos;) {
    std::size_t backslashes = 0;
    while (text[i - 1 - backslashes] == '\\') ++backslashes;  // stops at the opening quote at worst
    if (backslashes % 2 == 0) return i;
  }
  return text.size();
}

// The number of elements of each array in `text`, in the order the arrays open. The reader sizes
// every array with it once, since an array grown by doubling holds up to three times its elements
// while it moves them, and up to twice after. It trusts the grammar that the lexer checks: on text
// that is not JSON the counts are wrong, but they only size reservations of a text's length at
// most, and such a text is refused anyway. Counts wrap only past 2^32 elements, to a smaller
// reservation.
std::vector<std::uint32_t> arraySizes(std::string_view text) {
  if (text.find('[') == std::string_view::npos) return {};  // the usual answer: objects alone
  constexpr std::size_t kObject = std::string_view::npos;
  struct Open {
    std::size_t array;  // the array's entry in `sizes`, or kObject
    bool awaitsFirst;   // an array none of whose elements has begun yet
  };
  std::array<Open, JsonValue::kMaxDepth> open;
  std::size_t depth = 0;
  std::vector<std::uint32_t> sizes;
  const auto elementBegins = [&] {
    if (depth > 0 && open[depth - 1].awaitsFirst) {
      open[depth - 1].awaitsFirst = false;
      sizes[open[depth - 1].array] = 1;
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case ':':
        break;
      case ',':
        if (depth > 0 && open[depth - 1].array != kObject) ++sizes[open[depth - 1].array];
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '[':
        elementBegins();
        if (depth == open.size()) return sizes;  // too deep for the reader, which refuses the text
        open[depth++] = {sizes.size(), true};
        sizes.push_back(0);
        break;
      case '{':
        elementBegins();
        if (depth == open.size()) return sizes;
        open[depth++] = {kObject, false};
        break;
      case '"':
        elementBegins();
        i = closingQuote(text, i);
        break;
      default:  // a number or a literal
        elementBegins();
    }
  }
  return sizes;
}

using Json = nlohmann::json;

// Receives the lexer's events and adds what the library does not check itself: the kind of the
// top level, the depth, the number limits. Returning false stops the parse.
class Builder {
 public:
  explicit Builder(std::vector<std::uint32_t> arraySizes) : arraySizes_(std::move(arraySizes)) {}

  std::optional<JsonValue> root;

  bool null() { return scalar(JsonValue()); }
  bool boolean(bool value) { return scalar(JsonValue(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(JsonValue(std::int64_t{value})); }
  bool number_unsigned(Json::number_unsigned_t value) {
    // Above the int64 maximum the text is gone, but the unsigned value is exact.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return scalar(JsonValue(JsonValue::Decimal{false, std::to_string(value), 0}));
    return scalar(JsonValue(static_cast<std::int64_t>(value)));
  }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    auto decimal = decimalFromText(text);
    return decimal && scalar(JsonValue(std::move(*decimal)));
  }
  bool string(Json::string_t& value) { return scalar(JsonValue(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return !tooDeep() && open(JsonValue::Object{}); }
  bool key(Json::string_t& key) {
    keys_.back() = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (tooDeep()) return false;
    JsonValue::Array array;
    if (nextArray_ < arraySizes_.size()) array.reserve(arraySizes_[nextArray_++]);
    return open(std::move(array));
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

 private:
  bool scalar(JsonValue value) {
    if (open_.empty()) return false;  // the top level must be an object or an array
    place(std::move(value));
    return true;
  }

  bool tooDeep() const { return open_.size() >= static_cast<std::size_t>(JsonValue::kMaxDepth); }

  bool open(JsonValue container) {
    open_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    JsonValue done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    if (open_.empty()) {
      root = std::move(done);
    } else {
      place(std::move(done));
    }
    return true;
  }

  // Adds a finished value to the innermost open container; a repeated key keeps the later value.
  void place(JsonValue value) {
    JsonValue& parent = open_.back();
    if (auto* array = parent.asArray()) {
      array->push_back(std::move(value));
    } else {
      parent.asObject()->insert_or_assign(std::move(keys_.back()), std::move(value));
    }
  }

  std::vector<std::uint32_t> arraySizes_;
  std::size_t nextArray_ = 0;
  std::vector<JsonValue> open_;
  std::vector<std::string> keys_;  // the pending key of each open object
};

// ---- Walking a value without recursion ------------------------------------------------------------

// A stack whose first kMaxDepth entries live in the object itself: walks of the values that the
// reader gives never allocate, and deeper ones go on on the heap.
template <typename Entry>
class Path {
 public:
  bool empty() const { return size_ == 0; }
  Entry& top() { return size_ <= kInline ? inline_[size_ - 1] : heap_.back(); }
  void push(Entry entry) {
    if (size_ < kInline) {
      inline_[size_] = std::move(entry);
    } else {
      heap_.push_back(std::move(entry));
    }
    ++size_;
  }
  void pop() {
    if (size_ > kInline) heap_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kInline = JsonValue::kMaxDepth;
  std::array<Entry, kInline> inline_{};
  std::vector<Entry> heap_;
  std::size_t size_ = 0;
};

// A walk's place among the children of one array or object, in order: the elements, or the
// members by key. `Value` is `const JsonValue` for walks that read, `JsonValue` for the one that
// empties containers.
template <typename Value>
class BasicCursor {
 public:
  BasicCursor() = default;
  explicit BasicCursor(Value& container) : container_(&container) {
    if (auto* object = container.asObject()) member_ = object->begin();
  }

  Value& container() const { return *container_; }
  bool isArray() const { return container_->isArray(); }
  bool atFirst() const { return position_ == 0; }
  bool done() const { return position_ == size(); }
  // The key of the current member; null in an array.
  const std::string* key() const { return isArray() ? nullptr : &member_->first; }
  Value& child() const { return isArray() ? (*container_->asArray())[position_] : member_->second; }
  void advance() {
    ++position_;
    if (!isArray()) ++member_;
  }

 private:
  std::size_t size() const {
    return isArray() ? container_->asArray()->size() : container_->asObject()->size();
  }

  Value* container_ = nullptr;
  std::size_t position_ = 0;
  decltype(std::declval<Value&>().asObject()->begin()) member_{};
};

using Cursor = BasicCursor<const JsonValue>;

bool isContainer(const JsonValue& value) { return value.isArray() || value.isObject(); }

std::size_t childCount(const JsonValue& value) {
  if (const auto* array = value.asArray()) return array->size();
  if (const auto* object = value.asObject()) return object->size();
  return 0;
}

// ---- Writing --------------------------------------------------------------------------------------

// Bytes from 0x80 up stand as they are: the reader gives only UTF-8.
void writeString(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      json::appendAscii(out, byte);
    else
      out += c;
  }
  out += '"';
}

// Keeps the power and at most the digit count that the reader allows, so that the text reads
// back within the same limits: "1.50" or "0.025" where a point can stand, "15e2" elsewhere.
void writeDecimal(const JsonValue::Decimal& d, std::string& out) {
  if (d.negative) out += '-';
  const auto size = static_cast<std::int64_t>(d.digits.size());
  const auto fraction = -std::int64_t{d.power};
  if (fraction > 0 && fraction < size) {
    const auto point = static_cast<std::size_t>(size - fraction);
    out.append(d.digits, 0, point);
    out += '.';
    out.append(d.digits, point);
  } else if (fraction > 0 && fraction + 1 <= JsonValue::kMaxDigits) {
    out += "0.";
    out.append(static_cast<std::size_t>(fraction - size), '0');
    out += d.digits;
  } else {
    out += d.digits;
    out += 'e';
    out += std::to_string(d.power);
  }
}

void writeScalar(const JsonValue& value, std::string& out) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      out += "null";
      break;
    case JsonValue::Kind::Bool:
      out += *value.asBool() ? "true" : "false";
      break;
    case JsonValue::Kind::Integer:
      out += std::to_string(*value.asInteger());
      break;
    case JsonValue::Kind::Decimal:
      writeDecimal(*value.asDecimal(), out);
      break;
    case JsonValue::Kind::String:
      writeString(*value.asString(), out);
      break;
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object:
      break;
  }
}

// Writes what stands before the cursor's next child and gives that child; or, at the end, closes
// the container and gives null.
const JsonValue* nextToWrite(Cursor& cursor, std::string& out) {
  if (cursor.done()) {
    out += cursor.isArray() ? ']' : '}';
    return nullptr;
  }
  if (!cursor.atFirst()) out += ',';
  if (const auto* key = cursor.key()) {
    writeString(*key, out);
    out += ':';
  }
  const JsonValue& child = cursor.child();
  cursor.advance();
  return &child;
}

void write(const JsonValue& root, std::string& out) {
  Path<Cursor> open;
  const JsonValue* value = &root;
  for (;;) {
    if (value != nullptr && isContainer(*value)) {
      out += value->isArray() ? '[' : '{';
      open.push(Cursor(*value));
    } else if (value != nullptr) {
      writeScalar(*value, out);
    }
    if (open.empty()) return;
    value = nextToWrite(open.top(), out);
    if (value == nullptr) open.pop();
  }
}

// ---- Comparing decimals ---------------------------------------------------------------------------

// A decimal without leading or trailing zeros; zero is {false, "", 0}.
struct Normalised {
  bool negative;
  std::string_view digits;
  std::int64_t power;
  bool operator==(const Normalised&) const = default;
};

Normalised normalise(const JsonValue::Decimal& d) {
  std::string_view digits = d.digits;
  const auto first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return {false, {}, 0};
  digits.remove_prefix(first);
  const auto last = digits.find_last_not_of('0');
  const auto trailing = static_cast<std::int64_t>(digits.size() - 1 - last);
  digits.remove_suffix(static_cast<std::size_t>(trailing));
  return {d.negative, digits, std::int64_t{d.power} + trailing};
}

// ---- Comparing, copying and destroying whole values -----------------------------------------------

// Same kind and the same scalar, or containers of the same size.
bool equalAtTheTop(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return *a.asBool() == *b.asBool();
    case JsonValue::Kind::Integer:
      return *a.asInteger() == *b.asInteger();
    case JsonValue::Kind::Decimal:
      return *a.asDecimal() == *b.asDecimal();
    case JsonValue::Kind::String:
      return *a.asString() == *b.asString();
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object:
      return childCount(a) == childCount(b);
  }
  return false;
}

// Walks both values in step; their containers have the same sizes wherever the walk has been.
bool equal(const JsonValue& a, const JsonValue& b) {
  if (!equalAtTheTop(a, b)) return false;
  if (childCount(a) == 0) return true;
  Path<std::pair<Cursor, Cursor>> open;
  open.push({Cursor(a), Cursor(b)});
  while (!open.empty()) {
    auto& [p, q] = open.top();
    if (p.done()) {
      open.pop();
      continue;
    }
    if (p.key() != nullptr && *p.key() != *q.key()) return false;
    const JsonValue& x = p.child();
    const JsonValue& y = q.child();
    p.advance();
    q.advance();
    if (!equalAtTheTop(x, y)) return false;
    if (childCount(x) > 0) open.push({Cursor(x), Cursor(y)});
  }
  return true;
}

// `value` without its children: an array is empty, with room for all of them.
JsonValue topOnly(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return {};
    case JsonValue::Kind::Bool:
      return *value.asBool();
    case JsonValue::Kind::Integer:
      return *value.asInteger();
    case JsonValue::Kind::Decimal:
      return *value.asDecimal();
    case JsonValue::Kind::String:
      return *value.asString();
    case JsonValue::Kind::Array: {
      JsonValue::Array array;
      array.reserve(value.asArray()->size());
      return array;
    }
    case JsonValue::Kind::Object:
      return JsonValue::Object{};
  }
  return {};
}

// Adds `child` at the end of `container`, under `key` in an object, and gives where it now is.
JsonValue& append(JsonValue& container, const std::string* key, JsonValue child) {
  if (auto* array = container.asArray()) return array->emplace_back(std::move(child));
  auto* object = container.asObject();
  return object->emplace_hint(object->end(), *key, std::move(child))->second;
}

// Builds the copy top down, one child at a time. A container is only appended to while it is the
// innermost one open, so the addresses of the containers still open stay valid.
JsonValue copyOf(const JsonValue& value) {
  JsonValue root = topOnly(value);
  if (childCount(value) == 0) return root;
  Path<std::pair<Cursor, JsonValue*>> open;
  open.push({Cursor(value), &root});
  while (!open.empty()) {
    auto& [source, target] = open.top();
    if (source.done()) {
      open.pop();
      continue;
    }
    const JsonValue& child = source.child();
    JsonValue& copy = append(*target, source.key(), topOnly(child));
    source.advance();
    if (childCount(child) > 0) open.push({Cursor(child), &copy});
  }
  return root;
}

bool holdsChildren(const JsonValue& value) { return childCount(value) > 0; }

// True when destroying `value` the ordinary way would go more than one level down.
bool holdsNestedChildren(const JsonValue& value) {
  if (const auto* array = value.asArray()) return std::ranges::any_of(*array, holdsChildren);
  if (const auto* object = value.asObject())
    return std::ranges::any_of(*object, [](const auto& member) { return holdsChildren(member.second); });
  return false;
}

void clearChildren(JsonValue& container) {
  if (auto* array = container.asArray()) {
    array->clear();
  } else {
    container.asObject()->clear();
  }
}

// Empties every container below `root`, and `root` itself, from the bottom up: a container is
// cleared once the walk has emptied all of its children, so that nothing destroyed on the way
// holds more than scalars and empty containers.
void emptyFromTheBottom(JsonValue& root) {
  Path<BasicCursor<JsonValue>> open;
  open.push(BasicCursor<JsonValue>(root));
  while (!open.empty()) {
    auto& top = open.top();
    while (!top.done() && !holdsChildren(top.child())) top.advance();
    if (top.done()) {
      clearChildren(top.container());
      open.pop();
      continue;
    }
    JsonValue& child = top.child();
    top.advance();
    open.push(BasicCursor<JsonValue>(child));
  }
}

}  // namespace

bool JsonValue::Decimal::operator==(const Decimal& other) const {
  return normalise(*this) == normalise(other);
}

JsonValue::JsonValue(const JsonValue& other) : JsonValue(copyOf(other)) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  JsonValue copy(other);  // first, as `other` may be part of this value
  return *this = std::move(copy);
}

void JsonValue::releaseChildren() noexcept {
  if (!holdsNestedChildren(*this)) return;  // the ordinary destruction goes one level down
  try {
    emptyFromTheBottom(*this);
  } catch (...) {  // no memory for a path this deep: the rest goes the ordinary way, by recursion
  }
}

bool JsonValue::operator==(const JsonValue& other) const { return equal(*this, other); }

std::optional<JsonValue> JsonValue::parse(std::string_view bytes) {
  if (!acceptableBytes(bytes)) return std::nullopt;
  try {
    Builder builder(arraySizes(bytes));
    const bool ok =
        Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::nullopt;
    return std::move(builder.root);
  } catch (...) {  // out of memory while building; the reader reports nothing but the absence
    return std::nullopt;
  }
}

std::string JsonValue::toString() const {
  std::string out;
  write(*this, out);
  return out;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const auto* object = asObject();
  if (object == nullptr) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

}  // namespace corvanel
