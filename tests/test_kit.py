"""meldra_plugin_kit: snapshots, plain data and the stream driver.

A table of every class and every outcome variant drives the value tests:
each case is a native object and the snapshot written out by hand that it
must give.
"""

import copy
import dataclasses
import json
import math
import pickle

import pytest

from helpers import F32_TENTH, f32
from meldra_plugin_kit import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    OutcomeSnapshot,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    StreamProtocolError,
    check_report,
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

pytestmark = pytest.mark.emulated


def report():
    return ScoreReport(
        ["fa_atr", "fa_rep"],
        [0.1, -250.5],
        [ResidueTermScores(7, 12, [-1.2, 0.3]), ResidueTermScores(2**64 - 1, 13, [0.0, 1e39])],
        [BonusContribution("DisulfideCountScore", -2.0)],
    )


# Written with the caller's numbers: a snapshot keeps the 32-bit values, as
# the native object does, whoever builds it.
REPORT = ScoreReportSnapshot(
    ("fa_atr", "fa_rep"),
    (0.1, -250.5),
    (
        ResidueTermScoresSnapshot(7, 12, (-1.2, 0.3)),
        ResidueTermScoresSnapshot(2**64 - 1, 13, (0.0, math.inf)),
    ),
    (BonusContributionSnapshot("DisulfideCountScore", -2.0),),
)

CASES = {
    "ResidueRef": (lambda: ResidueRef(7, 12), ResidueRefSnapshot(7, 12)),
    "DispatchContext": (
        lambda: DispatchContext(7, [ResidueRef(7, 12)], [ResidueRef(7, 12), ResidueRef(7, 13)]),
        DispatchContextSnapshot(7, (ResidueRefSnapshot(7, 12),), (ResidueRefSnapshot(7, 12), ResidueRefSnapshot(7, 13))),
    ),
    "DispatchContext-session": (lambda: DispatchContext(), DispatchContextSnapshot()),
    "ScoreReport": (report, REPORT),
    "ScoreReport-empty": (lambda: ScoreReport([], [], []), ScoreReportSnapshot((), (), ())),
    "ResidueTermScores": (lambda: ResidueTermScores(7, 12, (0.1, 2)), ResidueTermScoresSnapshot(7, 12, (0.1, 2.0))),
    "BonusContribution": (lambda: BonusContribution("", 0.1), BonusContributionSnapshot("", F32_TENTH)),
    "pending-empty": (lambda: PollOutcome.pending(), PendingOutcome()),
    "pending": (
        lambda: PollOutcome.pending(b"", 0.1, "packing", report()),
        PendingOutcome(b"", 0.1, "packing", REPORT),
    ),
    "checkpoint": (
        lambda: PollOutcome.checkpoint(bytearray(b"frame"), progress=1, stage=""),
        CheckpointOutcome(latest_assembly=b"frame", progress=1.0, stage=""),
    ),
    "cancelled": (lambda: PollOutcome.cancelled(b""), CancelledOutcome(b"")),
    "final": (lambda: PollOutcome.final_([0, 255], score=report()), FinalOutcome(b"\x00\xff", REPORT)),
    "error": (
        lambda: PollOutcome.error("E_CLASH", "steric clash", {"residue": "12", "entity": "7"}),
        ErrorOutcome("E_CLASH", "steric clash", {"entity": "7", "residue": "12"}),
    ),
    "error-empty": (lambda: PollOutcome.error("", "", {}), ErrorOutcome("", "", {})),
}

case = pytest.mark.parametrize("make, expected", CASES.values(), ids=CASES.keys())


@case
def test_snapshot_mirrors_the_native_object(make, expected):
    taken = snapshot(make())
    assert type(taken) is type(expected)
    assert taken == expected
    again = snapshot(make())
    assert again == taken and hash(again) == hash(taken)


@case
def test_to_native_builds_an_object_that_snapshots_back(make, expected):
    native = expected.to_native()
    assert type(native) is type(make())
    assert snapshot(native) == expected


@case
def test_pickle_and_copies_keep_the_value(make, expected):
    taken = snapshot(make())
    for clone in (pickle.loads(pickle.dumps(taken)), copy.copy(taken), copy.deepcopy(taken)):
        assert type(clone) is type(taken)
        assert clone == taken and hash(clone) == hash(taken)


def plain_only(value):
    if isinstance(value, dict):
        return all(type(key) is str and plain_only(item) for key, item in value.items())
    if isinstance(value, list):
        return all(plain_only(item) for item in value)
    return value is None or type(value) in (str, int, float)


@case
def test_to_builtins_gives_plain_data_json_takes(make, expected):
    plain = to_builtins(make())
    assert plain_only(plain)
    assert to_builtins(expected) == plain
    assert json.loads(json.dumps(plain, allow_nan=False)) == plain
    fields = [field.name for field in dataclasses.fields(expected)]
    if isinstance(expected, OutcomeSnapshot):
        assert list(plain) == ["kind", *fields]
        assert plain["kind"] == make().kind
    else:
        assert list(plain) == fields


def test_to_builtins_spells_bytes_as_base64_and_nests_the_report():
    plain = to_builtins(PollOutcome.final_(b"\x00\xffpose", score=ScoreReport(["a"], [0.1], [ResidueTermScores(7, 12, [1])])))
    assert plain == {
        "kind": "final",
        "assembly": "AP9wb3Nl",
        "score": {
            "term_names": ["a"],
            "whole_pose_terms": [F32_TENTH],
            "per_residue_terms": [{"entity_id": 7, "residue_index": 12, "terms": [1.0]}],
            "bonus_breakdown": [],
        },
    }
    error = to_builtins(PollOutcome.error("E", "m", {"z": "1", "a": "2"}))
    assert error == {"kind": "error", "code": "E", "message": "m", "details": {"z": "1", "a": "2"}}
    assert list(error["details"]) == ["z", "a"]


@pytest.mark.parametrize("value", [object(), [ResidueRef(1, 2)], None, {"kind": "final"}, {}])
def test_other_objects_are_refused(value):
    expected = "expected a ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores or BonusContribution"
    with pytest.raises(TypeError, match=f"^{expected}, not "):
        snapshot(value)
    with pytest.raises(TypeError, match=f"^{expected}, not "):
        to_builtins(value)
    with pytest.raises(TypeError, match="^expected a ScoreReport or a ScoreReportSnapshot, not "):
        check_report(value)


@pytest.mark.parametrize(
    "number",
    [0.1, -0.0, 1e39, -1e39, 1e-50, 1e-40, 5e-324, 3.4028235677973366e38, 3.4028235677973366e38 * (1 + 2**-25),
     3.4028235677973366e38 * (1 + 2**-24), 2**24 + 1, 16777217.5, math.inf],
)
def test_a_hand_built_snapshot_narrows_numbers_as_the_module_does(number):
    expected = snapshot(BonusContribution("k", number))
    built = BonusContributionSnapshot("k", number)
    assert built == expected
    assert math.copysign(1.0, built.value) == math.copysign(1.0, expected.value)
    assert built.value == f32(number)
    assert PendingOutcome(progress=number) == snapshot(PollOutcome.pending(progress=number))
    assert ScoreReportSnapshot(("a",), (number,), ()) == snapshot(ScoreReport(["a"], [number], []))


def test_nan_is_kept_and_is_a_value():
    taken = snapshot(PollOutcome.pending(progress=math.nan))
    assert isinstance(taken, PendingOutcome) and math.isnan(taken.progress)
    assert to_builtins(taken)["progress"] == "NaN"


def test_patterns_narrow_by_class_and_position():
    def describe(value):
        match value:
            case ResidueRefSnapshot(7, index):
                return f"residue {index} of entity 7"
            case PendingOutcome(progress=progress, stage=stage):
                return f"{stage} at {progress}"
            case FinalOutcome(assembly, None):
                return f"final, {len(assembly)} bytes, unscored"
            case ErrorOutcome(code, _, {"residue": residue}):
                return f"{code} at {residue}"
        return "other"

    assert describe(snapshot(ResidueRef(7, 12))) == "residue 12 of entity 7"
    assert describe(snapshot(ResidueRef(8, 12))) == "other"
    assert describe(snapshot(PollOutcome.pending(progress=0.5, stage="packing"))) == "packing at 0.5"
    assert describe(snapshot(PollOutcome.final_(b"pose"))) == "final, 4 bytes, unscored"
    assert describe(snapshot(PollOutcome.final_(b"pose", score=report()))) == "other"
    assert describe(snapshot(PollOutcome.error("E", "m", {"residue": "12"}))) == "E at 12"


def test_repr_shows_the_fields():
    assert repr(snapshot(PollOutcome.final_(b"ab"))) == "FinalOutcome(assembly=b'ab', score=None)"
    assert repr(snapshot(PollOutcome.pending(progress=0.5))) == (
        "PendingOutcome(latest_assembly=None, progress=0.5, stage=None, score=None)"
    )
    assert repr(snapshot(PollOutcome.error("E", "m", {"k": "v"}))) == "ErrorOutcome(code='E', message='m', details={'k': 'v'})"
    assert repr(ResidueRefSnapshot(7, 12)) == "ResidueRefSnapshot(entity_id=7, residue_index=12)"


def test_snapshots_are_frozen_and_slotted():
    taken = snapshot(PollOutcome.error("E", "m", {"k": "v"}))
    with pytest.raises(dataclasses.FrozenInstanceError):
        taken.code = "F"
    with pytest.raises(TypeError):
        taken.details["k"] = "w"
    assert not hasattr(taken, "__dict__")
    assert taken.details == {"k": "v"} and dict(taken.details) == {"k": "v"}


def test_error_details_compare_and_hash_whatever_their_order():
    one = ErrorOutcome("E", "m", {"a": "1", "b": "2"})
    other = ErrorOutcome("E", "m", {"b": "2", "a": "1"})
    assert one == other and hash(one) == hash(other)
    assert one != ErrorOutcome("E", "m", {"a": "1"})


def test_snapshot_reads_the_native_object_and_keeps_nothing_of_it():
    taken = snapshot(DispatchContext(7, [ResidueRef(7, 12)]))
    assert type(taken.selection) is tuple and type(taken.selection[0]) is ResidueRefSnapshot
    row = snapshot(ResidueTermScores(7, 12, [1.0]))
    assert type(row.terms) is tuple and type(row.entity_id) is int


# ------------------------------------------------------------------ streams


def plugin(*outcomes):
    """A generator plugin that records how far it was polled."""
    polled = []

    def stream():
        for outcome in outcomes:
            polled.append(outcome)
            yield outcome

    return stream(), polled


@pytest.mark.parametrize(
    "terminal, expected",
    [
        (lambda: PollOutcome.final_(b"pose"), FinalOutcome(b"pose")),
        (lambda: PollOutcome.cancelled(b"pose", score=report()), CancelledOutcome(b"pose", REPORT)),
        (lambda: PollOutcome.error("E", "m", {}), ErrorOutcome("E", "m", {})),
    ],
    ids=["final", "cancelled", "error"],
)
def test_run_stream_polls_to_the_terminal_outcome_and_no_further(terminal, expected):
    stream, polled = plugin(
        PollOutcome.pending(progress=0.0),
        PollOutcome.checkpoint(b"frame", progress=1.0, score=report()),
        terminal(),
        "never polled",
    )
    answers = run_stream(stream)
    assert answers == [PendingOutcome(progress=0.0), CheckpointOutcome(b"frame", 1.0, score=REPORT), expected]
    assert len(polled) == 3


def test_run_stream_takes_a_list_or_a_callable_answering_one_poll_per_call():
    assert run_stream([PollOutcome.final_(b"")]) == [FinalOutcome(b"")]
    answers = iter([PollOutcome.pending(stage="a"), PollOutcome.pending(stage="b"), PollOutcome.final_(b"")])
    calls = []

    def poll():
        calls.append(1)
        return next(answers)

    assert run_stream(poll) == [PendingOutcome(stage="a"), PendingOutcome(stage="b"), FinalOutcome(b"")]
    assert len(calls) == 3


def misaligned(names, totals, *rows):
    return ScoreReport(names, totals, [ResidueTermScores(7, 12 + i, terms) for i, terms in enumerate(rows)])


VIOLATIONS = {
    "not-an-outcome": (
        [PollOutcome.pending(), "final"],
        "poll 2: the answer is a 'str' object, not a PollOutcome",
    ),
    "none": ([None], "poll 1: the answer is None, not a PollOutcome"),
    "a-snapshot": ([FinalOutcome(b"")], "poll 1: the answer is a 'FinalOutcome' object, not a PollOutcome"),
    "ends-early": (
        [PollOutcome.pending(), PollOutcome.checkpoint()],
        "poll 3: the stream ended without a terminal outcome (cancelled, final or error); "
        "its last answer was a checkpoint outcome",
    ),
    "empty": (
        [],
        "poll 1: the stream ended without a terminal outcome (cancelled, final or error); it gave no answer",
    ),
    "progress-nan": (
        [PollOutcome.pending(progress=0.5), PollOutcome.pending(progress=math.nan)],
        "poll 2: a pending outcome's progress is NaN, not a fraction in [0.0, 1.0]",
    ),
    "progress-above": (
        [PollOutcome.checkpoint(progress=1.5)],
        "poll 1: a checkpoint outcome's progress 1.5 is outside [0.0, 1.0]",
    ),
    "progress-below": (
        [PollOutcome.pending(progress=-0.25)],
        "poll 1: a pending outcome's progress -0.25 is outside [0.0, 1.0]",
    ),
    "progress-infinite": (
        [PollOutcome.pending(progress=1e39)],
        "poll 1: a pending outcome's progress inf is outside [0.0, 1.0]",
    ),
    "totals": (
        [PollOutcome.pending(), PollOutcome.final_(b"", score=misaligned(["a", "b"], [1.0]))],
        "poll 2: a final outcome's score: whole_pose_terms has 1 value for 2 names in term_names",
    ),
    "row-terms": (
        [PollOutcome.pending(score=misaligned(["a"], [1.0], [1.0], [1.0, 2.0]))],
        "poll 1: a pending outcome's score: per_residue_terms[1] (residue 7:13) has 2 terms for 1 name in term_names",
    ),
    "cancelled-score": (
        [PollOutcome.cancelled(b"", score=misaligned([], [], [0.5]))],
        "poll 1: a cancelled outcome's score: per_residue_terms[0] (residue 7:12) has 1 term for 0 names in term_names",
    ),
}


@pytest.mark.parametrize("answers, message", VIOLATIONS.values(), ids=VIOLATIONS.keys())
def test_run_stream_names_the_poll_and_what_is_wrong(answers, message):
    with pytest.raises(StreamProtocolError) as raised:
        run_stream(answers)
    assert str(raised.value) == message


def test_run_stream_stops_at_max_polls():
    calls = []

    def poll():
        calls.append(1)
        return PollOutcome.pending(progress=len(calls) / 10)

    with pytest.raises(StreamProtocolError) as raised:
        run_stream(poll, max_polls=3)
    assert str(raised.value) == "poll 3: no terminal outcome in max_polls=3 polls; the last answer was a pending outcome"
    assert len(calls) == 3
    assert run_stream([PollOutcome.pending(), PollOutcome.final_(b"")], max_polls=2)[-1] == FinalOutcome(b"")


def test_a_generator_function_given_as_the_callable_is_named():
    def stream():
        yield PollOutcome.final_(b"")

    with pytest.raises(StreamProtocolError) as raised:
        run_stream(stream)
    assert str(raised.value) == (
        "poll 1: the answer is a 'generator' object, not a PollOutcome "
        "(a callable source answers one poll per call: pass the generator, not the function)"
    )


def test_the_plugins_own_exception_propagates_as_it_is():
    def stream():
        yield PollOutcome.pending()
        raise KeyError("plugin bug")

    with pytest.raises(KeyError, match="plugin bug"):
        run_stream(stream())


def test_stream_protocol_error_is_a_failed_check():
    assert issubclass(StreamProtocolError, AssertionError)


@pytest.mark.parametrize(
    "source, max_polls, error",
    [([], 0, ValueError), ([], -1, ValueError), (42, 10, TypeError), (None, 10, TypeError)],
)
def test_run_stream_refuses_a_wrong_call(source, max_polls, error):
    with pytest.raises(error):
        run_stream(source, max_polls=max_polls)


def test_check_report_alone_on_a_native_report_or_a_snapshot():
    for good in (report(), REPORT, ScoreReport([], [], []), ScoreReportSnapshot(("a",), (1.0,), ())):
        assert check_report(good) is None
    bad = misaligned(["a", "b"], [1.0, 2.0], [1.0, 2.0], [1.0])
    message = "per_residue_terms[1] (residue 7:13) has 1 term for 2 names in term_names"
    for value in (bad, snapshot(bad)):
        with pytest.raises(StreamProtocolError) as raised:
            check_report(value)
        assert str(raised.value) == message
    with pytest.raises(StreamProtocolError, match="^whole_pose_terms has 3 values for 2 names in term_names$"):
        check_report(ScoreReportSnapshot(("a", "b"), (1.0, 2.0, 3.0), ()))
