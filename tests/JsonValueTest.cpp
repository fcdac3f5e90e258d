#include <corvanel/JsonValue.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvanel {
namespace {

using namespace std::string_view_literals;
using Decimal = JsonValue::Decimal;

// `depth` arrays nested inside one another: "[[...]]".
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` levels alternating object and array: {"a":[{"a":[...]}]}.
std::string nestedMixed(int depth) {
  std::string open, close;
  for (int level = 0; level < depth; ++level) {
    const bool object = level % 2 == 0;
    open += object ? R"({"a":)" : "[";
    close += object ? '}' : ']';
  }
  if (depth % 2 == 1) open += "1";  // the innermost object needs a value
  return open.append(close.rbegin(), close.rend());
}

// The one element of a one-element array.
std::optional<JsonValue> element(std::string_view text) {
  auto value = JsonValue::parse(text);
  if (!value || !value->isArray() || value->asArray()->size() != 1) return std::nullopt;
  return value->asArray()->front();
}

// ---- Values --------------------------------------------------------------------------------------

TEST(JsonValueTest, KindsAndAccessors) {
  EXPECT_TRUE(JsonValue().isNull());
  EXPECT_TRUE(JsonValue(nullptr).isNull());
  EXPECT_EQ(*JsonValue(true).asBool(), true);
  EXPECT_EQ(*JsonValue(7).asInteger(), 7);
  EXPECT_EQ(*JsonValue(std::int64_t{-8}).asInteger(), -8);
  EXPECT_EQ(*JsonValue("text").asString(), "text");  // a string, not a bool
  EXPECT_EQ(*JsonValue("text"sv).asString(), "text");
  EXPECT_EQ(JsonValue(Decimal{true, "15", -1}).asDecimal()->digits, "15");
  EXPECT_TRUE(JsonValue(JsonValue::Array{}).isArray());
  EXPECT_TRUE(JsonValue(JsonValue::Object{}).isObject());

  const JsonValue number(3);
  EXPECT_EQ(number.asString(), nullptr);
  EXPECT_EQ(number.asObject(), nullptr);
  EXPECT_EQ(number.find("a"), nullptr);

  const JsonValue object(JsonValue::Object{{"a", 1}, {"b", "x"}});
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_EQ(*object.find("a"), JsonValue(1));
  EXPECT_EQ(object.find("c"), nullptr);
}

TEST(JsonValueTest, EqualityComparesKindAndContent) {
  EXPECT_EQ(JsonValue(Decimal{false, "15", -1}), JsonValue(Decimal{false, "150", -2}));  // 1.5 == 1.50
  EXPECT_EQ(JsonValue(Decimal{false, "0", 0}), JsonValue(Decimal{true, "0", -5}));       // zeros
  EXPECT_NE(JsonValue(Decimal{false, "15", -1}), JsonValue(Decimal{true, "15", -1}));
  EXPECT_NE(JsonValue(Decimal{false, "15", -1}), JsonValue(Decimal{false, "15", -2}));
  EXPECT_NE(JsonValue(5), JsonValue(Decimal{false, "5", 0}));  // an integer never equals a decimal
  EXPECT_NE(JsonValue(1), JsonValue(true));
  EXPECT_NE(JsonValue(), JsonValue(false));
  EXPECT_NE(JsonValue(JsonValue::Array{1, 2}), JsonValue(JsonValue::Array{2, 1}));
  EXPECT_EQ(JsonValue(JsonValue::Object{{"a", 1}, {"b", 2}}),
            JsonValue(JsonValue::Object{{"b", 2}, {"a", 1}}));
}

TEST(JsonValueTest, WritesCompactText) {
  const JsonValue value(JsonValue::Object{
      {"z", JsonValue::Array{nullptr, true, false, std::numeric_limits<std::int64_t>::min()}},
      {"a", "q\"b\\s/\n\t\x01\x1f\x7f\xc3\xa9"},
      {"d", JsonValue::Array{Decimal{false, "150", -2}, Decimal{true, "5", -3}, Decimal{false, "42", 0},
                             Decimal{false, "7", 3}, Decimal{false, "12", -2}, Decimal{false, "5", -38}}},
  });
  EXPECT_EQ(value.toString(),
            R"({"a":"q\"b\\s/\n\t\u0001\u001f)"
            "\x7f\xc3\xa9"
            R"(","d":[1.50,-0.005,42e0,7e3,0.12,5e-38],"z":[null,true,false,-9223372036854775808]})");
  EXPECT_EQ(JsonValue(JsonValue::Object{}).toString(), "{}");
  EXPECT_EQ(JsonValue(JsonValue::Array{}).toString(), "[]");
  EXPECT_EQ(JsonValue(std::string("a\0b", 3)).toString(), R"("a\u0000b")");
}

TEST(JsonValueTest, CopiesAreDeepAndAssignmentMayTakeAPartOfItself) {
  const JsonValue original(JsonValue::Object{{"a", JsonValue::Array{1, JsonValue::Object{{"b", "x"}}}}});
  JsonValue copy = original;
  EXPECT_EQ(copy, original);
  copy.asObject()->at("a").asArray()->push_back(2);
  EXPECT_EQ(original.toString(), R"({"a":[1,{"b":"x"}]})");
  EXPECT_EQ(copy.toString(), R"({"a":[1,{"b":"x"},2]})");

  copy = original;
  EXPECT_EQ(copy, original);
  const JsonValue& same = copy;
  copy = same;
  EXPECT_EQ(copy, original);
  copy = copy.asObject()->at("a");  // the old value holds what is assigned
  EXPECT_EQ(copy.toString(), R"([1,{"b":"x"}])");

  // Moving a part of a value into the value itself: the part must leave before the old value goes.
  copy = original;
  copy = std::move(copy.asObject()->at("a"));
  EXPECT_EQ(copy.toString(), R"([1,{"b":"x"}])");
  copy = std::move(copy.asArray()->at(1));
  EXPECT_EQ(copy.toString(), R"({"b":"x"})");
  copy = std::move(copy.asObject()->at("b"));
  EXPECT_EQ(copy.toString(), R"("x")");

  // A vector of values that grows must move them, not copy them.
  static_assert(std::is_nothrow_move_constructible_v<JsonValue>);
  static_assert(std::is_nothrow_move_assignable_v<JsonValue>);
}

// ---- Values nested far deeper than the reader allows ----------------------------------------------

// One level of a value nested by hand, and its text around that of the level inside.
struct Level {
  JsonValue (*wrap)(JsonValue inner);
  std::string_view open, close;
};

const Level kArray{[](JsonValue inner) {
                     JsonValue::Array array;
                     array.push_back(std::move(inner));  // an initializer list would copy
                     return JsonValue(std::move(array));
                   },
                   "[", "]"};
const Level kObject{[](JsonValue inner) {
                      JsonValue::Object object;
                      object.emplace("a", std::move(inner));
                      return JsonValue(std::move(object));
                    },
                    R"({"a":)", "}"};
const Level kArrayWithAScalarFirst{[](JsonValue inner) {
                                     JsonValue::Array array;
                                     array.push_back(0);
                                     array.push_back(std::move(inner));
                                     return JsonValue(std::move(array));
                                   },
                                   "[0,", "]"};
const Level kObjectWithALaterMember{[](JsonValue inner) {
                                      JsonValue::Object object;
                                      object.emplace("a", std::move(inner));
                                      object.emplace("b", true);
                                      return JsonValue(std::move(object));
                                    },
                                    R"({"a":)", R"(,"b":true})"};

// The levels of a nested value, taken in turn from the bottom up.
struct Nesting {
  const char* name;
  std::vector<Level> levels;

  const Level& at(int height) const { return levels[static_cast<std::size_t>(height) % levels.size()]; }

  // `depth` levels, built from the bottom up: an empty array inside `depth - 1` wrappings.
  JsonValue value(int depth) const {
    JsonValue value = JsonValue::Array{};
    for (int height = 1; height < depth; ++height) value = at(height).wrap(std::move(value));
    return value;
  }

  std::string text(int depth) const {
    std::string text;
    for (int height = depth - 1; height >= 1; --height) text += at(height).open;
    text += "[]";
    for (int height = 1; height < depth; ++height) text += at(height).close;
    return text;
  }
};

// Names the parameter in test names, which would otherwise show its bytes, addresses included.
void PrintTo(const Nesting& nesting, std::ostream* out) { *out << nesting.name; }

// The empty array at the bottom of a value that `nested` built.
JsonValue& bottom(JsonValue& value) {
  JsonValue* level = &value;
  for (;;) {
    if (auto* object = level->asObject()) {
      level = &object->begin()->second;
    } else if (auto* array = level->asArray(); !array->empty()) {
      level = &array->back();
    } else {
      return *level;
    }
  }
}

// Each of these would take a frame of the call stack a level if it recursed: a million levels
// overflow it, all the more under AddressSanitizer, whose frames are larger.
class DeepValueTest : public testing::TestWithParam<Nesting> {};

TEST_P(DeepValueTest, MillionLevelsArePrintedComparedCopiedAndDestroyed) {
  constexpr int kDepth = 1'000'000;
  const Nesting& nesting = GetParam();
  const JsonValue value = nesting.value(kDepth);
  const std::string text = value.toString();
  const std::string expected = nesting.text(kDepth);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << text.substr(0, 40) << "..." << text.substr(text.size() - 40);

  JsonValue copy;
  copy = value;
  EXPECT_TRUE(copy == value);
  bottom(copy) = JsonValue::Array{1};
  EXPECT_FALSE(copy == value);
  copy = JsonValue();  // destroys the old value
  EXPECT_TRUE(copy.isNull());
}  // and `value` goes here

INSTANTIATE_TEST_SUITE_P(
    JsonValueTest, DeepValueTest,
    testing::Values(Nesting{"Arrays", {kArray}}, Nesting{"Objects", {kObject}},
                    // Siblings before and after the nested value, and walks that turn from arrays
                    // to objects and back at every level.
                    Nesting{"EachKindInTurn",
                            {kArray, kObjectWithALaterMember, kArrayWithAScalarFirst, kObject}}),
    [](const testing::TestParamInfo<Nesting>& info) { return std::string(info.param.name); });

// ---- What the reader gives -----------------------------------------------------------------------

TEST(JsonValueTest, ReadsEveryKind) {
  const auto value = JsonValue::parse(R"( {"s": "x", "i": -12, "d": 2.5, "t": true, "f": false, "n": null,
                                          "a": [1, [2]], "o": {"k": {}}} )");
  ASSERT_TRUE(value);
  const JsonValue expected(JsonValue::Object{
      {"s", "x"},
      {"i", -12},
      {"d", Decimal{false, "25", -1}},
      {"t", true},
      {"f", false},
      {"n", nullptr},
      {"a", JsonValue::Array{1, JsonValue::Array{2}}},
      {"o", JsonValue::Object{{"k", JsonValue::Object{}}}},
  });
  EXPECT_EQ(*value, expected);
  EXPECT_EQ(JsonValue::parse("[]"), JsonValue(JsonValue::Array{}));
  EXPECT_EQ(JsonValue::parse("\t\r\n {} \t\r\n"), JsonValue(JsonValue::Object{}));
}

TEST(JsonValueTest, IntegersThatFitAndNumbersThatBecomeDecimals) {
  struct Case {
    std::string_view text;
    JsonValue expected;
  };
  const Case cases[] = {
      {"[0]", 0},
      {"[-0]", 0},
      {"[9223372036854775807]", std::numeric_limits<std::int64_t>::max()},
      {"[-9223372036854775808]", std::numeric_limits<std::int64_t>::min()},
      {"[9223372036854775808]", Decimal{false, "9223372036854775808", 0}},
      {"[18446744073709551615]", Decimal{false, "18446744073709551615", 0}},
      {"[18446744073709551616]", Decimal{false, "18446744073709551616", 0}},
      {"[-9223372036854775809]", Decimal{true, "9223372036854775809", 0}},
      {"[1.50]", Decimal{false, "150", -2}},
      {"[-0.0]", Decimal{true, "0", -1}},
      {"[0.001]", Decimal{false, "1", -3}},
      {"[1E2]", Decimal{false, "1", 2}},
      {"[1e+2]", Decimal{false, "1", 2}},
      {"[2.5e-3]", Decimal{false, "25", -4}},
      {"[1e0000000000000000000000000000000000000000000000127]", Decimal{false, "1", 127}},
  };
  for (const auto& c : cases) {
    const auto value = element(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(*value, c.expected) << c.text;
    if (value->isDecimal()) {  // kept as written, not merely equal in value
      EXPECT_EQ(value->asDecimal()->digits, c.expected.asDecimal()->digits) << c.text;
      EXPECT_EQ(value->asDecimal()->power, c.expected.asDecimal()->power) << c.text;
    }
  }
}

TEST(JsonValueTest, DecodesStringEscapes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
      {R"(["\u00e9\u20AC"])", "\xc3\xa9\xe2\x82\xac"},
      {R"(["\ud83d\ude00"])", "\xf0\x9f\x98\x80"},  // a surrogate pair is one character
      {R"(["a\u0000b"])", "a\0b"sv},
      {"[\"\xc3\xa9\xf0\x9f\x98\x80\x7f\"]", "\xc3\xa9\xf0\x9f\x98\x80\x7f"},
  };
  for (const auto& c : cases) {
    const auto value = element(c.text);
    ASSERT_TRUE(value && value->isString()) << c.text;
    EXPECT_EQ(*value->asString(), c.expected) << c.text;
  }
}

// Each array comes at its final size, counted ahead of the parse; brackets, commas and escaped
// quotes inside strings must not count.
TEST(JsonValueTest, ReaderAllocatesEachArrayAtItsFinalSize) {
  const std::string_view cases[] = {
      "[1,2,3]",
      "[[1,2],[],[3],[[[4,5]]]]",
      R"(["a,b", "[c]", "\"],[", "\\", "x\\\"]", {"k": [1, 2], "l,": "]"}, 4])",
      " [ 1 , [ ] , { \"a\" : [ 1 , 2 ] } ] ",
      R"({"a": [1, 2, 3], "b": [[], [[]]], "c": {"d": [true, false, null, -1.5e+3]}})",
  };
  for (const auto text : cases) {
    const auto value = JsonValue::parse(text);
    ASSERT_TRUE(value) << text;
    std::vector<const JsonValue*> pending = {&*value};
    while (!pending.empty()) {
      const JsonValue* next = pending.back();
      pending.pop_back();
      if (const auto* array = next->asArray()) {
        EXPECT_EQ(array->capacity(), array->size()) << text << ": " << next->toString();
        for (const auto& element : *array) pending.push_back(&element);
      } else if (const auto* object = next->asObject()) {
        for (const auto& [key, member] : *object) pending.push_back(&member);
      }
    }
  }
}

TEST(JsonValueTest, RepeatedKeyKeepsTheLaterValue) {
  EXPECT_EQ(JsonValue::parse(R"({"a": 1, "b": 2, "a": 3})"),
            JsonValue(JsonValue::Object{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(JsonValue::parse(R"([{"k": {"x": 1}, "k": [true]}])"),
            JsonValue(JsonValue::Array{JsonValue::Object{{"k", JsonValue::Array{true}}}}));
}

// ---- What the reader refuses ---------------------------------------------------------------------

TEST(JsonValueTest, RefusesAllButOneObjectOrArray) {
  const std::string_view cases[] = {
      "",     "   ",         R"("text")", "42", "-1.5",     "true",    "null",     "[1] [2]",
      "{} x", R"({"a":1}})", "[1]]",      "[1", R"({"a":)", R"({"a")", R"(["abc)",
  };
  for (const auto text : cases) EXPECT_EQ(JsonValue::parse(text), std::nullopt) << text;
}

TEST(JsonValueTest, RefusesWhatTheStrictGrammarForbids) {
  const std::string_view cases[] = {
      "[1,]",
      R"({"a":1,})",
      "[,1]",
      "[1 2]",
      R"({"a" 1})",
      "{a:1}",
      "{1:1}",
      "['a']",
      "[+1]",
      "[01]",
      "[-01]",
      "[-]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[1e+]",
      "[0x10]",
      "[NaN]",
      "[Infinity]",
      "[True]",
      "[nul]",
      "[1] // comment",
      "/* comment */ [1]",
      "[\f1]",  // form feed is not whitespace
      "[\xc2\xa0"
      "1]",          // nor is a no-break space
      "[\"a\tb\"]",  // raw control characters in a string
      "[\"a\nb\"]",
      "[\"\x1f\"]",
      R"(["\x41"])",
      R"(["\u12"])",
      R"(["\a"])",
  };
  for (const auto text : cases) EXPECT_EQ(JsonValue::parse(text), std::nullopt) << text;
}

TEST(JsonValueTest, RefusesSurrogateEscapesOutsideAPair) {
  const std::string_view cases[] = {
      R"(["\ud83d"])",              // high alone
      R"(["\ude00"])",              // low alone
      R"(["\ude00\ud83d"])",        // low then high
      R"(["\ud83d\u0041"])",        // high then no low
      R"(["\ud83d\ud83d"])",        // high then high
      R"(["\ud83dx\ude00"])",       // not consecutive
      "[\"\\ud83d\xed\xb8\x80\"]",  // high escape then a raw (encoded) low
  };
  for (const auto text : cases) EXPECT_EQ(JsonValue::parse(text), std::nullopt) << text;
}

TEST(JsonValueTest, RefusesBytesThatAreNotPlainUtf8) {
  const std::string_view cases[] = {
      "\xef\xbb\xbf[1]",  // a byte-order mark is not skipped
      "\xef\xbb\xbf{}",
      "[1]\0"sv,  // a 0x00 byte does not end the input
      "[1]\0garbage"sv,
      "[1,\0 2]"sv,
      "\0[1]"sv,
      "[\"a\0b\"]"sv,
      "[\"\xff\"]",      // not UTF-8
      "[\"\xc0\xaf\"]",  // overlong
      "[\"\xe0\x80\xaf\"]",
      "[\"\xed\xa0\x80\"]",      // an encoded surrogate
      "[\"\xf4\x90\x80\x80\"]",  // above U+10FFFF
      "[\"\xc3\"]",              // cut short
      "[\"\xe2\x82\"]",
      "[\"\x80\"]",
      "[1]\xc3\xa9",
  };
  for (const auto text : cases)
    EXPECT_EQ(JsonValue::parse(text), std::nullopt) << testing::PrintToString(text);
}

// ---- Limits, at their edges ----------------------------------------------------------------------

TEST(JsonValueTest, NestingStopsAtThirtyTwoLevels) {
  for (const auto& make : {nestedArrays, nestedMixed}) {
    const auto deepest = JsonValue::parse(make(JsonValue::kMaxDepth));
    ASSERT_TRUE(deepest) << make(JsonValue::kMaxDepth);
    EXPECT_EQ(deepest->toString(), make(JsonValue::kMaxDepth));
    EXPECT_EQ(JsonValue::parse(make(JsonValue::kMaxDepth + 1)), std::nullopt)
        << make(JsonValue::kMaxDepth + 1);
  }
  EXPECT_EQ(JsonValue::parse(nestedArrays(100000)), std::nullopt);  // refused early, no deep recursion
  // Siblings do not add up: many arrays side by side at level 32 are fine.
  const std::string wide = nestedArrays(30).insert(30, "[[],[],[]]");
  EXPECT_TRUE(JsonValue::parse(wide)) << wide;
}

TEST(JsonValueTest, NumbersHaveAtMostThirtyEightDigits) {
  const std::string digits38(38, '7'), digits39(39, '7');
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {digits38, true},
      {digits39, false},
      {"-" + digits38, true},
      {"-" + digits39, false},
      {digits38.substr(0, 20) + "." + digits38.substr(20), true},
      {digits39.substr(0, 20) + "." + digits39.substr(20), false},
      {"0." + std::string(37, '0'), true},  // leading zeros count as digits
      {"0." + std::string(38, '0'), false},
      {digits38 + "e50", true},
      {digits39 + "e-50", false},
  };
  for (const auto& c : cases) EXPECT_EQ(element("[" + c.text + "]").has_value(), c.accepted) << c.text;
  const auto value = element("[" + digits38 + "]");
  ASSERT_TRUE(value && value->isDecimal());
  EXPECT_EQ(value->asDecimal()->digits, digits38);
}

TEST(JsonValueTest, PowerOfTenRunsFromMinus128To127) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"1e127", true},
      {"1e128", false},
      {"1E+127", true},
      {"-1e128", false},
      {"1.5e128", true},  // exponent 128 less one fraction digit: power 127
      {"1.5e129", false},
      {"1e-128", true},
      {"1e-129", false},
      {"0.1e-127", true},
      {"0.1e-128", false},
      {"-1.25e-126", true},
      {"-1.25e-127", false},
      {"1e99999999999999999999", false},
      {"1e-99999999999999999999", false},
  };
  for (const auto& c : cases) {
    std::string text = "[";  // built by appending: GCC 12 warns falsely on "[" + std::string
    text.append(c.text).append("]");
    EXPECT_EQ(JsonValue::parse(text).has_value(), c.accepted) << c.text;
  }
  EXPECT_EQ(element("[1.5e128]")->asDecimal()->power, 127);
  EXPECT_EQ(element("[0.1e-127]")->asDecimal()->power, -128);
}

// ---- Independence from the locale ----------------------------------------------------------------

// Switches LC_NUMERIC to a locale whose decimal point is a comma, building one with localedef
// into a scratch folder when none is installed; puts everything back when it goes.
class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
    char folder[] = "/tmp/corvanel-locale-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    if (folder_.empty()) return;
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }
  bool active() const { return *std::localeconv()->decimal_point == ','; }

 private:
  std::string folder_;
};

TEST(JsonValueTest, ReadsTheSameUnderACommaDecimalPointLocale) {
  const CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a comma decimal point could be had";
  const auto value = JsonValue::parse("[1.5, -12.25e1, 3, 0.5e-3]");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->toString(), "[1.5,-122.5,3,0.0005]");
  EXPECT_EQ(JsonValue::parse("[1,5]")->toString(), "[1,5]");  // a comma is still a separator
  EXPECT_EQ(JsonValue::parse("[1,5.]"), std::nullopt);
}

// ---- Round trip ----------------------------------------------------------------------------------

TEST(JsonValueTest, TextReadsBackAsTheSameValue) {
  const std::string cases[] = {
      R"({"label":"pos","probability":{"neg":0.25,"pos":0.75}})",
      R"([1,-2,9223372036854775808,-9223372036854775809,1.50,1e-128,0.5E+3,1.5e128,-0.0,0e5])",
      R"(["\"\\\/\b\f\n\r\t\u0000\u001f\u00e9\ud83d\ude00"])",
      R"([{"a":[],"b":{}},[[null]],true,false,""])",
      "[" + std::string(38, '9') + "," + std::string(19, '1') + "." + std::string(19, '2') + "]",
      "[0." + std::string(37, '0') + ",0.0000001e-121]",
      nestedMixed(JsonValue::kMaxDepth),
  };
  for (const auto& text : cases) {
    const auto value = JsonValue::parse(text);
    ASSERT_TRUE(value) << text;
    const auto again = JsonValue::parse(value->toString());
    ASSERT_TRUE(again) << value->toString();
    EXPECT_EQ(*again, *value) << text;
    EXPECT_EQ(again->toString(), value->toString()) << text;
  }
}

}  // namespace
}  // namespace corvanel
