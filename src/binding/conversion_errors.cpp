// The errors of value conversion, built only when a value is refused.
#include "binding/conversion_errors.hpp"

#include <string>

#include "binding/failure.hpp"
#include "binding/object_text.hpp"
#include "binding/once_cell.hpp"

namespace meldra {
namespace {

constinit OnceCell sequence_abc_cell;

// collections.abc.Sequence, imported the first time a message needs it; or
// nullptr with the error of that import set, which is then the error reported.
PyTypeObject* sequence_abc() {
    if (PyObject* cached = sequence_abc_cell.get()) {
        return reinterpret_cast<PyTypeObject*>(cached);
    }
    const Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
    Ref sequence = abc ? Ref::steal(PyObject_GetAttrString(abc.get(), "Sequence")) : Ref();
    if (!sequence) {
        pass_pending();
        return nullptr;
    }
    if (!PyType_Check(sequence.get())) {
        raise_internal_failure("collections.abc.Sequence is not a class");
    }
    return reinterpret_cast<PyTypeObject*>(sequence_abc_cell.fill(std::move(sequence)));
}

}  // namespace

void raise_type_mismatch(PyObject* object, PyTypeObject* target) {
    // Type names may be str subclasses whose __str__ runs Python code.
    const Ref hold = Ref::borrow(object);
    std::string text;
    if (object == Py_None) {
        text = "'None'";
    } else {
        text.append("'").append(type_qualname_text(Py_TYPE(object))).append("' object");
    }
    text.append(" is not an instance of '").append(type_qualname_text(target)).append("'");
    set_error(PyExc_TypeError, text);
}

void raise_not_a_sequence(PyObject* object) {
    if (PyTypeObject* sequence = sequence_abc()) {
        raise_type_mismatch(object, sequence);
    }
}

void raise_str_to_list() { set_error(PyExc_TypeError, "Can't extract `str` to `Vec`"); }

void raise_out_of_range() { set_error(PyExc_OverflowError, "out of range integral type conversion attempted"); }

void raise_c_long_overflow() { set_error(PyExc_OverflowError, "Python int too large to convert to C long"); }

}  // namespace meldra
