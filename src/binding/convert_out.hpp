// Conversions out: stored native values to new Python objects for getters.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/convert_in.hpp"
#include "binding/failure.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "binding/text.hpp"

namespace meldra {

// Each returns a new reference. Failing to create a str, int, float, bytes or
// list is an internal failure (see require_new).

// Small values come from the interpreter's cache of small ints either way.
inline Ref to_py(std::uint32_t value) { return require_new(PyLong_FromUnsignedLong(value)); }
inline Ref to_py(std::uint64_t value) { return require_new(PyLong_FromUnsignedLongLong(value)); }
// The 32-bit value widened exactly: 0.1f reads back as 0.10000000149011612.
inline Ref to_py(float value) { return require_new(PyFloat_FromDouble(static_cast<double>(value))); }
inline Ref to_py(std::string_view text) {
    return require_new(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
// A stored text known to be ASCII is copied into a new str of one byte per
// character, with no UTF-8 decoding. Empty and one-character texts take the
// decoding path, which hands out the interpreter's shared strings for them.
inline Ref to_py(const Text& text) {
    if (!text.ascii || text.utf8.size() < 2) {
        return to_py(text.view());
    }
    Ref str = require_new(PyUnicode_New(static_cast<Py_ssize_t>(text.utf8.size()), 0x7F));
    std::memcpy(PyUnicode_1BYTE_DATA(str.get()), text.utf8.data(), text.utf8.size());
    return str;
}
inline Ref to_py(const ByteString& bytes) {
    return require_new(
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size())));
}

inline Ref none() { return Ref::borrow(Py_None); }

// None for an absent value.
template <class T>
Ref to_py(const std::optional<T>& value) {
    return value ? to_py(*value) : none();
}

// A new list of exactly the stored length, filled in place in stored order.
template <class T, class Convert>
Ref list_to_py(const std::vector<T>& items, const Convert& convert) {
    Ref list = require_new(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), convert(items[i]).release());
    }
    return list;
}

template <class T>
Ref to_py(const std::vector<T>& items) {
    return list_to_py(items, [](const T& item) { return to_py(item); });
}

}  // namespace meldra
