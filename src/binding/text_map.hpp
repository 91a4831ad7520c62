// TextMap: a map from text to text with unique keys, and its conversions from and to dict.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "binding/text.hpp"

namespace meldra {

// Entries keep the position at which their key first arrived, so one map
// always lists them in the same order, and the order of the dict it was
// built from.
class TextMap {
public:
    using Entry = std::pair<Text, Text>;

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    friend std::optional<TextMap> text_map_from_py(PyObject* object);
    std::vector<Entry> entries_;
};

// A dict (or subclass) whose keys and values are all str. Its entries are
// read from the dict's own storage, so a subclass's __iter__ or items plays
// no part; a key met again with the same text keeps its first position and
// takes the later value. A dict that changes size while it is read is an
// internal failure. Empty, with the TypeError set, if a key or value is not
// a str.
std::optional<TextMap> text_map_from_py(PyObject* object);

// A new dict with the map's entries in the map's order.
Ref to_py(const TextMap& map);

}  // namespace meldra
