// Class objects: made once per process from their descriptors and shared by every module object.
#include "module/class_objects.hpp"

#include <array>
#include <string>

#include "binding/failure.hpp"
#include "binding/ref.hpp"

namespace meldra {
namespace {

template <class Function>
void* slot_value(Function* function) noexcept {
    return reinterpret_cast<void*>(function);
}

// A heap type with exactly these slots: docstring, __new__, static
// methods, properties, base object and deallocation. No GC, no instance
// dict or weak references, and without Py_TPFLAGS_BASETYPE nobody can
// subclass it; the type itself stays mutable, like any heap type.
Ref build_class(const ClassDescriptor& cls) {
    std::array<PyType_Slot, 7> slots{};
    std::size_t used = 0;
    if (cls.doc != nullptr && cls.doc[0] != '\0') {
        // CPython splits a leading "Name(params)\n--\n\n" off into
        // __text_signature__ and keeps the rest as __doc__.
        slots[used++] = {Py_tp_doc, const_cast<char*>(cls.doc)};
    }
    if (cls.constructor.tp_new != nullptr) {
        slots[used++] = {Py_tp_new, slot_value(cls.constructor.tp_new)};
    }
    if (cls.static_methods != nullptr) {
        slots[used++] = {Py_tp_methods, const_cast<PyMethodDef*>(cls.static_methods)};
    }
    if (cls.getters != nullptr) {
        slots[used++] = {Py_tp_getset, const_cast<PyGetSetDef*>(cls.getters)};
    }
    slots[used++] = {Py_tp_base, &PyBaseObject_Type};
    slots[used++] = {Py_tp_dealloc, slot_value(cls.layout.dealloc)};
    slots[used] = {0, nullptr};

    unsigned long flags = Py_TPFLAGS_DEFAULT;
    if (cls.constructor.tp_new == nullptr) {
        // Without it the class would inherit object.__new__ and Python code
        // could make an instance with no record in it.
        flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    }
    PyType_Spec spec{
        .name = cls.type_name,
        .basicsize = cls.layout.instance_size,
        .itemsize = 0,
        .flags = static_cast<unsigned int>(flags),
        .slots = slots.data(),
    };
    Ref type = check(PyType_FromSpec(&spec));
    // No slot sets it, and it is never inherited: the type call then goes
    // straight to the constructor's vectorcall entry, as it does for the
    // interpreter's own classes.
    reinterpret_cast<PyTypeObject*>(type.get())->tp_vectorcall = cls.constructor.vectorcall;
    for (const NamePreparer prepare : cls.parameter_names) {
        prepare();
    }
    return type;
}

[[noreturn, gnu::cold]] void raise_initialization_error(const ClassDescriptor& cls, const PythonError& cause) {
    const std::string message = std::string("An error occurred while initializing class ") + cls.python_name();
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (!error) {
        throw cause;  // GCOVR_EXCL_LINE: PyErr_SetString always leaves an exception set
    }
    PyException_SetCause(error.get(), Py_NewRef(cause.exception()));
    throw PythonError(std::move(error));
}

}  // namespace

PyTypeObject* class_object_for_module(const ClassDescriptor& cls) {
    if (PyObject* made = cls.cell->get()) {
        return reinterpret_cast<PyTypeObject*>(made);
    }
    try {
        return reinterpret_cast<PyTypeObject*>(cls.cell->fill(build_class(cls)));
    } catch (const PythonError& cause) {
        raise_initialization_error(cls, cause);
    }
}

PyTypeObject* make_class_object_for_instances(const ClassDescriptor& cls) {
    try {
        return class_object_for_module(cls);
    } catch (const PythonError& error) {
        // Instance paths cannot report the RuntimeError as their own.
        error.restore();
        PyErr_WriteUnraisable(nullptr);
        raise_internal_failure(std::string("failed to create type object for `") + cls.python_name() + "`");
    }
}

}  // namespace meldra
