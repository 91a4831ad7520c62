// The failures of module code: errors a caller causes, and the two kinds that travel to the failure boundary.
#pragma once

#include <string>
#include <string_view>

#include "binding/python.hpp"
#include "binding/ref.hpp"

namespace meldra {

// A Python exception that has been raised and taken out of the interpreter.
// The boundary raises it again unchanged. Copyable because C++ requires it of
// thrown objects; every copy owns its own reference.
class PythonError {
public:
    explicit PythonError(Ref exception) noexcept : exception_(std::move(exception)) {}
    // GCOVR_EXCL_START: errors are rethrown in place, never copied, but for
    // one `throw cause` in class_objects.cpp that cannot run.
    PythonError(const PythonError& other) noexcept : exception_(Ref::borrow(other.exception_.get())) {}
    // GCOVR_EXCL_STOP
    PythonError(PythonError&&) noexcept = default;
    PythonError& operator=(const PythonError&) = delete;
    PythonError& operator=(PythonError&&) = delete;
    ~PythonError() = default;

    [[nodiscard]] PyObject* exception() const noexcept { return exception_.get(); }

    // Makes the exception the interpreter's current one again.
    void restore() const noexcept { PyErr_SetRaisedException(Ref::borrow(exception_.get()).release()); }

private:
    Ref exception_;
};

// A broken invariant of the module itself, reported to Python as
// PanicException. Its diagnostic was written when it was raised.
class InternalFailure {
public:
    explicit InternalFailure(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Errors a caller causes (a value of the wrong type or out of range, or an
// error the caller's own object raised) are the module's daily output and
// travel as CPython's do: the Python error is set and a failure value (false,
// an empty optional, an empty Ref, nullptr) is returned up to the entry. A
// refusal then costs about what the interpreter's own refusals cost; a C++
// exception would spend most of it in the unwinder. The two kinds below are
// thrown: a Python error met where no failure value can carry it (the
// module's exec step, a getter, an instance that cannot be allocated), and
// the module's broken invariants.

// Called right after a C API call has failed on a caller's value: leaves that
// call's exception set for the caller to return its failure value. A
// PanicException coming back out of Python code is not a caller's error: it
// is printed and resumed as an internal failure, as throw_pending does.
[[gnu::cold]] void pass_pending();

// Sets `type(message)` as the current exception the way a C extension raises
// (the exception being handled, if any, becomes its __context__).
[[gnu::cold]] void set_error(PyObject* type, std::string_view message);

// Adds "while processing '<parameter>'" to the notes of the current
// exception; `parameter` is ASCII, as every table's names are. If add_note
// itself fails, that failure is dropped and the exception goes on without
// the note.
[[gnu::cold]] void add_argument_note(std::string_view parameter);

// Takes the exception the interpreter holds after a failed C API call and
// throws it as PythonError. A PanicException coming back out of Python code
// is not an ordinary error: it is printed and resumed as an internal failure
// with the same message.
[[noreturn, gnu::cold]] void throw_pending();

// Takes the pending exception and drops it, for failures the caller may
// ignore. A PanicException is resumed all the same.
[[gnu::cold]] void discard_pending();

// Writes the diagnostic of an internal failure to standard error.
void report_internal_failure(const char* message) noexcept;

// Writes the diagnostic for a broken invariant and throws InternalFailure.
[[noreturn, gnu::cold]] void raise_internal_failure(std::string message);

// The out-of-line half of require_new.
[[noreturn, gnu::cold]] void raise_null_object();

// Checks the result of a C API call that makes an object for the module
// (str, int, float, bytes, list, tuple, dict). Such a call only fails when
// the interpreter is out of memory, which the module treats as an internal
// failure: the MemoryError goes to sys.unraisablehook.
inline Ref require_new(PyObject* object) {
    if (object == nullptr) [[unlikely]] {
        raise_null_object();
    }
    return Ref::steal(object);
}

// Throws the pending exception when a C API call has reported failure.
inline void check(int status) {
    if (status < 0) [[unlikely]] {
        throw_pending();
    }
}

inline Ref check(PyObject* object) {
    if (object == nullptr) [[unlikely]] {
        throw_pending();
    }
    return Ref::steal(object);
}

}  // namespace meldra
