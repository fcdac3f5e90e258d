/*
 * Turns Python values into the library's types and back, for the code that binds the classes. On
 * the way in, mappings and iterables are walked by one pair of helpers, forEachItem on top of
 * forEach, whose callbacks check each item's type and raise an error that names the argument.
 * Strings pass through utf8Of and strOf, with the fast path of utf8Of written out again inside
 * tokensOf. The functions here use the Python API, so the GIL must be held.
 */
#include "convert.h"

#include <string>

namespace corvanel::python {

namespace {

// A list or tuple is walked in place; any other iterable through its iterator. A list's length
// is read again at each step and each item held while it is visited, since visiting an item
// that is itself a generator runs Python code, which may change the list.
template <typename Visit>
void forEach(py::handle iterable, Visit&& visit) {
  PyObject* sequence = iterable.ptr();
  if (PyTuple_Check(sequence)) {
    const auto size = static_cast<std::size_t>(PyTuple_GET_SIZE(sequence));
    for (std::size_t i = 0; i < size; ++i) visit(i, py::handle(PyTuple_GET_ITEM(sequence, i)));
    return;
  }
  if (PyList_Check(sequence)) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(PyList_GET_SIZE(sequence)); ++i) {
      const auto item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(sequence, i));
      visit(i, item);
    }
    return;
  }
  std::size_t i = 0;
  for (py::handle item : py::iter(iterable)) visit(i++, item);
}

// All three can be iterated, a str by character and the other two as ints, so a text passed by
// mistake has to be recognised by type: "good" would otherwise become the tokens g, o, o and d.
bool isText(py::handle value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr());
}

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

}  // namespace

std::string utf8Of(py::handle str) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size)) return std::string(data, size);
  // The failed attempt left an exception set, which must be gone before the next API call.
  PyErr_Clear();
  const auto bytes =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(str.ptr(), "utf-8", "surrogateescape"));
  if (!bytes) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(bytes.ptr()), PyBytes_GET_SIZE(bytes.ptr()));
}

py::str strOf(std::string_view utf8) {
  PyObject* str = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogateescape");
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

std::int64_t int64Of(py::handle integer) {
  const long long value = PyLong_AsLongLong(integer.ptr());
  // -1 is both a valid value and the sign of failure; only the pending exception tells the two
  // apart.
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

TokenList tokensOf(py::handle iterable, const char* what) {
  if (isText(iterable))
    throw py::type_error(std::string(what) + " must be an iterable of str, not a " + typeName(iterable) +
                         " (to pass a text's tokens, split it first: text.split(' '), or corvanel.features)");
  TokenList tokens;
  // The hint serves only to reserve space, and the walk decides the real length. A generator gives
  // the default 0; a negative hint means that asking for the length raised.
  if (const Py_ssize_t hint = PyObject_LengthHint(iterable.ptr(), 0); hint > 0) {
    tokens.reserve(static_cast<std::size_t>(hint));
  } else if (hint < 0) {
    throw py::error_already_set();
  }
  forEach(iterable, [&](std::size_t i, py::handle item) {
    if (!PyUnicode_Check(item.ptr()))
      throw py::type_error(std::string(what) + " must hold str only; item " + std::to_string(i) + " is a " +
                           typeName(item));
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(item.ptr(), &size)) {
      tokens.emplace_back(data, static_cast<std::size_t>(size));
    } else {
      PyErr_Clear();
      tokens.push_back(utf8Of(item));
    }
  });
  return tokens;
}

py::dict dictOf(const CountedSet& set) {
  py::dict dict;
  // Different byte strings decode to different strs, so no entry overwrites another.
  for (const auto& [string, count] : set) dict[strOf(string)] = py::int_(count);
  return dict;
}

py::dict dictOf(const ScoreTable& table) {
  py::dict dict;
  for (const auto& [label, score] : table) dict[strOf(label)] = py::float_(score);
  return dict;
}

py::dict dictOf(const LabelTable& table) {
  py::dict dict;
  for (const auto& [label, set] : table) dict[strOf(label)] = dictOf(set);
  return dict;
}

py::dict dictOf(const Metadata& metadata) {
  py::dict dict;
  for (const auto& [key, value] : metadata) dict[strOf(key)] = strOf(value);
  return dict;
}

py::list listOf(const std::vector<std::string>& strings) {
  py::list list(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) list[i] = strOf(strings[i]);
  return list;
}

py::list listOf(const std::vector<Prediction>& predictions) {
  py::list list(predictions.size());
  for (std::size_t i = 0; i < predictions.size(); ++i)
    list[i] = py::make_tuple(strOf(predictions[i].label), py::float_(predictions[i].score));
  return list;
}

namespace {

// Calls visit(key, value) for each item of a mapping, keys checked to be str.
template <typename Visit>
void forEachItem(py::handle mapping, const char* what, Visit&& visit) {
  if (!PyDict_Check(mapping.ptr()) && !hasattr(mapping, "items"))
    throw py::type_error(std::string(what) + " must be a mapping (a dict), not a " + typeName(mapping));
  forEach(mapping.attr("items")(), [&](std::size_t, py::handle item) {
    const auto pair = py::reinterpret_borrow<py::tuple>(item);
    if (!PyUnicode_Check(pair[0].ptr()))
      throw py::type_error(std::string(what) + " must have str keys; found a " + typeName(pair[0]));
    visit(utf8Of(pair[0]), pair[1]);
  });
}

}  // namespace

CountedSet countedSetOf(py::handle mapping, const char* what) {
  CountedSet set;
  forEachItem(mapping, what, [&](std::string key, py::handle value) {
    // True passes PyLong_Check, as bool is a subclass of int, so it is refused by a test of its
    // own.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
      throw py::type_error(std::string(what) + " must map each str to an int count; found a " +
                           typeName(value));
    const auto count = int64Of(value);
    if (count < 1)
      throw py::value_error(std::string(what) + " holds counts of 1 or more; '" + key + "' has " +
                            std::to_string(count));
    set.add(key, count);
  });
  return set;
}

ScoreTable scoreTableOf(py::handle mapping) {
  ScoreTable table;
  forEachItem(mapping, "probabilities", [&](std::string key, py::handle value) {
    // Ints are accepted as well, and so is a bool, which counts as an int: True becomes 1.0.
    if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr()))
      throw py::type_error("probabilities must map each str to a float; found a " + typeName(value));
    table[std::move(key)] = static_cast<float>(py::cast<double>(value));
  });
  return table;
}

FloatList floatListOf(py::handle iterable) {
  if (!hasattr(iterable, "__iter__")) throw py::type_error("f_scores must be an iterable of float");
  FloatList list;
  forEach(iterable, [&](std::size_t i, py::handle item) {
    if (!PyFloat_Check(item.ptr()) && !PyLong_Check(item.ptr()))
      throw py::type_error("f_scores must hold floats; item " + std::to_string(i) + " is a " +
                           typeName(item));
    list.push_back(static_cast<float>(py::cast<double>(item)));
  });
  return list;
}

LabelTable labelTableOf(py::handle mapping) {
  LabelTable table;
  forEachItem(mapping, "train_frequencies", [&](std::string key, py::handle value) {
    // The inner mapping goes through the same count checks; an empty one still enters its label,
    // with no counts.
    table[std::move(key)] = countedSetOf(value, "each label's counts");
  });
  return table;
}

Metadata metadataOf(py::handle mapping) {
  Metadata metadata;
  forEachItem(mapping, "metadata", [&](std::string key, py::handle value) {
    if (!PyUnicode_Check(value.ptr()))
      throw py::type_error("metadata must map each str to a str; found a " + typeName(value));
    metadata[std::move(key)] = utf8Of(value);
  });
  return metadata;
}

}  // namespace corvanel::python

namespace pybind11::detail {

// Returning false lets pybind11 go on to another overload or its own TypeError; throwing ends the
// call with the message given here.
bool type_caster<corvanel::python::TokenLists>::load(handle source, bool) {
  using namespace corvanel::python;
  if (!source || !hasattr(source, "__iter__")) return false;
  if (PyUnicode_Check(source.ptr()) || PyBytes_Check(source.ptr()))
    throw type_error("documents must be an iterable of token lists, not a " + typeName(source));
  value.value.clear();
  forEach(source, [&](std::size_t i, handle item) {
    // The index goes into the messages: an int at the start of the fourth list gives "documents[3]
    // must hold str only; item 0 is a int". A flat list such as ["good", "fun"] is refused at
    // documents[0], since tokensOf takes no str.
    const std::string what = "documents[" + std::to_string(i) + "]";
    value.value.push_back(tokensOf(item, what.c_str()));
  });
  return true;
}

}  // namespace pybind11::detail
