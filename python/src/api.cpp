// corvanel.Api: the client of the remote sentiment service, and its JSON answers as Python values.
#include <corvanel/Api.h>
#include <corvanel/JsonValue.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bindings.h"
#include "convert.h"

namespace corvanel::python {

namespace {

using GuardedApi = Guarded<Api>;

// How deep a Python value may nest to be stored as JSON: deep enough for any answer (the reader
// stops at 32 levels), shallow enough that neither walk can exhaust the stack, and a value that
// holds itself is refused rather than followed forever.
constexpr int kMostLevels = 256;

// Builds the Python value by recursion, one C++ call for each level of arrays and objects, so the
// depth allowed into a JsonValue is also what bounds the stack here. It makes Python objects and
// so needs the GIL.
py::object pythonOf(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return py::none();
    case JsonValue::Kind::Bool:
      return py::bool_(*value.asBool());
    case JsonValue::Kind::Integer:
      return py::int_(*value.asInteger());
    case JsonValue::Kind::Decimal: {
      const auto& decimal = *value.asDecimal();
      // The value is digits times ten to the power: negative, "125" and -2 give "-125e-2", read as
      // -1.25. The text holds no decimal point, so the locale's point character has no bearing on
      // stod.
      const std::string text =
          (decimal.negative ? "-" : "") + decimal.digits + "e" + std::to_string(decimal.power);
      return py::float_(std::stod(text));
    }
    case JsonValue::Kind::String:
      return strOf(*value.asString());
    case JsonValue::Kind::Array: {
      py::list list;
      for (const auto& item : *value.asArray()) list.append(pythonOf(item));
      return list;
    }
    case JsonValue::Kind::Object: {
      py::dict dict;
      for (const auto& [key, item] : *value.asObject()) dict[strOf(key)] = pythonOf(item);
      return dict;
    }
  }
  return py::none();
}

// Takes the sign, digits and power of ten from Python's repr. 1.5e-07 first gives power -7 and
// "1.5"; dropping the point lowers the power to -8 and leaves "15", so the result is 15 times ten
// to the -8. Trailing zeros stay: 100.0 becomes "1000" with power -1.
JsonValue::Decimal decimalOf(double number) {
  // Their repr, "nan" or "inf", would otherwise pass on as digits.
  if (!std::isfinite(number)) throw py::value_error("JSON has no NaN or infinity");
  // The shortest text that reads back as the same double, as Python's repr writes it.
  std::string text = py::repr(py::float_(number));
  JsonValue::Decimal decimal;
  // Read from the text and not by comparing with zero, so that -0.0 keeps its sign.
  decimal.negative = text.front() == '-';
  if (decimal.negative) text.erase(0, 1);
  std::int32_t power = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string::npos) {
    power = std::stoi(text.substr(e + 1));
    text.erase(e);
  }
  if (const auto point = text.find('.'); point != std::string::npos) {
    power -= static_cast<std::int32_t>(text.size() - point - 1);
    text.erase(point, 1);
  }
  const auto first = text.find_first_not_of('0');
  // 0.0 arrives here as "00", in which no digit but zero is found; one zero is kept so that digits
  // is not empty.
  decimal.digits = first == std::string::npos ? "0" : text.substr(first);
  decimal.power = power;
  return decimal;
}

// Converts depth first; the caller starts at level 1, and the items of a list or dict are one
// level further down. Scalars count too, so a number inside 256 nested lists is at level 257 and
// is refused.
JsonValue jsonOf(py::handle value, int level) {
  if (level > kMostLevels) throw py::value_error("a JSON value nests at most 256 levels");
  if (value.is_none()) return JsonValue(nullptr);
  // bool is a subclass of int, so this test must come before the next one, or True would be stored
  // as 1.
  if (PyBool_Check(value.ptr())) return JsonValue(value.ptr() == Py_True);
  if (PyLong_Check(value.ptr())) return JsonValue(int64Of(value));
  if (PyFloat_Check(value.ptr())) return JsonValue(decimalOf(value.cast<double>()));
  if (PyUnicode_Check(value.ptr())) return JsonValue(utf8Of(value));
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
    JsonValue::Array array;
    for (py::handle item : value) array.push_back(jsonOf(item, level + 1));
    return JsonValue(std::move(array));
  }
  if (PyDict_Check(value.ptr())) {
    JsonValue::Object object;
    for (auto [key, item] : py::reinterpret_borrow<py::dict>(value)) {
      if (!PyUnicode_Check(key.ptr())) throw py::type_error("JSON object keys are str");
      object.insert_or_assign(utf8Of(key), jsonOf(item, level + 1));
    }
    return JsonValue(std::move(object));
  }
  throw py::type_error("not a JSON value: a " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

}  // namespace

void bindApi(py::module_& module) {
  py::class_<GuardedApi> api(module, "Api", R"(The client of the remote sentiment-classification service.

    api = corvanel.Api()                   # or Api("https://host/api.cgi?")
    api.senti_classifier("This was one of the best movies", "NaiveBayes", "tweets")
    api.json_output_dict                   # the answer as dicts and lists, or None

A call blocks for the whole fetch with the GIL released.)");
  api.attr("DEFAULT_BASE_ADDRESS") = std::string(Api::kDefaultBaseAddress);
  api.attr("DEFAULT_CLASSIFIER") = std::string(Api::kDefaultClassifier);
  api.attr("DEFAULT_DOMAIN") = std::string(Api::kDefaultDomain);
  // Guarded holds a mutex and cannot be moved, so it is built in place on the heap and handed over
  // by pointer.
  api.def(py::init([](std::optional<Text> baseAddress) {
            return std::make_unique<GuardedApi>(baseAddress ? Api(std::move(baseAddress->value)) : Api());
          }),
          py::arg("base_address") = py::none(),
          "A client of the service at base_address (up to and including the '?'), by default "
          "DEFAULT_BASE_ADDRESS.");
  api.def(
      "senti_classifier",
      [](GuardedApi& self, Text sentence, std::optional<Text> classifier, std::optional<Text> domain) {
        // The views point into classifier and domain, which are this call's own parameters and
        // outlive run. None stays distinct from an empty string.
        auto view = [](const std::optional<Text>& t) {
          return t ? std::optional<std::string_view>(t->value) : std::nullopt;
        };
        self.run([&](Api& a) { a.sentiClassifier(sentence.value, view(classifier), view(domain)); });
      },
      py::arg("sentence"), py::arg("classifier") = py::none(), py::arg("domain") = py::none(),
      "Asks the service about the sentence and replaces json_output_dict with its answer (None on any "
      "failure). None sends DEFAULT_CLASSIFIER or DEFAULT_DOMAIN; an empty str is sent empty.");
  api.def_property(
      "base_address", [](GuardedApi& self) { return Text{self.run([](Api& a) { return a.baseAddress(); })}; },
      [](GuardedApi& self, Text address) {
        self.run([&](Api& a) { a.setBaseAddress(std::move(address.value)); });
      },
      "The address that requests start with.");
  api.def_property(
      "json_output_dict",
      [](GuardedApi& self) -> py::object {
        auto answer = self.run([](Api& a) { return a.jsonOutputDict(); });
        return answer ? pythonOf(*answer) : py::none();
      },
      [](GuardedApi& self, py::object value) {
        // Converted before run, both because it reads Python objects and because a value that is
        // refused then leaves the stored answer as it was.
        auto answer = value.is_none() ? nullptr : std::make_shared<JsonValue>(jsonOf(value, 1));
        self.run([&](Api& a) { a.setJsonOutputDict(std::move(answer)); });
      },
      "The last answer as Python values (objects as dicts, arrays as lists, decimals as floats), or None "
      "after a failed call.");
}

}  // namespace corvanel::python
