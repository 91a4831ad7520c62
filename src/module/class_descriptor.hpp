// ClassDescriptor: the static description from which one class object is built.
#pragma once

#include "binding/once_cell.hpp"
#include "binding/python.hpp"

namespace meldra {

// One per class, written as a table next to the class's record. The frame
// in class_objects.cpp turns it into a heap type the first time the class
// is needed and keeps that type in `cell` for the life of the process.
struct ClassDescriptor {
    // __name__, e.g. "ResidueRef".
    const char* python_name;
    // The name given to CPython: "meldra_plugin_sdk." + python_name.
    const char* type_name;
    // May open with a text signature: "Name(params)\n--\n\n".
    const char* doc;
    // __new__, or nullptr for a class only its factories can make.
    newfunc constructor;
    // Zero-terminated tables, or nullptr. CPython keeps pointers into them,
    // so they are static; it never writes through them.
    const PyMethodDef* static_methods;
    const PyGetSetDef* getters;
    // Object header plus the native record (see instance.hpp).
    int instance_size;
    destructor dealloc;
    OnceCell* cell;
};

}  // namespace meldra
