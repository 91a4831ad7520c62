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
// GCOVR_EXCL_START: only the C++ failures below that no module code can raise call this.
void panic_here(const char* message) noexcept {
    report_internal_failure(message);
    set_panic_exception(message);
}
// GCOVR_EXCL_STOP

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
        // GCOVR_EXCL_START: no size the module asks for can exceed max_size()
        // (every one counts objects that exist), and it throws nothing else.
    } catch (const std::length_error&) {
        // A size beyond what the address space can describe.
        panic_here("capacity overflow");
    } catch (const std::exception& other) {
        panic_here(other.what());
    } catch (...) {
        panic_here("unknown C++ exception");
    }
    // GCOVR_EXCL_STOP
}

// GCOVR_EXCL_START: its only caller guards record destructors, which cannot throw.
void write_unraisable_from_current_exception() noexcept {
    PyObject* saved = PyErr_GetRaisedException();
    set_error_from_current_exception();
    PyErr_WriteUnraisable(nullptr);
    PyErr_SetRaisedException(saved);
}
// GCOVR_EXCL_STOP

}  // namespace meldra
