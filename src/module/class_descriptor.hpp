// ClassDescriptor: the static description from which one class object is built.
#pragma once

#include <cstring>
#include <span>

#include "binding/once_cell.hpp"
#include "binding/python.hpp"

namespace meldra {

// What the frame needs to know of a class's native record; made by
// record_layout<Record>() (instance.hpp) so that it always matches.
struct RecordLayout {
    // Object header plus the record.
    int instance_size;
    destructor dealloc;
};

// The two ways into a constructor: tp_new, which CPython calls with a tuple
// and a dict (cls.__new__(cls, ...), or a class whose __new__ or __init__
// Python code has replaced), and the class object's vectorcall entry, which
// a plain cls(...) reaches with the arguments as they lie on the caller's
// stack. Made together by constructor<Table, Body>() (entries.hpp).
struct ConstructorEntries {
    newfunc tp_new;
    vectorcallfunc vectorcall;
};

// Makes the interned parameter names of one operation (entries.hpp).
using NamePreparer = void (*)() noexcept;

// One per class, written as a table next to the class's record. The frame
// in class_objects.cpp turns it into a heap type the first time the class
// is needed and keeps that type in `cell` for the life of the process.
struct ClassDescriptor {
    // The name given to CPython, "meldra_plugin_sdk.<Name>"; CPython takes
    // __module__ from before the last dot and __name__ from after it.
    const char* type_name;
    // May open with a text signature: "Name(params)\n--\n\n".
    const char* doc;
    // Both empty for a class only its factories can make.
    ConstructorEntries constructor;
    // Zero-terminated tables, or nullptr. CPython keeps pointers into them,
    // so they are static; it never writes through them.
    const PyMethodDef* static_methods;
    const PyGetSetDef* getters;
    // One per constructor and static method: their parameter names are
    // interned when the class object is made.
    std::span<const NamePreparer> parameter_names;
    RecordLayout layout;
    OnceCell* cell;

    [[nodiscard]] const char* python_name() const noexcept { return std::strrchr(type_name, '.') + 1; }
};

// Names the class of each native record: specialised next to the record as
//   template <> struct ClassOf<Record> { static const ClassDescriptor descriptor; };
// so that instances of a record can only ever be made as its own class.
template <class Record>
struct ClassOf;

}  // namespace meldra
