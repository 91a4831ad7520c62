// DispatchContext: the operation context frozen at trigger time and handed to a plugin.
#include "types/receive/dispatch_context.hpp"

#include <string_view>

#include "binding/argument.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "DispatchContext(focused_entity_id=None, selection=..., designable=...)\n--\n\n"
    "Captured by the orchestrator at op-trigger time and frozen on the wire.\n"
    "Streams do NOT receive an updated context mid-flight; only\n"
    "`UpdateStream(params)` can change values during a running stream.";

constexpr std::string_view kNewNames[] = {"focused_entity_id", "selection", "designable"};
constexpr ParameterTable kNewParameters{
    .class_name = "DispatchContext",
    .function_name = "__new__",
    .names = kNewNames,
    .required = 0,
};

constexpr auto residue_list = record_list_from_py<ResiduePair>;

Ref dispatch_context_new(const BoundArguments& args) {
    ArgumentReader in(args);
    DispatchContextRecord context{
        .focused_entity_id = in.optional(0, u32_from_py),
        .selection = in.defaulted(1, residue_list, {}),
        .designable = in.defaulted(2, residue_list, {}),
    };
    return in.failed() ? Ref() : create_instance(std::move(context));
}

Ref read_focused_entity_id(const DispatchContextRecord& context) { return to_py(context.focused_entity_id); }
Ref read_selection(const DispatchContextRecord& context) {
    return list_to_py(context.selection, record_to_py<ResiduePair>);
}
Ref read_designable(const DispatchContextRecord& context) {
    return list_to_py(context.designable, record_to_py<ResiduePair>);
}

constexpr PyGetSetDef kProperties[] = {
    property<DispatchContextRecord, read_focused_entity_id>(
        "focused_entity_id", "Raw id (`u32`) of the focused entity, or `None` in session mode."),
    property<DispatchContextRecord, read_selection>("selection", "Residue selection at op-trigger time."),
    property<DispatchContextRecord, read_designable>("designable",
                                                     "Residues the plugin may redesign (the puzzle's design mask)."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<DispatchContextRecord>::descriptor{
    .type_name = "meldra_plugin_sdk.DispatchContext",
    .doc = kClassDoc,
    .constructor = constructor<kNewParameters, dispatch_context_new>(),
    .static_methods = nullptr,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kNewParameters>,
    .layout = record_layout<DispatchContextRecord>(),
    .cell = &class_cell,
};

}  // namespace meldra
