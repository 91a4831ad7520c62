"""meldra_plugin_kit, the way back: from_builtins(), json_schema(), and
snapshots that check what the native classes check.

The refusal table REFUSED drives both from_builtins' messages and the
schema: each case says whether a JSON Schema can refuse it too.
"""

import json
import math
import pickle
import typing

import jsonschema
import pytest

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
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    from_builtins,
    json_schema,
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
from test_kit import CASES

NON_FINITE = ScoreReport(
    ["a", "b", "c"],
    [math.nan, math.inf, -math.inf],
    [ResidueTermScores(1, 2, [math.nan, 1e39, -1e39])],
    [BonusContribution("k", math.inf)],
)
VALUES = {
    **{name: make for name, (make, _) in CASES.items()},
    "non-finite-report": lambda: NON_FINITE,
    "non-finite-progress": lambda: PollOutcome.checkpoint(progress=math.nan, score=NON_FINITE),
    "edges": lambda: DispatchContext(2**32 - 1, [ResidueRef(0, 2**32 - 1)], [ResidueRef(2**32 - 1, 0)]),
    "texts": lambda: PollOutcome.error("E\x00", "é ✓ \U0001f9ec", {"": "\x00", "ключ": "значение"}),
}
value = pytest.mark.parametrize("make", VALUES.values(), ids=VALUES.keys())


def same(one, other):
    """Snapshot equality, NaN included: NaN is never equal to itself."""
    return one == other or repr(one) == repr(other)


def classes_for(taken):
    return (type(taken), OutcomeSnapshot) if isinstance(taken, OutcomeSnapshot) else (type(taken),)


@value
def test_from_builtins_reads_back_what_to_builtins_writes_directly_and_through_json(make):
    taken = snapshot(make())
    plain = to_builtins(make())
    text = json.dumps(plain, allow_nan=False)
    for cls in classes_for(taken):
        for data in (plain, json.loads(text)):
            loaded = from_builtins(data, cls)
            assert type(loaded) is type(taken)
            assert same(loaded, taken)
            native = loaded.to_native()
            assert type(native) is type(make())
            assert same(snapshot(native), taken)


def test_non_finite_floats_are_written_as_text():
    plain = to_builtins(NON_FINITE)
    assert plain["whole_pose_terms"] == ["NaN", "Infinity", "-Infinity"]
    assert plain["per_residue_terms"][0]["terms"] == ["NaN", "Infinity", "-Infinity"]
    assert plain["bonus_breakdown"][0]["value"] == "Infinity"
    assert to_builtins(PollOutcome.pending(progress=-math.inf))["progress"] == "-Infinity"


def test_from_builtins_takes_the_other_spellings_of_the_same_value():
    # Tuples for lists, ints and non-finite floats for numbers, optional keys left out.
    row = from_builtins({"entity_id": 1, "residue_index": 2, "terms": (1, math.inf, "NaN")}, ResidueTermScoresSnapshot)
    assert row.terms[:2] == (1.0, math.inf) and math.isnan(row.terms[2])
    assert from_builtins({}, DispatchContextSnapshot) == DispatchContextSnapshot()
    assert from_builtins({"kind": "pending"}, OutcomeSnapshot) == PendingOutcome()
    assert from_builtins({"kind": "final", "assembly": ""}, FinalOutcome) == FinalOutcome(b"")
    report = {"term_names": ("a",), "whole_pose_terms": [0.1], "per_residue_terms": []}
    assert from_builtins(report, ScoreReportSnapshot) == ScoreReportSnapshot(("a",), (0.1,), ())


ROW = {"entity_id": 7, "residue_index": 12, "terms": [1.0]}
REPORT = {"term_names": ["a"], "whole_pose_terms": [1.0], "per_residue_terms": [ROW, ROW, ROW, ROW]}


def report_with(**changes):
    return {**REPORT, **changes}


def row_with(**changes):
    return {**ROW, **changes}


# data, cls, message, whether a JSON Schema refuses it too
REFUSED = {
    "not-a-dict": ([7, 12], ResidueRefSnapshot, "$: expected a dict of ResidueRefSnapshot's fields, found a list", True),
    "missing": (
        {"entity_id": 7},
        ResidueRefSnapshot,
        "$.residue_index: expected an integer in [0, 4294967295], found nothing: the key is missing",
        True,
    ),
    "unknown-key": (
        {"entity_id": 7, "residue_index": 12, "chain": "A"},
        ResidueRefSnapshot,
        "$.chain: expected no such key (ResidueRefSnapshot has entity_id, residue_index), found the str 'A'",
        True,
    ),
    "bool-for-int": (
        {"entity_id": True, "residue_index": 12},
        ResidueRefSnapshot,
        "$.entity_id: expected an integer in [0, 4294967295], found True",
        True,
    ),
    "float-for-int": (
        {"entity_id": 7.5, "residue_index": 12},
        ResidueRefSnapshot,
        "$.entity_id: expected an integer in [0, 4294967295], found the float 7.5",
        True,
    ),
    "whole-float-for-int": (
        {"entity_id": 7.0, "residue_index": 12},
        ResidueRefSnapshot,
        "$.entity_id: expected an integer in [0, 4294967295], found the float 7.0",
        False,
    ),
    "negative": (
        {"entity_id": -1, "residue_index": 12},
        ResidueRefSnapshot,
        "$.entity_id: expected an integer in [0, 4294967295], found the int -1",
        True,
    ),
    "u32-over": (
        {"selection": [{"entity_id": 7, "residue_index": 2**32}]},
        DispatchContextSnapshot,
        "$.selection[0].residue_index: expected an integer in [0, 4294967295], found the int 4294967296",
        True,
    ),
    "u64-over": (
        report_with(per_residue_terms=[ROW, row_with(entity_id=2**64)]),
        ScoreReportSnapshot,
        "$.per_residue_terms[1].entity_id: expected an integer in [0, 18446744073709551615], "
        "found the int 18446744073709551616",
        True,
    ),
    "optional-u32": (
        {"focused_entity_id": "7"},
        DispatchContextSnapshot,
        "$.focused_entity_id: expected an integer in [0, 4294967295] or None, found the str '7'",
        True,
    ),
    "term-not-a-number": (
        report_with(per_residue_terms=[ROW, ROW, ROW, row_with(terms=[1.0, 2.0, "x"])]),
        ScoreReportSnapshot,
        '$.per_residue_terms[3].terms[2]: expected a number, "NaN", "Infinity" or "-Infinity", found the str \'x\'',
        True,
    ),
    "term-bool": (
        report_with(whole_pose_terms=[False]),
        ScoreReportSnapshot,
        '$.whole_pose_terms[0]: expected a number, "NaN", "Infinity" or "-Infinity", found False',
        True,
    ),
    "term-nan-spelled-otherwise": (
        report_with(whole_pose_terms=["nan"]),
        ScoreReportSnapshot,
        '$.whole_pose_terms[0]: expected a number, "NaN", "Infinity" or "-Infinity", found the str \'nan\'',
        True,
    ),
    "huge-int-for-number": (
        {"kind": "k", "value": 10**400},
        BonusContributionSnapshot,
        "$.value: expected a number within a float's range, found the int 10000000000000000000... (401 digits)",
        False,
    ),
    "terms-not-a-list": (
        report_with(per_residue_terms=[row_with(terms={"a": 1.0})]),
        ScoreReportSnapshot,
        "$.per_residue_terms[0].terms: expected a list of numbers, found a dict",
        True,
    ),
    "rows-not-a-list": (
        report_with(per_residue_terms=None),
        ScoreReportSnapshot,
        "$.per_residue_terms: expected a list of ResidueTermScoresSnapshot dicts, found None",
        True,
    ),
    "row-not-a-dict": (
        report_with(per_residue_terms=[ROW, [7, 12, [1.0]]]),
        ScoreReportSnapshot,
        "$.per_residue_terms[1]: expected a dict of ResidueTermScoresSnapshot's fields, found a list",
        True,
    ),
    "row-unknown-key": (
        report_with(per_residue_terms=[row_with(weight=1.0)]),
        ScoreReportSnapshot,
        "$.per_residue_terms[0].weight: expected no such key (ResidueTermScoresSnapshot has entity_id, "
        "residue_index, terms), found the float 1.0",
        True,
    ),
    "name-not-text": (
        report_with(term_names=["a", 1]),
        ScoreReportSnapshot,
        "$.term_names[1]: expected a str, found the int 1",
        True,
    ),
    "lone-surrogate": (
        report_with(term_names=["a", "\ud800"]),
        ScoreReportSnapshot,
        "$.term_names[1]: expected a str without lone surrogates, found the str '\\ud800'",
        False,
    ),
    "no-kind": (
        {"assembly": ""},
        OutcomeSnapshot,
        "$.kind: expected one of 'pending', 'checkpoint', 'cancelled', 'final', 'error', "
        "found nothing: the key is missing",
        True,
    ),
    "unknown-kind": (
        {"kind": "done", "assembly": ""},
        OutcomeSnapshot,
        "$.kind: expected one of 'pending', 'checkpoint', 'cancelled', 'final', 'error', found the str 'done'",
        True,
    ),
    "kind-of-another-class": (
        {"kind": "error", "code": "E", "message": "m", "details": {}},
        FinalOutcome,
        "$.kind: expected 'final', found the str 'error'",
        True,
    ),
    "kind-missing-for-a-class": (
        {"assembly": ""},
        FinalOutcome,
        "$.kind: expected 'final', found nothing: the key is missing",
        True,
    ),
    "field-of-another-kind": (
        {"kind": "final", "assembly": "", "progress": 0.5},
        OutcomeSnapshot,
        "$.progress: expected no such key (FinalOutcome has assembly, score), found the float 0.5",
        True,
    ),
    "not-base64": (
        {"kind": "final", "assembly": "cG9zZQ"},
        OutcomeSnapshot,
        "$.assembly: expected base64 text, found the str 'cG9zZQ'",
        True,
    ),
    "base64-with-newline": (
        {"kind": "cancelled", "assembly": "cG9zZQ==\n"},
        CancelledOutcome,
        "$.assembly: expected base64 text, found the str 'cG9zZQ==\\n'",
        True,
    ),
    "bytes-as-a-list": (
        {"kind": "checkpoint", "latest_assembly": [1, 2]},
        OutcomeSnapshot,
        "$.latest_assembly: expected base64 text or None, found a list",
        True,
    ),
    "score-deep": (
        {"kind": "pending", "score": report_with(bonus_breakdown=[{"kind": "k", "value": None}])},
        OutcomeSnapshot,
        '$.score.bonus_breakdown[0].value: expected a number, "NaN", "Infinity" or "-Infinity", found None',
        True,
    ),
    "detail-not-text": (
        {"kind": "error", "code": "E", "message": "m", "details": {"residue": 12}},
        OutcomeSnapshot,
        "$.details.residue: expected a str, found the int 12",
        True,
    ),
    "detail-odd-key": (
        {"kind": "error", "code": "E", "message": "m", "details": {"a b": None}},
        ErrorOutcome,
        "$.details['a b']: expected a str, found None",
        True,
    ),
    "details-missing": (
        {"kind": "error", "code": "E", "message": "m"},
        OutcomeSnapshot,
        "$.details: expected a dict of str to str, found nothing: the key is missing",
        True,
    ),
}


@pytest.mark.parametrize("data, cls, message, _", REFUSED.values(), ids=REFUSED.keys())
def test_from_builtins_refuses_with_the_path_what_was_expected_and_what_was_found(data, cls, message, _):
    with pytest.raises(LoadError) as raised:
        from_builtins(data, cls)
    error = raised.value
    assert str(error) == message
    assert isinstance(error, ValueError)
    assert message.startswith(f"{error.path}: expected {error.expected}, found {error.found}")
    clone = pickle.loads(pickle.dumps(error))
    assert (str(clone), clone.path) == (message, error.path)


def test_keys_json_cannot_hold_are_refused_too():
    with pytest.raises(LoadError) as raised:
        from_builtins({"entity_id": 1, "residue_index": 2, 3: 4}, ResidueRefSnapshot)
    assert str(raised.value) == "$: expected only the keys entity_id, residue_index, found the key 3"
    with pytest.raises(LoadError) as raised:
        from_builtins({"kind": "error", "code": "E", "message": "m", "details": {1: "a"}}, OutcomeSnapshot)
    assert str(raised.value) == "$.details: expected str keys, found the key 1"


@pytest.mark.parametrize("cls", [dict, ResidueRef, PollOutcome, "ScoreReportSnapshot", None, int | str])
def test_a_class_that_is_not_a_snapshot_class_is_refused(cls):
    with pytest.raises(TypeError, match="takes a snapshot class or OutcomeSnapshot"):
        from_builtins({}, cls)
    with pytest.raises(TypeError, match="takes a snapshot class or OutcomeSnapshot"):
        json_schema(cls)


# ------------------------------------------------------------------ schemas

SCHEMA_CLASSES = [
    ResidueRefSnapshot, DispatchContextSnapshot, ScoreReportSnapshot, ResidueTermScoresSnapshot,
    BonusContributionSnapshot, PendingOutcome, CheckpointOutcome, CancelledOutcome, FinalOutcome, ErrorOutcome,
    OutcomeSnapshot,
]


def validator(cls):
    schema = json_schema(cls)
    jsonschema.Draft202012Validator.check_schema(schema)
    assert json.loads(json.dumps(schema, allow_nan=False)) == schema
    return jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())


@pytest.mark.parametrize("cls", SCHEMA_CLASSES, ids=lambda cls: getattr(cls, "__name__", "OutcomeSnapshot"))
def test_every_schema_is_a_valid_2020_12_schema_naming_its_classes(cls):
    schema = json_schema(cls)
    assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema"
    validator(cls)
    assert json_schema(cls) is not schema and json_schema(cls) == schema


@value
def test_every_to_builtins_output_validates(make):
    taken = snapshot(make())
    plain = to_builtins(make())
    for cls in classes_for(taken):
        validator(cls).validate(json.loads(json.dumps(plain, allow_nan=False)))
        validator(cls).validate(plain)


@pytest.mark.parametrize("data, cls, message, expressible", REFUSED.values(), ids=REFUSED.keys())
def test_the_schema_refuses_what_from_builtins_refuses_where_a_schema_can(data, cls, message, expressible):
    # What a schema cannot express is named in json_schema's docstring.
    assert validator(cls).is_valid(data) is not expressible


def test_the_outcome_schema_picks_the_variant_by_kind():
    schema = json_schema(OutcomeSnapshot)
    assert [branch["$ref"] for branch in schema["oneOf"]] == [
        f"#/$defs/{name}" for name in ("PendingOutcome", "CheckpointOutcome", "CancelledOutcome", "FinalOutcome", "ErrorOutcome")
    ]
    assert schema["$defs"]["FinalOutcome"]["properties"]["kind"] == {"const": "final"}
    assert schema["$defs"]["FinalOutcome"]["required"] == ["kind", "assembly"]


# ------------------------------------------------- snapshots check their values

# (snapshot call, native call): the same values, given to each
CHECKED = {
    "ref-negative": (lambda: ResidueRefSnapshot(-1, "x"), lambda: ResidueRef(-1, "x")),
    "ref-str": (lambda: ResidueRefSnapshot(1, "x"), lambda: ResidueRef(1, "x")),
    "ref-none": (lambda: ResidueRefSnapshot(None, 0), lambda: ResidueRef(None, 0)),
    "context-range": (lambda: DispatchContextSnapshot(2**32), lambda: DispatchContext(2**32)),
    "context-str-list": (lambda: DispatchContextSnapshot(selection="ab"), lambda: DispatchContext(selection="ab")),
    "context-order": (
        lambda: DispatchContextSnapshot(-1, ({},)),
        lambda: DispatchContext(-1, [{}]),
    ),
    "context-generator": (
        lambda: DispatchContextSnapshot(selection=(r for r in [ResidueRefSnapshot(1, 2)])),
        lambda: DispatchContext(selection=(r for r in [ResidueRef(1, 2)])),
    ),
    "bonus-none": (lambda: BonusContributionSnapshot("k", None), lambda: BonusContribution("k", None)),
    "bonus-bytes": (lambda: BonusContributionSnapshot(b"k", 1.0), lambda: BonusContribution(b"k", 1.0)),
    "bonus-huge": (lambda: BonusContributionSnapshot("k", 10**400), lambda: BonusContribution("k", 10**400)),
    "bonus-surrogate": (lambda: BonusContributionSnapshot("\ud800", 1.0), lambda: BonusContribution("\ud800", 1.0)),
    "row-u64": (lambda: ResidueTermScoresSnapshot(2**64, 0, ()), lambda: ResidueTermScores(2**64, 0, [])),
    "row-term": (lambda: ResidueTermScoresSnapshot(1, 2, (1.0, "x")), lambda: ResidueTermScores(1, 2, [1.0, "x"])),
    "row-set": (lambda: ResidueTermScoresSnapshot(1, 2, {1.0}), lambda: ResidueTermScores(1, 2, {1.0})),
    "report-names": (lambda: ScoreReportSnapshot("ab", (), ()), lambda: ScoreReport("ab", [], [])),
    "report-names-before-rows": (
        lambda: ScoreReportSnapshot([1], (), ({},)),
        lambda: ScoreReport([1], [], [{}]),
    ),
    "report-bonus-none": (lambda: ScoreReportSnapshot((), (), (), None), lambda: ScoreReport([], [], [], None)),
    "pending-progress": (lambda: PendingOutcome(progress="0.5"), lambda: PollOutcome.pending(progress="0.5")),
    "checkpoint-bytes": (lambda: CheckpointOutcome("ab"), lambda: PollOutcome.checkpoint("ab")),
    "cancelled-byte-range": (lambda: CancelledOutcome([256]), lambda: PollOutcome.cancelled([256])),
    "final-none": (lambda: FinalOutcome(None), lambda: PollOutcome.final_(None)),
    "final-assembly-before-score": (lambda: FinalOutcome(None, {}), lambda: PollOutcome.final_(None, {})),
    "error-detail": (lambda: ErrorOutcome("E", "m", {"a": 1}), lambda: PollOutcome.error("E", "m", {"a": 1})),
    "error-pairs": (lambda: ErrorOutcome("E", "m", [("a", "b")]), lambda: PollOutcome.error("E", "m", [("a", "b")])),
    "error-code": (lambda: ErrorOutcome(None, "m", {}), lambda: PollOutcome.error(None, "m", {})),
}


def raised_by(call):
    with pytest.raises(Exception) as raised:
        call()
    error = raised.value
    return type(error), str(error), getattr(error, "__notes__", None)


@pytest.mark.parametrize("built, native", CHECKED.values(), ids=CHECKED.keys())
def test_a_snapshot_refuses_what_the_native_class_refuses_with_the_same_error(built, native):
    kind, message, notes = raised_by(built)
    assert (kind, message, notes) == raised_by(native)
    assert notes is not None or kind is TypeError


# A value where a snapshot belongs: refused as the module refuses a value of
# the wrong class, naming the snapshot class.
ELEMENTS = {
    "dict-in-selection": (
        lambda: DispatchContextSnapshot(7, [ResidueRefSnapshot(7, 11), {"entity_id": 7, "residue_index": 12}]),
        "'dict' object is not an instance of 'ResidueRefSnapshot'",
        "selection",
    ),
    "bonus-among-rows": (
        lambda: ScoreReportSnapshot((), (), (BonusContributionSnapshot("k", 1.0),)),
        "'BonusContributionSnapshot' object is not an instance of 'ResidueTermScoresSnapshot'",
        "per_residue_terms",
    ),
    "ref-as-score": (
        lambda: FinalOutcome(b"", ResidueRefSnapshot(7, 12)),
        "'ResidueRefSnapshot' object is not an instance of 'ScoreReportSnapshot'",
        "score",
    ),
    "dict-as-score": (
        lambda: CheckpointOutcome(score={"term_names": []}),
        "'dict' object is not an instance of 'ScoreReportSnapshot'",
        "score",
    ),
    "native-ref-in-selection": (
        lambda: DispatchContextSnapshot(selection=[ResidueRef(7, 12)]),
        "'ResidueRef' object is not an instance of 'ResidueRefSnapshot'",
        "selection",
    ),
    "native-ref-in-a-range-like-sequence": (
        lambda: DispatchContextSnapshot(designable=Seq([ResidueRef(7, 12)])),
        "'ResidueRef' object is not an instance of 'ResidueRefSnapshot'",
        "designable",
    ),
    "native-row": (
        lambda: ScoreReportSnapshot((), (), [ResidueTermScoresSnapshot(1, 2, ()), ResidueTermScores(1, 2, [])]),
        "'ResidueTermScores' object is not an instance of 'ResidueTermScoresSnapshot'",
        "per_residue_terms",
    ),
    "native-bonus": (
        lambda: ScoreReportSnapshot((), (), (), [BonusContribution("k", 1.0)]),
        "'BonusContribution' object is not an instance of 'BonusContributionSnapshot'",
        "bonus_breakdown",
    ),
    "native-score": (
        lambda: PendingOutcome(score=ScoreReport([], [], [])),
        "'ScoreReport' object is not an instance of 'ScoreReportSnapshot'",
        "score",
    ),
}


class Seq:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("call, message, parameter", ELEMENTS.values(), ids=ELEMENTS.keys())
def test_a_snapshot_holds_snapshots_only_element_by_element(call, message, parameter):
    assert raised_by(call) == (TypeError, message, [f"while processing {parameter!r}"])


def test_a_snapshot_keeps_what_the_native_object_reads_back():
    assert repr(ResidueRefSnapshot(True, 2)) == "ResidueRefSnapshot(entity_id=1, residue_index=2)"
    assert FinalOutcome(bytearray(b"ab")).assembly == b"ab" and FinalOutcome([0, 255]).assembly == b"\x00\xff"
    assert hash(FinalOutcome([0, 255])) == hash(FinalOutcome(b"\x00\xff"))
    assert CheckpointOutcome(range(2), stage=type("S", (str,), {})("x")).latest_assembly == b"\x00\x01"
    assert type(CheckpointOutcome(stage=type("S", (str,), {})("x")).stage) is str
    class Refs(list):
        pass

    assert DispatchContextSnapshot(selection=Refs([ResidueRefSnapshot(7, 12)])).selection == (ResidueRefSnapshot(7, 12),)
    row = ResidueTermScoresSnapshot(1, 2, [0.1, 2])
    assert row.terms == (0.10000000149011612, 2.0) and type(row.terms) is tuple
    report = ScoreReportSnapshot(["a"], [1], [row], [BonusContributionSnapshot("k", 0.1)])
    assert report.per_residue_terms == (row,) and type(report.per_residue_terms) is tuple


def test_a_snapshot_remade_from_its_own_fields_is_equal():
    import dataclasses

    for make, _ in CASES.values():
        taken = snapshot(make())
        assert dataclasses.replace(taken) == taken
        error = ErrorOutcome("E", "m", {"a": "b"})
        assert ErrorOutcome(error.code, error.message, error.details) == error


def test_a_pickled_error_outcome_names_no_private_class():
    taken = snapshot(PollOutcome.error("E", "m", {"residue": "12"}))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        data = pickle.dumps(taken, protocol=protocol)
        assert b"_snapshot" not in data and b"_Details" not in data
        assert pickle.loads(data) == taken


def test_typing_finds_the_overloads_of_the_kit_functions():
    import meldra_plugin_kit

    assert len(typing.get_overloads(meldra_plugin_kit.snapshot)) == 6
    assert len(typing.get_overloads(meldra_plugin_kit.from_builtins)) == 11
    assert meldra_plugin_kit.FinalOutcome.__module__ == "meldra_plugin_kit"


def test_an_outcome_kind_the_module_never_makes_is_a_broken_invariant():
    from meldra_plugin_kit._snapshot import _snapshot_outcome

    class Stranger:
        kind = "paused"
        score = None
        assembly = b""

    with pytest.raises(AssertionError, match="paused"):
        _snapshot_outcome(Stranger())


SAMPLES = {type(snapshot(make())): to_builtins(make()) for make, _ in CASES.values()}


@pytest.mark.parametrize("cls", SCHEMA_CLASSES[:-1], ids=lambda cls: cls.__name__)
def test_the_schema_and_the_loader_follow_the_dataclass_fields(cls):
    import dataclasses

    fields = dataclasses.fields(cls)
    required = [f.name for f in fields if f.default is dataclasses.MISSING]
    kind = ["kind"] if isinstance(cls, type) and cls in typing.get_args(OutcomeSnapshot) else []
    definition = json_schema(cls)["$defs"][cls.__name__]
    assert list(definition["properties"]) == kind + [f.name for f in fields]
    assert definition["required"] == kind + required
    # from_builtins asks for exactly these keys.
    minimal = {key: SAMPLES[cls][key] for key in kind + required}
    loaded, full = from_builtins(minimal, cls), from_builtins(SAMPLES[cls], cls)
    assert [getattr(loaded, name) for name in required] == [getattr(full, name) for name in required]
    for name in kind + required:
        with pytest.raises(LoadError, match=r"found nothing: the key is missing$") as raised:
            from_builtins({key: value for key, value in minimal.items() if key != name}, cls)
        assert raised.value.path == f"$.{name}"
