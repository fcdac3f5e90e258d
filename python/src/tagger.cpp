// corvanel.Tagger and corvanel.TaggedToken: the tagger with offsets and confidences.
#include <corvanel/Tagger.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bindings.h"
#include "common/Utf8.h"
#include "convert.h"

namespace corvanel::python {

namespace {

// A token as Python sees it: offsets count the characters of the str, not the bytes of its
// UTF-8, so that text[token.begin:token.end] is the word.
struct PyTaggedToken {
  std::size_t begin, end;
  std::string_view tag;
  float confidence;
};

// The bytes of the character that starts `text` as Python decodes it: a byte that starts no
// well-formed sequence is one character of its own (a lone surrogate under "surrogateescape").
std::size_t characterLength(std::string_view text) {
  return std::max<std::size_t>(utf8::sequenceLength(text), 1);
}

// Byte offsets to character offsets, in one pass over the text: the tokens come in text order.
std::vector<PyTaggedToken> inCharacters(std::string_view text, const std::vector<TaggedToken>& tokens) {
  std::vector<PyTaggedToken> out;
  out.reserve(tokens.size());
  std::size_t byte = 0, character = 0;
  const auto advanceTo = [&](std::size_t target) {
    while (byte < target) {
      byte += characterLength(text.substr(byte));
      ++character;
    }
    return character;
  };
  for (const TaggedToken& t : tokens) {
    const std::size_t begin = advanceTo(t.begin);
    out.push_back({begin, advanceTo(t.end), t.tag, t.confidence});
  }
  return out;
}

std::vector<PyTaggedToken> tagged(std::string_view text) { return inCharacters(text, Tagger::tag(text)); }

}  // namespace

void bindTagger(py::module_& module) {
  py::class_<PyTaggedToken>(module, "TaggedToken",
                            "One word of a text, its tag and how sure the tagger is of it.")
      .def_readonly("begin", &PyTaggedToken::begin, "Where the word starts: text[begin:end] is the word.")
      .def_readonly("end", &PyTaggedToken::end, "Where the word ends (one past its last character).")
      .def_property_readonly(
          "tag", [](const PyTaggedToken& t) { return strOf(t.tag); }, "Its lexical class or name type.")
      .def_readonly("confidence", &PyTaggedToken::confidence,
                    "The calibrated probability that the tag (for a name: the whole name) is right.")
      .def("__repr__", [](const PyTaggedToken& t) {
        return "TaggedToken(begin=" + std::to_string(t.begin) + ", end=" + std::to_string(t.end) + ", tag='" +
               std::string(t.tag) +
               "', confidence=" + py::repr(py::float_(t.confidence)).cast<std::string>() + ")";
      });

  py::class_<Tagger> tagger(module, "Tagger", R"(The library's English tagger, with offsets and confidences.

    text = "Tony Blair visited Paris."
    for t in Tagger.tag(text):
        print(text[t.begin:t.end], t.tag, t.confidence)   # Tony Blair PersonalName 0.9...
    Tagger.tag_many([text, "Hello, world!"], threads=4)    # one list of tokens a text

Offsets count the characters of the str. Words made only of punctuation are not reported; a
name of several words is one token over all of them. Both calls release the GIL.)");
  tagger.def_static(
      "tag",
      [](Text text) {
        py::gil_scoped_release release;
        return tagged(text.value);
      },
      py::arg("text"), "The words of the text with their tags and confidences, in text order.");
  tagger.def_static(
      "tag_many",
      [](Texts texts, unsigned threads) {
        py::gil_scoped_release release;
        const std::vector<std::string_view> views(texts.value.begin(), texts.value.end());
        auto all = Tagger::tagMany(views, std::min(threads, kMostThreads));
        std::vector<std::vector<PyTaggedToken>> out(all.size());
        for (std::size_t k = 0; k < all.size(); ++k) out[k] = inCharacters(views[k], all[k]);
        return out;
      },
      py::arg("texts"), py::arg("threads") = 0u,
      "Tagger.tag of every text, in order, on `threads` threads (0: one a core).");
}

}  // namespace corvanel::python
