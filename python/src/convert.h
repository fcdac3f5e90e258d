// Conversions between Python values and the library's types, shared by the binding units.
//
// Text crosses as UTF-8. A str argument is encoded with the "surrogateescape" error handler and
// every string handed back is decoded with it, so that bytes that are not UTF-8 (which the
// library keeps as they are) come back as the lone surrogates U+DC80..U+DCFF and encode back to
// the same bytes; any other lone surrogate raises UnicodeEncodeError.
#pragma once

#include <corvanel/Bayes.h>
#include <corvanel/CountedSet.h>
#include <corvanel/Model.h>
#include <corvanel/Types.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::python {

namespace py = pybind11;

/// A str argument, as UTF-8.
struct Text {
  std::string value;
};

/// A token list argument: any iterable of str, but not a str itself.
struct Tokens {
  TokenList value;
};

/// A list of texts: any iterable of str, but not a str itself.
struct Texts {
  std::vector<std::string> value;
};

/// A list of token lists: any iterable of token lists.
struct TokenLists {
  std::vector<TokenList> value;
};

/// The most threads a call starts: a number past any machine's cores buys nothing, and one in
/// the millions would fail to start.
constexpr unsigned kMostThreads = 256;

/// The UTF-8 bytes of a str; raises UnicodeEncodeError for a surrogate that stands for no byte.
std::string utf8Of(py::handle str);
/// A str of UTF-8 bytes, bytes that are not UTF-8 as lone surrogates.
py::str strOf(std::string_view utf8);
/// The value of an int; raises OverflowError outside the signed 64-bit range.
std::int64_t int64Of(py::handle integer);
/// The token list of an iterable of str; `what` names the argument in error messages.
TokenList tokensOf(py::handle iterable, const char* what);

py::dict dictOf(const CountedSet& set);
py::dict dictOf(const ScoreTable& table);
py::dict dictOf(const LabelTable& table);
py::dict dictOf(const Metadata& metadata);
py::list listOf(const std::vector<std::string>& strings);
py::list listOf(const std::vector<Prediction>& predictions);

/// A counted set from a mapping of str to positive int; raises ValueError for a count below 1.
CountedSet countedSetOf(py::handle mapping, const char* what);
ScoreTable scoreTableOf(py::handle mapping);
FloatList floatListOf(py::handle iterable);
LabelTable labelTableOf(py::handle mapping);
Metadata metadataOf(py::handle mapping);

/// A library object that Python threads share. A call that releases the GIL holds the object's
/// mutex instead, and every other call takes the mutex too, so that two threads never run the
/// object at once. The mutex is only ever taken without the GIL, and no Python code runs while
/// it is held, so no thread can wait for one while holding the other.
template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  /// Runs `work(object)` with the GIL released and the mutex held; `work` must not touch Python
  /// objects, and what it returns (a value, never a reference into the object, which the mutex
  /// no longer guards once it returns) is converted once the GIL is back.
  template <typename Work>
  auto run(Work&& work) {
    py::gil_scoped_release release;
    std::lock_guard lock(mutex_);
    return work(value_);
  }

  /// Runs `work(a, b)` with the GIL released and both mutexes held (one, when a is b).
  template <typename Work>
  friend auto runBoth(Guarded& a, Guarded& b, Work&& work) {
    py::gil_scoped_release release;
    if (&a == &b) {
      std::lock_guard lock(a.mutex_);
      return work(a.value_, a.value_);
    }
    std::scoped_lock lock(a.mutex_, b.mutex_);
    return work(a.value_, b.value_);
  }

 private:
  T value_;
  std::mutex mutex_;
};

using GuardedBayes = Guarded<Bayes>;

}  // namespace corvanel::python

namespace pybind11::detail {

template <>
struct type_caster<corvanel::python::Text> {
  PYBIND11_TYPE_CASTER(corvanel::python::Text, const_name("str"));
  bool load(handle source, bool) {
    if (!source || !PyUnicode_Check(source.ptr())) return false;
    value.value = corvanel::python::utf8Of(source);
    return true;
  }
  static handle cast(const corvanel::python::Text& text, return_value_policy, handle) {
    return corvanel::python::strOf(text.value).release();
  }
};

template <>
struct type_caster<corvanel::python::Tokens> {
  PYBIND11_TYPE_CASTER(corvanel::python::Tokens, const_name("Iterable[str]"));
  bool load(handle source, bool) {
    if (!source || !hasattr(source, "__iter__")) return false;
    value.value = corvanel::python::tokensOf(source, "a token list");
    return true;
  }
  static handle cast(const corvanel::python::Tokens& tokens, return_value_policy, handle) {
    return corvanel::python::listOf(tokens.value).release();
  }
};

template <>
struct type_caster<corvanel::python::Texts> {
  PYBIND11_TYPE_CASTER(corvanel::python::Texts, const_name("Iterable[str]"));
  bool load(handle source, bool) {
    if (!source || !hasattr(source, "__iter__")) return false;
    value.value = corvanel::python::tokensOf(source, "texts");
    return true;
  }
  static handle cast(const corvanel::python::Texts&, return_value_policy, handle) = delete;
};

template <>
struct type_caster<corvanel::python::TokenLists> {
  PYBIND11_TYPE_CASTER(corvanel::python::TokenLists, const_name("Iterable[Iterable[str]]"));
  bool load(handle source, bool);
  static handle cast(const corvanel::python::TokenLists&, return_value_policy, handle) = delete;
};

}  // namespace pybind11::detail
