// The units that add the library's classes to the module, one a concept.
#pragma once

#include <pybind11/pybind11.h>

namespace corvanel::python {

void bindBayes(pybind11::module_& module);
void bindModel(pybind11::module_& module);
void bindText(pybind11::module_& module);
void bindApi(pybind11::module_& module);

}  // namespace corvanel::python
