// Instances: an object header followed by one native record, and nothing else.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "binding/boundary.hpp"
#include "binding/conversion_errors.hpp"
#include "binding/failure.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/class_descriptor.hpp"
#include "module/class_objects.hpp"

namespace meldra {

// The record sits right after the object header, suitably aligned.
template <class Record>
inline constexpr std::size_t kRecordOffset = (sizeof(PyObject) + alignof(Record) - 1) / alignof(Record) * alignof(Record);

template <class Record>
inline constexpr int kInstanceSize = static_cast<int>(kRecordOffset<Record> + sizeof(Record));

// The record of an instance known to be of the record's class.
template <class Record>
const Record& record_of(PyObject* self) noexcept {
    return *std::launder(reinterpret_cast<const Record*>(reinterpret_cast<const char*>(self) + kRecordOffset<Record>));
}

// Allocates a new instance of `cls` and moves `record` into it. If the
// instance cannot be allocated the record is dropped and the interpreter's
// error (normally MemoryError) is raised as an ordinary exception.
template <class Record>
Ref create_instance(const ClassDescriptor& cls, Record&& record) {
    static_assert(std::is_nothrow_move_constructible_v<std::remove_cvref_t<Record>>);
    PyTypeObject* type = class_object(cls);
    Ref instance = check(type->tp_alloc(type, 0));
    void* storage = reinterpret_cast<char*>(instance.get()) + kRecordOffset<std::remove_cvref_t<Record>>;
    ::new (storage) std::remove_cvref_t<Record>(std::forward<Record>(record));
    return instance;
}

// The record of `object` if it is an instance of `cls`; otherwise the
// type-mismatch TypeError naming the class.
template <class Record>
const Record& extract_record(PyObject* object, const ClassDescriptor& cls) {
    PyTypeObject* type = class_object(cls);
    if (!PyObject_TypeCheck(object, type)) [[unlikely]] {
        raise_type_mismatch(object, type);
    }
    return record_of<Record>(object);
}

// tp_dealloc of every class: releases the record, frees the object, then
// drops the reference each instance of a heap type holds on its class.
template <class Record>
void instance_dealloc(PyObject* self) noexcept {
    boundary_unraisable([&] {
        std::destroy_at(std::launder(reinterpret_cast<Record*>(reinterpret_cast<char*>(self) + kRecordOffset<Record>)));
    });
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    const Ref class_reference = Ref::steal(reinterpret_cast<PyObject*>(type));
}

}  // namespace meldra
