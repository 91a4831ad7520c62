// BonusContribution: one labelled puzzle-objective bonus of a score report.
#pragma once

#include "binding/text.hpp"
#include "module/class_descriptor.hpp"

namespace meldra {

struct BonusRecord {
    // The filter's internal name, e.g. "DisulfideCountScore".
    Text kind;
    float value = 0.0F;
};

template <>
struct ClassOf<BonusRecord> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
