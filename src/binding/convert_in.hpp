// Conversions in: Python argument values to the native values records store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/conversion_errors.hpp"
#include "binding/failure.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "binding/text.hpp"

namespace meldra {

// An owned copy of arbitrary bytes (an assembly in the host's encoding).
using ByteString = std::vector<std::uint8_t>;

// Every conversion returns its value, or an empty optional with the Python
// error set when it refuses the object (see failure.hpp). Internal failures
// and the C++ library's bad_alloc are thrown.

// The value type of what `Convert` returns for a PyObject*.
template <class Convert>
using Converted = typename std::invoke_result_t<const Convert&, PyObject*>::value_type;

// u64_from_py for everything but a non-negative int that fits one machine
// word: larger and negative ints, and objects with __index__.
std::optional<std::uint64_t> u64_from_any(PyObject* object);

// An int (bool included) or an object with __index__, 0 to 2**64 - 1.
inline std::optional<std::uint64_t> u64_from_py(PyObject* object) {
    // Most ids and indexes are small: read in place, they give exactly what
    // PyLong_AsUnsignedLongLong would.
    if (PyLong_Check(object)) [[likely]] {
        const auto* integer = reinterpret_cast<const PyLongObject*>(object);
        if (PyUnstable_Long_IsCompact(integer)) [[likely]] {
            const Py_ssize_t value = PyUnstable_Long_CompactValue(integer);
            if (value >= 0) [[likely]] {
                return static_cast<std::uint64_t>(value);
            }
        }
    }
    return u64_from_any(object);
}

// As u64_from_py, then at most 2**32 - 1.
inline std::optional<std::uint32_t> u32_from_py(PyObject* object) {
    const std::optional<std::uint64_t> value = u64_from_py(object);
    if (!value) [[unlikely]] {
        return std::nullopt;
    }
    if (*value > std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
        raise_out_of_range();
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}
// An integer 0 to 255; the element kind of a byte string given as a sequence.
std::optional<std::uint8_t> u8_from_py(PyObject* object);
// Any number the interpreter can make a float of, narrowed to 32 bits
// without a range check.
std::optional<float> f32_from_py(PyObject* object);
// A str (or subclass) as UTF-8, embedded NULs kept, noting whether it is ASCII.
std::optional<Text> text_from_py(PyObject* object);
// bytes, bytearray, or a sequence of integers 0 to 255.
std::optional<ByteString> bytes_from_py(PyObject* object);

// Room to reserve before iterating `sequence`, whose elements take
// `element_size` bytes each. Its __len__ is only a hint: it may lie or
// raise, so what is reserved up front is capped and the rest grows as items
// arrive.
std::size_t list_capacity_hint(PyObject* sequence, std::size_t element_size);

// The items of a list or tuple (exactly those types, whose iteration no
// subclass can change), read in place the way their own iterator hands them
// out: one at a time, with a list's size read again before each item, since
// converting an item may run Python code that resizes the list. The length
// is honest here, so the room is reserved once, in full.
template <class Element, class Convert>
std::optional<std::vector<Element>> items_in_place(PyObject* sequence, Convert& convert) {
    std::vector<Element> out;
    const auto reserved = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence));
    out.reserve(reserved);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
        const Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(sequence, i));
        std::optional<Element> value = convert(item.get());
        if (!value) [[unlikely]] {
            return std::nullopt;
        }
        out.push_back(std::move(*value));
    }
    if (out.size() < reserved) [[unlikely]] {
        out.shrink_to_fit();
    }
    return out;
}

// A list parameter: any sequence except a str, its items taken through the
// iterator protocol and converted one by one with `convert`
// (PyObject* -> std::optional<T>); the first item refused refuses the list.
template <class Convert>
auto list_from_py(PyObject* object, const Convert& convert) -> std::optional<std::vector<Converted<Convert>>> {
    using Element = Converted<Convert>;
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) [[likely]] {
        return items_in_place<Element>(object, convert);
    }
    if (PyUnicode_Check(object)) [[unlikely]] {
        raise_str_to_list();
        return std::nullopt;
    }
    if (!PySequence_Check(object)) [[unlikely]] {
        raise_not_a_sequence(object);
        return std::nullopt;
    }
    std::vector<Element> out;
    const std::size_t reserved = list_capacity_hint(object, sizeof(Element));
    out.reserve(reserved);
    const Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    while (PyObject* next = PyIter_Next(iterator.get())) {
        const Ref item = Ref::steal(next);
        std::optional<Element> value = convert(item.get());
        if (!value) [[unlikely]] {
            return std::nullopt;
        }
        out.push_back(std::move(*value));
    }
    if (PyErr_Occurred() != nullptr) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    if (out.size() < reserved) [[unlikely]] {
        // The length overstated the items: records live long, so give the
        // unused room back.
        out.shrink_to_fit();
    }
    return out;
}

// list_from_py with a fixed element conversion, usable where a conversion
// function is expected: in.convert(i, list_of<f32_from_py>).
template <auto Convert>
auto list_of(PyObject* object) {
    return list_from_py(object, Convert);
}

}  // namespace meldra
