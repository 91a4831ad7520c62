// Taking raised exceptions out of the interpreter and raising the module's own.
#include "binding/failure.hpp"

#include <optional>
#include <string>

#include "binding/object_text.hpp"
#include "binding/once_cell.hpp"
#include "binding/panic_exception.hpp"

namespace meldra {
namespace {

// A PanicException raised by Python code we called back into (an argument's
// __index__, say) keeps unwinding: it is printed with its traceback, and a
// new one with the same message is raised at the boundary.
[[noreturn, gnu::cold]] void resume_panic(Ref exception) {
    std::optional<std::string> message = str_text(exception.get());
    if (!message) {
        PyErr_Clear();
        message = "Unwrapped panic from Python code";
    }
    if (PyErr_GivenExceptionMatches(exception.get(), PyExc_SystemExit)) {
        // PyErr_PrintEx would end the process for a SystemExit; a panic
        // that is also one is only displayed.
        PyErr_DisplayException(exception.get());
    } else {
        PyErr_SetRaisedException(exception.release());
        PyErr_PrintEx(0);
    }
    throw InternalFailure(std::move(*message));
}

// The method name "add_note", made and interned once. A name made afresh on
// every call would be kept alive, one per call, by the interpreter's
// type-attribute cache.
PyObject* add_note_name() noexcept {
    static OnceCell cell;
    if (PyObject* name = cell.get()) {
        return name;
    }
    PyObject* made = PyUnicode_InternFromString("add_note");
    return made == nullptr ? nullptr : cell.fill(Ref::steal(made));
}

}  // namespace

void PythonError::add_argument_note(std::string_view parameter) const {
    std::string note = "while processing '";
    note.append(parameter).append("'");
    const Ref text = require_new(PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
    PyObject* name = add_note_name();
    const Ref result =
        Ref::steal(name == nullptr ? nullptr : PyObject_CallMethodOneArg(exception_.get(), name, text.get()));
    if (!result) {
        PyErr_Clear();
    }
}

void throw_pending() {
    Ref exception = Ref::steal(PyErr_GetRaisedException());
    if (!exception) [[unlikely]] {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        exception = Ref::steal(PyErr_GetRaisedException());
    }
    if (is_panic_exception(exception.get())) {
        resume_panic(std::move(exception));
    }
    throw PythonError(std::move(exception));
}

void discard_pending() {
    Ref exception = Ref::steal(PyErr_GetRaisedException());
    if (exception && is_panic_exception(exception.get())) {
        resume_panic(std::move(exception));
    }
}

void report_internal_failure(const char* message) noexcept {
    PySys_FormatStderr("meldra_plugin_sdk: internal failure: %s\n", message);
}

void raise_internal_failure(std::string message) {
    report_internal_failure(message.c_str());
    throw InternalFailure(std::move(message));
}

void raise_error(PyObject* type, std::string_view message) {
    const Ref text =
        require_new(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    PyErr_SetObject(type, text.get());
    throw_pending();
}

void raise_null_object() {
    if (PyErr_Occurred() != nullptr) {
        PyErr_WriteUnraisable(nullptr);
    }
    raise_internal_failure("PyObject pointer is null");
}

}  // namespace meldra
