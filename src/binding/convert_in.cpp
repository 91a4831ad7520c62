// Conversions in: Python argument values to the native values records store.
#include "binding/convert_in.hpp"

#include <cmath>
#include <limits>

namespace meldra {
namespace {

constexpr std::size_t kMaxReservedBytes = std::size_t{64} * 1024;

// IEEE-754 narrowing, round to nearest with ties to even. Spelled out for
// magnitudes above the largest float, where a plain cast is undefined in C++:
// from 2**128 - 2**103 (halfway to the next power of two) up they round to
// infinity, below that to the largest finite float.
float narrow_to_f32(double value) noexcept {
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

std::optional<float> f32_from_py(PyObject* object) {
    double value = 0.0;
    if (PyFloat_CheckExact(object)) [[likely]] {
        value = PyFloat_AS_DOUBLE(object);
    } else {
        value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred() != nullptr) [[unlikely]] {
            pass_pending();
            return std::nullopt;
        }
    }
    return narrow_to_f32(value);
}

std::optional<Text> text_from_py(PyObject* object) {
    if (!PyUnicode_Check(object)) [[unlikely]] {
        raise_type_mismatch(object, &PyUnicode_Type);
        return std::nullopt;
    }
    // The interpreter keeps an all-ASCII str one byte per character and
    // reports the widest character it may hold; those bytes are already its
    // UTF-8.
    if (PyUnicode_MAX_CHAR_VALUE(object) <= 0x7F) [[likely]] {
        const auto* data = static_cast<const char*>(PyUnicode_DATA(object));
        return Text{.utf8 = std::string(data, static_cast<std::size_t>(PyUnicode_GET_LENGTH(object))), .ascii = true};
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) [[unlikely]] {
        pass_pending();
        return std::nullopt;
    }
    return Text{.utf8 = std::string(utf8, static_cast<std::size_t>(size)), .ascii = false};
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
