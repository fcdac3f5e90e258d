// corvanel.TextProcessing, corvanel.StopWords and corvanel.FeaturesVector: the text functions.
#include <corvanel/FeaturesVector.h>
#include <corvanel/StopWords.h>
#include <corvanel/TextProcessing.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "convert.h"

namespace corvanel::python {

namespace {

using GuardedFeatures = Guarded<FeaturesVector>;

// Keeps None apart from an empty text: None becomes nullopt, "" a view of length 0. The view
// points into `text`, which must outlive it.
std::optional<std::string_view> viewOf(const std::optional<Text>& text) {
  return text ? std::optional<std::string_view>(text->value) : std::nullopt;
}

// Calls one text function with the GIL released.
template <typename Function>
auto released(Function&& function) {
  // The GIL is back once the result has been made, so callers can turn it into Python objects at
  // once. The function itself must touch no Python object.
  py::gil_scoped_release release;
  return function();
}

py::list taggedListOf(const std::vector<TaggedWord>& words) {
  py::list list(words.size());
  // A word without a tag gets None in the tuple's second place. The cast to py::object gives both
  // arms of the conditional a common type, which str and none lack.
  for (std::size_t i = 0; i < words.size(); ++i)
    list[i] =
        py::make_tuple(strOf(words[i].word), words[i].tag ? py::object(strOf(*words[i].tag)) : py::none());
  return list;
}

// Each lambda takes its text as a C++ value and runs the library call inside released. The Tokens
// or Text around the result is built after that, with the GIL held, and tells pybind11 which
// conversion to Python to use.
void bindTextProcessing(py::module_& module) {
  py::class_<TextProcessing> text(module, "TextProcessing", R"(Stateless functions on English sentences.

    TextProcessing.strip("  hello world \n")                # 'hello world'
    TextProcessing.remove_stopwords("the cat sat on the mat")  # 'cat sat mat'
    TextProcessing.bigrams("a b c")                           # ['a-b', 'b-c']
    TextProcessing.pos_tagger("Hello, world!")  # [('Hello', 'Interjection'), ('world', 'Noun')]

Words are cut at each space U+0020 and nowhere else. Every function releases the GIL.)");
  text.def_static(
      "bigrams", [](Text t) { return Tokens{released([&] { return TextProcessing::bigrams(t.value); })}; },
      py::arg("text"), "Every pair of neighbouring words joined by '-'.");
  text.def_static(
      "trigrams", [](Text t) { return Tokens{released([&] { return TextProcessing::trigrams(t.value); })}; },
      py::arg("text"), "Every run of three neighbouring words joined by '-'.");
  text.def_static(
      "pos_tagger",
      [](Text t) { return taggedListOf(released([&] { return TextProcessing::posTagger(t.value); })); },
      py::arg("text"),
      "Every word of the text with its tag, as (word, tag) tuples in text order; a proper name of several "
      "words is one word tagged 'PersonalName', 'PlaceName' or 'OrganizationName'.");
  text.def_static(
      "strip",
      [](std::optional<Text> t) -> std::optional<Text> {
        // None travels through as nullopt in both directions, so the library decides what an
        // absent text gives. `t` owns the characters that the view reads and lives until the
        // lambda returns.
        auto stripped = released([&] { return TextProcessing::strip(viewOf(t)); });
        return stripped ? std::optional<Text>(Text{std::move(*stripped)}) : std::nullopt;
      },
      py::arg("text").none(true), "The text without leading and trailing whitespace; None for None.");
  text.def_static(
      "remove_stopwords",
      [](Text t) { return Text{released([&] { return TextProcessing::removeStopwords(t.value); })}; },
      py::arg("text"), "The words that are not stop words, each followed by one space, then stripped.");
  text.def_static(
      "remove_punctuations",
      [](Text t) { return Text{released([&] { return TextProcessing::removePunctuations(t.value); })}; },
      py::arg("text"), "Every character that is not a letter deleted from every word.");
  text.def_static(
      "get_dice_score",
      [](std::optional<Text> a, std::optional<Text> b) {
        // Both views point into the parameters `a` and `b`, which outlive the call.
        return released([&] { return TextProcessing::getDiceScore(viewOf(a), viewOf(b)); });
      },
      py::arg("first").none(true), py::arg("second").none(true),
      "The Dice similarity of two sentences' words; None adds no words (both None: NaN).");
}

void bindStopWords(py::module_& module) {
  py::class_<StopWords> words(module, "StopWords", R"(The table of 174 English stop words.

    "the" in StopWords().stopwords      # True
    StopWords.words()                   # the 174 words in order

The table read is a copy; changing it changes nothing in remove_stopwords.)");
  words.def(py::init<>());
  words.def_static(
      "words", [] { return Tokens{StopWords::words()}; }, "The 174 words, ascending by character code.");
  words.def_property(
      "stopwords",
      [](const StopWords& self) -> py::object {
        // An absent table reads as None and an empty one as {}, so the two can be told apart.
        if (!self.stopwords()) return py::none();
        py::dict dict;
        // The dict is built anew at each read, so a change such as words.stopwords["x"] = 1 is
        // lost; to change the table, assign a whole dict back.
        for (const auto& [word, value] : *self.stopwords()) dict[strOf(word)] = py::int_(value);
        return dict;
      },
      [](StopWords& self, py::object value) {
        if (value.is_none()) {
          // Assigning None removes the table, and the getter then returns None.
          self.setStopwords(nullptr);
          return;
        }
        auto table = std::make_shared<StopWordTable>();
        // The table holds 32-bit values, so a larger count stops at the limit: 3000000000 is
        // stored as 2147483647. A plain cast would not keep such a count.
        for (const auto& [word, count] : countedSetOf(value, "stopwords"))
          (*table)[word] = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
        // The new table is set only once it is complete. If converting `value` raises, the object
        // keeps the table it had.
        self.setStopwords(std::move(table));
      },
      "Stop word -> 1 (a dict copy); None while absent.");
}

void bindFeaturesVector(py::module_& module) {
  py::class_<GuardedFeatures> features(module, "FeaturesVector", R"(The feature list of one sentence.

    vector = FeaturesVector()
    vector.append_features("good movie", ["bigrams", "tokens"])
    vector.features                     # ['good-movie', 'good', 'movie']

Kinds: "tokens", "bigrams", "trigrams", "pos"; any other name selects nothing.)");
  features.def(py::init<>());
  features.def(
      "append_features",
      [](GuardedFeatures& self, Text text, Tokens kinds) {
        // The text and the kinds have been converted before run is entered, so the function inside
        // it needs no Python object.
        self.run([&](FeaturesVector& v) { v.appendFeatures(text.value, kinds.value); });
      },
      py::arg("text"), py::arg("kinds"),
      "Replaces features with the text's features of each kind, in the kinds' order; releases the GIL.");
  features.def_property(
      "features",
      [](GuardedFeatures& self) -> py::object {
        // Only the pointer is fetched inside run; the Python list is built afterwards, outside it.
        // A null pointer means that no list is there and reads as None.
        auto list = self.run([](FeaturesVector& v) { return v.features(); });
        return list ? py::object(listOf(*list)) : py::none();
      },
      [](GuardedFeatures& self, py::object value) {
        // The conversion comes first and outside run, as it reads Python objects. If it raises,
        // the old list stays in place. None becomes a null pointer, which clears the list.
        auto list = value.is_none() ? nullptr : std::make_shared<TokenList>(tokensOf(value, "features"));
        self.run([&](FeaturesVector& v) { v.setFeatures(std::move(list)); });
      },
      "The feature list (a list copy); None while absent.");
}

}  // namespace

// Runs while the module is being set up, before the loop there that gives each class the package's
// name as its __module__.
void bindText(py::module_& module) {
  bindTextProcessing(module);
  bindStopWords(module);
  bindFeaturesVector(module);
}

}  // namespace corvanel::python
