// The generic class call, for a class whose __new__ or __init__ Python code has replaced.
#pragma once

#include <cstddef>

#include "binding/python.hpp"

namespace meldra {

// Calls the class `cls` exactly as CPython calls a class without a vectorcall
// entry: the positional arguments become a tuple, the keywords (named in
// `kwnames`, values after the positionals) a dict, and type.__call__ runs
// whatever __new__ and __init__ the class has now. Returns a new reference,
// or NULL with the exception that call raised, untouched.
[[gnu::cold]] PyObject* call_class_generically(PyObject* cls, PyObject* const* args, std::size_t nargsf,
                                               PyObject* kwnames) noexcept;

}  // namespace meldra
