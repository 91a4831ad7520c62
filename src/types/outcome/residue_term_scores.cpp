// ResidueTermScores: the raw per-term scores of one residue, a row of a score report.
#include "types/outcome/residue_term_scores.hpp"

#include <string_view>

#include "binding/argument.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "ResidueTermScores(entity_id, residue_index, terms)\n--\n\n"
    "Per-residue raw term scores for one residue. Mirrors\n"
    "`proto::plugin::ResidueTermScores`; `terms` aligns to\n"
    "[`PyScoreReport::term_names`].";

constexpr std::string_view kNewNames[] = {"entity_id", "residue_index", "terms"};
constexpr ParameterTable kNewParameters{
    .class_name = "ResidueTermScores",
    .function_name = "__new__",
    .names = kNewNames,
    .required = 3,
};

Ref residue_term_scores_new(const BoundArguments& args) {
    ArgumentReader in(args);
    ResidueTermRow row{
        .residue =
            RowResidue{
                .entity_id = in.convert(0, u64_from_py),
                .residue_index = in.convert(1, u32_from_py),
            },
        .terms = in.convert(2, list_of<f32_from_py>),
    };
    return in.failed() ? Ref() : create_instance(std::move(row));
}

Ref read_entity_id(const ResidueTermRow& row) { return row.residue ? to_py(row.residue->entity_id) : none(); }
Ref read_residue_index(const ResidueTermRow& row) { return row.residue ? to_py(row.residue->residue_index) : none(); }
Ref read_terms(const ResidueTermRow& row) { return to_py(row.terms); }

constexpr PyGetSetDef kProperties[] = {
    property<ResidueTermRow, read_entity_id>("entity_id", "Raw entity id the row belongs to, or `None` if unset."),
    property<ResidueTermRow, read_residue_index>("residue_index", "0-indexed residue position, or `None` if unset."),
    property<ResidueTermRow, read_terms>("terms", "Raw unweighted per-term scores, aligned to `term_names`."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<ResidueTermRow>::descriptor{
    .type_name = "meldra_plugin_sdk.ResidueTermScores",
    .doc = kClassDoc,
    .constructor = constructor<kNewParameters, residue_term_scores_new>(),
    .static_methods = nullptr,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kNewParameters>,
    .layout = record_layout<ResidueTermRow>(),
    .cell = &class_cell,
};

}  // namespace meldra
