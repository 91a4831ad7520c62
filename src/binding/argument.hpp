// Converting the bound arguments of one call, with the note that names an argument when it is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "binding/convert_in.hpp"
#include "binding/failure.hpp"
#include "binding/parameters.hpp"

namespace meldra {

// Converts the arguments of one call, each with its conversion
// (PyObject* -> std::optional<T>). The first argument refused leaves its
// Python error set, with the note "while processing '<name>'"; from then on
// every conversion is skipped and gives an empty value. An operation so
// converts all of its arguments in one braced initialiser (which runs in
// order, so arguments convert and are refused in parameter order) and checks
// `failed()` once, before it builds anything from them.
class ArgumentReader {
public:
    explicit ArgumentReader(const BoundArguments& args) noexcept : args_(args) {}

    // A parameter the binder has filled: required, or given.
    template <class Convert>
    Converted<Convert> convert(std::size_t i, const Convert& conversion) {
        if (failed_) [[unlikely]] {
            return {};
        }
        std::optional<Converted<Convert>> value = conversion(args_[i]);
        if (!value) [[unlikely]] {
            refuse(i);
            return {};
        }
        return std::move(*value);
    }

    // An optional parameter: omitted and None both leave the value absent.
    template <class Convert>
    std::optional<Converted<Convert>> optional(std::size_t i, const Convert& conversion) {
        if (args_[i] == nullptr || args_[i] == Py_None) {
            return std::nullopt;
        }
        return convert(i, conversion);
    }

    // A parameter with a default value, used when the caller omitted it. An
    // explicit None is converted like any other object.
    template <class Convert>
    Converted<Convert> defaulted(std::size_t i, const Convert& conversion, Converted<Convert> fallback) {
        if (args_[i] == nullptr) {
            return fallback;
        }
        return convert(i, conversion);
    }

    // True once an argument has been refused: the call's error is set.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    [[gnu::cold]] void refuse(std::size_t i) {
        failed_ = true;
        add_argument_note(args_.name(i));
    }

    const BoundArguments& args_;
    bool failed_ = false;
};

}  // namespace meldra
