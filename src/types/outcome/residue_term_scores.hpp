// ResidueTermScores: the raw per-term scores of one residue, a row of a score report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "module/class_descriptor.hpp"

namespace meldra {

// Which residue a row belongs to. Unlike a ResidueRef, the entity id is
// 64 bits wide here.
struct RowResidue {
    std::uint64_t entity_id = 0;
    std::uint32_t residue_index = 0;
};

struct ResidueTermRow {
    // Both fields are present or absent together; rows built from Python
    // always carry them.
    std::optional<RowResidue> residue;
    // Documented to align with the report's term names; never checked.
    std::vector<float> terms;
};

template <>
struct ClassOf<ResidueTermRow> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
