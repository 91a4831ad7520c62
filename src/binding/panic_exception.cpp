// PanicException: the exception type through which internal failures reach Python.
#include "binding/panic_exception.hpp"

#include "binding/once_cell.hpp"
#include "binding/ref.hpp"

namespace meldra {
namespace {

constinit OnceCell panic_cell;

constexpr const char kPanicName[] = "pyo3_runtime.PanicException";
constexpr const char kPanicDoc[] =
    "Raised when native code of meldra_plugin_sdk, called from Python, fails.\n"
    "\n"
    "Like SystemExit, this exception derives from BaseException, so that it\n"
    "typically propagates all the way through the stack and ends the\n"
    "interpreter instead of being caught by `except Exception`.";

}  // namespace

PyObject* panic_exception_type() noexcept {
    if (PyObject* type = panic_cell.get()) {
        return type;
    }
    // The name and docstring are copied by CPython; the type is not added
    // to any module.
    Ref made = Ref::steal(PyErr_NewExceptionWithDoc(kPanicName, kPanicDoc, PyExc_BaseException, nullptr));
    if (!made) {
        return nullptr;
    }
    return panic_cell.fill(std::move(made));
}

bool is_panic_exception(PyObject* exception) noexcept {
    PyObject* type = panic_cell.get();
    return type != nullptr && PyObject_TypeCheck(exception, reinterpret_cast<PyTypeObject*>(type));
}

void set_panic_exception(std::string_view message) noexcept {
    PyObject* type = panic_exception_type();
    if (type == nullptr) {
        return;
    }
    // Messages are UTF-8 already; "replace" only guards against a truncated
    // sequence ever reaching here.
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) {
        return;
    }
    PyErr_SetObject(type, text.get());
}

}  // namespace meldra
