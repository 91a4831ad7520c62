"""Reference counts stay put around every path that creates objects, failing ones too."""

import gc
import sys

import pytest

from helpers import Index, LengthlessSeq, RaisingIndex
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)


REF = ResidueRef(1, 2)
BIG = 2**40
INDEX = Index(2**31 + 1)
RAISING = RaisingIndex()
SELECTION = [REF, REF]
BAD_SELECTION = [REF, None]
SEQ = LengthlessSeq([REF, REF])
KEY = "".join(["entity", "_id"])  # not the interned parameter name
KWARGS = {KEY: 1, "residue_index": 2}
BAD_KWARGS = {"zz": 1}
CTX = DispatchContext(3, SELECTION, (REF,))
ROW = ResidueTermScores(2**40, 5, [0.5] * 20)
BONUS = BonusContribution("".join(["bon", "us"]), 0.25)
REPORT = ScoreReport(["a", "b"], (1.0, 2.0), [ROW, ROW], [BONUS])
PAYLOAD = bytes(1000)
BUFFER = bytearray(PAYLOAD)
DETAILS = {"".join(["ke", "y"]): "".join(["val", "ue"]), "b": "c"}
BAD_DETAILS = {"a": "b", "c": 1}
FLOAT = 0.1
FINAL = PollOutcome.final_(PAYLOAD, REPORT)
FAILED = PollOutcome.error("E", "m", DETAILS)

TRACKED = [
    ResidueRef, DispatchContext, REF, BIG, INDEX, INDEX.value, RAISING,
    SELECTION, BAD_SELECTION, SEQ, KEY, KWARGS, BAD_KWARGS, CTX,
    PollOutcome, ScoreReport, ResidueTermScores, BonusContribution, ROW, BONUS, REPORT,
    PAYLOAD, BUFFER, DETAILS, BAD_DETAILS, FLOAT, FINAL, FAILED, *DETAILS, *DETAILS.values(),
]

CALLS = {
    "construct": lambda: ResidueRef(1, 2),
    "index": lambda: ResidueRef(INDEX, INDEX),
    "keywords": lambda: ResidueRef(**KWARGS),
    "unexpected-keyword": lambda: ResidueRef(1, 2, **BAD_KWARGS),
    "multiple-values": lambda: ResidueRef(INDEX, REF, **KWARGS),
    "too-many": lambda: ResidueRef(REF, INDEX, SELECTION),
    "missing": lambda: ResidueRef(INDEX),
    "out-of-range": lambda: ResidueRef(BIG, 0),
    "not-an-int": lambda: ResidueRef(INDEX, REF),
    "index-raises": lambda: ResidueRef(RAISING, 0),
    "context": lambda: DispatchContext(INDEX, SELECTION, SELECTION),
    "context-keywords": lambda: DispatchContext(designable=SELECTION, focused_entity_id=INDEX),
    "context-bad-element": lambda: DispatchContext(None, SELECTION, BAD_SELECTION),
    "context-not-a-sequence": lambda: DispatchContext(None, SELECTION, {REF}),
    "context-str": lambda: DispatchContext(INDEX, "ab"),
    "context-lengthless": lambda: DispatchContext(None, SEQ, SEQ),
    "read-selection": lambda: CTX.selection,
    "read-designable": lambda: CTX.designable,
    "read-focused": lambda: CTX.focused_entity_id,
    "read-entity-id": lambda: REF.entity_id,
    "bonus": lambda: BonusContribution(BONUS.kind, FLOAT),
    "row": lambda: ResidueTermScores(INDEX, INDEX, [FLOAT, 2]),
    "row-bad-term": lambda: ResidueTermScores(1, 2, [FLOAT, REF]),
    "report": lambda: ScoreReport(["a"], [FLOAT], [ROW, ROW], (BONUS,)),
    "report-bad-row": lambda: ScoreReport(["a"], [FLOAT], [ROW, BONUS]),
    "report-keywords": lambda: ScoreReport(per_residue_terms=[ROW], term_names=[], whole_pose_terms=[]),
    "pending": lambda: PollOutcome.pending(BUFFER, FLOAT, "s", REPORT),
    "pending-keywords": lambda: PollOutcome.pending(score=REPORT, progress=FLOAT),
    "pending-bad-stage": lambda: PollOutcome.pending(PAYLOAD, FLOAT, REF),
    "final": lambda: PollOutcome.final_(PAYLOAD, REPORT),
    "final-too-many": lambda: PollOutcome.final_(PAYLOAD, REPORT, FLOAT),
    "final-bad-score": lambda: PollOutcome.final_(PAYLOAD, score=ROW),
    "error": lambda: PollOutcome.error("E", "m", DETAILS),
    "error-bad-details": lambda: PollOutcome.error("E", "m", BAD_DETAILS),
    "error-multiple-values": lambda: PollOutcome.error("E", "m", DETAILS, code="x"),
    "read-score": lambda: FINAL.score.per_residue_terms,
    "read-assembly": lambda: FINAL.assembly,
    "read-details": lambda: FAILED.error_details,
    "read-terms": lambda: ROW.terms,
    "read-bonuses": lambda: REPORT.bonus_breakdown,
}


def run(call):
    try:
        call()
    except (TypeError, OverflowError, ValueError):
        pass


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_reference_counts_are_steady(call):
    run(call)  # first use may fill process-wide caches
    gc.collect()
    before = [sys.getrefcount(o) for o in TRACKED]
    for _ in range(500):
        run(call)
    gc.collect()
    assert [sys.getrefcount(o) for o in TRACKED] == before


@pytest.mark.parametrize(
    "cls, make",
    [
        (ResidueRef, lambda n: [ResidueRef(i, i) for i in range(n)]),
        (ResidueRef, lambda n: DispatchContext(selection=[REF] * n).selection),
        (DispatchContext, lambda n: [DispatchContext(i) for i in range(n)]),
        (ResidueTermScores, lambda n: ScoreReport([], [], [ROW] * n).per_residue_terms),
        (ScoreReport, lambda n: [FINAL.score for _ in range(n)]),
        (PollOutcome, lambda n: [PollOutcome.pending() for _ in range(n)]),
    ],
    ids=["constructor", "list-getter", "context", "row-getter", "score-getter", "factory"],
)
def test_each_instance_holds_one_reference_to_its_class(cls, make):
    before = sys.getrefcount(cls)
    instances = make(1000)
    assert sys.getrefcount(cls) == before + 1000
    del instances
    assert sys.getrefcount(cls) == before
