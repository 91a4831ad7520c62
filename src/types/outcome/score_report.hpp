// ScoreReport: the raw, unweighted score breakdown a plugin attaches to a poll outcome.
#pragma once

#include <vector>

#include "binding/text.hpp"
#include "module/class_descriptor.hpp"
#include "types/outcome/bonus_contribution.hpp"
#include "types/outcome/report_rows.hpp"

namespace meldra {

// The host weights the terms; a report only carries the raw numbers. The
// arrays are documented to align to term_names, but no length is compared.
struct ScoreReportRecord {
    std::vector<Text> term_names;
    std::vector<float> whole_pose_terms;
    ReportRows per_residue_terms;
    std::vector<BonusRecord> bonus_breakdown;
};

template <>
struct ClassOf<ScoreReportRecord> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
