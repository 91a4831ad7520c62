// Conversions in: Python argument values to the native values records store.
#include "binding/convert_in.hpp"

#include <limits>

namespace meldra {
namespace {

constexpr std::size_t kMaxReservedBytes = std::size_t{64} * 1024;

std::optional<std::uint64_t> u64_from_int(PyObject* integer) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(integer);
    // All bits set is a valid value unless the call raised.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    return value;
}

ByteString copy_bytes(const char* data, Py_ssize_t size) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
    return ByteString(begin, begin + size);
}

}  // namespace

std::optional<std::uint64_t> u64_from_any(PyObject* object) {
    if (PyLong_Check(object)) [[likely]] {
        return u64_from_int(object);
    }
    const Ref index = Ref::steal(PyNumber_Index(object));
    if (!index) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    return u64_from_int(index.get());
}

std::optional<std::uint8_t> u8_from_py(PyObject* object) {
    // Read as 64 bits wherever it is built (a C long has 32 on Windows), so
    // that every platform tells "out of range" from "too large" at the same
    // value: past 64 bits, the interpreter's own C long overflow.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) [[unlikely]] {
        raise_c_long_overflow();
        return std::nullopt;
    }
    if (value == -1 && PyErr_Occurred() != nullptr) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) [[unlikely]] {
        raise_out_of_range();
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

bool double_from_any(PyObject* object, double& value) {
    value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred() != nullptr) [[unlikely]] {
        pass_pending();
        return false;
    }
    return true;
}

std::optional<Text> text_from_py(PyObject* object) {
    // Every path returns this one object, so it is built where the caller
    // wants it and its string is never moved.
    std::optional<Text> text;
    if (!PyUnicode_Check(object)) [[unlikely]] {
        raise_type_mismatch(object, &PyUnicode_Type);
        return text;
    }
    // The interpreter keeps an all-ASCII str one byte per character and
    // reports the widest character it may hold; those bytes are already its
    // UTF-8.
    if (PyUnicode_MAX_CHAR_VALUE(object) <= 0x7F) [[likely]] {
        const auto* data = static_cast<const char*>(PyUnicode_DATA(object));
        text.emplace().utf8.assign(data, static_cast<std::size_t>(PyUnicode_GET_LENGTH(object)));
        text->ascii = true;
        return text;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) [[unlikely]] {
        pass_pending();
        return text;
    }
    text.emplace().utf8.assign(utf8, static_cast<std::size_t>(size));
    return text;
}

std::optional<ByteString> bytes_from_py(PyObject* object) {
    if (PyBytes_Check(object)) {
        return copy_bytes(PyBytes_AS_STRING(object), PyBytes_GET_SIZE(object));
    }
    if (PyByteArray_Check(object)) {
        return copy_bytes(PyByteArray_AS_STRING(object), PyByteArray_GET_SIZE(object));
    }
    // Anything else is a sequence of integers; list_from_py refuses a str.
    return list_from_py(object, u8_from_py);
}

std::size_t list_capacity_hint(PyObject* sequence, std::size_t element_size) {
    const Py_ssize_t reported = PyObject_Size(sequence);
    if (reported < 0) {
        discard_pending();
        return 0;
    }
    return std::min(static_cast<std::size_t>(reported), kMaxReservedBytes / std::max<std::size_t>(element_size, 1));
}

}  // namespace meldra
