// Rendering Python objects and type names as text inside error messages.
#include "binding/object_text.hpp"

#include "binding/ref.hpp"

namespace meldra {
namespace {

bool append_utf8(std::string& out, PyObject* text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    out.append(utf8, static_cast<std::size_t>(size));
    return true;
}

// The text of a str, keeping what UTF-8 can hold and replacing the rest:
// encoded with "surrogatepass", then decoded back with "replace".
bool append_lossy(std::string& out, PyObject* text) {
    if (append_utf8(out, text)) {
        return true;
    }
    const Ref raw = Ref::steal(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    const Ref repaired =
        raw ? Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.get()), PyBytes_GET_SIZE(raw.get()), "replace"))
            : Ref();
    if (!repaired) {
        PyErr_Clear();
        return false;
    }
    return append_utf8(out, repaired.get());
}

}  // namespace

std::optional<std::string> str_text(PyObject* object) {
    const Ref text = Ref::steal(PyObject_Str(object));
    if (!text) {
        return std::nullopt;
    }
    std::string out;
    if (!append_lossy(out, text.get())) {
        out = "<unprintable object>";
    }
    return out;
}

std::string object_text(PyObject* object) {
    if (std::optional<std::string> text = str_text(object)) {
        return std::move(*text);
    }
    PyErr_WriteUnraisable(object);
    const Ref name = Ref::steal(PyType_GetName(Py_TYPE(object)));
    std::string out = "<unprintable ";
    if (!name || !append_lossy(out, name.get())) {
        // GCOVR_EXCL_START: only a str subclass defined in Python gets here,
        // whose name is held by its type and is valid UTF-8 (type() refuses
        // others): two failed allocations would be needed.
        PyErr_Clear();
        return "<unprintable object>";
        // GCOVR_EXCL_STOP
    }
    out.append(" object>");
    return out;
}

std::string type_qualname_text(PyTypeObject* type) {
    const Ref name = Ref::steal(PyType_GetQualName(type));
    if (!name) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    return object_text(name.get());
}

}  // namespace meldra
