// Converting the bound arguments of one call, with the note that names an argument when it is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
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
    // A small value (a number) is taken out of the conversion's optional and
    // put in a new one, which the compiler builds in registers: copying an
    // optional number that was just written to memory (the number and its
    // flag stored apart, read back as one word) stalls the CPU. Anything
    // larger is handed on in the conversion's own optional, never moved.
    template <class Convert>
    std::optional<Converted<Convert>> optional(std::size_t i, const Convert& conversion) {
        if (failed_ || args_[i] == nullptr || args_[i] == Py_None) {
            return std::nullopt;
        }
        if constexpr (std::is_trivially_copyable_v<Converted<Convert>>) {
            Converted<Convert> value = convert(i, conversion);
            if (failed_) [[unlikely]] {
                return std::nullopt;
            }
            return value;
        } else {
            return convert_present(i, conversion);
        }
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
    // The conversion's own optional, refused or not, returned in place.
    template <class Convert>
    std::optional<Converted<Convert>> convert_present(std::size_t i, const Convert& conversion) {
        std::optional<Converted<Convert>> value = conversion(args_[i]);
        if (!value) [[unlikely]] {
            refuse(i);
        }
        return value;
    }

    [[gnu::cold]] void refuse(std::size_t i) {
        failed_ = true;
        add_argument_note(args_.name(i));
    }

    const BoundArguments& args_;
    bool failed_ = false;
};

}  // namespace meldra
