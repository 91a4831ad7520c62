// Parameter tables: what one constructor or factory accepts, and the slots a call fills.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "binding/python.hpp"

namespace meldra {

struct KeywordOnlyParameter {
    std::string_view name{};
    bool required = false;
};

// One table per operation, declared next to the operation it describes.
struct ParameterTable {
    std::string_view class_name{};
    std::string_view function_name{};
    // Positional-or-keyword parameters, in declaration order.
    std::span<const std::string_view> names{};
    // The first `required` of `names` must be supplied.
    std::size_t required = 0;
    // How many leading parameters may not be passed by keyword.
    std::size_t positional_only = 0;
    std::span<const KeywordOnlyParameter> keyword_only = {};

    [[nodiscard]] constexpr std::size_t slot_count() const noexcept { return names.size() + keyword_only.size(); }

    // Names are Python identifiers of ASCII letters, digits and underscores:
    // the argument note copies them into a one-byte str as they are.
    [[nodiscard]] constexpr bool names_are_ascii() const noexcept {
        const auto ascii = [](std::string_view name) {
            return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        return std::all_of(names.begin(), names.end(), ascii) &&
               std::all_of(keyword_only.begin(), keyword_only.end(), [&](const KeywordOnlyParameter& parameter) {
                   return ascii(parameter.name);
               });
    }
};

// The arguments of one call after binding: one borrowed reference per
// parameter (positional ones first, then keyword-only ones), nullptr where
// the caller supplied nothing.
struct BoundArguments {
    const ParameterTable& table;
    std::span<PyObject* const> slots{};

    [[nodiscard]] PyObject* operator[](std::size_t i) const noexcept { return slots[i]; }
    [[nodiscard]] std::string_view name(std::size_t i) const noexcept {
        return i < table.names.size() ? table.names[i] : table.keyword_only[i - table.names.size()].name;
    }
};

// Storage for the slots of one call to the operation described by `Table`.
template <const ParameterTable& Table>
using SlotArray = std::array<PyObject*, Table.slot_count()>;

}  // namespace meldra
