// Ref: a move-only owning reference to a Python object.
#pragma once

#include <utility>

#include "binding/python.hpp"

namespace meldra {

// Owns one strong reference. Ownership is stated where a Ref is made:
// `steal` adopts a reference the caller already owns (a C API "new
// reference"), `borrow` takes a new one on an object the caller only
// borrows. Borrowed references elsewhere in the module stay plain PyObject*.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Ref old(std::move(*this));
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(ptr_); }

    [[nodiscard]] static Ref steal(PyObject* p) noexcept { return Ref(p); }
    [[nodiscard]] static Ref borrow(PyObject* p) noexcept { return Ref(Py_XNewRef(p)); }

    [[nodiscard]] PyObject* get() const noexcept { return ptr_; }
    // Gives the reference up to the caller, who now owns it.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : ptr_(p) {}
    PyObject* ptr_ = nullptr;
};

}  // namespace meldra
