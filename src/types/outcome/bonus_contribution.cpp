// BonusContribution: one labelled puzzle-objective bonus of a score report.
#include "types/outcome/bonus_contribution.hpp"

#include <string_view>

#include "binding/argument.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "BonusContribution(kind, value)\n--\n\n"
    "One labeled puzzle-objective bonus contribution. Mirrors\n"
    "`proto::plugin::BonusContribution`.";

constexpr std::string_view kNewNames[] = {"kind", "value"};
constexpr ParameterTable kNewParameters{
    .class_name = "BonusContribution",
    .function_name = "__new__",
    .names = kNewNames,
    .required = 2,
};

Ref bonus_contribution_new(const BoundArguments& args) {
    ArgumentReader in(args);
    BonusRecord bonus{
        .kind = in.convert(0, text_from_py),
        .value = in.convert(1, f32_from_py),
    };
    return in.failed() ? Ref() : create_instance(std::move(bonus));
}

Ref read_kind(const BonusRecord& bonus) { return to_py(bonus.kind); }
Ref read_value(const BonusRecord& bonus) { return to_py(bonus.value); }

constexpr PyGetSetDef kProperties[] = {
    property<BonusRecord, read_kind>("kind", "Filter's internal name (e.g. `\"DisulfideCountScore\"`)."),
    property<BonusRecord, read_value>("value", "Raw vostane-energy contribution."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<BonusRecord>::descriptor{
    .type_name = "meldra_plugin_sdk.BonusContribution",
    .doc = kClassDoc,
    .constructor = constructor<kNewParameters, bonus_contribution_new>(),
    .static_methods = nullptr,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kNewParameters>,
    .layout = record_layout<BonusRecord>(),
    .cell = &class_cell,
};

}  // namespace meldra
