// Interned parameter names: the str objects a call's keywords are compared with by pointer first.
#include "binding/interned_names.hpp"

#include <string_view>

#include "binding/ref.hpp"

namespace meldra {
namespace {

// A new interned str holding `name`, or nullptr with the error pending.
PyObject* interned_text(std::string_view name) noexcept {
    PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text != nullptr) {
        PyUnicode_InternInPlace(&text);
    }
    return text;
}

}  // namespace

PyObject* const* InternedNames::fill(const ParameterTable& table) noexcept {
    // Only the interpreter's own allocations run here, never Python code, so
    // no other thread can fill the cell meanwhile. A failure costs nothing
    // but speed: the names are made again on the next call with keywords.
    const auto count = static_cast<Py_ssize_t>(table.slot_count());
    Ref names = Ref::steal(PyTuple_New(count));
    if (!names) {
        PyErr_Clear();
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        const std::string_view name =
            slot < table.names.size() ? table.names[slot] : table.keyword_only[slot - table.names.size()].name;
        PyObject* text = interned_text(name);
        if (text == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        PyTuple_SET_ITEM(names.get(), i, text);
    }
    return &PyTuple_GET_ITEM(cell_.fill(std::move(names)), 0);
}

}  // namespace meldra
