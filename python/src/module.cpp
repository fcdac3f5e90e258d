// The extension module corvanel._corvanel, which the package corvanel re-exports.
#include <corvanel/Version.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

#include "bindings.h"

PYBIND11_MODULE(_corvanel, module) {
  module.doc() = "Corvanel: a multi-label Bayes classifier and text functions for English text.";
  corvanel::python::bindBayes(module);
  corvanel::python::bindModel(module);
  corvanel::python::bindText(module);
  corvanel::python::bindApi(module);
  // The classes are the package's: pickles name corvanel.Model, not the extension's own module.
  for (const auto& [name, value] : module.attr("__dict__").cast<pybind11::dict>())
    if (PyType_Check(value.ptr())) pybind11::setattr(value, "__module__", pybind11::str("corvanel"));
  module.attr("__version__") = CORVANEL_VERSION;
  module.attr("VERSION_NUMBER") = CorvanelVersionNumber;
  // The what-string without its closing NUL, which a Python string does not need.
  const auto* what = reinterpret_cast<const char*>(CorvanelVersionString);
  module.attr("VERSION_STRING") = std::string(what, std::strlen(what));
}
