"""Property tests written with meldra_plugin_kit.strategies, and native
objects sent through pickle after register_pickle(), checked for types.

`mypy --strict` and pyright (strict) must find nothing here: each strategy
is a `SearchStrategy` of its native class, `poll_outcomes` takes the variant
names as literals, and what `pickle.loads` returns is narrowed before use.
The file also runs as a script.
"""

import copy
import pickle
from typing import assert_type

from hypothesis import given, settings
from hypothesis.strategies import SearchStrategy

from meldra_plugin_kit import OutcomeSnapshot, ScoreReportSnapshot, check_report, register_pickle, run_stream, snapshot
from meldra_plugin_kit.strategies import (
    OutcomeKind,
    bonus_contributions,
    dispatch_contexts,
    poll_outcomes,
    residue_refs,
    residue_term_scores,
    score_reports,
    strategy_for_type,
    streams,
)
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

assert_type(residue_refs(), SearchStrategy[ResidueRef])
assert_type(dispatch_contexts(max_residues=2), SearchStrategy[DispatchContext])
assert_type(bonus_contributions(allow_nan=True), SearchStrategy[BonusContribution])
assert_type(residue_term_scores(terms=3), SearchStrategy[ResidueTermScores])
assert_type(score_reports(max_terms=2, max_rows=1, allow_infinity=True), SearchStrategy[ScoreReport])
assert_type(poll_outcomes(("error",)), SearchStrategy[PollOutcome])
assert_type(streams(terminal=["final"]), SearchStrategy[list[PollOutcome]])
assert_type(strategy_for_type(ScoreReportSnapshot), SearchStrategy[ScoreReportSnapshot])
assert_type(strategy_for_type(DispatchContext), SearchStrategy[DispatchContext])

terminal: tuple[OutcomeKind, ...] = ("cancelled", "final")


@settings(max_examples=5)
@given(streams(terminal=terminal), score_reports())
def check_answers(answers: list[PollOutcome], report: ScoreReport) -> None:
    replies = run_stream(answers)
    assert_type(replies, list[OutcomeSnapshot])
    assert replies[-1].kind in terminal
    check_report(report)


@settings(max_examples=5)
@given(poll_outcomes())
def check_pickle(outcome: PollOutcome) -> None:
    register_pickle()
    back: object = pickle.loads(pickle.dumps(outcome, protocol=0))
    assert isinstance(back, PollOutcome)
    assert snapshot(back) == snapshot(outcome)
    assert snapshot(copy.deepcopy(outcome)) == snapshot(outcome)


if __name__ == "__main__":
    check_answers()
    check_pickle()
