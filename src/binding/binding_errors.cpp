// The TypeErrors of argument binding, built only when a call is refused.
#include "binding/binding_errors.hpp"

#include <string>

#include "binding/failure.hpp"
#include "binding/object_text.hpp"

namespace meldra {
namespace {

// "ResidueRef.__new__()"
std::string display_name(const ParameterTable& table) {
    std::string text;
    if (!table.class_name.empty()) {
        text.append(table.class_name).append(".");
    }
    text.append(table.function_name).append("()");
    return text;
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string name_list(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() > 2) {
                text.append(",");
            }
            text.append(i + 1 == names.size() ? " and " : " ");
        }
        text.append("'").append(names[i]).append("'");
    }
    return text;
}

void raise_type_error(const std::string& message) { set_error(PyExc_TypeError, message); }

}  // namespace

void raise_too_many_positional(const ParameterTable& table, std::size_t given) {
    const std::size_t count = table.names.size();
    std::string text = display_name(table);
    if (count == table.required) {
        text.append(" takes ").append(std::to_string(count));
    } else {
        text.append(" takes from ").append(std::to_string(table.required)).append(" to ").append(std::to_string(count));
    }
    text.append(" positional arguments but ").append(std::to_string(given)).append(given == 1 ? " was" : " were");
    text.append(" given");
    raise_type_error(text);
}

void raise_multiple_values(const ParameterTable& table, std::string_view parameter) {
    raise_type_error(display_name(table) + " got multiple values for argument '" + std::string(parameter) + "'");
}

void raise_unexpected_keyword(const ParameterTable& table, PyObject* keyword) {
    // Rendering runs the keyword's own __str__, which may drop the caller's
    // last reference to it.
    const Ref hold = Ref::borrow(keyword);
    raise_type_error(display_name(table) + " got an unexpected keyword argument '" + object_text(keyword) + "'");
}

void raise_positional_only_passed(const ParameterTable& table, std::span<const std::string_view> names) {
    raise_type_error(display_name(table) +
                     " got some positional-only arguments passed as keyword arguments: " + name_list(names));
}

void raise_missing(const ParameterTable& table, std::string_view kind, std::span<const std::string_view> names) {
    std::string text = display_name(table);
    text.append(" missing ").append(std::to_string(names.size())).append(" required ").append(kind);
    text.append(names.size() == 1 ? " argument: " : " arguments: ").append(name_list(names));
    raise_type_error(text);
}

}  // namespace meldra
