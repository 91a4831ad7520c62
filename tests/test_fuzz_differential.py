"""Every constructor and factory against the pure-Python model, on generated calls.

Each example is one call shape (positional and keyword arguments, good and bad
values, boundary numbers, wrong types, missing, surplus, duplicated and unknown
arguments). The module's outcome (exception type, message and notes, or every
getter of the result) must equal the model's prediction. All mismatches of a
run are collected, so a failure says how many calls disagreed and shows the
smallest of them.
"""

import math
import random
import struct

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import model
from helpers import (
    Float,
    FloatSubOverridingFloat,
    IdentityStr,
    Index,
    IntSub,
    LyingSeq,
    NO_STR,
    OUT_OF_RANGE,
    ReorderedDict,
    StrSub,
)
from meldra_plugin_sdk import BonusContribution, DispatchContext, ResidueRef, ResidueTermScores, ScoreReport

# How many examples, and whether they are the same every run, comes from the
# Hypothesis profile that conftest.py loads (MELDRA_HYPOTHESIS_PROFILE).
FUZZ = settings(
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)


def rarely(one_in):
    """True about once in `one_in` draws."""
    return st.integers(0, one_in - 1).map(lambda i: i == 0)


# ---------------------------------------------------------------- argument objects
# Every object here behaves the same on each use, so the model and the module
# see the same thing when both convert it.


class Raising:
    """Refuses every numeric protocol with a fresh exception each time."""

    def __init__(self, exc_type):
        self.exc_type = exc_type

    def __index__(self):
        raise self.exc_type("no index here")

    def __float__(self):
        raise self.exc_type("no float here")


class OldSeq:
    """A sequence known only by __getitem__, iterated by index."""

    def __init__(self, items):
        self.items = list(items)

    def __getitem__(self, i):
        return self.items[i]


class BreaksAt:
    """A sequence whose iteration raises after `good` items."""

    def __init__(self, items, good):
        self.items = list(items)
        self.good = good

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        for n, item in enumerate(self.items):
            if n == self.good:
                raise RuntimeError(f"broke at {n}")
            yield item


class ListSub(list):
    pass


class DictSub(dict):
    pass


class BytesSub(bytes):
    def __iter__(self):
        raise AssertionError("a bytes object is copied, not iterated")


class ByteArraySub(bytearray):
    def __iter__(self):
        raise AssertionError("a bytearray is copied, not iterated")


class StrNoStr(str):
    """Its raw characters count; its own __str__ and comparisons do not."""

    def __str__(self):
        raise RuntimeError("not printable")

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


def impostor(cls):
    """An object whose __class__ claims `cls`; isinstance believes it, type tests do not."""
    return type(f"Claims{cls.__name__}", (), {"__class__": property(lambda self: cls)})()


R12 = ResidueRef(1, 2)
B1 = BonusContribution("DisulfideCountScore", 0.5)
T1 = ResidueTermScores(2**40, 3, [0.1, -2.0])
S1 = ScoreReport(["a"], [1.0], [T1], [B1])

# Most values are drawn from fixed pools: one draw picks any of them, which
# keeps each generated call cheap enough for tens of thousands of examples.
# Pooled objects are shared between examples, so none of them may change when
# converted; generators and iterators qualify, as a non-sequence is refused
# before anything iterates it.
JUNK = [
    None, True, 0, -1, 2**64, 1.5, math.nan, 1j, "", "ab", b"", b"ab", bytearray(b"\x01"), [], [1], (), {},
    {"a": "b"}, set(), frozenset([1]), range(0), range(3), object(), R12, B1, T1, S1, DispatchContext(),
    Index(3), Float(0.25), IntSub(5), StrSub("x"), memoryview(b"\x02"), (x for x in [1]), iter([R12]),
    *[impostor(cls) for cls in (ResidueRef, ResidueTermScores, BonusContribution, ScoreReport)],
    *[impostor(cls) for cls in (int, float, str, bytes, bytearray, list, dict)],
]
junk = st.sampled_from(JUNK)
RAISING = [Raising(ValueError), Raising(ArithmeticError), Raising(KeyError), Raising(OverflowError)]

# ---------------------------------------------------------------- numbers

INT_EDGES = [
    0, 1, -1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 1, 2**63 - 1, 2**63, 2**64 - 1, 2**64, -(2**63),
    -(2**63) - 1, 2**100, -(2**100), 10**400, True, False,
]
INT_OBJECTS = (
    [IntSub(v) for v in INT_EDGES if type(v) is int]
    + [Index(v) for v in INT_EDGES if type(v) is int]
    + [Index(v) for v in (1.5, "7", None, b"1")]  # __index__ gives no int
    + RAISING
)
integers = st.one_of(
    st.sampled_from(INT_EDGES),
    st.integers(0, 2**32 - 1),
    st.integers(0, 2**32 - 1),
    st.integers(0, 2**32 - 1),
    st.integers(-(2**66), 2**66),
    st.sampled_from(INT_OBJECTS),
    junk,
)

FLT_MAX = model.FLT_MAX
FLOAT_EDGES = [
    0.0, -0.0, math.nan, -math.nan, math.inf, -math.inf, 0.1, 2.5, -1.0, 1 / 3, 1e39, -1e39,
    5e-324, -5e-324, 2.0**-149, 2.0**-150, math.nextafter(2.0**-150, 1.0), -(2.0**-150), 3 * 2.0**-151,
    2.0**-126, math.nextafter(2.0**-126, 0.0), FLT_MAX, -FLT_MAX, math.nextafter(FLT_MAX, math.inf),
    model.F32_OVERFLOW, -model.F32_OVERFLOW, math.nextafter(model.F32_OVERFLOW, 0.0),
    math.nextafter(-model.F32_OVERFLOW, 0.0), 1.7976931348623157e308, 1 + 2.0**-24, 1 + 3 * 2.0**-24,
]
FLOAT_OBJECTS = (
    [0, 1, -7, 2**24 + 1, 2**53 + 1, 2**1023, 2**1024, -(2**1024), 10**400, True, False]
    + [FloatSubOverridingFloat(v) for v in FLOAT_EDGES[:12]]
    + [Float(v) for v in FLOAT_EDGES[:12]]
    + [Float("0.5"), Float(1), Float(None)]  # __float__ gives no float
    + [Index(v) for v in (0, 7, 2**1023, 2**1024, -(2**1030))]
    + RAISING
)
plain_floats = st.one_of(
    st.sampled_from(FLOAT_EDGES),
    st.floats(),
    st.floats(FLT_MAX * 0.999, model.F32_OVERFLOW * 1.001),
    st.floats(-1e-44, 1e-44),
)
floats = plain_floats | st.sampled_from(FLOAT_OBJECTS) | junk

# ---------------------------------------------------------------- text

PLAIN_TEXTS = ["", "\x00", "a\x00b", "é", "\U0001f600", "DisulfideCountScore", "\ud800", "a\udfffb", "\udc80\x00"]
TEXTS = (
    PLAIN_TEXTS
    + [StrSub(t) for t in PLAIN_TEXTS[:6]]
    + [StrNoStr(t) for t in PLAIN_TEXTS]
    + [IdentityStr(t) for t in PLAIN_TEXTS[:4]]
)
texts = st.one_of(st.sampled_from(TEXTS), st.text(max_size=4), st.text(max_size=4), st.text(max_size=4), junk)

# ---------------------------------------------------------------- containers


def iterator(items):
    return iter(items)


def generator(items):
    return (x for x in items)


# Ways to present a list of items: each maps the items to a sequence (or to a
# refused iterable), so one draw picks the form.
FORMS = [
    list, list, list, list, list, tuple, tuple, ListSub, OldSeq, generator, iterator,
    *[lambda xs, n=n: LyingSeq(xs, n) for n in (0, 1, 100, -1, 2**62, 2**100, "3", ValueError)],
    *[lambda xs, n=n: BreaksAt(xs, n) for n in (0, 1, 2)],
]


def sequences(elements, max_size=3):
    """Sequences of `elements` in every form the list conversion meets, plus refusals."""
    formed = st.tuples(st.sampled_from(FORMS), st.lists(elements, max_size=max_size))
    formed = formed.map(lambda f: f[0](f[1]))
    return st.one_of(formed, formed, formed, junk)


BYTE_OBJECTS = [
    -1, 256, 300, -(2**63) - 1, 2**63, 2**64, True, False, Index(7), Index(256), Index(-1), Index(2.0),
    IntSub(255), IntSub(-1), *RAISING, None, 1.0, "a", b"a",
]
byte_elements = st.integers(0, 255) | st.sampled_from(BYTE_OBJECTS)
byte_strings = st.one_of(
    st.tuples(
        st.sampled_from([bytes, bytearray, BytesSub, ByteArraySub, memoryview, list, tuple]), st.binary(max_size=6)
    ).map(lambda f: f[0](f[1])),
    st.sampled_from([range(0), range(4), range(250, 260)]),
    sequences(byte_elements, max_size=5),
)

REFS = [ResidueRef(e, i) for e in (0, 1, 7, 2**31, 2**32 - 1) for i in (0, 12, 2**32 - 1)]
refs = st.sampled_from(REFS) | st.builds(ResidueRef, st.integers(0, 2**32 - 1), st.integers(0, 2**32 - 1))
ROWS = [T1, ResidueTermScores(0, 0, []), ResidueTermScores(2**64 - 1, 2**32 - 1, [math.nan, -0.0, 1e39])]
rows = st.builds(ResidueTermScores, st.integers(0, 2**64 - 1), st.integers(0, 2**32 - 1), st.lists(plain_floats, max_size=3))
BONUSES = [B1, BonusContribution("", -0.0), BonusContribution("é\x00", math.inf)]
bonuses = st.builds(BonusContribution, st.text(max_size=3), plain_floats)
REPORTS = [S1, ScoreReport([], [], []), ScoreReport(["a", "b"], [0.1], ROWS, BONUSES)]
reports = st.builds(
    ScoreReport,
    st.lists(st.text(max_size=3), max_size=2),
    st.lists(plain_floats, max_size=2),
    st.lists(rows, max_size=2),
    st.lists(bonuses, max_size=2),
)

MAP_KEYS = ["a", "b", "", "é", "\ud800", StrSub("a"), IdentityStr("a"), IdentityStr("a"), StrNoStr("k"), 1, None, b"a", (1,)]
MAP_VALUES = ["x", "", "\udfff", StrNoStr("v"), StrSub("y"), 1, None, b"a", 0.5]
details = st.one_of(
    st.dictionaries(st.text(max_size=3), st.text(max_size=3), max_size=4),
    st.tuples(
        st.sampled_from([dict, dict, DictSub, ReorderedDict]),
        st.lists(st.tuples(st.sampled_from(MAP_KEYS) | st.text(max_size=2), st.sampled_from(MAP_VALUES)), max_size=4),
    ).map(lambda f: f[0](f[1])),
    st.lists(st.tuples(st.text(max_size=2), st.text(max_size=2)), max_size=2),
    junk,
)

# ---------------------------------------------------------------- call shapes

VALUES = {
    "entity_id": integers,
    "residue_index": integers,
    "focused_entity_id": st.none() | integers,
    "selection": sequences(st.one_of(refs, refs, refs, junk)),
    "designable": sequences(st.one_of(refs, refs, refs, junk), max_size=2),
    "kind": texts,
    "value": floats,
    "terms": sequences(floats),
    "term_names": sequences(st.one_of(texts, st.text(max_size=3), st.text(max_size=3))),
    "whole_pose_terms": sequences(floats),
    "per_residue_terms": sequences(st.sampled_from(ROWS) | rows | junk),
    "bonus_breakdown": sequences(st.sampled_from(BONUSES) | bonuses | junk),
    "latest_assembly": st.none() | byte_strings,
    "progress": st.none() | floats,
    "stage": st.none() | texts,
    "score": st.none() | st.sampled_from(REPORTS) | reports | junk,
    "assembly": byte_strings,
    "code": texts,
    "message": texts,
    "details": details,
}
ALL_NAMES = sorted(VALUES)
STRANGERS = ["zz", "Entity_id", "entity_id ", "entityid", "kind\x00", "é", "\udc80", "", "self", "kwargs", "final"]
stray_keywords = st.sampled_from(ALL_NAMES + STRANGERS) | st.text(min_size=1, max_size=3)


# The layout of a call (how many positional arguments, which parameters come
# by keyword, which twice, whether a stranger joins, the keyword order) comes
# from one drawn number: one draw instead of a dozen keeps each example cheap,
# and the values themselves are still drawn one by one.
LAYOUT = st.integers(0, 2**64 - 1)


@st.composite
def call_shapes(draw, name):
    """(args, kwargs) for operation `name`: mostly well-formed, sometimes not."""
    names, required = model.OPS[name].names, model.OPS[name].required
    P = len(names)
    layout = random.Random(draw(LAYOUT))
    # Too many positional arguments in about one call of fifteen.
    n = layout.randint(P + 1, P + 2) if layout.random() < 1 / 15 else layout.randint(0, P)
    args = [draw(VALUES[names[i]] if i < P else junk) for i in range(n)]
    kwargs = {}
    for j in range(n, P):
        # A required parameter is left out about one time in twenty.
        if layout.random() < (0.95 if j < required else 0.5):
            kwargs[names[j]] = draw(VALUES[names[j]])
    if n and layout.random() < 1 / 16:  # the same parameter twice
        j = layout.randrange(min(n, P))
        kwargs[names[j]] = draw(VALUES[names[j]])
    if layout.random() < 1 / 12:
        kwargs.setdefault(draw(stray_keywords), draw(junk))
    # Keywords reach the binder in call order.
    order = list(kwargs)
    layout.shuffle(order)
    return tuple(args), {key: kwargs[key] for key in order}


OPERATIONS = list(model.OPS)


def show(value):
    """repr, with the state of this file's argument objects spelled out."""
    if isinstance(value, (list, tuple)) and type(value) in (list, tuple):
        inner = ", ".join(map(show, value))
        return f"[{inner}]" if type(value) is list else f"({inner}{',' if len(value) == 1 else ''})"
    for base in (bool, int, float, str, bytes, bytearray, list, dict):
        if isinstance(value, base) and type(value) is not base:
            return f"{type(value).__name__}({base.__repr__(value)})"
    if type(value).__module__ in (__name__, "helpers") and hasattr(value, "__dict__"):
        fields = ", ".join(f"{k}={show(v)}" for k, v in vars(value).items())
        return f"{type(value).__name__}({fields})"
    return repr(value)


def describe(name, args, kwargs):
    parts = [show(a) for a in args] + [f"**{{{k!r}: {show(v)}}}" for k, v in kwargs.items()]
    return f"{name}({', '.join(parts)})"


@pytest.mark.parametrize("name", OPERATIONS)
def test_module_agrees_with_the_model(name):
    function = model.callable_of(name)
    mismatches = {}  # one entry per distinct call

    @FUZZ
    @given(call_shapes(name))
    def compare(shape):
        args, kwargs = shape
        got = model.observe(function, args, kwargs)
        want = model.predict(name, args, kwargs)
        if got != want:
            mismatches[describe(name, args, kwargs)] = (want, got)

    compare()
    if mismatches:
        shortest = sorted(mismatches.items(), key=lambda m: len(m[0]))[:5]
        shown = "\n\n".join(f"call: {call}\nmodel:  {want}\nmodule: {got}" for call, (want, got) in shortest)
        pytest.fail(f"{len(mismatches)} calls disagree with the model; the shortest:\n\n{shown}", pytrace=False)


# ---------------------------------------------------------------- the model's own footing
# A few facts the model leans on, checked against the interpreter directly, so
# a wrong model cannot agree with a wrong module by accident.


@pytest.mark.parametrize(
    "value, expected",
    [
        (0.1, 0.10000000149011612),
        (FLT_MAX, FLT_MAX),
        (math.nextafter(model.F32_OVERFLOW, 0.0), FLT_MAX),
        (model.F32_OVERFLOW, math.inf),
        (-model.F32_OVERFLOW, -math.inf),
        (1e39, math.inf),
        (2.0**-150, 0.0),
        (math.nextafter(2.0**-150, 1.0), 2.0**-149),
        (-0.0, -0.0),
    ],
)
def test_model_narrowing(value, expected):
    got = model.narrow(value)
    assert got == expected and math.copysign(1, got) == math.copysign(1, expected)
    if math.isfinite(got):
        assert struct.unpack("f", struct.pack("f", got))[0] == got


def test_model_name_lists():
    assert [model.name_list(list("abcd")[:k]) for k in range(1, 5)] == [
        "'a'", "'a' and 'b'", "'a', 'b', and 'c'", "'a', 'b', 'c', and 'd'",
    ]


RR, DC = "ResidueRef.__new__()", "DispatchContext.__new__()"

# Fixed examples of the behaviour, put to the model alone:
# (operation, args, kwargs, exception type, message, notes).
REFERENCE_REFUSALS = [
    ("DispatchContext", (1, 2, 3, 4), {}, TypeError, f"{DC} takes from 0 to 3 positional arguments but 4 were given", None),
    ("BonusContribution", (1, 2, 3), {}, TypeError, "BonusContribution.__new__() takes 2 positional arguments but 3 were given", None),
    ("final_", (b"", None, 3), {}, TypeError, "PollOutcome.final_() takes from 1 to 2 positional arguments but 3 were given", None),
    ("error", (), {}, TypeError, "PollOutcome.error() missing 3 required positional arguments: 'code', 'message', and 'details'", None),
    ("error", ("c",), {}, TypeError, "PollOutcome.error() missing 2 required positional arguments: 'message' and 'details'", None),
    ("cancelled", (), {}, TypeError, "PollOutcome.cancelled() missing 1 required positional argument: 'assembly'", None),
    ("ResidueRef", (1, 2), {"entity_id": 3}, TypeError, f"{RR} got multiple values for argument 'entity_id'", None),
    ("pending", (), {"foo": 1}, TypeError, "PollOutcome.pending() got an unexpected keyword argument 'foo'", None),
    ("ResidueRef", (1, 2, 3), {"zz": 0}, TypeError, f"{RR} takes 2 positional arguments but 3 were given", None),
    ("ResidueRef", (), {"zz": 0}, TypeError, f"{RR} got an unexpected keyword argument 'zz'", None),
    ("ResidueRef", (1, 2), {"b": 0, "a": 0}, TypeError, f"{RR} got an unexpected keyword argument 'b'", None),
    ("ResidueRef", ("x", 2), {"q": 1}, TypeError, f"{RR} got an unexpected keyword argument 'q'", None),
    ("ResidueRef", (4294967296, 0), {}, OverflowError, OUT_OF_RANGE, ("while processing 'entity_id'",)),
    ("DispatchContext", (), {"selection": None}, TypeError, "'None' is not an instance of 'Sequence'", ("while processing 'selection'",)),
    ("DispatchContext", (), {"designable": "ab"}, TypeError, NO_STR, ("while processing 'designable'",)),
    ("DispatchContext", (), {"selection": [(1, 2)]}, TypeError, "'tuple' object is not an instance of 'ResidueRef'", ("while processing 'selection'",)),
    ("DispatchContext", (), {"selection": set()}, TypeError, "'set' object is not an instance of 'Sequence'", ("while processing 'selection'",)),
    ("final_", ([256],), {}, OverflowError, OUT_OF_RANGE, ("while processing 'assembly'",)),
    ("BonusContribution", (None, 0), {}, TypeError, "'None' is not an instance of 'str'", ("while processing 'kind'",)),
    ("BonusContribution", (b"x", 0), {}, TypeError, "'bytes' object is not an instance of 'str'", ("while processing 'kind'",)),
    ("error", ("c", "m", {"a": 1}), {}, TypeError, "'int' object is not an instance of 'str'", ("while processing 'details'",)),
    ("error", ("c", "m", [("a", "b")]), {}, TypeError, "'list' object is not an instance of 'dict'", ("while processing 'details'",)),
    ("pending", (), {"score": R12}, TypeError, "'ResidueRef' object is not an instance of 'ScoreReport'", ("while processing 'score'",)),
    ("ScoreReport", ([], [], []), {"bonus_breakdown": None}, TypeError, "'None' is not an instance of 'Sequence'", ("while processing 'bonus_breakdown'",)),
    ("ScoreReport", ([], [], [B1]), {}, TypeError, "'BonusContribution' object is not an instance of 'ResidueTermScores'", ("while processing 'per_residue_terms'",)),
]


@pytest.mark.parametrize("name, args, kwargs, exc_type, message, notes", REFERENCE_REFUSALS)
def test_model_refuses_like_the_reference_examples(name, args, kwargs, exc_type, message, notes):
    assert model.predict(name, args, kwargs) == model.Raised(exc_type, message, notes)


# (operation, args, kwargs, getter, value read back)
REFERENCE_VALUES = [
    ("ResidueRef", (4294967295, 4294967295), {}, "entity_id", 4294967295),
    ("ResidueRef", (True, 2), {}, "entity_id", 1),
    ("ResidueRef", (), {"residue_index": 5, "entity_id": 7}, "residue_index", 5),
    ("DispatchContext", (0,), {}, "focused_entity_id", 0),
    ("DispatchContext", (), {}, "focused_entity_id", None),
    ("BonusContribution", ("", 0.1), {}, "value", 0.10000000149011612),
    ("BonusContribution", ("", True), {}, "value", 1.0),
    ("BonusContribution", ("", 1e39), {}, "value", math.inf),
    ("ResidueTermScores", (2**64 - 1, 4294967295, b"\x01\x02"), {}, "terms", [1.0, 2.0]),
    ("ScoreReport", ([], range(3), []), {}, "whole_pose_terms", [0.0, 1.0, 2.0]),
    ("ScoreReport", ([], [], []), {}, "bonus_breakdown", []),
    ("pending", (b"",), {}, "assembly", b""),
    ("pending", (), {}, "error_details", {}),
    ("checkpoint", (), {"stage": ""}, "stage", ""),
    ("final_", (bytearray(b"ab"),), {}, "kind", "final"),
    ("final_", ([1, 2, 3],), {}, "assembly", b"\x01\x02\x03"),
    ("error", (), {"details": {}, "message": "m", "code": "c"}, "error_code", "c"),
    ("error", ("c", "m", {IdentityStr("k"): "1", IdentityStr("k"): "2"}), {}, "error_details", {"k": "2"}),
]


@pytest.mark.parametrize("name, args, kwargs, getter, expected", REFERENCE_VALUES)
def test_model_reads_back_like_the_reference_examples(name, args, kwargs, getter, expected):
    predicted = dict(model.predict(name, args, kwargs).value[1])
    assert predicted[getter] == model.canon(expected)
