# Finds what the Python module needs and sets the option CORVANEL_BUILD_PYTHON, on by default
# when both the interpreter's headers and pybind11 are found.
#
# Debian's /usr/bin/python3 is preferred when it exists: it is the interpreter that sees
# Debian's pybind11, pytest, Dask and scikit-learn, while another python3 earlier on PATH (a
# pyenv one, say) may see none of them. Pass -DPython_EXECUTABLE=... to build for another.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python interpreter the module is built for")
endif()

# The thread sanitizer's runtime and libFuzzer's instrumentation cannot be loaded into a plain
# interpreter, so those builds leave the module out unless asked for it.
set(corvanel_python_default OFF)
if(NOT CORVANEL_SANITIZE_THREADS AND NOT CORVANEL_BUILD_FUZZERS)
  find_package(Python 3.8 COMPONENTS Interpreter Development.Module)
  if(Python_FOUND)
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(pybind11_FOUND)
      set(corvanel_python_default ON)
    endif()
  endif()
endif()
option(CORVANEL_BUILD_PYTHON "Build the Python module corvanel (pybind11)" ${corvanel_python_default})

if(CORVANEL_BUILD_PYTHON AND NOT pybind11_FOUND)
  find_package(Python 3.8 REQUIRED COMPONENTS Interpreter Development.Module)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 2.6 CONFIG REQUIRED)
endif()
