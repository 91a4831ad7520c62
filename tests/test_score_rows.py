"""Score rows: BonusContribution and ResidueTermScores, built from Python and read back."""

import itertools
import math

import pytest

from helpers import (
    check_raises,
    F32_TENTH,
    Float,
    float_error,
    GivesUp,
    Index,
    index_error,
    interpreter_error,
    IntSub,
    mismatch,
    NO_STR,
    none_mismatch,
    note,
    OUT_OF_RANGE,
    raises,
    StrSub,
    ulonglong_error,
)
from meldra_plugin_sdk import BonusContribution, ResidueTermScores

pytestmark = pytest.mark.emulated

BC = "BonusContribution.__new__()"
RTS = "ResidueTermScores.__new__()"


class NoFloat:
    def __float__(self):
        raise ValueError("no float here")


class Untouchable:
    """Records every attempt to read it as a number or iterate it, and refuses."""

    def __init__(self):
        self.asked = []

    def _refuse(self, what):
        self.asked.append(what)
        raise AssertionError(f"{what} must not be called")

    def __index__(self):
        self._refuse("__index__")

    def __float__(self):
        self._refuse("__float__")

    def __len__(self):
        self._refuse("__len__")

    def __getitem__(self, i):
        self._refuse("__getitem__")

    def __iter__(self):
        self._refuse("__iter__")


# ---------------------------------------------------------------- BonusContribution

# (kind, value, kind read back, value read back)
BONUS_ACCEPTED = [
    ("", 0.0, "", 0.0),
    ("DisulfideCountScore", -12.5, "DisulfideCountScore", -12.5),
    ("héllo ✓ 残基", 1.0, "héllo ✓ 残基", 1.0),
    ("a\x00b", 1.0, "a\x00b", 1.0),
    (StrSub("sub"), 1.0, "sub", 1.0),
    ("k", 0.1, "k", F32_TENTH),
    ("k", 1e39, "k", math.inf),
    ("k", -1e39, "k", -math.inf),
    ("k", math.inf, "k", math.inf),
    ("k", 1e-46, "k", 0.0),
    # Halfway between two single-precision neighbours: the even one wins.
    ("k", 16777219.0, "k", 16777220.0),
    ("k", True, "k", 1.0),
    ("k", False, "k", 0.0),
    ("k", 3, "k", 3.0),
    ("k", Index(3), "k", 3.0),
    ("k", Float(0.1), "k", F32_TENTH),
]


@pytest.mark.parametrize("kind, value, kind_out, value_out", BONUS_ACCEPTED)
def test_bonus_reads_back(kind, value, kind_out, value_out):
    bonus = BonusContribution(kind, value)
    assert (bonus.kind, type(bonus.kind)) == (kind_out, str)
    assert (bonus.value, type(bonus.value)) == (value_out, float)


@pytest.mark.parametrize("value", [-0.0, math.nan, -math.nan])
def test_bonus_value_keeps_sign_of_zero_and_nan(value):
    result = BonusContribution("k", value).value
    assert math.copysign(1.0, result) == math.copysign(1.0, value)
    assert math.isnan(result) == math.isnan(value)


# (call, exception type, message, notes)
BONUS_REFUSED = [
    (lambda: BonusContribution("k", "1.0"), *float_error("1.0"), note("value")),
    (lambda: BonusContribution("k", None), *float_error(None), note("value")),
    (lambda: BonusContribution("k", [1.0]), *float_error([1.0]), note("value")),
    (lambda: BonusContribution("k", 2**1024), *float_error(2**1024), note("value")),
    (lambda: BonusContribution("k", NoFloat()), ValueError, "no float here", note("value")),
    (lambda: BonusContribution(None, 1.0), TypeError, none_mismatch("str"), note("kind")),
    (lambda: BonusContribution(b"k", 1.0), TypeError, mismatch("bytes", "str"), note("kind")),
    (lambda: BonusContribution(7, 1.0), TypeError, mismatch("int", "str"), note("kind")),
    (lambda: BonusContribution(["k"], 1.0), TypeError, mismatch("list", "str"), note("kind")),
    (lambda: BonusContribution("\ud800", 1.0), *interpreter_error(lambda: "\ud800".encode()), note("kind")),
    (
        lambda: BonusContribution("bad\ud800", 1.0),
        *interpreter_error(lambda: "bad\ud800".encode()),
        note("kind"),
    ),
    # kind is converted before value, whatever the call order.
    (lambda: BonusContribution(None, "x"), TypeError, none_mismatch("str"), note("kind")),
    (lambda: BonusContribution(value="x", kind=1), TypeError, mismatch("int", "str"), note("kind")),
]


@pytest.mark.parametrize("call, exc_type, message, notes", BONUS_REFUSED)
def test_bonus_refused(call, exc_type, message, notes):
    check_raises(call, exc_type, message, notes)


# ---------------------------------------------------------------- ResidueTermScores


# (entity_id, residue_index) given and read back
ROW_KEYS_ACCEPTED = [
    ((0, 0), (0, 0)),
    ((2**64 - 1, 2**32 - 1), (2**64 - 1, 2**32 - 1)),
    # The entity id is 64 bits wide, unlike ResidueRef's.
    ((2**32, 0), (2**32, 0)),
    ((2**63, 7), (2**63, 7)),
    ((True, False), (1, 0)),
    ((IntSub(2**40), IntSub(5)), (2**40, 5)),
    ((Index(2**64 - 1), Index(2**32 - 1)), (2**64 - 1, 2**32 - 1)),
]


@pytest.mark.parametrize("given, expected", ROW_KEYS_ACCEPTED)
def test_row_key_reads_back(given, expected):
    row = ResidueTermScores(*given, [])
    got = (row.entity_id, row.residue_index)
    assert got == expected and all(type(v) is int for v in got)
    assert row.terms == []


# (value, exception type, message) refused by both integer parameters
KEY_REFUSED_BY_BOTH = [
    (-1, *ulonglong_error(-1)),
    (2**64, *ulonglong_error(2**64)),
    (-(2**70), *ulonglong_error(-(2**70))),
    (Index(-1), *ulonglong_error(-1)),
    (Index(2**64), *ulonglong_error(2**64)),
    (None, *index_error(None)),
    (1.0, *index_error(1.0)),
    (float("nan"), *index_error(float("nan"))),
    ("1", *index_error("1")),
    (Index(1.5), *index_error(Index(1.5))),
]


@pytest.mark.parametrize("param", ["entity_id", "residue_index"])
@pytest.mark.parametrize("value, exc_type, message", KEY_REFUSED_BY_BOTH)
def test_row_key_refused(param, value, exc_type, message):
    args = {"entity_id": 0, "residue_index": 0, "terms": [], param: value}
    check_raises(lambda: ResidueTermScores(**args), exc_type, message, note(param))


@pytest.mark.parametrize("value", [2**32, 2**63, 2**64 - 1, Index(2**32)])
def test_residue_index_is_32_bits(value):
    check_raises(lambda: ResidueTermScores(0, value, []), OverflowError, OUT_OF_RANGE, note("residue_index"))


# (terms given, terms read back)
TERMS_ACCEPTED = [
    ([], []),
    ((), []),
    (b"", []),
    ([1.5, -2.25], [1.5, -2.25]),
    ((1, 2.5), [1.0, 2.5]),
    (range(3), [0.0, 1.0, 2.0]),
    (b"\x01\x02", [1.0, 2.0]),
    (bytearray(b"\x03"), [3.0]),
    ([True, Index(4), Float(0.5)], [1.0, 4.0, 0.5]),
    ([0.1, 1e39, -1e39], [F32_TENTH, math.inf, -math.inf]),
    ([7.0, 7.0, 0.0, 7.0], [7.0, 7.0, 0.0, 7.0]),
]


@pytest.mark.parametrize("terms, expected", TERMS_ACCEPTED)
def test_terms_read_back(terms, expected):
    got = ResidueTermScores(1, 2, terms).terms
    assert type(got) is list and got == expected
    assert all(type(t) is float for t in got)


def test_terms_keep_sign_of_zero_and_nan():
    got = ResidueTermScores(1, 2, [-0.0, math.nan, 0.0]).terms
    assert [math.copysign(1.0, t) for t in got] == [-1.0, 1.0, 1.0]
    assert [math.isnan(t) for t in got] == [False, True, False]


def test_terms_of_any_length():
    given = [float(i) for i in range(10000)]
    assert ResidueTermScores(1, 2, given).terms == given


# (terms, exception type, message); the note always names terms.
TERMS_REFUSED = [
    ("ab", TypeError, NO_STR),
    ("", TypeError, NO_STR),
    (StrSub("1"), TypeError, NO_STR),
    ({1.0}, TypeError, mismatch("set", "Sequence")),
    ((t for t in [1.0]), TypeError, mismatch("generator", "Sequence")),
    (iter([1.0]), TypeError, mismatch("list_iterator", "Sequence")),
    ({}, TypeError, mismatch("dict", "Sequence")),
    ({0: 1.0}, TypeError, mismatch("dict", "Sequence")),
    (None, TypeError, "'None' is not an instance of 'Sequence'"),
    (1.0, TypeError, mismatch("float", "Sequence")),
    ([1.0, "2"], *float_error("2")),
    ([None], *float_error(None)),
    ([[1.0]], *float_error([1.0])),
    ([1.0, 2**1024], *float_error(2**1024)),
    ([NoFloat()], ValueError, "no float here"),
    (GivesUp([1.0, 2.0, 3.0], good=2), LookupError, "gave up partway"),
]


@pytest.mark.parametrize("terms, exc_type, message", TERMS_REFUSED)
def test_terms_refused(terms, exc_type, message):
    check_raises(lambda: ResidueTermScores(1, 2, terms), exc_type, message, note("terms"))


def test_iteration_error_is_raised_itself():
    terms = GivesUp([1.0, 2.0], good=1)
    exc = raises(lambda: ResidueTermScores(1, 2, terms))
    assert terms.raised == [exc]
    assert exc.__notes__ == note("terms")


# (call, exception type, message, notes): parameters convert in declaration order.
ROW_CONVERSION_ORDER = [
    (lambda: ResidueTermScores(-1, 2**32, "ab"), *ulonglong_error(-1), note("entity_id")),
    (lambda: ResidueTermScores(0, 2**32, "ab"), OverflowError, OUT_OF_RANGE, note("residue_index")),
    (lambda: ResidueTermScores(0, 0, "ab"), TypeError, NO_STR, note("terms")),
    (
        lambda: ResidueTermScores(terms=None, residue_index=-1, entity_id=0),
        *ulonglong_error(-1),
        note("residue_index"),
    ),
    (
        lambda: ResidueTermScores(terms={1}, residue_index=None, entity_id=None),
        *index_error(None),
        note("entity_id"),
    ),
]


@pytest.mark.parametrize("call, exc_type, message, notes", ROW_CONVERSION_ORDER)
def test_first_failing_row_parameter_is_reported(call, exc_type, message, notes):
    check_raises(call, exc_type, message, notes)


def test_conversion_stops_at_the_first_failure():
    later = Untouchable()
    check_raises(lambda: ResidueTermScores(-1, later, later), *ulonglong_error(-1), note("entity_id"))
    check_raises(lambda: BonusContribution(None, later), TypeError, none_mismatch("str"), note("kind"))
    assert later.asked == []


# ---------------------------------------------------------------- binding (both classes)


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (BonusContribution, {"kind": "k", "value": 0.5}),
        (ResidueTermScores, {"entity_id": 2**40, "residue_index": 3, "terms": [0.5, 1.0]}),
    ],
)
def test_keywords_in_any_order(cls, kwargs):
    def content(row):
        return tuple(getattr(row, name) for name in kwargs)

    expected = tuple(kwargs.values())
    for order in itertools.permutations(kwargs.items()):
        assert content(cls(**dict(order))) == expected
    names = list(kwargs)
    for split in range(len(names) + 1):
        positional = [kwargs[n] for n in names[:split]]
        keywords = {n: kwargs[n] for n in reversed(names[split:])}
        assert content(cls(*positional, **keywords)) == expected


# (call, message); every binding failure is a TypeError without notes.
BINDING_ERRORS = [
    (lambda: BonusContribution(), f"{BC} missing 2 required positional arguments: 'kind' and 'value'"),
    (lambda: BonusContribution("k"), f"{BC} missing 1 required positional argument: 'value'"),
    (lambda: BonusContribution(value=1.0), f"{BC} missing 1 required positional argument: 'kind'"),
    (lambda: BonusContribution(1, 2, 3), f"{BC} takes 2 positional arguments but 3 were given"),
    (lambda: BonusContribution("k", 1, 2, kind="k"), f"{BC} takes 2 positional arguments but 3 were given"),
    (lambda: BonusContribution("k", 1.0, kind="k"), f"{BC} got multiple values for argument 'kind'"),
    (lambda: BonusContribution("k", 1.0, value=2.0), f"{BC} got multiple values for argument 'value'"),
    (lambda: BonusContribution("k", 1.0, name="k"), f"{BC} got an unexpected keyword argument 'name'"),
    (lambda: BonusContribution(Kind="k", value=1.0), f"{BC} got an unexpected keyword argument 'Kind'"),
    (
        lambda: ResidueTermScores(),
        f"{RTS} missing 3 required positional arguments: 'entity_id', 'residue_index', and 'terms'",
    ),
    (
        lambda: ResidueTermScores(1),
        f"{RTS} missing 2 required positional arguments: 'residue_index' and 'terms'",
    ),
    (lambda: ResidueTermScores(1, 2), f"{RTS} missing 1 required positional argument: 'terms'"),
    (
        lambda: ResidueTermScores(residue_index=2),
        f"{RTS} missing 2 required positional arguments: 'entity_id' and 'terms'",
    ),
    (
        lambda: ResidueTermScores(terms=[]),
        f"{RTS} missing 2 required positional arguments: 'entity_id' and 'residue_index'",
    ),
    (lambda: ResidueTermScores(1, 2, [], 4), f"{RTS} takes 3 positional arguments but 4 were given"),
    (lambda: ResidueTermScores(1, 2, [], entity_id=1), f"{RTS} got multiple values for argument 'entity_id'"),
    (lambda: ResidueTermScores(1, 2, [], terms=[]), f"{RTS} got multiple values for argument 'terms'"),
    (lambda: ResidueTermScores(1, 2, [], term=[]), f"{RTS} got an unexpected keyword argument 'term'"),
    # Found before anything is reported missing.
    (
        lambda: ResidueTermScores(1, residue_index=2, entity_id=1),
        f"{RTS} got multiple values for argument 'entity_id'",
    ),
    (lambda: ResidueTermScores(chain=1), f"{RTS} got an unexpected keyword argument 'chain'"),
    # The first offending keyword in call order.
    (
        lambda: ResidueTermScores(1, 2, [], zz=0, entity_id=1),
        f"{RTS} got an unexpected keyword argument 'zz'",
    ),
    (
        lambda: ResidueTermScores(1, 2, [], terms=[], zz=0),
        f"{RTS} got multiple values for argument 'terms'",
    ),
    # Binding is finished before any value is converted.
    (lambda: BonusContribution(None, "x", zz=0), f"{BC} got an unexpected keyword argument 'zz'"),
    (lambda: BonusContribution(None), f"{BC} missing 1 required positional argument: 'value'"),
    (
        lambda: ResidueTermScores(-1, 2**32, "ab", None),
        f"{RTS} takes 3 positional arguments but 4 were given",
    ),
    (lambda: ResidueTermScores(-1, None), f"{RTS} missing 1 required positional argument: 'terms'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_error(call, message):
    check_raises(call, TypeError, message, None)


@pytest.mark.parametrize(
    "call",
    [
        lambda v: BonusContribution("k", v, zz=0),
        lambda v: BonusContribution(v, v, v),
        lambda v: BonusContribution(value=v),
        lambda v: ResidueTermScores(v, v, v, v),
        lambda v: ResidueTermScores(v, v, terms=v, zz=0),
        lambda v: ResidueTermScores(v, residue_index=v),
    ],
)
def test_binding_error_asks_nothing_of_the_arguments(call):
    value = Untouchable()
    exc = raises(lambda: call(value))
    assert type(exc) is TypeError and getattr(exc, "__notes__", None) is None
    assert value.asked == []


# ---------------------------------------------------------------- copies and identity


def test_each_read_of_terms_is_a_new_list():
    row = ResidueTermScores(1, 2, [1.0, 2.0])
    first, second = row.terms, row.terms
    assert first == second == [1.0, 2.0] and first is not second
    first.append(3.0)
    second[0] = 9.0
    assert row.terms == [1.0, 2.0]


def test_input_terms_are_copied():
    given = [1.0, 2.0]
    row = ResidueTermScores(1, 2, given)
    given.append(3.0)
    given[0] = 9.0
    assert row.terms == [1.0, 2.0]


@pytest.mark.parametrize(
    "make",
    [
        lambda: BonusContribution("k", 1.0),
        lambda: ResidueTermScores(1, 2, [1.0]),
    ],
    ids=["BonusContribution", "ResidueTermScores"],
)
def test_rows_compare_and_hash_by_identity(make):
    a, b = make(), make()
    assert a != b and not (a == b)
    assert a == a
    assert hash(a) == hash(a) and hash(a) == object.__hash__(a)
    assert len({a, b}) == 2
