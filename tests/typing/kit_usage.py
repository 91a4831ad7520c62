"""A plugin's tests written with meldra_plugin_kit, checked for types.

`mypy --strict` and pyright (strict) must find nothing here: `snapshot`
returns the snapshot class of its argument, a `match` over the five outcome
classes narrows each field and ends in `assert_never`, and the plain data of
`to_builtins` goes to `json.dumps` as it is; `from_builtins` returns the
class it is given (an outcome union for `OutcomeSnapshot`) and `json_schema`
plain data. The file also runs as a script.
"""

import json
from collections.abc import Iterator
from typing import Literal, assert_never, assert_type

from meldra_plugin_kit import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    LoadError,
    OutcomeSnapshot,
    PendingOutcome,
    PlainValue,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    StreamProtocolError,
    check_report,
    from_builtins,
    json_schema,
    run_stream,
    snapshot,
    to_builtins,
)
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)


def describe(outcome: OutcomeSnapshot) -> str:
    match outcome:
        case PendingOutcome(_, progress, stage, _) | CheckpointOutcome(_, progress, stage, _):
            assert_type(progress, float | None)
            assert_type(stage, str | None)
            return f"{outcome.kind} {progress} {stage}"
        case CancelledOutcome(assembly, score):
            assert_type(assembly, bytes)
            assert_type(score, ScoreReportSnapshot | None)
            return f"cancelled with {len(assembly)} bytes"
        case FinalOutcome(assembly=assembly):
            assert_type(assembly, bytes)
            return f"final: {len(assembly)} bytes"
        case ErrorOutcome(code, message, details):
            assert_type(details["residue"], str)
            return f"{code}: {message}"
        case _:
            assert_never(outcome)


def snapshots_follow_their_argument(report: ScoreReport, outcome: PollOutcome) -> None:
    ref = snapshot(ResidueRef(7, 12))
    assert_type(ref, ResidueRefSnapshot)
    ctx = snapshot(DispatchContext(7, [ResidueRef(7, 12)]))
    assert_type(ctx, DispatchContextSnapshot)
    assert_type(ctx.selection, tuple[ResidueRefSnapshot, ...])
    assert_type(snapshot(outcome), OutcomeSnapshot)
    score = snapshot(report)
    assert_type(score, ScoreReportSnapshot)
    assert_type(score.whole_pose_terms, tuple[float, ...])
    row = snapshot(ResidueTermScores(7, 12, [1.0]))
    assert_type(row, ResidueTermScoresSnapshot)
    assert_type(row.entity_id, int)
    assert_type(snapshot(BonusContribution("DisulfideCountScore", -2.0)), BonusContributionSnapshot)
    assert_type(ref.to_native(), ResidueRef)
    assert_type(score.to_native(), ScoreReport)
    assert_type(snapshot(outcome).to_native(), PollOutcome)
    assert_type(FinalOutcome.kind, Literal["final"])


def loads_follow_their_class(final: FinalOutcome) -> None:
    text = json.dumps(to_builtins(final), allow_nan=False)
    data: object = json.loads(text)
    loaded = from_builtins(data, OutcomeSnapshot)
    assert_type(loaded, OutcomeSnapshot)
    assert describe(loaded) == describe(final)
    exact = from_builtins(data, FinalOutcome)
    assert_type(exact, FinalOutcome)
    assert_type(exact.assembly, bytes)
    assert exact == final and exact.to_native().kind == "final"
    ref = from_builtins({"entity_id": 7, "residue_index": 12}, ResidueRefSnapshot)
    assert_type(ref, ResidueRefSnapshot)
    assert_type(from_builtins({}, DispatchContextSnapshot), DispatchContextSnapshot)
    if final.score is not None:
        report = from_builtins(to_builtins(final.score), ScoreReportSnapshot)
        assert_type(report, ScoreReportSnapshot)
        check_report(report)
    try:
        from_builtins({"entity_id": -1, "residue_index": 12}, ResidueRefSnapshot)
    except LoadError as error:
        assert_type(error.path, str)
        assert error.path == "$.entity_id" and isinstance(error, ValueError)
    else:
        raise AssertionError("entity_id -1 loaded")
    schema = json_schema(OutcomeSnapshot)
    assert_type(schema, dict[str, PlainValue])
    assert json.loads(json.dumps(schema))["$schema"] == "https://json-schema.org/draft/2020-12/schema"


def plugin() -> Iterator[PollOutcome]:
    yield PollOutcome.pending(progress=0.5, stage="packing")
    yield PollOutcome.final_(b"pose", score=ScoreReport(["fa_atr"], [-1.5], [ResidueTermScores(7, 12, [-1.5])]))


def main() -> None:
    answers = run_stream(plugin())
    assert_type(answers, list[OutcomeSnapshot])
    assert [describe(answer) for answer in answers] == ["pending 0.5 packing", "final: 4 bytes"]
    final = answers[-1]
    assert isinstance(final, FinalOutcome) and final.score is not None
    check_report(final.score)
    plain = to_builtins(final)
    assert_type(plain, dict[str, PlainValue])
    assert json.loads(json.dumps(plain))["kind"] == "final"
    polls = iter([PollOutcome.pending(), PollOutcome.error("E_CLASH", "clash", {"residue": "12"})])
    assert describe(run_stream(lambda: next(polls))[-1]) == "E_CLASH: clash"
    try:
        run_stream([PollOutcome.pending(progress=2.0)])
    except StreamProtocolError as error:
        assert str(error).startswith("poll 1: ")
    else:
        raise AssertionError("progress 2.0 passed")
    snapshots_follow_their_argument(final.score.to_native(), answers[0].to_native())
    loads_follow_their_class(final)


if __name__ == "__main__":
    main()
