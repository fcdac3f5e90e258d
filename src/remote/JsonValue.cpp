#include <corvanel/JsonValue.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace corvanel {
namespace {

// ---- Checks on the raw bytes ----------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence that starts `text` (RFC 3629: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF), or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The lexer skips a leading byte-order mark and stops at a 0x00 byte as if the input ended there,
// ignoring what follows; a raw 0x00 is never part of JSON text (inside a string it must be
// escaped), so both are refused here, with any byte sequence that is not UTF-8.
bool acceptableBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return false;
  while (!bytes.empty()) {
    if (bytes.front() == '\0') return false;
    const std::size_t length = utf8SequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// ---- Numbers --------------------------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

using Json = nlohmann::json;

// Receives the lexer's events and adds what the library does not check itself: the kind of the
// top level, the depth, the number limits. Returning false stops the parse.
class Builder {
 public:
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

  bool start_object(std::size_t) { return open(JsonValue::Object{}); }
  bool key(Json::string_t& key) {
    keys_.back() = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Array{}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool scalar(JsonValue value) {
    if (open_.empty()) return false;  // the top level must be an object or an array
    place(std::move(value));
    return true;
  }

  bool open(JsonValue container) {
    if (open_.size() >= static_cast<std::size_t>(JsonValue::kMaxDepth)) return false;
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

  std::vector<JsonValue> open_;
  std::vector<std::string> keys_;  // the pending key of each open object
};

// ---- Writing --------------------------------------------------------------------------------------

void writeString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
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

void write(const JsonValue& value, std::string& out);

void writeArray(const JsonValue::Array& array, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i > 0) out += ',';
    write(array[i], out);
  }
  out += ']';
}

void writeObject(const JsonValue::Object& object, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [key, member] : object) {
    if (!first) out += ',';
    first = false;
    writeString(key, out);
    out += ':';
    write(member, out);
  }
  out += '}';
}

void write(const JsonValue& value, std::string& out) {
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
      writeArray(*value.asArray(), out);
      break;
    case JsonValue::Kind::Object:
      writeObject(*value.asObject(), out);
      break;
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

}  // namespace

bool JsonValue::Decimal::operator==(const Decimal& other) const {
  return normalise(*this) == normalise(other);
}

bool JsonValue::operator==(const JsonValue& other) const { return value_ == other.value_; }

std::optional<JsonValue> JsonValue::parse(std::string_view bytes) {
  if (!acceptableBytes(bytes)) return std::nullopt;
  Builder builder;
  try {
    const bool ok =
        Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::nullopt;
  } catch (...) {  // out of memory while building; the reader reports nothing but the absence
    return std::nullopt;
  }
  return std::move(builder.root);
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
