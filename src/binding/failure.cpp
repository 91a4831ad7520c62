// Taking raised exceptions out of the interpreter and raising the module's own.
#include "binding/failure.hpp"

#include <string>

#include "binding/panic_exception.hpp"

namespace meldra {
namespace {

constexpr std::string_view kUnwrappedPanic = "Unwrapped panic from Python code";

// str(exception) as UTF-8, or nothing when str() or the encoding fails.
std::string panic_message(PyObject* exception) {
    Ref text = Ref::steal(PyObject_Str(exception));
    Py_ssize_t size = 0;
    const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return std::string(kUnwrappedPanic);
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

// A PanicException raised by Python code we called back into (an argument's
// __index__, say) keeps unwinding: it is printed with its traceback, and a
// new one with the same message is raised at the boundary.
[[noreturn, gnu::cold]] void resume_panic(Ref exception) {
    std::string message = panic_message(exception.get());
    PyErr_SetRaisedException(exception.release());
    PyErr_PrintEx(0);
    throw InternalFailure(std::move(message));
}

}  // namespace

void PythonError::add_argument_note(std::string_view parameter) const noexcept {
    std::string note;
    try {
        note.reserve(parameter.size() + 20);
        note.append("while processing '").append(parameter).append("'");
    } catch (...) {
        return;
    }
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
    Ref result = text ? Ref::steal(PyObject_CallMethod(exception_, "add_note", "O", text.get())) : Ref();
    if (!result) {
        PyErr_Clear();
    }
}

void PythonError::restore() noexcept {
    PyErr_SetRaisedException(Py_NewRef(exception_));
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

void raise_internal_failure(std::string message) {
    PySys_FormatStderr("meldra_plugin_sdk: internal failure: %s\n", message.c_str());
    throw InternalFailure(std::move(message));
}

void raise_error(PyObject* type, std::string_view message) {
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) {
        PyErr_SetObject(type, text.get());
    }
    throw_pending();
}

void raise_null_object() {
    if (PyErr_Occurred() != nullptr) {
        PyErr_WriteUnraisable(nullptr);
    }
    raise_internal_failure("PyObject pointer is null");
}

}  // namespace meldra
