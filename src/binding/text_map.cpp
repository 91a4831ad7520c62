// TextMap: a map from text to text with unique keys, and its conversions from and to dict.
#include "binding/text_map.hpp"

#include <string_view>
#include <unordered_map>

#include "binding/conversion_errors.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "binding/failure.hpp"

namespace meldra {

namespace {

// Merges entries whose keys have the same text: the first keeps its
// position and takes the value of the last.
[[gnu::cold]] void merge_equal_keys(std::vector<TextMap::Entry>& entries) {
    std::vector<TextMap::Entry> merged;
    merged.reserve(entries.size());
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(entries.size());
    for (TextMap::Entry& entry : entries) {
        const auto found = position.find(entry.first.view());
        if (found != position.end()) {
            merged[found->second].second = std::move(entry.second);
            continue;
        }
        merged.push_back(std::move(entry));
        position.emplace(merged.back().first.view(), merged.size() - 1);
    }
    entries = std::move(merged);
}

}  // namespace

std::optional<TextMap> text_map_from_py(PyObject* object) {
    if (!PyDict_Check(object)) [[unlikely]] {
        raise_type_mismatch(object, &PyDict_Type);
        return std::nullopt;
    }
    const Py_ssize_t size = PyDict_GET_SIZE(object);
    TextMap map;
    map.entries_.reserve(static_cast<std::size_t>(size));
    // Keys of the exact str type that spell the same text are one and the
    // same dict key, so only a str subclass (with its own hashing) can bring
    // the same text twice; only then are the entries merged afterwards.
    bool keys_may_repeat = false;

    Py_ssize_t remaining = size;
    Py_ssize_t cursor = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (;;) {
        // The conversions below run no Python code, so only code outside the
        // module could change the dict under the walk; PyDict_Next would then
        // skip or repeat entries.
        if (PyDict_GET_SIZE(object) != size) [[unlikely]] {
            // GCOVR_EXCL_START: no Python code runs in the walk (see above).
            raise_internal_failure("dictionary changed size during iteration");
            // GCOVR_EXCL_STOP
        }
        if (!PyDict_Next(object, &cursor, &key, &value)) {
            break;
        }
        if (remaining-- == 0) [[unlikely]] {
            // GCOVR_EXCL_START: no Python code runs in the walk (see above).
            raise_internal_failure("dictionary keys changed during iteration");
            // GCOVR_EXCL_STOP
        }
        std::optional<Text> key_text = text_from_py(key);
        if (!key_text) [[unlikely]] {
            return std::nullopt;
        }
        std::optional<Text> value_text = text_from_py(value);
        if (!value_text) [[unlikely]] {
            return std::nullopt;
        }
        keys_may_repeat = keys_may_repeat || !PyUnicode_CheckExact(key);
        map.entries_.emplace_back(std::move(*key_text), std::move(*value_text));
    }
    if (keys_may_repeat) [[unlikely]] {
        merge_equal_keys(map.entries_);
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
