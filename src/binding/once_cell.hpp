// OnceCell: a process-wide slot for an object that is made once and never released.
#pragma once

#include "binding/python.hpp"
#include "binding/ref.hpp"

namespace meldra {

// Every entry runs with the interpreter lock held, so a plain pointer is
// enough. The code that makes the value may run Python code and so let the
// lock go for a moment; if another thread fills the cell meanwhile, its value
// wins and ours is dropped, so every caller sees one and the same object.
class OnceCell {
public:
    [[nodiscard]] PyObject* get() const noexcept { return value_; }

    // Keeps `value` for the life of the process unless the cell is already
    // filled; returns the object the cell holds (borrowed).
    PyObject* fill(Ref value) noexcept {
        if (value_ == nullptr) {
            value_ = value.release();
        }
        return value_;
    }

private:
    PyObject* value_ = nullptr;
};

}  // namespace meldra
