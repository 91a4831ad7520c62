// The errors of value conversion, built only when a value is refused.
#pragma once

#include "binding/python.hpp"

namespace meldra {

// Each sets the Python error and returns; the conversion then returns its
// failure value (an empty optional).

// "'<type>' object is not an instance of '<target>'", or for None
// "'None' is not an instance of '<target>'".
[[gnu::cold]] void raise_type_mismatch(PyObject* object, PyTypeObject* target);

// A list parameter was given an object that is not a sequence; the target
// named is collections.abc.Sequence.
[[gnu::cold]] void raise_not_a_sequence(PyObject* object);

// A str was given where a list or a byte string is expected.
[[gnu::cold]] void raise_str_to_list();

// An integer fits the interpreter's conversion but not the field.
[[gnu::cold]] void raise_out_of_range();

// An integer beyond 64 bits where a byte is expected: the OverflowError an
// LP64 interpreter's PyLong_AsLong raises.
[[gnu::cold]] void raise_c_long_overflow();

}  // namespace meldra
