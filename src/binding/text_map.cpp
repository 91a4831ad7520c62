// TextMap: a map from text to text with unique keys, and its conversions from and to dict.
#include "binding/text_map.hpp"

#include <string_view>
#include <unordered_map>

#include "binding/conversion_errors.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "binding/failure.hpp"

namespace meldra {

TextMap text_map_from_py(PyObject* object) {
    if (!PyDict_Check(object)) [[unlikely]] {
        raise_type_mismatch(object, &PyDict_Type);
    }
    const Py_ssize_t size = PyDict_GET_SIZE(object);
    TextMap map;
    // Room for every entry up front: the walk stops before a dict could yield
    // more than it held, so the entries never move and the index may point
    // into their keys.
    map.entries_.reserve(static_cast<std::size_t>(size));
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(static_cast<std::size_t>(size));

    Py_ssize_t remaining = size;
    Py_ssize_t cursor = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (;;) {
        // The conversions below run no Python code, so only code outside the
        // module could change the dict under the walk; PyDict_Next would then
        // skip or repeat entries.
        if (PyDict_GET_SIZE(object) != size) [[unlikely]] {
            raise_internal_failure("dictionary changed size during iteration");
        }
        if (!PyDict_Next(object, &cursor, &key, &value)) {
            break;
        }
        if (remaining-- == 0) [[unlikely]] {
            raise_internal_failure("dictionary keys changed during iteration");
        }
        std::string key_text = text_from_py(key);
        std::string value_text = text_from_py(value);
        const auto found = position.find(key_text);
        if (found != position.end()) {
            map.entries_[found->second].second = std::move(value_text);
            continue;
        }
        map.entries_.emplace_back(std::move(key_text), std::move(value_text));
        position.emplace(map.entries_.back().first, map.entries_.size() - 1);
    }
    return map;
}

Ref to_py(const TextMap& map) {
    Ref dict = require_new(PyDict_New());
    for (const auto& [key, value] : map.entries()) {
        const Ref key_object = to_py(key);
        const Ref value_object = to_py(value);
        check(PyDict_SetItem(dict.get(), key_object.get(), value_object.get()));
    }
    return dict;
}

}  // namespace meldra
