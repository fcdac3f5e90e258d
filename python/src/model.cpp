// corvanel.Model: the immutable snapshot that hosts serve, its bytes and its scores.
#include <corvanel/Model.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bindings.h"
#include "convert.h"
#include "features.h"

namespace corvanel::python {

namespace {

// Copies the bytes into a new Python object, so the GIL must be held here.
py::bytes bytesOf(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Runs `read(span)` over a bytes-like object with the GIL released. An immutable bytes object is
// read in place; anything else (bytearray, memoryview, ...) is copied first, since another
// thread could change it while the GIL is released.
template <typename Read>
auto withBytes(py::handle data, Read&& read) {
  if (PyBytes_Check(data.ptr())) {
    const std::span bytes(reinterpret_cast<const std::byte*>(PyBytes_AS_STRING(data.ptr())),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
    // The pointer and the size are taken before the GIL goes. Nothing here adds a reference, so
    // the caller must keep the object alive until `read` returns.
    py::gil_scoped_release release;
    return read(bytes);
  }
  if (!PyObject_CheckBuffer(data.ptr()))
    throw py::type_error("a model's bytes must be bytes-like (bytes, bytearray, memoryview), not a " +
                         std::string(py::str(py::type::handle_of(data).attr("__name__"))));
  const auto buffer = py::reinterpret_borrow<py::buffer>(data).request();
  const auto* first = static_cast<const std::byte*>(buffer.ptr);
  // This has to come before the copy, which walks straight on from the first byte: a stepped view
  // such as memoryview(b)[::2] has gaps between its elements, and the copy would pick up the bytes
  // in them.
  if (!PyBuffer_IsContiguous(buffer.view(), 'C')) throw py::value_error("a model's bytes must be contiguous");
  // The buffer's size counts elements, not bytes: ten 4-byte integers make a copy of 40 bytes.
  const std::vector<std::byte> copy(first, first + buffer.size * buffer.itemsize);
  // Declared last, so it is destroyed first: the GIL is back before `buffer` lets go of its view
  // of the Python object, which needs it. The same holds when `read` throws.
  py::gil_scoped_release release;
  return read(std::span(copy));
}

// Both from_bytes and unpickling come through here, so they accept and reject the same bytes.
Model fromBytes(py::handle data) {
  return withBytes(data, [](std::span<const std::byte> bytes) { return Model::fromBytes(bytes); });
}

py::list contributionsOf(const std::vector<Contribution>& contributions) {
  py::list list(contributions.size());
  for (std::size_t i = 0; i < contributions.size(); ++i)
    list[i] = py::make_tuple(strOf(contributions[i].token), py::float_(contributions[i].weight));
  return list;
}

// The results of predict_many. A label's str is made once and shared by every document that
// names it, which halves the cost of the conversion.
py::list predictionListsOf(const std::vector<std::vector<Prediction>>& documents) {
  // The keys are views into the labels of `documents`, which must stay unchanged while the map
  // lives. Labels are compared by content, so equal labels in different documents find the same
  // entry.
  std::unordered_map<std::string_view, py::str> names;
  // The reference returned stays good when later labels make the map grow, since an unordered_map
  // does not move its elements.
  auto nameOf = [&](const std::string& label) -> py::str& {
    auto [at, added] = names.try_emplace(label);
    if (added) at->second = strOf(label);
    return at->second;
  };
  py::list outer(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& best = documents[i];
    py::list inner(best.size());
    for (std::size_t j = 0; j < best.size(); ++j) {
      // The tuples are filled through the C API, whose SET_ITEM macros take over the reference
      // they are given and do not check the slot.
      PyObject* pair = PyTuple_New(2);
      if (pair == nullptr) throw py::error_already_set();
      // The extra reference is the one the tuple takes over; the map keeps its own, so the str can
      // go into further tuples.
      PyTuple_SET_ITEM(pair, 0, nameOf(best[j].label).inc_ref().ptr());
      PyObject* score = PyFloat_FromDouble(best[j].score);
      if (score == nullptr) {
        // The tuple already owns its reference to the name and gives it back as it is freed. Its
        // second slot is still null, which freeing a tuple allows.
        Py_DECREF(pair);
        throw py::error_already_set();
      }
      PyTuple_SET_ITEM(pair, 1, score);
      // A list made with a length starts with null slots, so there is no old item to release. From
      // here on the list owns the pair.
      PyList_SET_ITEM(inner.ptr(), static_cast<Py_ssize_t>(j), pair);
    }
    // release() gives up the reference of `inner` without dropping it, so that the outer list
    // becomes its owner.
    PyList_SET_ITEM(outer.ptr(), static_cast<Py_ssize_t>(i), inner.release().ptr());
  }
  return outer;
}

// The feature kinds the metadata records under "features" (comma-separated), else "tokens".
std::vector<std::string> kindsOf(const Model& model) {
  const auto recorded = model.metadata().find("features");
  // A key that is absent and one with an empty value count the same, so the result always holds at
  // least one entry.
  if (recorded == model.metadata().end() || recorded->second.empty()) return {"tokens"};
  std::vector<std::string> kinds;
  std::string_view rest = recorded->second;
  while (true) {
    // Without a comma left, `comma` is npos and substr takes all of the rest. "tokens,bigrams"
    // gives "tokens", then "bigrams" and the return. Pieces are kept as they stand: "a,,b" gives
    // an empty one in the middle, and spaces are not trimmed.
    const auto comma = rest.find(',');
    kinds.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return kinds;
    rest.remove_prefix(comma + 1);
  }
}

std::string reprOf(const Model& model) {
  std::string labels;
  for (const auto& label : model.labels()) {
    // Empty text marks the first label. Even an empty label adds its two quotes, so the separator
    // is right for every label after it.
    if (!labels.empty()) labels += ", ";
    // Python's repr quotes and escapes the label: the labels neg and pos show as ['neg', 'pos'].
    labels += py::repr(strOf(label));
  }
  return "<corvanel.Model labels=[" + labels + "] vocabulary_size=" + std::to_string(model.vocabularySize()) +
         ">";
}

void bindBytes(py::class_<Model>& model) {
  model.def_static("from_bytes", &fromBytes, py::arg("data"),
                   "Reads a model from bytes (any bytes-like object) after checking all of them; raises "
                   "ModelError (a ValueError) naming what is wrong.");
  model.def_static(
      "verify",
      [](py::handle data) {
        // The lambda returns nothing, so withBytes returns nothing either and the outcome is
        // either a quiet return or the exception.
        withBytes(data, [](std::span<const std::byte> bytes) { Model::verify(bytes); });
      },
      py::arg("data"), "Checks bytes as from_bytes does without keeping a model; raises ModelError.");
  model.def(
      "to_bytes", [](const Model& self) { return bytesOf(self.toBytes()); },
      "The model's bytes, which from_bytes reads back.");
  model.def(
      "to_bayes",
      [](const Model& self) {
        // The GIL comes back as the lambda ends, before pybind11 wraps the returned pointer in a
        // Python object.
        py::gil_scoped_release release;
        return std::make_unique<GuardedBayes>(self.toBayes());
      },
      "A Bayes with the same counts, to train further.");
  // The pickled state is the same bytes that to_bytes gives, and loading it makes the same checks
  // as from_bytes, so a damaged pickle raises ModelError.
  model.def(py::pickle([](const Model& self) { return bytesOf(self.toBytes()); },
                       [](py::bytes data) { return fromBytes(data); }));
}

// The scoring calls share one shape. Their arguments are C++ values by the time the body runs, an
// inner block computes without the GIL, and the result is declared outside that block so that it
// can be turned into Python objects once the GIL is back. Code added to an inner block must touch
// no Python object.
void bindScores(py::class_<Model>& model) {
  model.def(
      "score",
      [](const Model& self, Tokens tokens, Method method) {
        ScoreTable scores;
        {
          py::gil_scoped_release release;
          scores = self.score(tokens.value, method);
        }
        return dictOf(scores);
      },
      py::arg("tokens"), py::arg("method") = Method::Multinomial,
      "Every label's score: a dict label -> float.");
  model.def(
      "predict",
      [](const Model& self, Tokens tokens, std::size_t k, Method method) {
        std::vector<Prediction> best;
        {
          py::gil_scoped_release release;
          best = self.predict(tokens.value, k, method);
        }
        return listOf(best);
      },
      py::arg("tokens"), py::arg("k") = 1, py::arg("method") = Method::Multinomial,
      "The k best labels as (label, score) tuples, best first; ties go to the label that sorts first.");
  model.def(
      "predict_many",
      [](const Model& self, TokenLists documents, std::size_t k, Method method, unsigned threads) {
        std::vector<std::vector<Prediction>> best;
        {
          py::gil_scoped_release release;
          // The cap leaves 0 as it is, so the choice of one thread a core still reaches
          // predictMany.
          best = self.predictMany(documents.value, k, method, std::min(threads, kMostThreads));
          // Swapping with an empty temporary frees the memory at the end of the statement; clear()
          // would keep the vector's capacity.
          std::vector<TokenList>().swap(documents.value);  // freed here, while other threads run
        }
        return predictionListsOf(best);
      },
      py::arg("documents"), py::arg("k") = 1, py::arg("method") = Method::Multinomial, py::arg("threads") = 0,
      "predict for each token list, on `threads` threads (0: one a core, at most 256) with the GIL released; "
      "the results are in the documents' order.");
  model.def(
      "predict_texts",
      [](const Model& self, Texts texts, std::optional<Tokens> features, std::size_t k, Method method,
         unsigned threads) {
        std::vector<std::vector<Prediction>> best;
        {
          py::gil_scoped_release release;
          // Only None falls back to the metadata. An empty list given for `features` is a value
          // and is used as it is.
          const auto kinds = features ? std::move(features->value) : kindsOf(self);
          threads = std::min(threads, kMostThreads);
          // The lists are all made before predictMany starts, so the two steps use their threads
          // one after the other and not at once. The texts can be freed only after this line,
          // because featuresOf reads them.
          best = self.predictMany(featuresOf(texts.value, kinds, threads), k, method, threads);
          std::vector<std::string>().swap(texts.value);  // freed here, while other threads run
        }
        return predictionListsOf(best);
      },
      py::arg("texts"), py::arg("features") = py::none(), py::arg("k") = 1,
      py::arg("method") = Method::Multinomial, py::arg("threads") = 0,
      "predict_many on each text's feature list, made as FeaturesVector makes it for the kinds `features` "
      "(None: those of the metadata's \"features\", else \"tokens\"), all with the GIL released.");
  model.def(
      "explain",
      [](const Model& self, Tokens tokens, Text label, Method method) {
        std::vector<Contribution> weights;
        {
          py::gil_scoped_release release;
          weights = self.explain(tokens.value, label.value, method);
        }
        return contributionsOf(weights);
      },
      py::arg("tokens"), py::arg("label"), py::arg("method") = Method::Multinomial,
      "How much each distinct token argues for the label, as (token, weight) tuples, heaviest first.");
}

}  // namespace

// The order matters: bindScores uses Method values as default arguments, which pybind11 converts
// to Python objects at the moment of the definition, so the enum has to be registered before it.
void bindModel(py::module_& module) {
  // As a subclass of ValueError it is also caught by callers that handle only ValueError.
  py::register_exception<ModelError>(module, "ModelError", PyExc_ValueError);

  py::enum_<Method>(module, "Method", "How a Model scores a token list.")
      .value("NAIVE_BAYES", Method::NaiveBayes, "Bayes.guess_naive_bayes's score, bit for bit.")
      .value("ROBINSON", Method::Robinson, "Bayes.guess_robinson's score, bit for bit.")
      .value("MULTINOMIAL", Method::Multinomial,
             "Multinomial naive Bayes: posterior probabilities that sum to 1.");

  py::class_<Model> model(module, "Model", R"(An immutable snapshot of a trained Bayes, for serving.

    model = corvanel.Model(bayes, {"features": "tokens"})
    model.predict(["wonderful", "cast"])          # [('pos', 0.67)]
    model.predict_many(documents, k=2, threads=4)
    data = model.to_bytes()                       # store them anywhere; pickle uses them too
    copy = corvanel.Model.from_bytes(data)

Models are safe to share between threads; every scoring call releases the GIL.)");
  model.def(py::init([](GuardedBayes& bayes, py::object metadata, std::optional<std::uint64_t> hashSeed) {
              // The metadata is converted before run is entered, while Python objects may be used;
              // the function given to run works on C++ values alone.
              Metadata values = metadata.is_none() ? Metadata{} : metadataOf(metadata);
              return bayes.run([&](Bayes& trained) {
                // This tests whether a seed was given, not its value, so a hash_seed of 0 is a
                // seed like any other. Just one branch runs, so `values` is moved from once.
                return hashSeed ? Model(trained, std::move(values), *hashSeed)
                                : Model(trained, std::move(values));
              });
            }),
            py::arg("bayes"), py::arg("metadata") = py::none(), py::arg("hash_seed") = py::none(),
            "A snapshot of bayes's counts with metadata (str -> str). The token table's hash key is drawn at "
            "random, "
            "or derived from hash_seed (an int from 0 to 2**64 - 1) for bytes that equal counts always "
            "repeat; keep "
            "such a seed from whoever supplies the training text.");
  bindBytes(model);
  bindScores(model);
  model.def_property_readonly(
      "labels", [](const Model& self) { return listOf(self.labels()); }, "The labels, in byte order.");
  model.def_property_readonly(
      "metadata", [](const Model& self) { return dictOf(self.metadata()); },
      "What the bytes carry beside the counts (a dict copy).");
  model.def_property_readonly("vocabulary_size", &Model::vocabularySize, "The number of distinct tokens.");
  model.def("__repr__", &reprOf);
}

}  // namespace corvanel::python
