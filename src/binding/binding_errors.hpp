// The TypeErrors of argument binding, built only when a call is refused.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "binding/parameters.hpp"
#include "binding/python.hpp"

namespace meldra {

// Each sets the TypeError and returns; the binder then reports failure.

[[gnu::cold]] void raise_too_many_positional(const ParameterTable& table, std::size_t given);
[[gnu::cold]] void raise_multiple_values(const ParameterTable& table, std::string_view parameter);
// `keyword` is the keyword object as the caller passed it (borrowed).
[[gnu::cold]] void raise_unexpected_keyword(const ParameterTable& table, PyObject* keyword);
[[gnu::cold]] void raise_positional_only_passed(const ParameterTable& table, std::span<const std::string_view> names);
// `kind` is "positional" or "keyword".
[[gnu::cold]] void raise_missing(const ParameterTable& table, std::string_view kind,
                                 std::span<const std::string_view> names);

}  // namespace meldra
