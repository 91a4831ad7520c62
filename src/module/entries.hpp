// Entry points CPython calls, one template per kind, each wrapped in the failure boundary.
#pragma once

#include <array>
#include <cstddef>

#include "binding/binder.hpp"
#include "binding/boundary.hpp"
#include "binding/interned_names.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/class_descriptor.hpp"
#include "module/generic_call.hpp"
#include "module/instance.hpp"

namespace meldra {

// The body of a constructor or factory: converts the bound arguments and
// returns the new instance, or an empty Ref with the error set when an
// argument is refused.
using OperationBody = Ref (*)(const BoundArguments&);

// The parameter names of `Table` as interned str objects.
template <const ParameterTable& Table>
inline constinit InternedNames interned_names_of{};

template <const ParameterTable& Table>
void prepare_interned_names() noexcept {
    static_cast<void>(interned_names_of<Table>.get(Table));
}

// The class descriptor's list of NamePreparers for these tables.
template <const ParameterTable&... Tables>
inline constexpr std::array<NamePreparer, sizeof...(Tables)> parameter_names_of{&prepare_interned_names<Tables>...};

// The array core that every call of an operation goes through, whichever
// entry CPython used: binds `args[0..nargs)` and the keywords named in
// `kwnames` (or nullptr), then runs the body. The array is the caller's and
// holds every value for the whole call.
template <const ParameterTable& Table, OperationBody Body>
Ref call_with_array(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static_assert(Table.names_are_ascii());
    SlotArray<Table> slots{};
    if (!bind_vector(Table, args, nargs, kwnames, slots, &interned_names_of<Table>)) [[unlikely]] {
        return {};
    }
    return Body(BoundArguments{Table, slots});
}

// Py_tp_new, reached through cls.__new__(cls, ...) and through CPython's
// generic class call. The subtype is always the class itself, as no class
// can be subclassed.
template <const ParameterTable& Table, OperationBody Body>
PyObject* constructor_entry(PyTypeObject* /*subtype*/, PyObject* args, PyObject* kwargs) noexcept {
    return boundary([&] {
        if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) [[likely]] {
            return call_with_array<Table, Body>(PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args), nullptr);
        }
        SlotArray<Table> slots{};
        if (!bind_tuple_and_dict(Table, args, kwargs, slots, &interned_names_of<Table>)) {
            return Ref();
        }
        // Keyword values are borrowed from the caller's dict, which the hooks
        // of another argument (an __index__, say) could empty mid-call.
        std::array<Ref, Table.slot_count()> held;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            held[i] = Ref::borrow(slots[i]);
        }
        return Body(BoundArguments{Table, slots});
    });
}

// The class object's vectorcall entry: calling the class runs the same core
// as __new__ without building an argument tuple and dict. Class objects stay
// mutable, though: once Python code has put its own __new__ or __init__ on
// the class, the call takes CPython's generic path, which honours them.
// As for every callable with a vectorcall entry, a **mapping whose keys are
// not all str is refused by the interpreter ("keywords must be strings")
// before the call arrives here; cls.__new__(cls, **mapping) still reports
// such a key as an unexpected keyword.
template <const ParameterTable& Table, OperationBody Body>
PyObject* constructor_vectorcall_entry(PyObject* cls, PyObject* const* args, std::size_t nargsf,
                                       PyObject* kwnames) noexcept {
    const auto* type = reinterpret_cast<PyTypeObject*>(cls);
    if (type->tp_new != &constructor_entry<Table, Body> || type->tp_init != PyBaseObject_Type.tp_init) [[unlikely]] {
        return call_class_generically(cls, args, nargsf, kwnames);
    }
    // CPython's generic call of a class counts one level of C recursion, so
    // deep recursion through a constructor fails where it always did.
    if (Py_EnterRecursiveCall(" while calling a Python object") != 0) [[unlikely]] {
        return nullptr;
    }
    PyObject* result =
        boundary([&] { return call_with_array<Table, Body>(args, PyVectorcall_NARGS(nargsf), kwnames); });
    Py_LeaveRecursiveCall();
    return result;
}

// Both entries of a constructor, for its class descriptor.
template <const ParameterTable& Table, OperationBody Body>
constexpr ConstructorEntries constructor() noexcept {
    return {.tp_new = &constructor_entry<Table, Body>, .vectorcall = &constructor_vectorcall_entry<Table, Body>};
}

// A static method with METH_FASTCALL | METH_KEYWORDS | METH_STATIC.
template <const ParameterTable& Table, OperationBody Body>
PyObject* static_method_entry(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] { return call_with_array<Table, Body>(args, nargs, kwnames); });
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
