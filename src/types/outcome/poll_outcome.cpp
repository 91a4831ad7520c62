// PollOutcome: one answer of a plugin to the host's poll, in one of five variants.
#include "types/outcome/poll_outcome.hpp"

#include <iterator>
#include <string_view>
#include <utility>

#include "binding/argument.hpp"
#include "binding/convert_out.hpp"
#include "module/entries.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

constexpr const char kClassDoc[] =
    "Python-constructible poll outcome. Build one of the five terminals/states\n"
    "via the `#[staticmethod]` factories; the host reads the variant back via\n"
    "`kind` plus the per-field getters.";

// Factories

constexpr std::string_view kInProgressNames[] = {"latest_assembly", "progress", "stage", "score"};
constexpr std::string_view kFinishedNames[] = {"assembly", "score"};
constexpr std::string_view kFailedNames[] = {"code", "message", "details"};

constexpr ParameterTable kPendingParameters{
    .class_name = "PollOutcome", .function_name = "pending", .names = kInProgressNames, .required = 0};
constexpr ParameterTable kCheckpointParameters{
    .class_name = "PollOutcome", .function_name = "checkpoint", .names = kInProgressNames, .required = 0};
constexpr ParameterTable kCancelledParameters{
    .class_name = "PollOutcome", .function_name = "cancelled", .names = kFinishedNames, .required = 1};
constexpr ParameterTable kFinalParameters{
    .class_name = "PollOutcome", .function_name = "final_", .names = kFinishedNames, .required = 1};
constexpr ParameterTable kErrorParameters{
    .class_name = "PollOutcome", .function_name = "error", .names = kFailedNames, .required = 3};

using Tag = PollOutcomeRecord::Tag;

template <Tag tag, class Fields>
Ref create_outcome(Fields fields) {
    return create_instance(
        PollOutcomeRecord{.state = PollOutcomeRecord::State(std::in_place_index<tag>, std::move(fields))});
}

template <Tag tag>
Ref in_progress_factory(const BoundArguments& args) {
    ArgumentReader in(args);
    InProgress fields{
        .latest_assembly = in.optional(0, bytes_from_py),
        .progress = in.optional(1, f32_from_py),
        .stage = in.optional(2, text_from_py),
        .score = in.optional(3, record_from_py<ScoreReportRecord>),
    };
    return in.failed() ? Ref() : create_outcome<tag>(std::move(fields));
}

template <Tag tag>
Ref finished_factory(const BoundArguments& args) {
    ArgumentReader in(args);
    // None is no assembly: it is converted, and refused as a non-sequence.
    Finished fields{
        .assembly = in.convert(0, bytes_from_py),
        .score = in.optional(1, record_from_py<ScoreReportRecord>),
    };
    return in.failed() ? Ref() : create_outcome<tag>(std::move(fields));
}

Ref error_factory(const BoundArguments& args) {
    ArgumentReader in(args);
    Failed fields{
        .code = in.convert(0, text_from_py),
        .message = in.convert(1, text_from_py),
        .details = in.convert(2, text_map_from_py),
    };
    return in.failed() ? Ref() : create_outcome<PollOutcomeRecord::kError>(std::move(fields));
}

const PyMethodDef kFactories[] = {
    static_method<kPendingParameters, in_progress_factory<PollOutcomeRecord::kPending>>(
        "pending",
        "pending(latest_assembly=None, progress=None, stage=None, score=None)\n--\n\n"
        "Stream still running; `latest_assembly` is a discardable preview frame."),
    static_method<kCheckpointParameters, in_progress_factory<PollOutcomeRecord::kCheckpoint>>(
        "checkpoint",
        "checkpoint(latest_assembly=None, progress=None, stage=None, score=None)\n--\n\n"
        "Accepted intermediate the host commits while the stream keeps running."),
    static_method<kCancelledParameters, finished_factory<PollOutcomeRecord::kCancelled>>(
        "cancelled",
        "cancelled(assembly, score=None)\n--\n\n"
        "Stream stopped at host request, returning a usable working pose."),
    static_method<kFinalParameters, finished_factory<PollOutcomeRecord::kFinal>>(
        "final_",
        "final_(assembly, score=None)\n--\n\n"
        "Stream finished successfully; `assembly` is the definitive output."),
    static_method<kErrorParameters, error_factory>("error", "error(code, message, details)\n--\n\nOp-level failure."),
    {},
};

// Getters

// One handler per kind of state; pending and checkpoint share InProgress,
// cancelled and final share Finished.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

template <class... Handlers>
Ref read_state(const PollOutcomeRecord& outcome, Handlers... handlers) {
    return std::visit(Overloaded<Handlers...>{handlers...}, outcome.state);
}

Ref score_to_py(const std::optional<ScoreReportRecord>& score) { return score ? record_to_py(*score) : none(); }

// Indexed by tag.
constexpr std::string_view kKindNames[] = {"pending", "checkpoint", "cancelled", "final", "error"};
static_assert(std::size(kKindNames) == std::variant_size_v<PollOutcomeRecord::State>);

Ref read_kind(const PollOutcomeRecord& outcome) { return to_py(kKindNames[outcome.state.index()]); }

Ref read_assembly(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome,
        [](const InProgress& state) { return to_py(state.latest_assembly); },
        [](const Finished& state) { return to_py(state.assembly); },
        [](const Failed&) { return none(); });
}

Ref read_progress(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome, [](const InProgress& state) { return to_py(state.progress); }, [](const auto&) { return none(); });
}

Ref read_stage(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome, [](const InProgress& state) { return to_py(state.stage); }, [](const auto&) { return none(); });
}

Ref read_score(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome,
        [](const InProgress& state) { return score_to_py(state.score); },
        [](const Finished& state) { return score_to_py(state.score); },
        [](const Failed&) { return none(); });
}

Ref read_error_code(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome, [](const Failed& state) { return to_py(state.code); }, [](const auto&) { return none(); });
}

Ref read_error_message(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome, [](const Failed& state) { return to_py(state.message); }, [](const auto&) { return none(); });
}

// Every variant answers with a new dict, empty unless it is an error.
Ref read_error_details(const PollOutcomeRecord& outcome) {
    return read_state(
        outcome,
        [](const Failed& state) { return to_py(state.details); },
        [](const auto&) { return require_new(PyDict_New()); });
}

constexpr PyGetSetDef kProperties[] = {
    property<PollOutcomeRecord, read_kind>(
        "kind",
        "Variant discriminant: one of `\"pending\"`, `\"checkpoint\"`,\n`\"cancelled\"`, `\"final\"`, `\"error\"`."),
    property<PollOutcomeRecord, read_assembly>(
        "assembly",
        "Working assembly bytes, regardless of variant. `Pending` / `Checkpoint`\n"
        "may omit it (`None`); `Cancelled` / `Final` always carry it; `Error`\nhas none."),
    property<PollOutcomeRecord, read_progress>(
        "progress",
        "Progress fraction in `[0.0, 1.0]` for `Pending` / `Checkpoint`; `None`\n"
        "otherwise or when the plugin does not track it."),
    property<PollOutcomeRecord, read_stage>("stage",
                                            "Human-readable stage label for `Pending` / `Checkpoint`; `None`\n"
                                            "otherwise or when the plugin does not provide one."),
    property<PollOutcomeRecord, read_score>(
        "score", "Warm score of the outcome's assembly, if the plugin scored it. `None`\nfor `Error`."),
    property<PollOutcomeRecord, read_error_code>(
        "error_code", "Machine-readable error code for the `Error` variant; `None` otherwise."),
    property<PollOutcomeRecord, read_error_message>(
        "error_message", "Human-readable error message for the `Error` variant; `None` otherwise."),
    property<PollOutcomeRecord, read_error_details>(
        "error_details", "Structured error detail map for the `Error` variant; empty otherwise."),
    {},
};

constinit OnceCell class_cell;

}  // namespace

constinit const ClassDescriptor ClassOf<PollOutcomeRecord>::descriptor{
    .type_name = "meldra_plugin_sdk.PollOutcome",
    .doc = kClassDoc,
    // Made only by the factories.
    .constructor = {},
    .static_methods = kFactories,
    .getters = kProperties,
    .parameter_names = parameter_names_of<kPendingParameters, kCheckpointParameters, kCancelledParameters,
                                          kFinalParameters, kErrorParameters>,
    .layout = record_layout<PollOutcomeRecord>(),
    .cell = &class_cell,
};

}  // namespace meldra
