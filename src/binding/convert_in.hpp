// Conversions in: Python argument values to the native values records store.
#pragma once

#include <algorithm>
#include <cmath>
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
// IEEE-754 narrowing, round to nearest with ties to even. Spelled out for
// magnitudes above the largest float, where a plain cast is undefined in C++:
// from 2**128 - 2**103 (halfway to the next power of two) up they round to
// infinity, below that to the largest finite float.
inline float narrow_to_f32(double value) noexcept {
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kOverflowFrom = 0x1.ffffffp127;
    const double magnitude = std::fabs(value);
    if (magnitude > kLargest) {
        const float saturated =
            magnitude >= kOverflowFrom ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        return std::signbit(value) ? -saturated : saturated;
    }
    return static_cast<float>(value);
}

// The value of anything but an exact float as the interpreter's float()
// reads it into `value`; false, with the error set, if it cannot.
bool double_from_any(PyObject* object, double& value);

// Any number the interpreter can make a float of, narrowed to 32 bits
// without a range check. Inline, and with the slower path reporting through
// a flag: an optional float handed back from a call comes through memory,
// and reading it there right after it was written stalls a loop over floats.
inline std::optional<float> f32_from_py(PyObject* object) {
    if (PyFloat_CheckExact(object)) [[likely]] {
        return narrow_to_f32(PyFloat_AS_DOUBLE(object));
    }
    double value = 0.0;
    if (!double_from_any(object, value)) [[unlikely]] {
        return std::nullopt;
    }
    return narrow_to_f32(value);
}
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
template <class Element, class Append>
std::optional<std::vector<Element>> items_in_place(PyObject* sequence, const Append& append) {
    std::vector<Element> out;
    const auto reserved = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence));
    out.reserve(reserved);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
        const Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(sequence, i));
        if (!append(item.get(), out)) [[unlikely]] {
            return std::nullopt;
        }
    }
    if (out.size() < reserved) [[unlikely]] {
        out.shrink_to_fit();
    }
    return out;
}

// A list parameter: any sequence except a str, its items taken through the
// iterator protocol and handed one by one to `append` (PyObject*,
// std::vector<Element>&) -> bool, which converts the item onto the end of
// the list or refuses it (false, with the error set), and so the list.
// Appending in place spares each element a trip through a temporary.
template <class Element, class Append>
std::optional<std::vector<Element>> collect_items(PyObject* object, const Append& append) {
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) [[likely]] {
        return items_in_place<Element>(object, append);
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
        if (!append(item.get(), out)) [[unlikely]] {
            return std::nullopt;
        }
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

// collect_items with each item converted by `convert`
// (PyObject* -> std::optional<T>); the first item refused refuses the list.
template <class Convert>
auto list_from_py(PyObject* object, const Convert& convert) -> std::optional<std::vector<Converted<Convert>>> {
    using Element = Converted<Convert>;
    return collect_items<Element>(object, [&convert](PyObject* item, std::vector<Element>& out) {
        std::optional<Element> value = convert(item);
        if (!value) [[unlikely]] {
            return false;
        }
        out.push_back(std::move(*value));
        return true;
    });
}

// list_from_py with a fixed element conversion, usable where a conversion
// function is expected: in.convert(i, list_of<f32_from_py>).
// The element conversion is called by name from a lambda, not through a
// function pointer, so that its fast path is inlined into the loop.
template <auto Convert>
auto list_of(PyObject* object) {
    return list_from_py(object, [](PyObject* item) { return Convert(item); });
}

}  // namespace meldra
