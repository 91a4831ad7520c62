// ResidueTermScores: the raw per-term scores of one residue, a row of a score report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "binding/python.hpp"
#include "binding/ref.hpp"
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

// A copy of the record of a ResidueTermScores instance; anything else is a
// type mismatch naming ResidueTermScores.
ResidueTermRow row_from_py(PyObject* object);

// A new ResidueTermScores holding a copy of `row`.
Ref row_to_py(const ResidueTermRow& row);

}  // namespace meldra
