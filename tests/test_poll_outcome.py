"""PollOutcome: the five factories, what each variant reads back, and how every argument is converted."""

import collections
import inspect
import math
import types

import pytest

from helpers import (
    check_raises,
    f32,
    Float,
    float_error,
    FloatSubOverridingFloat,
    IdentityStr,
    Index,
    interpreter_error,
    long_error,
    mismatch,
    NO_STR,
    none_mismatch,
    note,
    OUT_OF_RANGE,
    raises,
    ReorderedDict,
    StrSub,
    utf8_error,
)
from meldra_plugin_sdk import BonusContribution, PollOutcome, ResidueTermScores, ScoreReport

pytestmark = pytest.mark.emulated

# Display names of the factories in binding messages.
PENDING = "PollOutcome.pending()"
CHECKPOINT = "PollOutcome.checkpoint()"
CANCELLED = "PollOutcome.cancelled()"
FINAL = "PollOutcome.final_()"
ERROR = "PollOutcome.error()"


class Trap:
    """Any attempt to read it as a number is recorded and refused."""

    def __init__(self):
        self.calls = []

    def __index__(self):
        self.calls.append("__index__")
        raise ValueError("asked for an index")

    def __float__(self):
        self.calls.append("__float__")
        raise ValueError("asked for a float")


class Bytes(bytes):
    """Its contents are copied directly; its own protocol methods are never used."""

    def __iter__(self):
        raise AssertionError("iterated")

    def __len__(self):
        return 0


class ByteArray(bytearray):
    def __iter__(self):
        raise AssertionError("iterated")


class OldStyle:
    """A sequence known only by __getitem__."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]


def make_report():
    row = ResidueTermScores(2**64 - 1, 12, [0.1, -2.5, math.inf])
    return ScoreReport(
        ["fa_atr", "fa_rep"],
        [0.1, 1e39],
        [row, ResidueTermScores(0, 0, [])],
        [BonusContribution("DisulfideCountScore", -0.5)],
    )


def report_content(report):
    """The four lists of a report, rows and bonuses as plain tuples."""
    if report is None:
        return None
    return (
        report.term_names,
        report.whole_pose_terms,
        [(r.entity_id, r.residue_index, r.terms) for r in report.per_residue_terms],
        [(b.kind, b.value) for b in report.bonus_breakdown],
    )


REPORT = make_report()
CONTENT = report_content(REPORT)

GETTERS = ["kind", "assembly", "progress", "stage", "score", "error_code", "error_message", "error_details"]


def read_all(outcome):
    values = {name: getattr(outcome, name) for name in GETTERS}
    values["score"] = report_content(values["score"])
    return values


def expected(
    kind, assembly=None, progress=None, stage=None, score=None, code=None, message=None, details=None
):
    return {
        "kind": kind,
        "assembly": assembly,
        "progress": progress,
        "stage": stage,
        "score": score,
        "error_code": code,
        "error_message": message,
        "error_details": {} if details is None else details,
    }


# ---------------------------------------------------------------- variants and getters

# (call, every getter's value; `score` as its four lists)
VARIANTS = [
    (lambda: PollOutcome.pending(), expected("pending")),
    (lambda: PollOutcome.checkpoint(), expected("checkpoint")),
    (lambda: PollOutcome.pending(None, None, None, None), expected("pending")),
    (lambda: PollOutcome.checkpoint(None, None, None, None), expected("checkpoint")),
    (
        lambda: PollOutcome.pending(b"preview", 0.5, "relaxing", REPORT),
        expected("pending", b"preview", 0.5, "relaxing", CONTENT),
    ),
    (
        lambda: PollOutcome.checkpoint(b"commit", 1.0, "packing", REPORT),
        expected("checkpoint", b"commit", 1.0, "packing", CONTENT),
    ),
    # Present but empty is not absent.
    (lambda: PollOutcome.pending(b""), expected("pending", assembly=b"")),
    (lambda: PollOutcome.checkpoint(stage=""), expected("checkpoint", stage="")),
    (lambda: PollOutcome.pending(b"", 0.0, ""), expected("pending", b"", 0.0, "")),
    # Keywords in any order, mixed with positional arguments.
    (
        lambda: PollOutcome.checkpoint(score=REPORT, stage="s", progress=0.25, latest_assembly=b"a"),
        expected("checkpoint", b"a", 0.25, "s", CONTENT),
    ),
    (lambda: PollOutcome.pending(b"x", stage="s"), expected("pending", assembly=b"x", stage="s")),
    (lambda: PollOutcome.pending(progress=0.75), expected("pending", progress=0.75)),
    (lambda: PollOutcome.pending(score=REPORT), expected("pending", score=CONTENT)),
    (lambda: PollOutcome.cancelled(b"pose"), expected("cancelled", b"pose")),
    (lambda: PollOutcome.cancelled(b"pose", None), expected("cancelled", b"pose")),
    (lambda: PollOutcome.cancelled(b"pose", REPORT), expected("cancelled", b"pose", score=CONTENT)),
    (lambda: PollOutcome.final_(b""), expected("final", b"")),
    (lambda: PollOutcome.final_(b"out", score=REPORT), expected("final", b"out", score=CONTENT)),
    (lambda: PollOutcome.final_(score=REPORT, assembly=b"out"), expected("final", b"out", score=CONTENT)),
    (lambda: PollOutcome.error("", "", {}), expected("error", code="", message="")),
    (
        lambda: PollOutcome.error("E_CLASH", "steric clash", {"residue": "12"}),
        expected("error", code="E_CLASH", message="steric clash", details={"residue": "12"}),
    ),
    (
        lambda: PollOutcome.error(details={"a": "1"}, message="m", code="c"),
        expected("error", code="c", message="m", details={"a": "1"}),
    ),
    # Names built at run time are not the interned parameter names.
    (
        lambda: PollOutcome.error(**{"".join(["co", "de"]): "c", "mess" + "age": "m", "details": {}}),
        expected("error", code="c", message="m"),
    ),
]


@pytest.mark.parametrize("call, values", VARIANTS)
def test_every_getter_of_every_variant(call, values):
    outcome = call()
    assert type(outcome) is PollOutcome
    got = read_all(outcome)
    assert got == values
    for name in ["kind", "stage", "error_code", "error_message"]:
        assert got[name] is None or type(got[name]) is str
    assert got["assembly"] is None or type(got["assembly"]) is bytes
    assert got["progress"] is None or type(got["progress"]) is float
    assert type(got["error_details"]) is dict
    # Reading changes nothing.
    assert read_all(outcome) == values


def test_reads_are_new_objects_every_time():
    payload, stage = b"assembly bytes", "".join(["minim", "izing"])
    running = PollOutcome.pending(payload, 0.5, stage, REPORT)
    assert running.assembly is not payload and running.assembly is not running.assembly
    assert running.stage is not stage and running.stage is not running.stage
    assert running.score is not REPORT and running.score is not running.score

    failed = PollOutcome.error("".join(["E_", "CODE"]), "".join(["mess", "age"]), {"k": "v"})
    assert failed.error_code is not failed.error_code
    assert failed.error_message is not failed.error_message


@pytest.mark.parametrize(
    "outcome",
    [
        PollOutcome.pending(),
        PollOutcome.checkpoint(b"x", 0.5, "s", REPORT),
        PollOutcome.cancelled(b"x"),
        PollOutcome.final_(b"x", REPORT),
        PollOutcome.error("c", "m", {"a": "1", "b": "2"}),
    ],
    ids=["pending", "checkpoint", "cancelled", "final", "error"],
)
def test_error_details_is_a_new_dict_on_every_call(outcome):
    first = outcome.error_details
    before = dict(first)
    first["added"] = "x"
    first.pop("a", None)
    second = outcome.error_details
    assert second is not first
    assert second == before
    assert list(second) == list(before)


def test_final_factory_has_a_trailing_underscore_but_its_kind_does_not():
    assert PollOutcome.final_(b"").kind == "final"
    assert not hasattr(PollOutcome, "final")


def test_factories_can_be_reached_through_an_instance():
    outcome = PollOutcome.final_(b"x")
    assert outcome.pending().kind == "pending"
    assert outcome.error("c", "m", {}).error_code == "c"


# ---------------------------------------------------------------- progress

RUNNING = pytest.mark.parametrize(
    "factory", [PollOutcome.pending, PollOutcome.checkpoint], ids=["pending", "checkpoint"]
)


def same_float(got, want):
    assert type(got) is float
    if math.isnan(want):
        assert math.isnan(got)
    else:
        assert got == want and math.copysign(1.0, got) == math.copysign(1.0, want)


# (value, read back)
PROGRESS_ACCEPTED = [
    (0.1, 0.10000000149011612),
    (0.5, 0.5),
    (2.5, 2.5),
    (-1.0, -1.0),
    (0.0, 0.0),
    (-0.0, -0.0),
    (1e39, math.inf),
    (-1e39, -math.inf),
    (math.inf, math.inf),
    (-math.inf, -math.inf),
    (math.nan, math.nan),
    (1e-46, 0.0),
    (-1e-46, -0.0),
    (1 / 3, f32(1 / 3)),
    (1, 1.0),
    (True, 1.0),
    (False, 0.0),
    (2**100, f32(2.0**100)),
    (Float(0.1), f32(0.1)),
    (Float(-1e39), -math.inf),
    (Index(3), 3.0),
    (FloatSubOverridingFloat(0.5), 0.5),
]


@RUNNING
@pytest.mark.parametrize("value, want", PROGRESS_ACCEPTED)
def test_progress_is_narrowed_to_single_precision(factory, value, want):
    outcome = factory(progress=value)
    same_float(outcome.progress, want)
    same_float(outcome.progress, want)


def test_progress_nan_is_not_absent():
    assert PollOutcome.pending(progress=math.nan).progress is not None
    assert PollOutcome.pending(progress=None).progress is None


# (value, exception type, message); the note names 'progress'.
PROGRESS_REFUSED = [
    ("0.5", *float_error("0.5")),
    (b"1", *float_error(b"1")),
    (1j, *float_error(1j)),
    ([0.5], *float_error([0.5])),
    (2**1024, *float_error(2**1024)),
    (-(2**1024), *float_error(-(2**1024))),
    (Index(2**1024), *float_error(Index(2**1024))),
    (Float("0.5"), *float_error(Float("0.5"))),
    (Trap(), ValueError, "asked for a float"),
]


def test_progress_refusals_are_the_interpreters():
    # Guards the table above: these texts come from the interpreter, not from us.
    assert float_error("0.5")[0] is TypeError
    assert float_error(2**1024)[0] is OverflowError


@RUNNING
@pytest.mark.parametrize("value, exc_type, message", PROGRESS_REFUSED)
def test_progress_refused(factory, value, exc_type, message):
    check_raises(lambda: factory(progress=value), exc_type, message, note("progress"))


# ---------------------------------------------------------------- byte strings

# factory name -> (parameter name, build with the byte-string argument)
BYTE_PARAMS = {
    "pending": ("latest_assembly", lambda v: PollOutcome.pending(latest_assembly=v)),
    "checkpoint": ("latest_assembly", lambda v: PollOutcome.checkpoint(v)),
    "cancelled": ("assembly", lambda v: PollOutcome.cancelled(v)),
    "final_": ("assembly", lambda v: PollOutcome.final_(assembly=v)),
}

# (value, bytes read back)
BYTES_ACCEPTED = [
    (b"ab", b"ab"),
    (b"", b""),
    (b"\x00\xff\x00", b"\x00\xff\x00"),
    (bytes(range(256)), bytes(range(256))),
    (Bytes(b"ab"), b"ab"),
    (bytearray(b"ab"), b"ab"),
    (bytearray(), b""),
    (ByteArray(b"ab"), b"ab"),
    (memoryview(b"ab"), b"ab"),
    (memoryview(bytearray(b"\x01\x02")), b"\x01\x02"),
    ([1, 2, 3], b"\x01\x02\x03"),
    ([], b""),
    ((0, 255), b"\x00\xff"),
    (range(3), b"\x00\x01\x02"),
    ([True, False, Index(98)], b"\x01\x00b"),
    (OldStyle([97, 98]), b"ab"),
]


@pytest.mark.parametrize("factory", BYTE_PARAMS)
@pytest.mark.parametrize("value, want", BYTES_ACCEPTED)
def test_byte_string_accepted(factory, value, want):
    _, make = BYTE_PARAMS[factory]
    result = make(value).assembly
    assert type(result) is bytes and result == want


# (value, exception type, message); the note names the byte-string parameter.
BYTES_REFUSED = [
    ("ab", TypeError, NO_STR),
    ("", TypeError, NO_STR),
    (StrSub("ab"), TypeError, NO_STR),
    ([256], OverflowError, OUT_OF_RANGE),
    ([-1], OverflowError, OUT_OF_RANGE),
    ([1, 2, 1000], OverflowError, OUT_OF_RANGE),
    ([Index(256)], OverflowError, OUT_OF_RANGE),
    ([2**64], *long_error(2**64)),
    ([-(2**64)], *long_error(-(2**64))),
    ([1.0], *long_error(1.0)),
    ([1, "a"], *long_error("a")),
    ([b"a"], *long_error(b"a")),
    ([None], *long_error(None)),
    ([Trap()], ValueError, "asked for an index"),
    ({1, 2}, TypeError, mismatch("set", "Sequence")),
    ((i for i in [1, 2]), TypeError, mismatch("generator", "Sequence")),
    (iter([1, 2]), TypeError, mismatch("list_iterator", "Sequence")),
    ({0: 1}, TypeError, mismatch("dict", "Sequence")),
    (5, TypeError, mismatch("int", "Sequence")),
    (1.5, TypeError, mismatch("float", "Sequence")),
]


def test_element_refusals_are_the_interpreters():
    # Guards the table above: out-of-C-long and non-integer texts are not ours.
    assert long_error(2**64)[0] is OverflowError and long_error(2**64)[1] != OUT_OF_RANGE
    assert long_error(1.0)[0] is TypeError


@pytest.mark.parametrize("factory", BYTE_PARAMS)
@pytest.mark.parametrize("value, exc_type, message", BYTES_REFUSED)
def test_byte_string_refused(factory, value, exc_type, message):
    param, make = BYTE_PARAMS[factory]
    check_raises(lambda: make(value), exc_type, message, note(param))


@pytest.mark.parametrize("factory", ["cancelled", "final_"])
def test_none_is_not_an_assembly(factory):
    _, make = BYTE_PARAMS[factory]
    check_raises(lambda: make(None), TypeError, none_mismatch("Sequence"), note("assembly"))


@pytest.mark.parametrize("factory", ["pending", "checkpoint"])
def test_none_is_an_absent_latest_assembly(factory):
    _, make = BYTE_PARAMS[factory]
    assert make(None).assembly is None


@pytest.mark.parametrize("factory", BYTE_PARAMS)
def test_bytearray_is_copied_at_the_call(factory):
    _, make = BYTE_PARAMS[factory]
    data = bytearray(b"abc")
    outcome = make(data)
    data[0] = ord("z")
    data.extend(b"more")
    assert outcome.assembly == b"abc"


# ---------------------------------------------------------------- text

# parameter -> (build with the text argument, read it back)
TEXT_PARAMS = {
    "stage": (lambda v: PollOutcome.pending(stage=v), lambda o: o.stage),
    "code": (lambda v: PollOutcome.error(v, "m", {}), lambda o: o.error_code),
    "message": (lambda v: PollOutcome.error("c", v, {}), lambda o: o.error_message),
}

TEXT_ACCEPTED = ["", "relaxing", "héllo ✓ 残基", "a\x00b", "\U0001f9ec"]


@pytest.mark.parametrize("param", TEXT_PARAMS)
@pytest.mark.parametrize("value", TEXT_ACCEPTED)
def test_text_accepted(param, value):
    make, read = TEXT_PARAMS[param]
    result = read(make(value))
    assert type(result) is str and result == value


@pytest.mark.parametrize("param", TEXT_PARAMS)
def test_text_from_a_str_subclass_reads_back_as_str(param):
    make, read = TEXT_PARAMS[param]
    result = read(make(StrSub("sub")))
    assert type(result) is str and result == "sub"


def test_checkpoint_stage_is_text_too():
    assert PollOutcome.checkpoint(stage="x").stage == "x"
    check_raises(lambda: PollOutcome.checkpoint(stage=1), TypeError, mismatch("int", "str"), note("stage"))


# (value, exception type, message); the note names the text parameter.
TEXT_REFUSED = [
    (b"x", TypeError, mismatch("bytes", "str")),
    (1, TypeError, mismatch("int", "str")),
    (["a"], TypeError, mismatch("list", "str")),
    (REPORT, TypeError, mismatch("ScoreReport", "str")),
    ("\ud800", *utf8_error("\ud800")),
    ("ab\udfff", *utf8_error("ab\udfff")),
    (StrSub("\udc80"), *utf8_error("\udc80")),
]


@pytest.mark.parametrize("param", TEXT_PARAMS)
@pytest.mark.parametrize("value, exc_type, message", TEXT_REFUSED)
def test_text_refused(param, value, exc_type, message):
    make, _ = TEXT_PARAMS[param]
    check_raises(lambda: make(value), exc_type, message, note(param))


@pytest.mark.parametrize("param", ["code", "message"])
def test_none_is_not_text_for_error(param):
    make, _ = TEXT_PARAMS[param]
    check_raises(lambda: make(None), TypeError, none_mismatch("str"), note(param))


def test_none_is_an_absent_stage():
    assert PollOutcome.pending(stage=None).stage is None


# ---------------------------------------------------------------- score

# factory name -> build with the score argument
SCORED = {
    "pending": lambda s: PollOutcome.pending(score=s),
    "checkpoint": lambda s: PollOutcome.checkpoint(None, None, None, s),
    "cancelled": lambda s: PollOutcome.cancelled(b"", s),
    "final_": lambda s: PollOutcome.final_(b"", score=s),
}


@pytest.mark.parametrize("factory", SCORED)
def test_score_is_a_new_copy_on_every_read(factory):
    report = make_report()
    outcome = SCORED[factory](report)
    first, second = outcome.score, outcome.score
    assert type(first) is ScoreReport and type(second) is ScoreReport
    assert first is not report and second is not report and first is not second
    assert report_content(first) == report_content(second) == report_content(report)
    # The rows are new instances as well.
    assert first.per_residue_terms[0] is not second.per_residue_terms[0]


def test_score_outlives_the_report_it_was_built_from():
    report = make_report()
    outcome = PollOutcome.final_(b"x", report)
    del report
    assert report_content(outcome.score) == CONTENT


@pytest.mark.parametrize("factory", SCORED)
def test_none_is_an_absent_score(factory):
    assert SCORED[factory](None).score is None


# (value, message); always a TypeError with the note 'score'.
SCORE_REFUSED = [
    (BonusContribution("k", 1.0), mismatch("BonusContribution", "ScoreReport")),
    (ResidueTermScores(1, 2, []), mismatch("ResidueTermScores", "ScoreReport")),
    (PollOutcome.pending(), mismatch("PollOutcome", "ScoreReport")),
    (ScoreReport, mismatch("type", "ScoreReport")),
    ({}, mismatch("dict", "ScoreReport")),
    ([], mismatch("list", "ScoreReport")),
    (0, mismatch("int", "ScoreReport")),
]


@pytest.mark.parametrize("factory", SCORED)
@pytest.mark.parametrize("value, message", SCORE_REFUSED)
def test_score_refused(factory, value, message):
    check_raises(lambda: SCORED[factory](value), TypeError, message, note("score"))


# ---------------------------------------------------------------- details


def make_error(details):
    return PollOutcome.error("c", "m", details)


def test_details_keep_the_dict_order():
    given = {str(i): str(i * i) for i in range(60, 0, -1)}
    outcome = make_error(given)
    assert list(outcome.error_details.items()) == list(given.items())
    assert list(make_error({"z": "1", "a": "2", "m": "3"}).error_details) == ["z", "a", "m"]


def test_details_are_read_from_the_dict_storage():
    given = ReorderedDict(b="2", a="1", c="3")
    details = make_error(given).error_details
    assert type(details) is dict
    assert list(details.items()) == [("b", "2"), ("a", "1"), ("c", "3")]


def test_details_are_copied_at_the_call():
    given = {"a": "1"}
    outcome = make_error(given)
    given["a"] = "changed"
    given["b"] = "2"
    assert outcome.error_details == {"a": "1"}


def test_details_keys_and_values_come_back_as_exact_str():
    details = make_error({StrSub("key"): StrSub("value")}).error_details
    [(key, value)] = details.items()
    assert (type(key), type(value)) == (str, str)
    assert (key, value) == ("key", "value")


def test_details_with_equal_text_keep_the_first_position_and_the_later_value():
    first, second = IdentityStr("k"), IdentityStr("k")
    given = {first: "1", "other": "2", second: "3"}
    assert len(given) == 3
    assert list(make_error(given).error_details.items()) == [("k", "3"), ("other", "2")]


def test_details_accept_dict_subclasses_and_keep_empty_text():
    given = collections.OrderedDict([("", ""), ("x", "a\x00b")])
    assert list(make_error(given).error_details.items()) == [("", ""), ("x", "a\x00b")]


# (value, exception type, message); the note names 'details'.
DETAILS_REFUSED = [
    (None, TypeError, none_mismatch("dict")),
    (types.MappingProxyType({"a": "b"}), TypeError, mismatch("mappingproxy", "dict")),
    ([("a", "b")], TypeError, mismatch("list", "dict")),
    ("a=b", TypeError, mismatch("str", "dict")),
    ({"a": 1}, TypeError, mismatch("int", "str")),
    ({1: "a"}, TypeError, mismatch("int", "str")),
    # The key is converted before its value.
    ({1: None}, TypeError, mismatch("int", "str")),
    ({b"k": 2.5}, TypeError, mismatch("bytes", "str")),
    ({"a": "b", "c": None}, TypeError, none_mismatch("str")),
    ({"a": "b", None: "c"}, TypeError, none_mismatch("str")),
    ({"k": "\udc80"}, *utf8_error("\udc80")),
    ({"\ud800": None}, *utf8_error("\ud800")),
]


@pytest.mark.parametrize("value, exc_type, message", DETAILS_REFUSED)
def test_details_refused(value, exc_type, message):
    check_raises(lambda: make_error(value), exc_type, message, note("details"))


def test_user_dict_is_not_a_dict():
    check_raises(
        lambda: make_error(collections.UserDict({"a": "b"})),
        TypeError,
        mismatch("UserDict", "dict"),
        note("details"),
    )


# ---------------------------------------------------------------- binding

# (call, message); every binding failure is a TypeError without notes.
BINDING_ERRORS = [
    # Too many positional arguments; keywords are not looked at.
    (
        lambda: PollOutcome.final_(b"", None, 3),
        f"{FINAL} takes from 1 to 2 positional arguments but 3 were given",
    ),
    (
        lambda: PollOutcome.cancelled(b"", None, 3, 4),
        f"{CANCELLED} takes from 1 to 2 positional arguments but 4 were given",
    ),
    (
        lambda: PollOutcome.pending(1, 2, 3, 4, 5),
        f"{PENDING} takes from 0 to 4 positional arguments but 5 were given",
    ),
    (
        lambda: PollOutcome.checkpoint(1, 2, 3, 4, 5, 6, zz=0),
        f"{CHECKPOINT} takes from 0 to 4 positional arguments but 6 were given",
    ),
    (lambda: PollOutcome.error("c", "m", {}, 4), f"{ERROR} takes 3 positional arguments but 4 were given"),
    (lambda: PollOutcome.error(1, 2, 3, 4, code=1), f"{ERROR} takes 3 positional arguments but 4 were given"),
    # Unexpected keywords, reported before anything is found missing.
    (lambda: PollOutcome.pending(foo=1), f"{PENDING} got an unexpected keyword argument 'foo'"),
    (
        lambda: PollOutcome.checkpoint(b"", Stage="s"),
        f"{CHECKPOINT} got an unexpected keyword argument 'Stage'",
    ),
    (lambda: PollOutcome.pending(assembly=b""), f"{PENDING} got an unexpected keyword argument 'assembly'"),
    (
        lambda: PollOutcome.cancelled(latest_assembly=b""),
        f"{CANCELLED} got an unexpected keyword argument 'latest_assembly'",
    ),
    (lambda: PollOutcome.final_(b"", final=1), f"{FINAL} got an unexpected keyword argument 'final'"),
    (lambda: PollOutcome.error(zz=1), f"{ERROR} got an unexpected keyword argument 'zz'"),
    (
        lambda: PollOutcome.error("c", "m", {}, error_code="c"),
        f"{ERROR} got an unexpected keyword argument 'error_code'",
    ),
    (lambda: PollOutcome.final_(b"", b=0, a=0), f"{FINAL} got an unexpected keyword argument 'b'"),
    # Given by position and by keyword.
    (
        lambda: PollOutcome.pending(b"", latest_assembly=b""),
        f"{PENDING} got multiple values for argument 'latest_assembly'",
    ),
    (
        lambda: PollOutcome.checkpoint(b"", 0.5, progress=0.5),
        f"{CHECKPOINT} got multiple values for argument 'progress'",
    ),
    (
        lambda: PollOutcome.cancelled(b"", assembly=b""),
        f"{CANCELLED} got multiple values for argument 'assembly'",
    ),
    (lambda: PollOutcome.final_(b"", None, score=None), f"{FINAL} got multiple values for argument 'score'"),
    (
        lambda: PollOutcome.error("c", message="m", details={}, code="c"),
        f"{ERROR} got multiple values for argument 'code'",
    ),
    # Missing arguments.
    (lambda: PollOutcome.cancelled(), f"{CANCELLED} missing 1 required positional argument: 'assembly'"),
    (lambda: PollOutcome.final_(), f"{FINAL} missing 1 required positional argument: 'assembly'"),
    (lambda: PollOutcome.final_(score=None), f"{FINAL} missing 1 required positional argument: 'assembly'"),
    (
        lambda: PollOutcome.error(),
        f"{ERROR} missing 3 required positional arguments: 'code', 'message', and 'details'",
    ),
    (
        lambda: PollOutcome.error("c"),
        f"{ERROR} missing 2 required positional arguments: 'message' and 'details'",
    ),
    (lambda: PollOutcome.error("c", "m"), f"{ERROR} missing 1 required positional argument: 'details'"),
    (
        lambda: PollOutcome.error(message="m"),
        f"{ERROR} missing 2 required positional arguments: 'code' and 'details'",
    ),
    (
        lambda: PollOutcome.error(details={}),
        f"{ERROR} missing 2 required positional arguments: 'code' and 'message'",
    ),
    (
        lambda: PollOutcome.error("c", details={}),
        f"{ERROR} missing 1 required positional argument: 'message'",
    ),
    # Binding is finished before any value is converted.
    (lambda: PollOutcome.error(1, 2), f"{ERROR} missing 1 required positional argument: 'details'"),
    (
        lambda: PollOutcome.cancelled(score={}),
        f"{CANCELLED} missing 1 required positional argument: 'assembly'",
    ),
    (
        lambda: PollOutcome.final_("ab", 1, 2),
        f"{FINAL} takes from 1 to 2 positional arguments but 3 were given",
    ),
    (lambda: PollOutcome.pending("ab", "x", zz=0), f"{PENDING} got an unexpected keyword argument 'zz'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_error(call, message):
    exc = check_raises(call, TypeError, message, None)
    assert exc.__cause__ is None and exc.__context__ is None


@pytest.mark.parametrize(
    "call",
    [
        lambda t: PollOutcome.pending([t], t, None, None, None),
        lambda t: PollOutcome.checkpoint([t], progress=t, latest_assembly=[t]),
        lambda t: PollOutcome.pending(progress=t, zz=1),
        lambda t: PollOutcome.final_([t], None, [t]),
        lambda t: PollOutcome.cancelled(score=None, progress=t),
    ],
)
def test_binding_failure_reads_no_argument(call):
    trap = Trap()
    exc = raises(lambda: call(trap))
    assert type(exc) is TypeError and getattr(exc, "__notes__", None) is None
    assert trap.calls == []


# ---------------------------------------------------------------- conversion order

# (call, exception type, message, parameter named by the note)
CONVERSION_ORDER = [
    (lambda: PollOutcome.error(1, 2, 3), TypeError, mismatch("int", "str"), "code"),
    (
        lambda: PollOutcome.error(details=None, message=None, code=None),
        TypeError,
        none_mismatch("str"),
        "code",
    ),
    (lambda: PollOutcome.error(1, "m", {1: 2}), TypeError, mismatch("int", "str"), "code"),
    (lambda: PollOutcome.error("\ud800", 2, None), *utf8_error("\ud800"), "code"),
    (lambda: PollOutcome.error("c", 2, 3), TypeError, mismatch("int", "str"), "message"),
    (lambda: PollOutcome.error("c", "m", 3), TypeError, mismatch("int", "dict"), "details"),
    (lambda: PollOutcome.pending("ab", "0.5"), TypeError, NO_STR, "latest_assembly"),
    (lambda: PollOutcome.checkpoint([256], 2**1024, 1, {}), OverflowError, OUT_OF_RANGE, "latest_assembly"),
    (lambda: PollOutcome.pending(None, "0.5", 5), *float_error("0.5"), "progress"),
    (lambda: PollOutcome.pending(score={}, stage=5), TypeError, mismatch("int", "str"), "stage"),
    (lambda: PollOutcome.pending(b"", 0.5, "s", {}), TypeError, mismatch("dict", "ScoreReport"), "score"),
    (lambda: PollOutcome.final_("ab", {}), TypeError, NO_STR, "assembly"),
    (lambda: PollOutcome.cancelled(None, 5), TypeError, none_mismatch("Sequence"), "assembly"),
    (lambda: PollOutcome.cancelled(b"", 5), TypeError, mismatch("int", "ScoreReport"), "score"),
]


@pytest.mark.parametrize("call, exc_type, message, param", CONVERSION_ORDER)
def test_first_failing_parameter_wins(call, exc_type, message, param):
    check_raises(call, exc_type, message, note(param))


def test_conversion_stops_at_the_first_failure():
    trap = Trap()
    for call in [lambda: PollOutcome.pending([256], trap), lambda: PollOutcome.pending([1, 256, trap])]:
        check_raises(call, OverflowError, OUT_OF_RANGE, note("latest_assembly"))
    assert trap.calls == []


# ---------------------------------------------------------------- class surface


def test_the_class_cannot_be_called():
    for call in [lambda: PollOutcome(), lambda: PollOutcome(b""), lambda: PollOutcome(kind="final")]:
        check_raises(call, TypeError, "cannot create 'meldra_plugin_sdk.PollOutcome' instances", None)


def not_writable(name):
    # The interpreter's text for a property without a setter, taken from a built-in one.
    _, text = interpreter_error(lambda: setattr(0, "real", 0))
    return text.replace("'real'", f"'{name}'").replace("'int'", "'meldra_plugin_sdk.PollOutcome'")


@pytest.mark.parametrize("name", GETTERS)
def test_properties_are_read_only(name):
    outcome = PollOutcome.error("c", "m", {"a": "b"})
    before = read_all(outcome)
    check_raises(lambda: setattr(outcome, name, None), AttributeError, not_writable(name), None)
    check_raises(lambda: delattr(outcome, name), AttributeError, not_writable(name), None)
    assert read_all(outcome) == before


# factory -> (text signature, docstring body)
FACTORY_DOCS = {
    "pending": (
        "(latest_assembly=None, progress=None, stage=None, score=None)",
        "Stream still running; `latest_assembly` is a discardable preview frame.",
    ),
    "checkpoint": (
        "(latest_assembly=None, progress=None, stage=None, score=None)",
        "Accepted intermediate the host commits while the stream keeps running.",
    ),
    "cancelled": (
        "(assembly, score=None)",
        "Stream stopped at host request, returning a usable working pose.",
    ),
    "final_": (
        "(assembly, score=None)",
        "Stream finished successfully; `assembly` is the definitive output.",
    ),
    "error": ("(code, message, details)", "Op-level failure."),
}


@pytest.mark.parametrize("name", FACTORY_DOCS)
def test_factory_signature_and_doc(name):
    signature, doc = FACTORY_DOCS[name]
    factory = getattr(PollOutcome, name)
    assert factory.__text_signature__ == signature
    assert factory.__doc__ == doc
    assert factory.__name__ == name
    assert str(inspect.signature(factory)) == signature
    assert isinstance(vars(PollOutcome)[name], staticmethod)


REQUIRED = inspect.Parameter.empty


@pytest.mark.parametrize(
    "name, params",
    [
        ("pending", [("latest_assembly", None), ("progress", None), ("stage", None), ("score", None)]),
        ("checkpoint", [("latest_assembly", None), ("progress", None), ("stage", None), ("score", None)]),
        ("cancelled", [("assembly", REQUIRED), ("score", None)]),
        ("final_", [("assembly", REQUIRED), ("score", None)]),
        ("error", [("code", REQUIRED), ("message", REQUIRED), ("details", REQUIRED)]),
    ],
)
def test_factory_parameters(name, params):
    parameters = inspect.signature(getattr(PollOutcome, name)).parameters.values()
    assert [(p.name, p.default) for p in parameters] == params
    assert {p.kind for p in parameters} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
