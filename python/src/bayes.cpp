// corvanel.Bayes: the step-by-step trainer and scorer.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings.h"
#include "convert.h"
#include "features.h"

namespace corvanel::python {

namespace {

// A property of shared_ptr type reads as a dict (or list) copy, or None while absent.
template <typename Get, typename Convert>
py::object read(GuardedBayes& self, Get get, Convert convert) {
  // The object is copied while the mutex is held, because another thread may change or replace it
  // as soon as run returns; convert then works on the copy with the GIL back. The optional keeps
  // absent apart from empty: a null member reads as None, an empty table as {}.
  auto copy = self.run([&](Bayes& bayes) {
    const auto& member = get(bayes);
    return member ? std::make_optional(*member) : std::nullopt;
  });
  return copy ? py::object(convert(*copy)) : py::none();
}

// Takes everything in one run call, so that the pickled parts all belong to the same moment even
// while other threads train. The tuple has seven items, and fromState reads them by position, so
// their order and number must change in both together.
py::tuple stateOf(GuardedBayes& self) {
  struct State {
    std::vector<std::byte> counts;
    std::string currentLabel;
    std::shared_ptr<ScoreTable> probabilities;
    std::shared_ptr<FloatList> fScores;
    std::shared_ptr<CountedSet> testFrequencies;
    bool absentTables;
    bool absentAll;
  };
  auto state = self.run([](Bayes& bayes) {
    // The members are cloned and not just pointed to, since the tables are turned into dicts after
    // the mutex is released. A null pointer in State means that the member was absent.
    return State{Model(bayes).toBytes(),
                 bayes.currentLabel(),
                 bayes.probabilities() ? std::make_shared<ScoreTable>(*bayes.probabilities()) : nullptr,
                 bayes.fScores() ? std::make_shared<FloatList>(*bayes.fScores()) : nullptr,
                 bayes.testFrequencies() ? std::make_shared<CountedSet>(*bayes.testFrequencies()) : nullptr,
                 !bayes.trainFrequencies(),
                 !bayes.allFrequencies()};
  });
  // Null becomes None. The type has to be chosen at compile time because dictOf has no overload
  // for a FloatList, which goes through pybind11's own list conversion.
  auto optional = [](const auto& member) -> py::object {
    if (!member) return py::none();
    if constexpr (std::is_same_v<std::decay_t<decltype(*member)>, FloatList>) {
      return py::cast(*member);
    } else {
      return dictOf(*member);
    }
  };
  return py::make_tuple(py::bytes(reinterpret_cast<const char*>(state.counts.data()), state.counts.size()),
                        strOf(state.currentLabel), optional(state.probabilities), optional(state.fScores),
                        optional(state.testFrequencies), state.absentTables, state.absentAll);
}

// Undoes stateOf. The model's counts come first, because toBayes yields the whole object that the
// later steps fill in or clear. The tables and scores pass through the same checks as in the
// property setters, and a failure throws before any object reaches Python.
std::unique_ptr<GuardedBayes> fromState(const py::tuple& state) {
  // The counts (a model's bytes), the scoring members, and which tables were absent (a model
  // holds them as empty).
  if (state.size() != 7 || !PyBytes_Check(state[0].ptr()))
    throw py::value_error("not the pickled state of a Bayes");
  const std::string counts = state[0].cast<py::bytes>();
  auto bayes = Model::fromBytes(std::as_bytes(std::span(counts.data(), counts.size()))).toBayes();
  bayes.setCurrentLabel(utf8Of(state[1]));
  if (!state[2].is_none()) bayes.setProbabilities(std::make_shared<ScoreTable>(scoreTableOf(state[2])));
  if (!state[3].is_none()) bayes.setFScores(std::make_shared<FloatList>(floatListOf(state[3])));
  if (!state[4].is_none())
    bayes.setTestFrequencies(std::make_shared<CountedSet>(countedSetOf(state[4], "test_frequencies")));
  // Has to come after toBayes, so that a table that was absent reads as None again after
  // unpickling and not as {}.
  if (state[5].cast<bool>()) bayes.setTrainFrequencies(nullptr);
  if (state[6].cast<bool>()) bayes.setAllFrequencies(nullptr);
  return std::make_unique<GuardedBayes>(std::move(bayes));
}

// Collects the labels under the GIL, before the callers enter run, so that a wrong type or number
// is refused while the classifier is still untouched.
std::vector<std::string> labelsOf(const py::iterable& labels, std::size_t expected) {
  // A str is itself an iterable of str: "pos" given for three documents would otherwise pass as
  // the labels "p", "o" and "s".
  if (PyUnicode_Check(labels.ptr())) throw py::type_error("labels must be an iterable of str, not a str");
  std::vector<std::string> names;
  names.reserve(expected);
  for (py::handle label : labels) {
    if (!PyUnicode_Check(label.ptr())) throw py::type_error("labels must hold str only");
    names.push_back(utf8Of(label));
  }
  if (names.size() != expected)
    throw py::value_error("training needs one label a document: " + std::to_string(expected) +
                          " documents, " + std::to_string(names.size()) + " labels");
  return names;
}

void bindTraining(py::class_<GuardedBayes>& bayes) {
  bayes.def(
      "train",
      [](GuardedBayes& self, Tokens tokens, Text label) {
        self.run([&](Bayes& b) { b.train(tokens.value, label.value); });
      },
      py::arg("tokens"), py::arg("label"),
      "One training step: the token list's counts go under the label, and each distinct token adds 1 "
      "to all_frequencies.");
  bayes.def(
      "train_many",
      [](GuardedBayes& self, TokenLists documents, py::iterable labels) {
        const auto names = labelsOf(labels, documents.value.size());
        // The whole batch is one run call, so other threads' calls on this object come before or
        // after it, not between two documents.
        self.run([&](Bayes& b) {
          for (std::size_t i = 0; i < names.size(); ++i) b.train(documents.value[i], names[i]);
          // documents is this call's own copy. Swapping with an empty vector gives its memory back
          // at once; clear would keep the capacity, and the parameter's destructor would run only
          // after the GIL is held again.
          std::vector<TokenList>().swap(documents.value);  // freed here, while other threads run
        });
      },
      py::arg("documents"), py::arg("labels"),
      "train(document, label) for each pair, in order, with the GIL released.");
  bayes.def(
      "train_texts",
      [](GuardedBayes& self, Texts texts, py::iterable labels, Tokens features, unsigned threads) {
        const auto names = labelsOf(labels, texts.value.size());
        self.run([&](Bayes& b) {
          // All feature lists are made before the first train call, so an exception from making
          // them leaves the counts alone. The mutex is held meanwhile, so other calls on this
          // object wait. min leaves 0 as it is and turns 1000 into 256.
          const auto documents = featuresOf(texts.value, features.value, std::min(threads, kMostThreads));
          for (std::size_t i = 0; i < names.size(); ++i) b.train(documents[i], names[i]);
        });
      },
      py::arg("texts"), py::arg("labels"), py::arg("features") = std::vector<std::string>{"tokens"},
      py::arg("threads") = 0,
      "Trains each text's feature list (FeaturesVector's, for the kinds `features`) under its label, in "
      "order, "
      "with the GIL released; the features are made on `threads` threads (0: one a core, at most 256).");
  bayes.def(
      "merge",
      [](GuardedBayes& self, GuardedBayes& other) {
        // runBoth takes both mutexes in one deadlock-free step, so a.merge(b) and b.merge(a) may
        // be called at the same time on two threads. For a.merge(a) it takes the one mutex, and
        // into and from are the same object.
        runBoth(self, other, [](Bayes& into, Bayes& from) { into.merge(from); });
      },
      py::arg("other"),
      "Adds other's counts, as if this classifier had also been given other's train() calls.");
  bayes.def(
      "train_count",
      [](GuardedBayes& self, Text label) {
        return self.run([&](Bayes& b) { return b.trainCount(label.value); });
      },
      py::arg("label"), "The number of train() calls under the label, merges included.");
}

// The two guess calls return nothing and leave their results in the object, to be read through a
// property. The mutex covers each call by itself, so threads that share an object and want their
// own scores must keep the guess and the read together themselves.
void bindScoring(py::class_<GuardedBayes>& bayes) {
  bayes.def(
      "guess_naive_bayes",
      [](GuardedBayes& self, Tokens tokens) { self.run([&](Bayes& b) { b.guessNaiveBayes(tokens.value); }); },
      py::arg("tokens"), "Writes every trained label's naive Bayes score into probabilities.");
  bayes.def(
      "guess_robinson",
      [](GuardedBayes& self, Tokens tokens) { self.run([&](Bayes& b) { b.guessRobinson(tokens.value); }); },
      py::arg("tokens"), "Writes every trained label's Robinson score (-1 to 1) into probabilities.");
  bayes.def(
      "o_l", [](GuardedBayes& self) { return self.run([](Bayes& b) { return b.oL(); }); },
      "The total of current_label's counts.");
  bayes.def(
      "o_fl", [](GuardedBayes& self, Text s) { return self.run([&](Bayes& b) { return b.oFL(s.value); }); },
      py::arg("s"), "The count of s under current_label.");
  bayes.def(
      "p_s", [](GuardedBayes& self) { return self.run([](Bayes& b) { return b.pS(); }); },
      "The total of all_frequencies over current_label's total plus 1.");
  bayes.def(
      "p_ls_sum", [](GuardedBayes& self) { return self.run([](Bayes& b) { return b.pLSSum(); }); },
      "The sum over test_frequencies of each token's count under current_label over its total plus 1.");
  bayes.def(
      "get_f_scores", [](GuardedBayes& self) { self.run([](Bayes& b) { b.getFScores(); }); },
      "Appends to f_scores one f score against current_label for each token of test_frequencies.");
  bayes.def(
      "get_total_count",
      [](GuardedBayes& self) { return self.run([](Bayes& b) { return b.getTotalCount(); }); },
      "The number of distinct tokens of every label's counts, summed over the labels.");
  bayes.def(
      "robinson", [](GuardedBayes& self) { return self.run([](Bayes& b) { return b.robinson(); }); },
      "The Robinson combination of f_scores.");
}

// A getter hands out a fresh copy, so changing a dict that was read, as in
// bayes.all_frequencies["fun"] = 2, has no effect on the classifier. The table and list setters
// build the complete new value under the GIL and only then store it in run: a bad entry halfway
// leaves the old value, and assigning None makes the member absent.
void bindProperties(py::class_<GuardedBayes>& bayes) {
  bayes.def_property(
      "train_frequencies",
      [](GuardedBayes& self) {
        return read(
            self, [](Bayes & b) -> auto& { return b.trainFrequencies(); },
            [](const LabelTable& t) { return dictOf(t); });
      },
      [](GuardedBayes& self, py::object value) {
        auto table = value.is_none() ? nullptr : std::make_shared<LabelTable>(labelTableOf(value));
        self.run([&](Bayes& b) { b.setTrainFrequencies(std::move(table)); });
      },
      "Label -> {token: count}: each label's counts. A copy; assign to replace it.");
  // Wrapped in Text so that the label is decoded by strOf. pybind11's own std::string conversion
  // is strict and would raise on a label with bytes that are not UTF-8.
  bayes.def_property(
      "current_label",
      [](GuardedBayes& self) { return Text{self.run([](Bayes& b) { return b.currentLabel(); })}; },
      [](GuardedBayes& self, Text value) {
        self.run([&](Bayes& b) { b.setCurrentLabel(std::move(value.value)); });
      },
      "The label that o_l, o_fl, p_s, p_ls_sum and get_f_scores read.");
  bayes.def_property(
      "all_frequencies",
      [](GuardedBayes& self) {
        return read(
            self, [](Bayes & b) -> auto& { return b.allFrequencies(); },
            [](const CountedSet& s) { return dictOf(s); });
      },
      [](GuardedBayes& self, py::object value) {
        auto set =
            value.is_none() ? nullptr : std::make_shared<CountedSet>(countedSetOf(value, "all_frequencies"));
        self.run([&](Bayes& b) { b.setAllFrequencies(std::move(set)); });
      },
      "Token -> the number of train() calls whose list held it. A copy; assign to replace it.");
  bayes.def_property(
      "probabilities",
      [](GuardedBayes& self) {
        return read(
            self, [](Bayes & b) -> auto& { return b.probabilities(); },
            [](const ScoreTable& t) { return dictOf(t); });
      },
      [](GuardedBayes& self, py::object value) {
        // Scores are narrowed to float, so an assigned 0.1 reads back as 0.10000000149011612,
        // while 0.5 comes back unchanged.
        auto table = value.is_none() ? nullptr : std::make_shared<ScoreTable>(scoreTableOf(value));
        self.run([&](Bayes& b) { b.setProbabilities(std::move(table)); });
      },
      "Label -> its latest score. A copy; assign to replace it.");
  bayes.def_property(
      "f_scores",
      [](GuardedBayes& self) {
        return read(
            self, [](Bayes & b) -> auto& { return b.fScores(); },
            [](const FloatList& l) { return py::cast(l); });
      },
      [](GuardedBayes& self, py::object value) {
        auto list = value.is_none() ? nullptr : std::make_shared<FloatList>(floatListOf(value));
        self.run([&](Bayes& b) { b.setFScores(std::move(list)); });
      },
      "The f scores of the label Robinson scoring visited last; None before any. A copy.");
  bayes.def_property(
      "test_frequencies",
      [](GuardedBayes& self) {
        return read(
            self, [](Bayes & b) -> auto& { return b.testFrequencies(); },
            [](const CountedSet& s) { return dictOf(s); });
      },
      [](GuardedBayes& self, py::object value) {
        auto set =
            value.is_none() ? nullptr : std::make_shared<CountedSet>(countedSetOf(value, "test_frequencies"));
        self.run([&](Bayes& b) { b.setTestFrequencies(std::move(set)); });
      },
      "The counts of the token list scored last; None before any. A copy; assign to replace it.");
}

}  // namespace

void bindBayes(py::module_& module) {
  py::class_<GuardedBayes> bayes(module, "Bayes", R"(A multi-label text classifier, trained step by step.

    bayes = corvanel.Bayes()
    bayes.train(["good", "good", "fun"], "pos")
    bayes.train(["bad", "fun"], "neg")
    bayes.guess_naive_bayes(["good", "fun"])
    bayes.probabilities                 # {'pos': 0.75, 'neg': 0.4444...}

Token lists are any iterable of str. Properties read as copies (dicts, lists, or None while
absent) and are replaced by assignment. An object may be shared by threads: calls on it take
turns.)");
  bayes.def(py::init<>(), "An untrained classifier.");
  bindTraining(bayes);
  bindScoring(bayes);
  bindProperties(bayes);
  // copy.copy and copy.deepcopy go through this pair as well, so a copy has its own counts and its
  // own mutex.
  bayes.def(py::pickle([](GuardedBayes& self) { return stateOf(self); },
                       [](const py::tuple& state) { return fromState(state); }));
}

}  // namespace corvanel::python
