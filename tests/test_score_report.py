"""ScoreReport: four lists copied in, copied back out, and carried by a poll outcome."""

import collections.abc
import itertools

import pytest

from helpers import (
    check_raises,
    F32_TENTH,
    float_error,
    GivesUp,
    interpreter_error,
    mismatch,
    NO_STR,
    note,
    raises,
)
from meldra_plugin_sdk import BonusContribution, PollOutcome, ResidueRef, ResidueTermScores, ScoreReport

pytestmark = pytest.mark.emulated

SR = "ScoreReport.__new__()"
LIST_PARAMS = ["term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"]


def row_content(row):
    return row.entity_id, row.residue_index, row.terms


def bonus_content(bonus):
    return bonus.kind, bonus.value


def content(report):
    """Everything a report holds, as plain Python values."""
    return (
        report.term_names,
        report.whole_pose_terms,
        [row_content(r) for r in report.per_residue_terms],
        [bonus_content(b) for b in report.bonus_breakdown],
    )


def make(**lists):
    """A report with empty lists except those given."""
    return ScoreReport(**{"term_names": [], "whole_pose_terms": [], "per_residue_terms": [], **lists})


ROW = ResidueTermScores(7, 12, [1.0, -0.5])
OTHER_ROW = ResidueTermScores(2**64 - 1, 0, [])
BONUS = BonusContribution("DisulfideCountScore", -3.0)
OTHER_BONUS = BonusContribution("", 0.0)

# One acceptable element per list parameter.
ELEMENT = {
    "term_names": "fa_atr",
    "whole_pose_terms": 1.5,
    "per_residue_terms": ROW,
    "bonus_breakdown": BONUS,
}


# ---------------------------------------------------------------- values


@pytest.mark.parametrize(
    "report",
    [
        lambda: ScoreReport([], [], []),
        lambda: ScoreReport([], [], [], []),
        lambda: ScoreReport((), range(0), b"", ()),
    ],
)
def test_empty_report(report):
    assert content(report()) == ([], [], [], [])


def test_full_report_reads_back():
    report = ScoreReport(["fa_atr", "fa_rep"], [-1.5, 2.0], [ROW, OTHER_ROW], [BONUS, OTHER_BONUS])
    assert content(report) == (
        ["fa_atr", "fa_rep"],
        [-1.5, 2.0],
        [(7, 12, [1.0, -0.5]), (2**64 - 1, 0, [])],
        [("DisulfideCountScore", -3.0), ("", 0.0)],
    )


def test_lengths_are_not_compared():
    row = ResidueTermScores(1, 2, [1.0, 2.0, 3.0, 4.0, 5.0])
    report = ScoreReport(["fa_atr", "fa_rep"], [0.5], [row])
    assert content(report) == (["fa_atr", "fa_rep"], [0.5], [(1, 2, [1.0, 2.0, 3.0, 4.0, 5.0])], [])


def test_duplicates_and_order_are_kept():
    first, second = ResidueTermScores(5, 1, [2.0]), ResidueTermScores(5, 0, [1.0])
    report = ScoreReport(
        ["b", "a", "b", "", ""],
        [3.0, 1.0, 3.0],
        [first, second, ResidueTermScores(5, 1, [9.0])],
        [OTHER_BONUS, BONUS, BonusContribution("DisulfideCountScore", 4.0)],
    )
    assert content(report) == (
        ["b", "a", "b", "", ""],
        [3.0, 1.0, 3.0],
        [(5, 1, [2.0]), (5, 0, [1.0]), (5, 1, [9.0])],
        [("", 0.0), ("DisulfideCountScore", -3.0), ("DisulfideCountScore", 4.0)],
    )


class RowSequence(collections.abc.Sequence):
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("container", [list, tuple, RowSequence], ids=["list", "tuple", "sequence"])
def test_many_rows_of_uneven_length_keep_their_own_terms(container):
    # Rows of 0 to 6 terms, one row listed twice; every row must read back
    # with exactly its own terms, also after the report is copied into an
    # outcome and read out again.
    rows = [ResidueTermScores(i % 5, i, [float(i * 10 + j) for j in range(i % 7)]) for i in range(300)]
    rows.append(rows[3])
    expected = [(i % 5, i, [float(i * 10 + j) for j in range(i % 7)]) for i in range(300)] + [(3, 3, [30.0, 31.0, 32.0])]
    report = ScoreReport(["t"], [], container(rows))
    assert [row_content(row) for row in report.per_residue_terms] == expected
    copied = PollOutcome.final_(b"", score=report).score
    assert [row_content(row) for row in copied.per_residue_terms] == expected


def test_numbers_are_single_precision_everywhere():
    report = ScoreReport(
        ["t"], [0.1, 1e39, 3], [ResidueTermScores(1, 2, [0.1, True])], [BonusContribution("k", 0.1)]
    )
    assert report.whole_pose_terms == [F32_TENTH, float("inf"), 3.0]
    assert report.per_residue_terms[0].terms == [F32_TENTH, 1.0]
    assert report.bonus_breakdown[0].value == F32_TENTH


# (parameter, value given, value read back as plain content)
SEQUENCES_ACCEPTED = [
    ("term_names", ("a", "b"), ["a", "b"]),
    ("whole_pose_terms", (1, 2), [1.0, 2.0]),
    ("whole_pose_terms", range(3), [0.0, 1.0, 2.0]),
    ("whole_pose_terms", b"\x01\x02", [1.0, 2.0]),
    ("whole_pose_terms", bytearray(b"\x03"), [3.0]),
    ("per_residue_terms", (ROW, OTHER_ROW), [(7, 12, [1.0, -0.5]), (2**64 - 1, 0, [])]),
    ("bonus_breakdown", (BONUS,), [("DisulfideCountScore", -3.0)]),
]


@pytest.mark.parametrize("param, value, expected", SEQUENCES_ACCEPTED)
def test_sequences_other_than_lists_are_accepted(param, value, expected):
    got = content(make(**{param: value}))
    assert got[LIST_PARAMS.index(param)] == expected
    assert [part for i, part in enumerate(got) if i != LIST_PARAMS.index(param)] == [[], [], []]


# Refused containers, made from one acceptable element; the message, and the note naming the parameter.
CONTAINERS_REFUSED = [
    pytest.param(lambda e: "ab", NO_STR, id="str"),
    pytest.param(lambda e: "", NO_STR, id="empty-str"),
    pytest.param(lambda e: (x for x in [e]), mismatch("generator", "Sequence"), id="generator"),
    pytest.param(lambda e: iter([e]), mismatch("list_iterator", "Sequence"), id="iterator"),
    pytest.param(lambda e: {e}, mismatch("set", "Sequence"), id="set"),
    pytest.param(lambda e: {0: e}, mismatch("dict", "Sequence"), id="dict"),
    pytest.param(lambda e: None, "'None' is not an instance of 'Sequence'", id="None"),
    pytest.param(lambda e: 5, mismatch("int", "Sequence"), id="int"),
]


@pytest.mark.parametrize("param", LIST_PARAMS)
@pytest.mark.parametrize("make_value, message", CONTAINERS_REFUSED)
def test_container_refused(param, make_value, message):
    value = make_value(ELEMENT[param])
    check_raises(lambda: make(**{param: value}), TypeError, message, note(param))


# (parameter, value, exception type, message); the note names the parameter.
ELEMENTS_REFUSED = [
    ("term_names", ["a", 1], TypeError, mismatch("int", "str")),
    ("term_names", [None], TypeError, "'None' is not an instance of 'str'"),
    ("term_names", [b"a"], TypeError, mismatch("bytes", "str")),
    ("term_names", b"ab", TypeError, mismatch("int", "str")),
    ("term_names", ["ok", "bad\ud800"], *interpreter_error(lambda: "bad\ud800".encode())),
    ("whole_pose_terms", [1.0, "2"], *float_error("2")),
    ("whole_pose_terms", [None], *float_error(None)),
    ("whole_pose_terms", [2**1024], *float_error(2**1024)),
    ("per_residue_terms", [BONUS], TypeError, mismatch("BonusContribution", "ResidueTermScores")),
    (
        "per_residue_terms",
        [ROW, ResidueRef(7, 12)],
        TypeError,
        mismatch("ResidueRef", "ResidueTermScores"),
    ),
    ("per_residue_terms", [(7, 12, [])], TypeError, mismatch("tuple", "ResidueTermScores")),
    ("per_residue_terms", [None], TypeError, "'None' is not an instance of 'ResidueTermScores'"),
    ("per_residue_terms", range(1), TypeError, mismatch("int", "ResidueTermScores")),
    ("bonus_breakdown", [ROW], TypeError, mismatch("ResidueTermScores", "BonusContribution")),
    ("bonus_breakdown", [BONUS, ("k", 1.0)], TypeError, mismatch("tuple", "BonusContribution")),
    ("bonus_breakdown", [BonusContribution], TypeError, mismatch("type", "BonusContribution")),
    # A lone row is not a list of rows.
    ("per_residue_terms", ROW, TypeError, mismatch("ResidueTermScores", "Sequence")),
    ("bonus_breakdown", BONUS, TypeError, mismatch("BonusContribution", "Sequence")),
]


@pytest.mark.parametrize("param, value, exc_type, message", ELEMENTS_REFUSED)
def test_element_refused(param, value, exc_type, message):
    check_raises(lambda: make(**{param: value}), exc_type, message, note(param))


@pytest.mark.parametrize("param", LIST_PARAMS)
def test_iteration_error_is_raised_itself(param):
    value = GivesUp([ELEMENT[param]] * 3, good=2)
    exc = raises(lambda: make(**{param: value}))
    assert value.raised == [exc]
    assert exc.__notes__ == note(param)


# (call, exception type, message, notes): only the first wrong parameter in order is reported.
CONVERSION_ORDER = [
    (lambda: ScoreReport("ab", "ab", "ab", "ab"), TypeError, NO_STR, note("term_names")),
    (
        lambda: ScoreReport(["a"], [None], [BONUS], [ROW]),
        *float_error(None),
        note("whole_pose_terms"),
    ),
    (
        lambda: ScoreReport(["a"], [1.0], [BONUS], [ROW]),
        TypeError,
        mismatch("BonusContribution", "ResidueTermScores"),
        note("per_residue_terms"),
    ),
    (
        lambda: ScoreReport(["a"], [1.0], [ROW], None),
        TypeError,
        "'None' is not an instance of 'Sequence'",
        note("bonus_breakdown"),
    ),
    # Parameter order, not call order.
    (
        lambda: ScoreReport(
            bonus_breakdown=[ROW], per_residue_terms=[BONUS], whole_pose_terms=[], term_names=[]
        ),
        TypeError,
        mismatch("BonusContribution", "ResidueTermScores"),
        note("per_residue_terms"),
    ),
    (
        lambda: ScoreReport(
            bonus_breakdown="ab", per_residue_terms=None, whole_pose_terms={1}, term_names=[1]
        ),
        TypeError,
        mismatch("int", "str"),
        note("term_names"),
    ),
]


@pytest.mark.parametrize("call, exc_type, message, notes", CONVERSION_ORDER)
def test_first_failing_parameter_is_reported(call, exc_type, message, notes):
    check_raises(call, exc_type, message, notes)


def test_later_lists_are_not_touched_after_a_failure():
    rows, bonuses = GivesUp([ROW], good=None), GivesUp([BONUS], good=None)
    exc = raises(lambda: ScoreReport(["a"], [1.0, None], rows, bonuses))
    assert exc.__notes__ == note("whole_pose_terms")
    assert (rows.iterated, bonuses.iterated) == (0, 0)


# ---------------------------------------------------------------- binding


def test_keywords_in_any_order():
    lists = {
        "term_names": ["fa_atr"],
        "whole_pose_terms": [2.0],
        "per_residue_terms": [ROW],
        "bonus_breakdown": [BONUS],
    }
    expected = (["fa_atr"], [2.0], [(7, 12, [1.0, -0.5])], [("DisulfideCountScore", -3.0)])
    for order in itertools.permutations(lists.items()):
        assert content(ScoreReport(**dict(order))) == expected
    for order in itertools.permutations(list(lists.items())[:3]):
        assert content(ScoreReport(**dict(order))) == (*expected[:3], [])
    mixed = ScoreReport(["fa_atr"], bonus_breakdown=[BONUS], per_residue_terms=[ROW], whole_pose_terms=[2.0])
    assert content(mixed) == expected


MISSING_ALL = (
    f"{SR} missing 3 required positional arguments: 'term_names', 'whole_pose_terms', and 'per_residue_terms'"
)
TOO_MANY = f"{SR} takes from 3 to 4 positional arguments but 5 were given"

# (call, message); every binding failure is a TypeError without notes.
BINDING_ERRORS = [
    (lambda: ScoreReport(), MISSING_ALL),
    (lambda: ScoreReport(bonus_breakdown=[]), MISSING_ALL),
    (
        lambda: ScoreReport([]),
        f"{SR} missing 2 required positional arguments: 'whole_pose_terms' and 'per_residue_terms'",
    ),
    (
        lambda: ScoreReport(whole_pose_terms=[]),
        f"{SR} missing 2 required positional arguments: 'term_names' and 'per_residue_terms'",
    ),
    (lambda: ScoreReport([], []), f"{SR} missing 1 required positional argument: 'per_residue_terms'"),
    (
        lambda: ScoreReport([], [], bonus_breakdown=[]),
        f"{SR} missing 1 required positional argument: 'per_residue_terms'",
    ),
    (lambda: ScoreReport([], [], [], [], []), TOO_MANY),
    (lambda: ScoreReport([], [], [], [], [], zz=0), TOO_MANY),
    (lambda: ScoreReport([], [], [], term_names=[]), f"{SR} got multiple values for argument 'term_names'"),
    (
        lambda: ScoreReport([], [], [], [], bonus_breakdown=[]),
        f"{SR} got multiple values for argument 'bonus_breakdown'",
    ),
    (
        lambda: ScoreReport([], per_residue_terms=[], term_names=[]),
        f"{SR} got multiple values for argument 'term_names'",
    ),
    (lambda: ScoreReport([], [], [], bonus=[]), f"{SR} got an unexpected keyword argument 'bonus'"),
    (lambda: ScoreReport(term_name=[]), f"{SR} got an unexpected keyword argument 'term_name'"),
    # Binding is finished before any value is converted.
    (lambda: ScoreReport("ab", None, 5, {1}, zz=0), f"{SR} got an unexpected keyword argument 'zz'"),
    (lambda: ScoreReport("ab", None), f"{SR} missing 1 required positional argument: 'per_residue_terms'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_error(call, message):
    check_raises(call, TypeError, message, None)


# ---------------------------------------------------------------- copies


@pytest.mark.parametrize(
    "param, given, read",
    [
        ("per_residue_terms", [ROW, OTHER_ROW], row_content),
        ("bonus_breakdown", [BONUS, OTHER_BONUS], bonus_content),
    ],
)
def test_rows_read_back_are_new_instances(param, given, read):
    report = make(**{param: given})
    first, second = getattr(report, param), getattr(report, param)
    assert type(first) is list and first is not second
    assert [type(r) for r in first] == [type(g) for g in given]
    for a, b, g in zip(first, second, given):
        assert a is not g and b is not g
        assert a is not b and a != b
        assert read(a) == read(b) == read(g)


def test_same_row_listed_twice_is_stored_twice():
    report = make(per_residue_terms=[ROW, ROW], bonus_breakdown=[BONUS, BONUS])
    rows, bonuses = report.per_residue_terms, report.bonus_breakdown
    assert rows[0] is not rows[1] and bonuses[0] is not bonuses[1]
    assert [row_content(r) for r in rows] == [row_content(ROW)] * 2
    assert [bonus_content(b) for b in bonuses] == [bonus_content(BONUS)] * 2


def test_lists_are_copies_both_ways():
    names, totals, rows, bonuses = ["fa_atr"], [1.0], [ROW], [BONUS]
    report = ScoreReport(names, totals, rows, bonuses)
    names[0] = "changed"
    totals.append(9.0)
    rows[0] = OTHER_ROW
    bonuses.clear()
    for param in LIST_PARAMS:
        returned = getattr(report, param)
        returned.append(returned[0])
        returned[0] = None
    report.per_residue_terms[0].terms.append(3.0)
    assert content(report) == (["fa_atr"], [1.0], [(7, 12, [1.0, -0.5])], [("DisulfideCountScore", -3.0)])


def test_report_read_back_through_a_poll_outcome():
    report = ScoreReport(["fa_atr", "fa_rep"], [0.1, 2.0], [ROW, ROW], [BONUS])
    outcome = PollOutcome.final_(b"x", score=report)
    first, second = outcome.score, outcome.score
    assert type(first) is ScoreReport and type(second) is ScoreReport
    assert first is not report and second is not report and first is not second
    assert content(first) == content(second) == content(report)
    assert first.per_residue_terms[0] is not second.per_residue_terms[0]
