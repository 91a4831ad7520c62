"""A plugin that uses every class, factory and property correctly.

`mypy --strict` must find nothing here, and every `assert_type` pins the
type a plugin author's editor shows. The file also runs as a script, so the
usage it shows is checked against the module itself.
"""

from typing import Literal, assert_type

from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)


def read_context(ctx: DispatchContext) -> list[tuple[int, int]]:
    assert_type(ctx.focused_entity_id, int | None)
    assert_type(ctx.selection, list[ResidueRef])
    assert_type(ctx.designable, list[ResidueRef])
    return [(ref.entity_id, ref.residue_index) for ref in ctx.selection]


def build_report() -> ScoreReport:
    rows = [ResidueTermScores(7, 12, [1.0, -0.5]), ResidueTermScores(entity_id=7, residue_index=13, terms=(0.25, 2))]
    bonus = BonusContribution(kind="DisulfideCountScore", value=-1.5)
    report = ScoreReport(["fa_atr", "fa_rep"], [-10.0, 3.5], rows, [bonus])
    assert_type(report.term_names, list[str])
    assert_type(report.whole_pose_terms, list[float])
    assert_type(report.per_residue_terms, list[ResidueTermScores])
    assert_type(report.bonus_breakdown, list[BonusContribution])
    row = report.per_residue_terms[0]
    assert_type(row.entity_id, int)
    assert_type(row.residue_index, int)
    assert_type(row.terms, list[float])
    assert_type(bonus.kind, str)
    assert_type(bonus.value, float)
    return ScoreReport(term_names=["total"], whole_pose_terms=[1.0], per_residue_terms=[])


def poll_states(report: ScoreReport) -> list[PollOutcome]:
    return [
        PollOutcome.pending(),
        PollOutcome.pending(b"frame", 0.5, "relax", report),
        PollOutcome.checkpoint(latest_assembly=bytearray(b"ok"), progress=1, stage=None, score=None),
        PollOutcome.cancelled([0, 255]),
        PollOutcome.final_(assembly=b"pose", score=report),
        PollOutcome.error("E_BAD", "went wrong", {"residue": "12"}),
    ]


def host_reads(outcome: PollOutcome) -> str:
    kind = outcome.kind
    assert_type(kind, Literal["pending", "checkpoint", "cancelled", "final", "error"])
    assert_type(outcome.assembly, bytes | None)
    assert_type(outcome.progress, float | None)
    assert_type(outcome.stage, str | None)
    assert_type(outcome.score, ScoreReport | None)
    assert_type(outcome.error_code, str | None)
    assert_type(outcome.error_message, str | None)
    assert_type(outcome.error_details, dict[str, str])
    if kind == "final":
        assembly = outcome.assembly
        assert assembly is not None
        return f"final: {len(assembly)} bytes"
    return kind


def main() -> None:
    ctx = DispatchContext(focused_entity_id=7, selection=[ResidueRef(7, 12)], designable=[ResidueRef(7, 12)])
    assert read_context(ctx) == [(7, 12)]
    assert read_context(DispatchContext()) == []
    kinds = [host_reads(outcome) for outcome in poll_states(build_report())]
    assert kinds == ["pending", "pending", "checkpoint", "cancelled", "final: 4 bytes", "error"], kinds


if __name__ == "__main__":
    main()
