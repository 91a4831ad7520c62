// Interned parameter names: the str objects a call's keywords are compared with by pointer first.
#pragma once

#include "binding/once_cell.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"

namespace meldra {

// The names of one parameter table as interned str objects, in slot order
// (positional parameters, then keyword-only ones). The compiler interns the
// keyword names it writes into a call, so a keyword spelled in the source is
// usually the very object held here and matches without reading its text.
// Made when the class object of the operation is made, so that no call
// allocates them, and kept for the life of the process like every other
// process-wide cell.
class InternedNames {
public:
    // Borrowed array of table.slot_count() names, or nullptr if they could
    // not be made (out of memory); keywords then match by content alone, and
    // the names are tried again on the next call with keywords.
    PyObject* const* get(const ParameterTable& table) noexcept {
        if (PyObject* names = cell_.get()) [[likely]] {
            return &PyTuple_GET_ITEM(names, 0);
        }
        return fill(table);
    }

private:
    [[gnu::cold]] PyObject* const* fill(const ParameterTable& table) noexcept;

    OnceCell cell_;
};

}  // namespace meldra
