// Instances: an object header followed by one native record, and nothing else.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/boundary.hpp"
#include "binding/conversion_errors.hpp"
#include "binding/convert_in.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/class_descriptor.hpp"
#include "module/class_objects.hpp"

namespace meldra {

// The record sits right after the object header, suitably aligned.
template <class Record>
inline constexpr std::size_t kRecordOffset =
    (sizeof(PyObject) + alignof(Record) - 1) / alignof(Record) * alignof(Record);

// Where the record lives, before or after it is constructed there.
template <class Record>
void* record_storage(PyObject* self) noexcept {
    return reinterpret_cast<char*>(self) + kRecordOffset<Record>;
}

// The record of an instance, once constructed.
template <class Record>
Record* record_address(PyObject* self) noexcept {
    return std::launder(static_cast<Record*>(record_storage<Record>(self)));
}

// The record of an instance known to be of the record's class.
template <class Record>
const Record& record_of(PyObject* self) noexcept {
    return *record_address<Record>(self);
}

// tp_dealloc of every class: releases the record, frees the object, then
// drops the reference each instance of a heap type holds on its class.
template <class Record>
void instance_dealloc(PyObject* self) noexcept {
    boundary_unraisable([&] { std::destroy_at(record_address<Record>(self)); });
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    const Ref class_reference = Ref::steal(reinterpret_cast<PyObject*>(type));
}

template <class Record>
constexpr RecordLayout record_layout() noexcept {
    static_assert(alignof(Record) <= alignof(std::max_align_t));
    return {static_cast<int>(kRecordOffset<Record> + sizeof(Record)), &instance_dealloc<Record>};
}

// A new instance of `type` (new reference) whose header is set and whose
// record storage is raw memory, for the caller to construct the record in
// at once; or the interpreter's allocation error as an ordinary exception.
Ref allocate_instance(PyTypeObject* type);

// A new instance of the record's class holding `record`, moved in. Only an
// rvalue is taken: moving cannot fail once the instance is allocated, where
// a copy could, leaving an instance with no record in it.
template <class Record>
    requires(!std::is_reference_v<Record>)
Ref create_instance(Record&& record) {
    static_assert(std::is_nothrow_move_constructible_v<Record>);
    Ref instance = allocate_instance(class_object(ClassOf<Record>::descriptor));
    ::new (record_storage<Record>(instance.get())) Record(std::forward<Record>(record));
    return instance;
}

// The record of `object` if it is an instance of the record's class;
// otherwise nullptr with the type-mismatch TypeError naming the class set.
template <class Record>
const Record* extract_record(PyObject* object) {
    PyTypeObject* type = class_object(ClassOf<Record>::descriptor);
    if (!PyObject_TypeCheck(object, type)) [[unlikely]] {
        raise_type_mismatch(object, type);
        return nullptr;
    }
    return &record_of<Record>(object);
}

// A record taken in as part of another value: a copy of the record of an
// instance of its class, sharing nothing with it.
template <class Record>
std::optional<Record> record_from_py(PyObject* object) {
    const Record* record = extract_record<Record>(object);
    if (record == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    return *record;
}

// A list parameter of instances of the record's class, each record copied
// straight into the list.
template <class Record>
std::optional<std::vector<Record>> record_list_from_py(PyObject* object) {
    return collect_items<Record>(object, [](PyObject* item, std::vector<Record>& out) {
        const Record* record = extract_record<Record>(item);
        if (record == nullptr) [[unlikely]] {
            return false;
        }
        out.push_back(*record);
        return true;
    });
}

// A record handed out as part of another value: a new instance of its class
// holding a copy.
template <class Record>
Ref record_to_py(const Record& record) {
    return create_instance(Record(record));
}

}  // namespace meldra
