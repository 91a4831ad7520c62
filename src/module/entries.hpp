// Entry points CPython calls, one template per kind, each wrapped in the failure boundary.
#pragma once

#include <array>
#include <cstddef>

#include "binding/binder.hpp"
#include "binding/boundary.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/instance.hpp"

namespace meldra {

// The body of a constructor or factory: converts the bound arguments and
// returns the new instance.
using OperationBody = Ref (*)(const BoundArguments&);

// Py_tp_new. The subtype is always the class itself, as no class can be
// subclassed.
template <const ParameterTable& Table, OperationBody Body>
PyObject* constructor_entry(PyTypeObject* /*subtype*/, PyObject* args, PyObject* kwargs) noexcept {
    return boundary([&] {
        SlotArray<Table> slots{};
        bind_tuple_and_dict(Table, args, kwargs, slots);
        // Keyword values are borrowed from the caller's dict, which the hooks
        // of another argument (an __index__, say) could empty mid-call.
        std::array<Ref, Table.slot_count()> held;
        if (kwargs != nullptr) {
            for (std::size_t i = 0; i < slots.size(); ++i) {
                held[i] = Ref::borrow(slots[i]);
            }
        }
        return Body(BoundArguments{Table, slots});
    });
}

// A static method with METH_FASTCALL | METH_KEYWORDS | METH_STATIC.
template <const ParameterTable& Table, OperationBody Body>
PyObject* static_method_entry(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        SlotArray<Table> slots{};
        bind_vector(Table, args, nargs, kwnames, slots);
        return Body(BoundArguments{Table, slots});
    });
}

// A row of a class's static-method table. CPython stores every method as a
// PyCFunction and calls it by its flags; the cast goes through void (*)()
// because the two signatures differ. Not constexpr for that cast, so a table
// of these is filled when the library is loaded.
template <const ParameterTable& Table, OperationBody Body>
PyMethodDef static_method(const char* name, const char* doc) noexcept {
    return PyMethodDef{name,
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&static_method_entry<Table, Body>)),
                       METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
                       doc};
}

// A property getter: reads one field of the record into a new object. The
// getter is only ever called on instances of its own class.
template <class Record, Ref (*Read)(const Record&)>
PyObject* getter_entry(PyObject* self, void* /*closure*/) noexcept {
    return boundary([&] { return Read(record_of<Record>(self)); });
}

// A row of a class's property table.
template <class Record, Ref (*Read)(const Record&)>
constexpr PyGetSetDef property(const char* name, const char* doc) {
    return PyGetSetDef{name, &getter_entry<Record, Read>, nullptr, doc, nullptr};
}

}  // namespace meldra
