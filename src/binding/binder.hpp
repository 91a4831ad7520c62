// The binder: matches a call's positional and keyword arguments to a parameter table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "binding/interned_names.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"

namespace meldra {

// Both forms fill `slots` (all nullptr on entry) with borrowed references
// and return true, or set the binding TypeError and return false. `interned`, when given, holds the table's
// names as interned str objects: keywords are compared with those by
// pointer before their text is read.

// Constructor form: `args` is the positional tuple, `kwargs` the keyword
// dictionary or nullptr.
[[nodiscard]] bool bind_tuple_and_dict(const ParameterTable& table, PyObject* args, PyObject* kwargs,
                                       std::span<PyObject*> slots, InternedNames* interned = nullptr);

// The fast-call form whenever keywords are passed or the positional count is
// out of range.
[[nodiscard]] bool bind_vector_with_keywords(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames, std::span<PyObject*> slots, InternedNames* interned);

// Keywords as the caller's source spells them: each one is the interned name
// of a different parameter that no positional argument has filled, and
// every required parameter ends up filled. Such a call binds here without
// reading any keyword's text; anything else (a name made at run time, a str
// subclass, a repeat, an unknown or missing name) returns false with the
// slots partly filled, and the general path starts over and reports it.
// Only for tables without positional-only or keyword-only parameters.
inline bool bind_interned_keywords(const ParameterTable& table, std::size_t given, PyObject* const* values,
                                   PyObject* kwnames, std::span<PyObject*> slots, PyObject* const* names) noexcept {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        std::size_t j = given;
        while (j < table.names.size() && names[j] != keyword) {
            ++j;
        }
        if (j == table.names.size() || slots[j] != nullptr) {
            return false;
        }
        slots[j] = values[k];
    }
    for (std::size_t i = given; i < table.required; ++i) {
        if (slots[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// Fast-call form: `args[0..nargs)` are positional, and the values of the
// keywords named in the tuple `kwnames` (or nullptr) follow them in order.
// The common calls, positionals only and as many as the table takes, or
// keywords spelled in the source, fill the slots straight from the array.
[[nodiscard]] inline bool bind_vector(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames, std::span<PyObject*> slots,
                                      InternedNames* interned = nullptr) {
    const auto given = static_cast<std::size_t>(nargs);
    if (given <= table.names.size() && table.keyword_only.empty()) [[likely]] {
        if (kwnames == nullptr) {
            if (given >= table.required) [[likely]] {
                std::copy_n(args, given, slots.begin());
                return true;
            }
        } else if (interned != nullptr && table.positional_only == 0) {
            if (PyObject* const* names = interned->get(table)) [[likely]] {
                std::copy_n(args, given, slots.begin());
                if (bind_interned_keywords(table, given, args + nargs, kwnames, slots, names)) [[likely]] {
                    return true;
                }
                std::fill(slots.begin(), slots.end(), nullptr);
            }
        }
    }
    return bind_vector_with_keywords(table, args, nargs, kwnames, slots, interned);
}

}  // namespace meldra
