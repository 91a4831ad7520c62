// ResidueRef: one residue of one entity, the pair (entity id, residue index).
#pragma once

#include <cstdint>

#include "module/class_descriptor.hpp"

namespace meldra {

// The record of a ResidueRef, and how DispatchContext stores its residues.
struct ResiduePair {
    std::uint32_t entity_id = 0;
    std::uint32_t residue_index = 0;
};

template <>
struct ClassOf<ResiduePair> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
