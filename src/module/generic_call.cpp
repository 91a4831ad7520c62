// The generic class call, for a class whose __new__ or __init__ Python code has replaced.
#include "module/generic_call.hpp"

#include "binding/ref.hpp"

namespace meldra {

PyObject* call_class_generically(PyObject* cls, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) noexcept {
    // Written against the C API's own conventions rather than the failure
    // boundary: what the replaced methods raise, a PanicException included,
    // must reach the caller as CPython would deliver it.
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Ref positional = Ref::steal(PyTuple_New(nargs));
    if (!positional) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        PyTuple_SET_ITEM(positional.get(), i, Py_NewRef(args[i]));
    }
    Ref keywords;
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
        keywords = Ref::steal(PyDict_New());
        if (!keywords) {
            return nullptr;
        }
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
            if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, k), args[nargs + k]) < 0) {
                return nullptr;
            }
        }
    }
    if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
        return nullptr;
    }
    PyObject* result = Py_TYPE(cls)->tp_call(cls, positional.get(), keywords.get());
    Py_LeaveRecursiveCall();
    return result;
}

}  // namespace meldra
