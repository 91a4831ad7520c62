// ResidueRef: one residue of one entity, the pair (entity id, residue index).
#include "types/receive/residue_ref.hpp"

#include <string_view>

#include "binding/argument.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "ResidueRef(entity_id, residue_index)\n--\n\n"
    "Reference to a specific residue inside an entity. Mirror of\n"
    "`proto::plugin::ResidueRef`.";

constexpr std::string_view kNewNames[] = {"entity_id", "residue_index"};
constexpr ParameterTable kNewParameters{
    .class_name = "ResidueRef",
    .function_name = "__new__",
    .names = kNewNames,
    .required = 2,
};

Ref residue_ref_new(const BoundArguments& args) {
    ArgumentReader in(args);
    const ResiduePair pair{
        .entity_id = in.convert(0, u32_from_py),
        .residue_index = in.convert(1, u32_from_py),
    };
    return in.failed() ? Ref() : create_instance(ResiduePair(pair));
}

Ref read_entity_id(const ResiduePair& pair) { return to_py(pair.entity_id); }
Ref read_residue_index(const ResiduePair& pair) { return to_py(pair.residue_index); }

constexpr PyGetSetDef kProperties[] = {
    property<ResiduePair, read_entity_id>("entity_id", "Raw entity id (`u32`) the residue belongs to."),
    property<ResiduePair, read_residue_index>("residue_index", "0-indexed residue position within the entity."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<ResiduePair>::descriptor{
    .type_name = "meldra_plugin_sdk.ResidueRef",
    .doc = kClassDoc,
    .constructor = constructor<kNewParameters, residue_ref_new>(),
    .static_methods = nullptr,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kNewParameters>,
    .layout = record_layout<ResiduePair>(),
    .cell = &class_cell,
};

}  // namespace meldra
