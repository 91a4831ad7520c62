// The binder: matches a call's positional and keyword arguments to a parameter table.
#include "binding/binder.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "binding/binding_errors.hpp"

namespace meldra {
namespace {

// Names of positional-only parameters that were passed by keyword, kept to
// be reported together once every keyword has been seen.
using PositionalOnlyHits = std::vector<std::string_view>;

bool bind_positional(const ParameterTable& table, PyObject* const* args, std::size_t given,
                     std::span<PyObject*> slots) {
    std::copy_n(args, std::min(given, table.names.size()), slots.begin());
    if (given > table.names.size()) [[unlikely]] {
        // Keywords are not looked at once there are too many positionals.
        raise_too_many_positional(table, given);
        return false;
    }
    return true;
}

constexpr std::size_t kNoParameter = static_cast<std::size_t>(-1);

// The slot of the parameter whose interned name is `keyword` itself, looked
// up in the order content matching uses: keyword-only names first.
std::size_t slot_by_pointer(const ParameterTable& table, PyObject* keyword, PyObject* const* interned) noexcept {
    const std::size_t positional = table.names.size();
    for (std::size_t k = 0; k < table.keyword_only.size(); ++k) {
        if (interned[positional + k] == keyword) {
            return positional + k;
        }
    }
    for (std::size_t j = 0; j < positional; ++j) {
        if (interned[j] == keyword) {
            return j;
        }
    }
    return kNoParameter;
}

// The slot of the parameter spelled like `keyword`, byte for byte in UTF-8.
std::size_t slot_by_content(const ParameterTable& table, PyObject* keyword) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(keyword, &size);
    if (utf8 == nullptr) [[unlikely]] {
        // A keyword that UTF-8 cannot hold matches no parameter.
        PyErr_Clear();
        return kNoParameter;
    }
    const std::string_view text(utf8, static_cast<std::size_t>(size));

    const std::size_t positional = table.names.size();
    for (std::size_t k = 0; k < table.keyword_only.size(); ++k) {
        if (table.keyword_only[k].name == text) {
            return positional + k;
        }
    }
    for (std::size_t j = 0; j < positional; ++j) {
        if (table.names[j] == text) {
            return j;
        }
    }
    return kNoParameter;
}

bool bind_keyword(const ParameterTable& table, PyObject* keyword, PyObject* value, std::span<PyObject*> slots,
                  PositionalOnlyHits& hits, PyObject* const* interned) {
    std::size_t slot = interned != nullptr ? slot_by_pointer(table, keyword, interned) : kNoParameter;
    if (slot == kNoParameter) {
        slot = slot_by_content(table, keyword);
    }
    if (slot == kNoParameter) [[unlikely]] {
        raise_unexpected_keyword(table, keyword);
        return false;
    }
    const std::size_t positional = table.names.size();
    if (slot >= positional) {
        if (slots[slot] != nullptr) [[unlikely]] {
            raise_multiple_values(table, table.keyword_only[slot - positional].name);
            return false;
        }
        slots[slot] = value;
        return true;
    }
    if (slot < table.positional_only) [[unlikely]] {
        hits.push_back(table.names[slot]);
        return true;
    }
    if (slots[slot] != nullptr) [[unlikely]] {
        raise_multiple_values(table, table.names[slot]);
        return false;
    }
    slots[slot] = value;
    return true;
}

[[gnu::cold]] void raise_missing_positional(const ParameterTable& table, std::span<PyObject*> slots) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < table.required; ++i) {
        if (slots[i] == nullptr) {
            names.push_back(table.names[i]);
        }
    }
    raise_missing(table, "positional", names);
}

bool check_complete(const ParameterTable& table, std::size_t given, std::span<PyObject*> slots,
                    const PositionalOnlyHits& hits) {
    if (!hits.empty()) [[unlikely]] {
        raise_positional_only_passed(table, hits);
        return false;
    }
    for (std::size_t i = given; i < table.required; ++i) {
        if (slots[i] == nullptr) [[unlikely]] {
            raise_missing_positional(table, slots);
            return false;
        }
    }
    std::vector<std::string_view> missing_keywords;
    for (std::size_t k = 0; k < table.keyword_only.size(); ++k) {
        if (table.keyword_only[k].required && slots[table.names.size() + k] == nullptr) {
            missing_keywords.push_back(table.keyword_only[k].name);
        }
    }
    if (!missing_keywords.empty()) [[unlikely]] {
        raise_missing(table, "keyword", missing_keywords);
        return false;
    }
    return true;
}

}  // namespace

bool bind_tuple_and_dict(const ParameterTable& table, PyObject* args, PyObject* kwargs, std::span<PyObject*> slots,
                         InternedNames* interned) {
    const auto given = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    if (!bind_positional(table, PySequence_Fast_ITEMS(args), given, slots)) {
        return false;
    }
    PositionalOnlyHits hits;
    if (kwargs != nullptr) {
        PyObject* const* names = interned != nullptr ? interned->get(table) : nullptr;
        // The dictionary keeps the order of the call.
        Py_ssize_t pos = 0;
        PyObject* keyword = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &keyword, &value)) {
            if (!bind_keyword(table, keyword, value, slots, hits, names)) {
                return false;
            }
        }
    }
    return check_complete(table, given, slots, hits);
}

bool bind_vector_with_keywords(const ParameterTable& table, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                               std::span<PyObject*> slots, InternedNames* interned) {
    const auto given = static_cast<std::size_t>(nargs);
    if (!bind_positional(table, args, given, slots)) {
        return false;
    }
    PositionalOnlyHits hits;
    if (kwnames != nullptr) {
        PyObject* const* names = interned != nullptr ? interned->get(table) : nullptr;
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < count; ++k) {
            if (!bind_keyword(table, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots, hits, names)) {
                return false;
            }
        }
    }
    return check_complete(table, given, slots, hits);
}

}  // namespace meldra
