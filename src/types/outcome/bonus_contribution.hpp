// BonusContribution: one labelled puzzle-objective bonus of a score report.
#pragma once

#include <string>

#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/class_descriptor.hpp"

namespace meldra {

struct BonusRecord {
    // The filter's internal name, e.g. "DisulfideCountScore".
    std::string kind;
    float value = 0.0F;
};

template <>
struct ClassOf<BonusRecord> {
    static const ClassDescriptor descriptor;
};

// A copy of the record of a BonusContribution instance; anything else is a
// type mismatch naming BonusContribution.
BonusRecord bonus_from_py(PyObject* object);

// A new BonusContribution holding a copy of `bonus`.
Ref bonus_to_py(const BonusRecord& bonus);

}  // namespace meldra
