"""The module object, the shape of its classes, and re-import."""

import copy
import gc
import importlib
import importlib.util
import inspect
import json
import pickle
import re
import shutil
import subprocess
import sys
import types
import weakref

import pytest

import meldra_plugin_sdk
from helpers import pairs, raises, REFUSED_FIRST_IMPORT, run_python
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

pytestmark = pytest.mark.emulated

MODULE_DOC = (
    "Python module entry point. Registers the receive-direction read types\n"
    "(`DispatchContext`, `ResidueRef`) and the return-direction constructible\n"
    "types (`PollOutcome` and the `ScoreReport` family) a plugin builds."
)

P = inspect.Parameter

# (class, __doc__, __text_signature__, [(parameter, default)])
CLASSES = [
    (
        ResidueRef,
        "Reference to a specific residue inside an entity. Mirror of\n"
        "`proto::plugin::ResidueRef`.",
        "(entity_id, residue_index)",
        [("entity_id", P.empty), ("residue_index", P.empty)],
    ),
    (
        DispatchContext,
        "Captured by the orchestrator at op-trigger time and frozen on the wire.\n"
        "Streams do NOT receive an updated context mid-flight; only\n"
        "`UpdateStream(params)` can change values during a running stream.",
        "(focused_entity_id=None, selection=..., designable=...)",
        [("focused_entity_id", None), ("selection", ...), ("designable", ...)],
    ),
    (
        ScoreReport,
        "Raw unweighted score breakdown a plugin attaches to a poll outcome.\n\n"
        "Mirrors `proto::plugin::ScoreReport`: the host owns weighting, so the\n"
        "arrays are raw and align to `term_names` (same order, same length).",
        "(term_names, whole_pose_terms, per_residue_terms, bonus_breakdown=...)",
        [("term_names", P.empty), ("whole_pose_terms", P.empty), ("per_residue_terms", P.empty),
         ("bonus_breakdown", ...)],
    ),
    (
        ResidueTermScores,
        "Per-residue raw term scores for one residue. Mirrors\n"
        "`proto::plugin::ResidueTermScores`; `terms` aligns to\n"
        "[`PyScoreReport::term_names`].",
        "(entity_id, residue_index, terms)",
        [("entity_id", P.empty), ("residue_index", P.empty), ("terms", P.empty)],
    ),
    (
        BonusContribution,
        "One labeled puzzle-objective bonus contribution. Mirrors\n`proto::plugin::BonusContribution`.",
        "(kind, value)",
        [("kind", P.empty), ("value", P.empty)],
    ),
]

POLL_OUTCOME_DOC = (
    "Python-constructible poll outcome. Build one of the five terminals/states\n"
    "via the `#[staticmethod]` factories; the host reads the variant back via\n"
    "`kind` plus the per-field getters."
)
FACTORIES = {"pending", "checkpoint", "cancelled", "final_", "error"}
ALL_CLASSES = [ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores, BonusContribution]

# (class, property, docstring)
PROPERTIES = [
    (ResidueRef, "entity_id", "Raw entity id (`u32`) the residue belongs to."),
    (ResidueRef, "residue_index", "0-indexed residue position within the entity."),
    (
        DispatchContext,
        "focused_entity_id",
        "Raw id (`u32`) of the focused entity, or `None` in session mode.",
    ),
    (DispatchContext, "selection", "Residue selection at op-trigger time."),
    (
        DispatchContext,
        "designable",
        "Residues the plugin may redesign (the puzzle's design mask).",
    ),
    (
        PollOutcome,
        "kind",
        "Variant discriminant: one of `\"pending\"`, `\"checkpoint\"`,\n`\"cancelled\"`, `\"final\"`, `\"error\"`.",
    ),
    (
        PollOutcome,
        "assembly",
        "Working assembly bytes, regardless of variant. `Pending` / `Checkpoint`\n"
        "may omit it (`None`); `Cancelled` / `Final` always carry it; `Error`\nhas none.",
    ),
    (
        PollOutcome,
        "progress",
        "Progress fraction in `[0.0, 1.0]` for `Pending` / `Checkpoint`; `None`\n"
        "otherwise or when the plugin does not track it.",
    ),
    (
        PollOutcome,
        "stage",
        "Human-readable stage label for `Pending` / `Checkpoint`; `None`\n"
        "otherwise or when the plugin does not provide one.",
    ),
    (
        PollOutcome,
        "score",
        "Warm score of the outcome's assembly, if the plugin scored it. `None`\nfor `Error`.",
    ),
    (PollOutcome, "error_code", "Machine-readable error code for the `Error` variant; `None` otherwise."),
    (PollOutcome, "error_message", "Human-readable error message for the `Error` variant; `None` otherwise."),
    (PollOutcome, "error_details", "Structured error detail map for the `Error` variant; empty otherwise."),
    (ScoreReport, "term_names", "Ordered raw term labels the score arrays align to."),
    (ScoreReport, "whole_pose_terms", "Whole-pose raw term totals, aligned to `term_names`."),
    (ScoreReport, "per_residue_terms", "Per-residue raw term rows."),
    (ScoreReport, "bonus_breakdown", "Labeled puzzle-objective bonus contributions."),
    (ResidueTermScores, "entity_id", "Raw entity id the row belongs to, or `None` if unset."),
    (ResidueTermScores, "residue_index", "0-indexed residue position, or `None` if unset."),
    (ResidueTermScores, "terms", "Raw unweighted per-term scores, aligned to `term_names`."),
    (BonusContribution, "kind", "Filter's internal name (e.g. `\"DisulfideCountScore\"`)."),
    (BonusContribution, "value", "Raw vostane-energy contribution."),
]

INSTANCES = [
    pytest.param(lambda: ResidueRef(1, 2), id="ResidueRef"),
    pytest.param(lambda: DispatchContext(7, [ResidueRef(7, 12)], []), id="DispatchContext"),
    pytest.param(lambda: PollOutcome.pending(b"x", 0.5, "s"), id="PollOutcome"),
    pytest.param(lambda: ScoreReport(["t"], [1.0], [ResidueTermScores(1, 2, [3.0])]), id="ScoreReport"),
    pytest.param(lambda: ResidueTermScores(1, 2, [3.0]), id="ResidueTermScores"),
    pytest.param(lambda: BonusContribution("k", 0.5), id="BonusContribution"),
]

Py_TPFLAGS_IMMUTABLETYPE = 1 << 8
Py_TPFLAGS_HEAPTYPE = 1 << 9
Py_TPFLAGS_BASETYPE = 1 << 10
Py_TPFLAGS_HAVE_GC = 1 << 14
Py_TPFLAGS_DISALLOW_INSTANTIATION = 1 << 7


def test_module_surface():
    m = meldra_plugin_sdk
    assert m.__name__ == "meldra_plugin_sdk"
    assert m.__doc__ == MODULE_DOC
    assert m.__all__ == [cls.__name__ for cls in ALL_CLASSES]
    assert type(m.__all__) is list
    assert sorted(n for n in vars(m) if not n.startswith("_")) == sorted(m.__all__)
    assert all(getattr(m, cls.__name__) is cls for cls in ALL_CLASSES)


@pytest.mark.parametrize("cls, doc, text_signature, params", CLASSES)
def test_class_identity_and_signature(cls, doc, text_signature, params):
    assert type(cls) is type
    assert cls.__module__ == "meldra_plugin_sdk"
    assert cls.__qualname__ == cls.__name__
    assert getattr(meldra_plugin_sdk, cls.__name__) is cls
    assert cls.__doc__ == doc
    assert cls.__text_signature__ == text_signature
    assert cls.__mro__ == (cls, object)
    signature = inspect.signature(cls)
    assert [(p.name, p.default) for p in signature.parameters.values()] == params
    assert {p.kind for p in signature.parameters.values()} == {P.POSITIONAL_OR_KEYWORD}


@pytest.mark.parametrize("cls, name, doc", PROPERTIES)
def test_property_is_read_only_getset_with_doc(cls, name, doc):
    descriptor = vars(cls)[name]
    assert inspect.isgetsetdescriptor(descriptor)
    assert descriptor.__doc__ == doc
    assert descriptor.__objclass__ is cls


def test_poll_outcome_class_has_no_signature_and_no_constructor():
    assert PollOutcome.__doc__ == POLL_OUTCOME_DOC
    assert PollOutcome.__text_signature__ is None
    assert PollOutcome.__module__ == "meldra_plugin_sdk" and PollOutcome.__mro__ == (PollOutcome, object)
    assert "__new__" not in vars(PollOutcome)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_class_namespace_holds_only_constructor_factories_and_properties(cls):
    properties = {name for owner, name, _ in PROPERTIES if owner is cls}
    own = FACTORIES if cls is PollOutcome else {"__new__"}
    # No __dict__/__weakref__ descriptors, no repr/eq/hash/reduce of its own.
    assert set(vars(cls)) == {"__module__", "__doc__"} | own | properties


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_type_flags(cls):
    flags = cls.__flags__
    assert flags & Py_TPFLAGS_HEAPTYPE
    assert not flags & Py_TPFLAGS_BASETYPE
    assert not flags & Py_TPFLAGS_HAVE_GC
    assert not flags & Py_TPFLAGS_IMMUTABLETYPE
    assert bool(flags & Py_TPFLAGS_DISALLOW_INSTANTIATION) == (cls is PollOutcome)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_not_subclassable(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):

        class Sub(cls):
            pass


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_class_attributes_can_be_set_and_deleted(cls):
    cls.note = 1
    try:
        assert cls.note == 1
    finally:
        del cls.note
    assert not hasattr(cls, "note")


def test_property_can_be_removed_from_class_and_restored():
    descriptor = vars(ResidueRef)["entity_id"]
    r = ResidueRef(3, 4)
    del ResidueRef.entity_id
    try:
        with pytest.raises(AttributeError):
            r.entity_id
    finally:
        ResidueRef.entity_id = descriptor
    assert r.entity_id == 3


@pytest.mark.parametrize("make", INSTANCES)
def test_instance_has_no_dict_weakref_or_extra_attributes(make):
    obj = make()
    with pytest.raises(AttributeError):
        obj.__dict__
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert not gc.is_tracked(obj)


def snapshot(obj):
    """Every property's value, with instances read down to plain values."""

    def plain(value):
        if isinstance(value, list):
            return [plain(v) for v in value]
        if type(value) in ALL_CLASSES:
            return snapshot(value)
        return value

    return {name: plain(getattr(obj, name)) for owner, name, _ in PROPERTIES if owner is type(obj)}


@pytest.mark.parametrize("make", INSTANCES)
def test_properties_are_not_writable(make):
    obj = make()
    before = snapshot(obj)
    for owner, name, _ in PROPERTIES:
        if owner is type(obj):
            with pytest.raises(AttributeError):
                setattr(obj, name, getattr(obj, name))
            with pytest.raises(AttributeError):
                delattr(obj, name)
    assert snapshot(obj) == before


@pytest.mark.parametrize("make", INSTANCES)
def test_identity_equality_hash_and_repr(make):
    a, b = make(), make()
    assert a == a and not a != a
    assert a != b and not a == b
    assert hash(a) == object.__hash__(a)
    assert repr(a) == object.__repr__(a)
    assert repr(a).startswith(f"<meldra_plugin_sdk.{type(a).__name__} object at 0x")
    with pytest.raises(TypeError):
        a < b


@pytest.mark.parametrize("make", INSTANCES)
@pytest.mark.parametrize(
    "operation",
    [
        lambda o: pickle.loads(pickle.dumps(o)),
        # Protocols 0 and 1 dump a class without a constructor of its own
        # (PollOutcome) as a bare object.__new__ call, which loading refuses.
        lambda o: pickle.loads(pickle.dumps(o, protocol=0)),
        copy.copy,
        copy.deepcopy,
    ],
    ids=["pickle", "pickle-0", "copy", "deepcopy"],
)
def test_pickling_and_copying_refused(make, operation):
    with pytest.raises(TypeError):
        operation(make())


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_uninitialised_instances_through_object_new(cls):
    with pytest.raises(TypeError):
        object.__new__(cls)


def test_new_refuses_a_foreign_subtype():
    with pytest.raises(TypeError):
        ResidueRef.__new__(DispatchContext, 1, 2)
    r = ResidueRef.__new__(ResidueRef, 1, 2)
    assert (type(r), r.entity_id, r.residue_index) == (ResidueRef, 1, 2)


def test_class_made_abstract_refuses_instances(monkeypatch):
    # Instances are allocated through object.__new__, which honours this
    # like for any other class.
    monkeypatch.setattr(ResidueRef, "__abstractmethods__", frozenset({"x"}), raising=False)
    with pytest.raises(TypeError, match="abstract"):
        ResidueRef(1, 2)
    monkeypatch.undo()
    assert ResidueRef(1, 2).entity_id == 1


def test_reimport_gives_a_new_module_with_the_same_classes(monkeypatch):
    old = meldra_plugin_sdk
    kept = ResidueRef(1, 2)
    monkeypatch.delitem(sys.modules, "meldra_plugin_sdk")
    new = importlib.import_module("meldra_plugin_sdk")
    assert new is not old
    assert new.ResidueRef is old.ResidueRef
    assert all(getattr(new, cls.__name__) is cls for cls in ALL_CLASSES)
    assert new.__all__ == old.__all__
    assert new.__all__ is not old.__all__
    assert new.__doc__ == MODULE_DOC
    # Objects made before the re-import are at home in the new module.
    ctx = new.DispatchContext(selection=[kept])
    assert isinstance(kept, new.ResidueRef)
    assert pairs(ctx.selection) == [(1, 2)]


def refuse_attributes(*refused):
    """A module class whose __setattr__ refuses the given names."""

    class Refusing(types.ModuleType):
        def __setattr__(self, name, value):
            if name in refused:
                raise PermissionError(f"no {name} here")
            super().__setattr__(name, value)

    return Refusing


def raising_getattr(name):
    raise LookupError(f"cannot look up {name}")


def prepare_getattr(module):
    module.__getattr__ = raising_getattr


def prepare_tuple_all(module):
    module.__all__ = ()


def prepare_refused(*names):
    def prepare(module):
        module.__class__ = refuse_attributes(*names)

    return prepare


APPEND_FAILED = r"could not append __name__ to __all__: .*bad argument to internal function"

# (how the module object is prepared, exception type name, message pattern,
# __all__ after the failure, classes set on the module before it). The
# class objects are the process's own.
EXEC_FAILURES = [
    pytest.param(prepare_getattr, "LookupError", "cannot look up __all__", None, [], id="__all__ unreadable"),
    pytest.param(prepare_tuple_all, "PanicException", APPEND_FAILED, (), [], id="__all__ a tuple"),
    pytest.param(prepare_refused("__all__"), "PermissionError", "no __all__ here", None, [], id="__all__ not settable"),
    pytest.param(
        prepare_refused("PollOutcome"),
        "PermissionError",
        "no PollOutcome here",
        ["ResidueRef", "DispatchContext", "PollOutcome"],
        [ResidueRef, DispatchContext],
        id="class attribute not settable",
    ),
]


@pytest.mark.parametrize("prepare, exc_type, message, all_after, added", EXEC_FAILURES)
def test_exec_step_failures_fail_the_import(prepare, exc_type, message, all_after, added):
    spec = importlib.util.find_spec("meldra_plugin_sdk")
    module = importlib.util.module_from_spec(spec)
    prepare(module)
    raised = raises(lambda: spec.loader.exec_module(module))
    assert type(raised).__name__ == exc_type
    assert re.fullmatch(message, str(raised)), str(raised)
    assert getattr(raised, "__notes__", None) is None and raised.__cause__ is None
    if exc_type == "PanicException":
        assert type(raised).__module__ == "pyo3_runtime" and not isinstance(raised, Exception)
    assert vars(module).get("__all__") == all_after
    assert [cls for cls in ALL_CLASSES if cls.__name__ in vars(module)] == added
    assert all(getattr(module, cls.__name__) is cls for cls in added)


# A failed first import leaves the classes after the failing one unmade; the
# first instance check against one of them makes it, and a later import
# registers that very class.
LAZY_CLASS = REFUSED_FIRST_IMPORT + r"""
import json

ScoreReport = first.ScoreReport
try:
    ScoreReport([], [], [], [5])
except TypeError as exc:
    refused = [str(exc), exc.__notes__]

import meldra_plugin_sdk as later
report = ScoreReport([], [], [], [later.BonusContribution("k", 0.5)])
bonus = report.bonus_breakdown[0]
print(json.dumps({
    "refused": refused,
    "same classes": later.ScoreReport is ScoreReport and type(bonus) is later.BonusContribution,
    "bonus": [bonus.kind, bonus.value],
    "all": later.__all__,
}))
"""


def test_class_first_met_in_an_instance_check_after_a_failed_import_is_made_there():
    proc = run_python(LAZY_CLASS)
    assert proc.returncode == 0, proc.stderr[-4000:]
    assert json.loads(proc.stdout) == {
        "refused": ["'int' object is not an instance of 'BonusContribution'", ["while processing 'bonus_breakdown'"]],
        "same classes": True,
        "bonus": ["k", 0.5],
        "all": [cls.__name__ for cls in ALL_CLASSES],
    }


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not available")
def test_only_the_entry_hook_is_exported():
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", meldra_plugin_sdk.__file__],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    exported = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            exported.add((fields[-2], fields[-1].split("@")[0]))
    assert exported == {("T", "PyInit_meldra_plugin_sdk")}
