// Rendering Python objects and type names as text inside error messages.
#pragma once

#include <optional>
#include <string>

#include "binding/python.hpp"

namespace meldra {

// str(object) as UTF-8; text that UTF-8 cannot hold (lone surrogates) comes
// out with U+FFFD in its place. Empty, with str()'s error pending, when
// str() itself raises.
std::optional<std::string> str_text(PyObject* object);

// As str_text, but never fails: when str() raises, that error goes to
// sys.unraisablehook and the text is "<unprintable T object>".
std::string object_text(PyObject* object);

// The qualified name of a type, or "<failed to extract type name>".
std::string type_qualname_text(PyTypeObject* type);

}  // namespace meldra
