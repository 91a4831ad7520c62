// The failure boundary: every entry CPython makes into the module runs inside it.
#pragma once

#include "binding/python.hpp"
#include "binding/ref.hpp"

namespace meldra {

// Sets the Python exception for the C++ exception being handled. Called only
// from inside a catch handler; this is the one catch chain of the module.
void set_error_from_current_exception() noexcept;

// Hands the failure being handled to sys.unraisablehook, for entries that
// cannot raise (deallocation). The current exception, if any, is kept.
void write_unraisable_from_current_exception() noexcept;

// Runs an entry's body that returns a new reference: NULL with an exception
// set on failure. A body reports an error its caller caused by returning an
// empty Ref with that error set, which passes through as it is; what is
// thrown is translated by the catch chain.
template <class Body>
PyObject* boundary(const Body& body) noexcept {
    try {
        return body().release();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// Runs an entry's body that reports by status (the module's exec step):
// 0 on success, -1 with an exception set on failure.
template <class Body>
int boundary_status(const Body& body) noexcept {
    try {
        body();
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

// Runs a body that must not raise (deallocation).
template <class Body>
void boundary_unraisable(const Body& body) noexcept {
    try {
        body();
    } catch (...) {                                 // GCOVR_EXCL_LINE: record destructors cannot throw
        write_unraisable_from_current_exception();  // GCOVR_EXCL_LINE
    }
}

}  // namespace meldra
