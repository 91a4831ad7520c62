// The binder: matches a call's positional and keyword arguments to a parameter table.
#pragma once

#include <span>

#include "binding/parameters.hpp"
#include "binding/python.hpp"

namespace meldra {

// Constructor form: `args` is the positional tuple, `kwargs` the keyword
// dictionary or nullptr. Fills `slots` (all nullptr on entry) with borrowed
// references, or throws the binding TypeError.
void bind_tuple_and_dict(const ParameterTable& table, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots);

// Fast-call form: `args[0..nargs)` are positional, and the values of the
// keywords named in the tuple `kwnames` (or nullptr) follow them in order.
void bind_vector(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 std::span<PyObject*> slots);

}  // namespace meldra
