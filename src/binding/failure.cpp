// Raising the module's errors, and taking raised exceptions out of the interpreter.
#include "binding/failure.hpp"

#include <cstring>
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

// An interned name, made once for the life of the process; nullptr (with
// the error pending) if it cannot be made. A name made afresh on every call
// would be kept alive, one per call, by the interpreter's type-attribute
// cache.
PyObject* interned_name(OnceCell& cell, const char* text) noexcept {
    if (PyObject* name = cell.get()) {
        return name;
    }
    PyObject* made = PyUnicode_InternFromString(text);
    return made == nullptr ? nullptr : cell.fill(Ref::steal(made));
}

// exception.add_note(note); 0 on success, -1 with an error set otherwise.
// The interpreter's own TypeError and OverflowError, which the module's
// conversions raise on every refusal, keep their notes in their instance
// dict under "__notes__" and neither type has a method or attribute of its
// own in the way: with no note there yet, the list is put there directly,
// which is what add_note does, without the method call and the attribute
// lookups around it.
int add_note(PyObject* exception, PyObject* note) {
    static OnceCell add_note_cell;
    static OnceCell notes_cell;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    if (type == PyExc_TypeError || type == PyExc_OverflowError) {
        PyObject* notes_name = interned_name(notes_cell, "__notes__");
        const Ref dict = Ref::steal(notes_name == nullptr ? nullptr : PyObject_GenericGetDict(exception, nullptr));
        if (!dict) {
            return -1;
        }
        // An exact str key: the lookup cannot raise.
        if (PyDict_GetItemWithError(dict.get(), notes_name) == nullptr) {
            const Ref notes = Ref::steal(PyList_New(1));
            if (!notes) {
                return -1;
            }
            PyList_SET_ITEM(notes.get(), 0, Py_NewRef(note));
            return PyDict_SetItem(dict.get(), notes_name, notes.get());
        }
    }
    PyObject* name = interned_name(add_note_cell, "add_note");
    const Ref result = Ref::steal(name == nullptr ? nullptr : PyObject_CallMethodOneArg(exception, name, note));
    return result ? 0 : -1;
}

// The exception a failed C API call left, taken out of the interpreter; a
// PanicException among them is resumed at once.
Ref take_pending() {
    Ref exception = Ref::steal(PyErr_GetRaisedException());
    if (!exception) [[unlikely]] {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        exception = Ref::steal(PyErr_GetRaisedException());
    }
    if (is_panic_exception(exception.get())) {
        resume_panic(std::move(exception));
    }
    return exception;
}

}  // namespace

void pass_pending() { PyErr_SetRaisedException(take_pending().release()); }

void set_error(PyObject* type, std::string_view message) {
    const Ref text =
        require_new(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    PyErr_SetObject(type, text.get());
}

void add_argument_note(std::string_view parameter) {
    // The exception is out of the interpreter while the note is made, so a
    // failure to make it is reported on its own.
    Ref exception = Ref::steal(PyErr_GetRaisedException());
    // Parameter names are ASCII (see ParameterTable), so the note is copied
    // into a str of one byte per character rather than decoded.
    constexpr std::string_view kOpen = "while processing '";
    const std::size_t size = kOpen.size() + parameter.size() + 1;
    const Ref text = require_new(PyUnicode_New(static_cast<Py_ssize_t>(size), 0x7F));
    char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get()));
    std::memcpy(out, kOpen.data(), kOpen.size());
    std::memcpy(out + kOpen.size(), parameter.data(), parameter.size());
    out[size - 1] = '\'';
    if (add_note(exception.get(), text.get()) < 0) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exception.release());
}

void throw_pending() { throw PythonError(take_pending()); }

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

void raise_null_object() {
    if (PyErr_Occurred() != nullptr) {
        PyErr_WriteUnraisable(nullptr);
    }
    raise_internal_failure("PyObject pointer is null");
}

}  // namespace meldra
