// The failure boundary: every entry CPython makes into the module runs inside it.
#include "binding/boundary.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#include "binding/failure.hpp"
#include "binding/panic_exception.hpp"

namespace meldra {
namespace {

// A C++ failure met only at the boundary is an internal failure too: its
// diagnostic is written now, as for one raised inside the module.
void panic_here(const char* message) noexcept {
    report_internal_failure(message);
    set_panic_exception(message);
}

}  // namespace

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const PythonError& error) {
        error.restore();
    } catch (const InternalFailure& failure) {
        set_panic_exception(failure.message());
    } catch (const std::bad_alloc&) {
        // The module's own memory ran out: nothing was built, so the call
        // simply fails like any allocation in the interpreter.
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A size beyond what the address space can describe.
        panic_here("capacity overflow");
    } catch (const std::exception& other) {
        panic_here(other.what());
    } catch (...) {
        panic_here("unknown C++ exception");
    }
}

void write_unraisable_from_current_exception() noexcept {
    PyObject* saved = PyErr_GetRaisedException();
    set_error_from_current_exception();
    PyErr_WriteUnraisable(nullptr);
    PyErr_SetRaisedException(saved);
}

}  // namespace meldra
