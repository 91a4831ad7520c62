// Class objects: made once per process from their descriptors and shared by every module object.
#pragma once

#include "binding/python.hpp"
#include "module/class_descriptor.hpp"

namespace meldra {

// The out-of-line half of class_object: makes the class on first use.
PyTypeObject* make_class_object_for_instances(const ClassDescriptor& cls);

// For paths that create or check instances (borrowed). If the class cannot be
// made, the error goes to sys.unraisablehook and an internal failure
// "failed to create type object for `<name>`" is raised.
inline PyTypeObject* class_object(const ClassDescriptor& cls) {
    if (PyObject* made = cls.cell->get()) [[likely]] {
        return reinterpret_cast<PyTypeObject*>(made);
    }
    return make_class_object_for_instances(cls);
}

// For the module's exec step (borrowed). If the class cannot be made, raises
// RuntimeError "An error occurred while initializing class <name>" caused
// by the underlying error.
PyTypeObject* class_object_for_module(const ClassDescriptor& cls);

}  // namespace meldra
