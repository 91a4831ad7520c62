// Instances: an object header followed by one native record, and nothing else.
#include "module/instance.hpp"

#include "binding/failure.hpp"

namespace meldra {
namespace {

// object.__new__(type) proper. Class objects stay mutable, and one that
// Python code has made abstract must refuse instances like any other class.
[[gnu::cold]] Ref allocate_through_object_new(PyTypeObject* type) {
    const Ref no_arguments = require_new(PyTuple_New(0));
    return check(PyBaseObject_Type.tp_new(type, no_arguments.get(), nullptr));
}

}  // namespace

Ref allocate_instance(PyTypeObject* type) {
    if (PyType_HasFeature(type, Py_TPFLAGS_IS_ABSTRACT)) [[unlikely]] {
        return allocate_through_object_new(type);
    }
    // What object.__new__ comes down to for a class that is not abstract and
    // has no instance dict: its inherited allocator, PyType_GenericAlloc,
    // which for a fixed-size type outside the garbage collector takes the
    // memory from PyObject_Malloc and sets the header with PyObject_Init.
    // Zeroing the record's bytes first, as that allocator also does, is
    // skipped: the record is constructed over them right after.
    void* memory = PyObject_Malloc(static_cast<std::size_t>(type->tp_basicsize));
    if (memory == nullptr) [[unlikely]] {
        PyErr_NoMemory();
        throw_pending();
    }
    return Ref::steal(PyObject_Init(static_cast<PyObject*>(memory), type));
}

}  // namespace meldra
