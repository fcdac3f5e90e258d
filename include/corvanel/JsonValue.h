// One JSON value (null, boolean, integer, exact decimal, string, array or object) and the strict
// reader that the remote client uses for the service's answers.
#pragma once

#include <corvanel/Export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanel {

/// A JSON value held by value: copying a JsonValue copies the whole tree.
///
///     auto answer = corvanel::JsonValue::parse(R"({"label": "pos", "score": 0.75})");
///     if (answer && answer->isObject()) {
///       if (const auto* label = answer->find("label"); label && label->isString())
///         std::cout << *label->asString() << '\n';      // pos
///       std::cout << answer->toString() << '\n';        // {"label":"pos","score":0.75}
///     }
///
/// Numbers never pass through a double: a number without fraction and exponent that fits a
/// signed 64-bit integer is an integer, every other number is a `Decimal` that keeps its digits
/// and its power of ten exactly as written.
///
/// Accessors never throw: `asX()` gives a pointer to the held alternative, or null when the value
/// is of another kind.
///
/// Depth costs no call stack: `toString()`, `operator==`, copying and destruction walk a value
/// with a path of their own, which holds its first 32 levels in a fixed-size frame and deeper
/// levels on the heap (up to 48 bytes a level), so a value that a host nests 10^6 levels deep by
/// hand is as safe to print, compare, copy and destroy as the at most 32 levels that `parse`
/// gives. Moving is constant time, whatever the depth. Only a value deeper than 32 levels makes
/// a walk allocate: `operator==` may then throw std::bad_alloc, and the destructor, which never
/// throws, destroys what is left by recursion should it get no memory for its path. The
/// containers themselves are the standard ones: a host that copies or compares an `Array` or
/// `Object` directly gets the same walk for each of its elements.
class CORVANEL_API JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue, std::less<>>;

  /// An exact decimal number: (negative ? -1 : 1) × digits × 10^power.
  ///
  /// `digits` is one or more ASCII digits; the reader strips leading zeros but keeps trailing
  /// ones, so that "1.50" reads as {false, "150", -2}. Two decimals are equal when their values
  /// are (1.5 == 1.50, and every zero equals every other zero).
  struct CORVANEL_API Decimal {
    bool negative = false;
    std::string digits = "0";
    std::int32_t power = 0;

    bool operator==(const Decimal& other) const;
  };

  /// The kinds of value, in the order of the alternatives.
  enum class Kind { Null, Bool, Integer, Decimal, String, Array, Object };

  /// The deepest nesting of arrays and objects that `parse` accepts; the top level is level 1.
  static constexpr int kMaxDepth = 32;
  /// The most digits (before and after the decimal point together) a number may have.
  static constexpr int kMaxDigits = 38;
  /// The range of a number's power of ten: its written exponent less its fraction digits.
  static constexpr int kMinPower = -128;
  static constexpr int kMaxPower = 127;

  /// null.
  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value_(value) {}
  JsonValue(int value) : value_(std::int64_t{value}) {}
  JsonValue(std::int64_t value) : value_(value) {}
  JsonValue(Decimal value) : value_(std::move(value)) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(std::string_view value) : value_(std::string(value)) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(Array value) : value_(std::move(value)) {}
  JsonValue(Object value) : value_(std::move(value)) {}

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept = default;
  JsonValue& operator=(const JsonValue& other);
  // Takes `other` before letting the old value go, as `other` may be a part of this value.
  JsonValue& operator=(JsonValue&& other) noexcept {
    JsonValue taken(std::move(other));
    value_.swap(taken.value_);
    return *this;
  }
  ~JsonValue() {
    const auto* array = asArray();
    const auto* object = asObject();
    if ((array != nullptr && !array->empty()) || (object != nullptr && !object->empty())) releaseChildren();
  }

  /// Reads one JSON text strictly, or gives std::nullopt; never a partial value.
  ///
  /// The text must be UTF-8 without a byte-order mark and follow RFC 8259 to the letter (no
  /// comments, no trailing commas, no leading "+" or superfluous zero, no raw control character
  /// or 0x00 byte, surrogate escapes only as a high-then-low pair of consecutive escapes). Its
  /// top level is exactly one object or one array, with nothing but whitespace after it.
  /// Limits: nesting at most `kMaxDepth` levels, a number at most `kMaxDigits` digits with a
  /// power of ten from `kMinPower` to `kMaxPower`. Where an object repeats a key, the later value
  /// wins. The result does not depend on the process's locale.
  ///
  /// Memory: at most 36 bytes of heap for each byte of text at the peak of the call, the value
  /// it gives included, on 64-bit Linux with the GNU C library's allocator (a value takes 56
  /// bytes). The costliest texts are many tiny values: 28 bytes a byte for `[0,0,...]`, 31
  /// for `[[0],[0],...]`, 34 for one-element arrays nested 31 deep; strings and objects of many
  /// keys cost less (14 for `["a","a",...]` and for `{"0000":0,"0001":0,...}`). Each array is
  /// allocated once at its final size, counted in a pass over the text ahead of the parse.
  static std::optional<JsonValue> parse(std::string_view bytes);

  /// Compact JSON text: no whitespace, object members in key order, strings with '"', '\' and
  /// control characters escaped and everything else as it stands. For every value that `parse`
  /// gives, `parse(v.toString()) == v`. A decimal keeps its digits and power of ten, written with
  /// a point where that stays within the digit limit ("1.50", "0.025") and with an exponent
  /// otherwise ("15e2", "42e0", "5e-38"), so that it never reads back as an integer.
  std::string toString() const;

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isDecimal() const { return kind() == Kind::Decimal; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }

  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value_); }
  const Decimal* asDecimal() const { return std::get_if<Decimal>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  Array* asArray() { return std::get_if<Array>(&value_); }
  const Object* asObject() const { return std::get_if<Object>(&value_); }
  Object* asObject() { return std::get_if<Object>(&value_); }

  /// The member `key` of an object; null when this is not an object or has no such member.
  const JsonValue* find(std::string_view key) const;

  /// Same kind and same content; an integer never equals a decimal.
  bool operator==(const JsonValue& other) const;

 private:
  // Empties a container whose children hold children of their own, from the bottom up and
  // without recursion, so that what the destructor then does goes one level down at most.
  void releaseChildren() noexcept;

  std::variant<std::nullptr_t, bool, std::int64_t, Decimal, std::string, Array, Object> value_;
};

}  // namespace corvanel
