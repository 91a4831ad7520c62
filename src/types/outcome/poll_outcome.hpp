// PollOutcome: one answer of a plugin to the host's poll, in one of five variants.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "binding/convert_in.hpp"
#include "binding/text_map.hpp"
#include "module/class_descriptor.hpp"
#include "types/outcome/score_report.hpp"

namespace meldra {

// The stream is still running (pending) or at an intermediate the host
// commits (checkpoint). Absent and empty differ for every field.
struct InProgress {
    std::optional<ByteString> latest_assembly;
    std::optional<float> progress;
    std::optional<std::string> stage;
    std::optional<ScoreReportRecord> score;
};

// The stream stopped at the host's request (cancelled) or finished (final).
struct Finished {
    ByteString assembly;
    std::optional<ScoreReportRecord> score;
};

struct Failed {
    std::string code;
    std::string message;
    TextMap details;
};

// The variant's index is its tag, and `kind` names it by this order.
enum OutcomeTag : std::size_t { kPending, kCheckpoint, kCancelled, kFinal, kError };

struct PollOutcomeRecord {
    std::variant<InProgress, InProgress, Finished, Finished, Failed> state;
};

template <>
struct ClassOf<PollOutcomeRecord> {
    static const ClassDescriptor descriptor;
};

}  // namespace meldra
