// The binder: matches a call's positional and keyword arguments to a parameter table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "binding/interned_names.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"

namespace meldra {

// Both forms fill `slots` (all nullptr on entry) with borrowed references,
// or throw the binding TypeError. `interned`, when given, holds the table's
// names as interned str objects: keywords are compared with those by
// pointer before their text is read.

// Constructor form: `args` is the positional tuple, `kwargs` the keyword
// dictionary or nullptr.
void bind_tuple_and_dict(const ParameterTable& table, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots,
                         InternedNames* interned = nullptr);

// The fast-call form whenever keywords are passed or the positional count is
// out of range.
void bind_vector_with_keywords(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                               std::span<PyObject*> slots, InternedNames* interned);

// Fast-call form: `args[0..nargs)` are positional, and the values of the
// keywords named in the tuple `kwnames` (or nullptr) follow them in order.
// The common call, positionals only and as many as the table takes, fills
// the slots straight from the array.
inline void bind_vector(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                        std::span<PyObject*> slots, InternedNames* interned = nullptr) {
    const auto given = static_cast<std::size_t>(nargs);
    if (kwnames == nullptr && given >= table.required && given <= table.names.size() && table.keyword_only.empty())
        [[likely]] {
        std::copy_n(args, given, slots.begin());
        return;
    }
    bind_vector_with_keywords(table, args, nargs, kwnames, slots, interned);
}

}  // namespace meldra
