// Text: a stored str as UTF-8, with a note of whether every character is ASCII.
#pragma once

#include <string>
#include <string_view>

namespace meldra {

// What a record keeps of a str. The note is taken from the str it was made
// from, where the interpreter already knows it, so a read can build the new
// str by copying bytes instead of decoding UTF-8.
struct Text {
    std::string utf8;
    // True only when every byte is below 0x80; a str built as ASCII must be
    // exactly that, since the interpreter relies on the most compact storage.
    bool ascii = false;

    [[nodiscard]] std::string_view view() const noexcept { return utf8; }
};

}  // namespace meldra
