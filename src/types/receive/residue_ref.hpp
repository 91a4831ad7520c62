// ResidueRef: one residue of one entity, the pair (entity id, residue index).
#pragma once

#include <cstdint>

#include "binding/python.hpp"
#include "binding/ref.hpp"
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

// The pair of a ResidueRef instance; anything else is a type mismatch
// naming ResidueRef.
ResiduePair residue_pair_from_py(PyObject* object);

// A new ResidueRef holding a copy of `pair`.
Ref residue_pair_to_py(const ResiduePair& pair);

}  // namespace meldra
