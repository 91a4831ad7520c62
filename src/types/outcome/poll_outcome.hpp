// PollOutcome: one answer of a plugin to the host's poll, in one of five variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "binding/convert_in.hpp"
#include "binding/text.hpp"
#include "binding/text_map.hpp"
#include "module/class_descriptor.hpp"
#include "types/outcome/score_report.hpp"

namespace meldra {

// The stream is still running (pending) or at an intermediate the host
// commits (checkpoint). Absent and empty differ for every field.
struct InProgress {
    std::optional<ByteString> latest_assembly;
    std::optional<float> progress;
    std::optional<Text> stage;
    std::optional<ScoreReportRecord> score;
};

// The stream stopped at the host's request (cancelled) or finished (final).
struct Finished {
    ByteString assembly;
    std::optional<ScoreReportRecord> score;
};

struct Failed {
    Text code;
    Text message;
    TextMap details;
};

struct PollOutcomeRecord {
    // The index of the alternative is the variant's tag; `kind` names it by
    // this order.
    // Unscoped on purpose: a tag is used directly as a variant index.
    enum Tag : std::uint8_t { kPending, kCheckpoint, kCancelled, kFinal, kError };  // NOLINT(*-use-enum-class)
    using State = std::variant<InProgress, InProgress, Finished, Finished, Failed>;

    State state;
};

static_assert(
    std::is_same_v<std::variant_alternative_t<PollOutcomeRecord::kCheckpoint, PollOutcomeRecord::State>, InProgress>);
static_assert(
    std::is_same_v<std::variant_alternative_t<PollOutcomeRecord::kFinal, PollOutcomeRecord::State>, Finished>);
static_assert(std::is_same_v<std::variant_alternative_t<PollOutcomeRecord::kError, PollOutcomeRecord::State>, Failed>);

template <>
struct ClassOf<PollOutcomeRecord> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
