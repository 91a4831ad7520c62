// ScoreReport: the raw, unweighted score breakdown a plugin attaches to a poll outcome.
#include "types/outcome/score_report.hpp"

#include <string_view>

#include "binding/argument.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "ScoreReport(term_names, whole_pose_terms, per_residue_terms, bonus_breakdown=...)\n--\n\n"
    "Raw unweighted score breakdown a plugin attaches to a poll outcome.\n\n"
    "Mirrors `proto::plugin::ScoreReport`: the host owns weighting, so the\n"
    "arrays are raw and align to `term_names` (same order, same length).";

constexpr std::string_view kNewNames[] = {"term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"};
constexpr ParameterTable kNewParameters{
    .class_name = "ScoreReport",
    .function_name = "__new__",
    .names = kNewNames,
    .required = 3,
};

Ref score_report_new(const BoundArguments& args) {
    ArgumentReader in(args);
    ScoreReportRecord report{
        .term_names = in.convert(0, list_of<text_from_py>),
        .whole_pose_terms = in.convert(1, list_of<f32_from_py>),
        // Rows and bonuses are copied as they are taken, so an object listed
        // twice is stored as two independent copies.
        .per_residue_terms = in.convert(2, report_rows_from_py),
        // Omitted means no bonuses; an explicit None is refused as a non-sequence.
        .bonus_breakdown = in.defaulted(3, record_list_from_py<BonusRecord>, {}),
    };
    return in.failed() ? Ref() : create_instance(std::move(report));
}

Ref read_term_names(const ScoreReportRecord& report) { return to_py(report.term_names); }
Ref read_whole_pose_terms(const ScoreReportRecord& report) { return to_py(report.whole_pose_terms); }
Ref read_per_residue_terms(const ScoreReportRecord& report) { return to_py(report.per_residue_terms); }
Ref read_bonus_breakdown(const ScoreReportRecord& report) {
    return list_to_py(report.bonus_breakdown, record_to_py<BonusRecord>);
}

constexpr PyGetSetDef kProperties[] = {
    property<ScoreReportRecord, read_term_names>("term_names", "Ordered raw term labels the score arrays align to."),
    property<ScoreReportRecord, read_whole_pose_terms>("whole_pose_terms",
                                                       "Whole-pose raw term totals, aligned to `term_names`."),
    property<ScoreReportRecord, read_per_residue_terms>("per_residue_terms", "Per-residue raw term rows."),
    property<ScoreReportRecord, read_bonus_breakdown>("bonus_breakdown",
                                                      "Labeled puzzle-objective bonus contributions."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<ScoreReportRecord>::descriptor{
    .type_name = "meldra_plugin_sdk.ScoreReport",
    .doc = kClassDoc,
    .constructor = constructor<kNewParameters, score_report_new>(),
    .static_methods = nullptr,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kNewParameters>,
    .layout = record_layout<ScoreReportRecord>(),
    .cell = &class_cell,
};

}  // namespace meldra
