// DispatchContext: the operation context frozen at trigger time and handed to a plugin.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "module/class_descriptor.hpp"
#include "types/receive/residue_ref.hpp"

namespace meldra {

struct DispatchContextRecord {
    // Absent in session mode; absent and 0 differ.
    std::optional<std::uint32_t> focused_entity_id;
    std::vector<ResiduePair> selection;
    std::vector<ResiduePair> designable;
};

template <>
struct ClassOf<DispatchContextRecord> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
