// Converting one bound argument, with the note that names it when it fails.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>

#include "binding/failure.hpp"
#include "binding/parameters.hpp"

namespace meldra {

// Converts argument `i` with `convert` (PyObject* -> T). Whatever Python
// exception the conversion raises leaves with the note
// "while processing '<name>'"; internal failures pass through untouched.
// The catch costs nothing until something is thrown.
template <class Convert>
auto convert_argument(const BoundArguments& args, std::size_t i, const Convert& convert) {
    try {
        return convert(args[i]);
    } catch (const PythonError& error) {
        error.add_argument_note(args.name(i));
        throw;
    }
}

// An optional parameter: omitted and None both leave the value absent.
template <class Convert>
auto optional_argument(const BoundArguments& args, std::size_t i, const Convert& convert)
    -> std::optional<std::decay_t<decltype(convert(args[i]))>> {
    if (args[i] == nullptr || args[i] == Py_None) {
        return std::nullopt;
    }
    return convert_argument(args, i, convert);
}

// A parameter with a default value, used when the caller omitted it. An
// explicit None is converted like any other object.
template <class Convert, class T>
auto defaulted_argument(const BoundArguments& args, std::size_t i, const Convert& convert, T fallback)
    -> std::decay_t<decltype(convert(args[i]))> {
    if (args[i] == nullptr) {
        return fallback;
    }
    return convert_argument(args, i, convert);
}

}  // namespace meldra
