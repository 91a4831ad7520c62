// PanicException: the exception type through which internal failures reach Python.
#pragma once

#include <string_view>

#include "binding/python.hpp"

namespace meldra {

// The type, made on first use and kept for the life of the process.
// Returns nullptr with the interpreter's error set if it cannot be made.
PyObject* panic_exception_type() noexcept;

// True when `exception` is a PanicException. Never creates the type: if it
// does not exist yet, no instance of it can exist either.
bool is_panic_exception(PyObject* exception) noexcept;

// Sets PanicException(message) as the current exception. If the exception
// cannot be built, the error that prevented it is left set instead.
void set_panic_exception(std::string_view message) noexcept;

}  // namespace meldra
