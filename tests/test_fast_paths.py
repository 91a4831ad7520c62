"""Calling a class directly and through __new__ agree, and replaced __new__ or
__init__ methods are honoured the way CPython honours them on any class."""

import functools
import json
import re
import sys

import pytest

from helpers import IdentityStr, Index, raises, run_python
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

pytestmark = pytest.mark.emulated

REF = ResidueRef(7, 12)
ROW = ResidueTermScores(3, 4, [0.5])


class Named(str):
    """A keyword that is a str subclass: never one of the interned names."""


def runtime(name):
    """The same text as `name`, but a different str object."""
    return "".join(list(name))


def read(obj):
    """Every field of an instance of the module, as plain values."""
    if type(obj) is ResidueRef:
        return ("ResidueRef", obj.entity_id, obj.residue_index)
    if type(obj) is DispatchContext:
        return ("DispatchContext", obj.focused_entity_id, [read(r) for r in obj.selection],
                [read(r) for r in obj.designable])
    if type(obj) is BonusContribution:
        return ("BonusContribution", obj.kind, obj.value)
    if type(obj) is ResidueTermScores:
        return ("ResidueTermScores", obj.entity_id, obj.residue_index, obj.terms)
    if type(obj) is ScoreReport:
        return ("ScoreReport", obj.term_names, obj.whole_pose_terms, [read(r) for r in obj.per_residue_terms],
                [read(b) for b in obj.bonus_breakdown])
    return ("other", obj)


def outcome(call):
    try:
        return read(call())
    except Exception as exc:
        return (type(exc), str(exc), getattr(exc, "__notes__", None))


# (class, positional arguments, keyword arguments): successes, binding
# errors and conversion errors, with keywords spelled in the source, built at
# run time and given as str subclasses.
CALLS = [
    (ResidueRef, (1, 2), {}),
    (ResidueRef, (1,), {"residue_index": 2}),
    (ResidueRef, (), {"residue_index": 2, "entity_id": 1}),
    (ResidueRef, (), {runtime("entity_id"): 1, "residue_index": 2}),
    (ResidueRef, (), {Named("entity_id"): 1, Named("residue_index"): 2}),
    (ResidueRef, (Index(5),), {"residue_index": True}),
    (ResidueRef, (), {}),
    (ResidueRef, (1,), {}),
    (ResidueRef, (), {"entity_id": 1}),
    (ResidueRef, (), {"residue_index": 1}),
    (ResidueRef, (1, 2, 3), {}),
    (ResidueRef, (1, 2, 3), {"zz": 0}),
    (ResidueRef, (1,), {"entity_id": 2}),
    (ResidueRef, (1, 2), {"residue_index": 3}),
    (ResidueRef, (1,), {"zz": 0, "residue_index": 2}),
    (ResidueRef, (1,), {"residue_index": 2, "zz": 0}),
    (ResidueRef, (1,), {runtime("entity_id"): 2}),
    (ResidueRef, (1,), {"residue_index\x00": 2}),
    (ResidueRef, ("x", 2), {}),
    (ResidueRef, (1,), {"residue_index": 2**32}),
    (ResidueRef, (-1,), {"residue_index": 0}),
    (DispatchContext, (), {}),
    (DispatchContext, (7,), {}),
    (DispatchContext, (), {"designable": [REF]}),
    (DispatchContext, (None,), {"designable": (REF,), "selection": [REF, REF]}),
    (DispatchContext, (1, [REF], [REF]), {}),
    (DispatchContext, (1, [REF], [REF], 4), {}),
    (DispatchContext, (1, [REF]), {"selection": []}),
    (DispatchContext, (), {"selection": "ab"}),
    (DispatchContext, (), {"designable": [REF, None]}),
    (BonusContribution, ("k", 0.5), {}),
    (BonusContribution, (), {"value": 1, "kind": "k"}),
    (BonusContribution, ("k",), {}),
    (BonusContribution, (None, 0.5), {}),
    (ResidueTermScores, (1, 2, [0.5, 1]), {}),
    (ResidueTermScores, (1, 2), {"terms": (0.25,)}),
    (ResidueTermScores, (1, 2), {}),
    (ResidueTermScores, (1, 2, ["x"]), {}),
    (ScoreReport, (["a"], [1.0], [ROW]), {}),
    (ScoreReport, (["a"], [1.0], [ROW]), {"bonus_breakdown": [BonusContribution("b", 2)]}),
    (ScoreReport, (), {"per_residue_terms": [], "term_names": [], "whole_pose_terms": []}),
    (ScoreReport, (["a"], [1.0]), {"bonus_breakdown": []}),
    (ScoreReport, (["a"], [1.0], [REF]), {}),
]


@pytest.mark.parametrize("cls, args, kwargs", CALLS)
def test_every_way_of_calling_a_class_agrees_with_its_new(cls, args, kwargs):
    expected = outcome(lambda: cls.__new__(cls, *args, **kwargs))
    assert outcome(lambda: cls(*args, **kwargs)) == expected
    assert outcome(lambda: type.__call__(cls, *args, **kwargs)) == expected
    assert outcome(lambda: functools.partial(cls, *args)(**kwargs)) == expected
    if args and not kwargs:
        assert outcome(lambda: next(map(cls, *[[a] for a in args]))) == expected


@pytest.fixture
def replaced_init():
    """Puts a recording __init__ on a class; removing it afterwards gives the
    class back object.__init__ and the direct path."""
    changed = []

    def replace(cls, init=None):
        seen = []

        def recording_init(self, *args, **kwargs):
            seen.append((read(self), args, kwargs))

        cls.__init__ = init or recording_init
        changed.append(cls)
        return seen

    yield replace
    for cls in changed:
        del cls.__init__


def test_replaced_init_runs_after_the_constructor_with_the_call_arguments(replaced_init):
    seen = replaced_init(ResidueRef)
    made = [
        ResidueRef(1, 2),
        ResidueRef(1, residue_index=2),
        ResidueRef(*[1], **{"residue_index": 2}),
        functools.partial(ResidueRef, entity_id=1)(residue_index=2),
        *map(ResidueRef, [1], [2]),
    ]
    assert [read(r) for r in made] == [("ResidueRef", 1, 2)] * 5
    assert seen == [
        (("ResidueRef", 1, 2), (1, 2), {}),
        (("ResidueRef", 1, 2), (1,), {"residue_index": 2}),
        (("ResidueRef", 1, 2), (1,), {"residue_index": 2}),
        (("ResidueRef", 1, 2), (), {"entity_id": 1, "residue_index": 2}),
        (("ResidueRef", 1, 2), (1, 2), {}),
    ]
    # The constructor's own errors come first; __init__ is not reached.
    assert outcome(lambda: ResidueRef(1, zz=0)) == (
        TypeError, "ResidueRef.__new__() got an unexpected keyword argument 'zz'", None)
    assert len(seen) == 5


def test_init_removed_again_is_no_longer_called(replaced_init):
    seen = replaced_init(BonusContribution)
    BonusContribution("a", 1)
    del BonusContribution.__init__
    assert read(BonusContribution("b", 2)) == ("BonusContribution", "b", 2.0)
    assert len(seen) == 1
    BonusContribution.__init__ = object.__init__  # explicitly object's own again
    assert read(BonusContribution(kind="c", value=3)) == ("BonusContribution", "c", 3.0)
    assert len(seen) == 1


def test_exception_from_replaced_init_propagates_unchanged(replaced_init):
    error = LookupError("refused by __init__")

    def init(self, *args, **kwargs):
        raise error

    replaced_init(DispatchContext, init)
    raised = raises(lambda: DispatchContext(7, selection=[REF]))
    assert raised is error
    assert getattr(raised, "__notes__", None) is None
    assert raised.__context__ is None


def test_replaced_init_path_keeps_reference_counts(replaced_init):
    replaced_init(ResidueRef, lambda self, *args, **kwargs: None)
    entity, index = 2**40 + 1, 2**31 + 3
    before = sys.getrefcount(entity), sys.getrefcount(index), sys.getrefcount(ResidueRef)
    for _ in range(100):
        ResidueRef(1, residue_index=index)
        raises(lambda: ResidueRef(entity, index))
    assert (sys.getrefcount(entity), sys.getrefcount(index), sys.getrefcount(ResidueRef)) == before


# Replacing __new__ with a Python function cannot be fully undone on a
# class of this kind in CPython, so each case runs in its own interpreter.
REPLACED_NEW = r"""
import functools, json
from meldra_plugin_sdk import ResidueRef

calls, inits = [], []
prebuilt = ResidueRef(5, 6)

def new(cls, *args, **kwargs):
    calls.append([cls.__name__, list(args), kwargs])
    if args and args[0] == "prebuilt":
        return prebuilt
    if args and args[0] == "raise":
        raise LookupError("refused by __new__")
    return ["made by new", list(args), kwargs]

def run(call):
    try:
        result = call()
    except Exception as exc:
        return ["raised", type(exc).__name__, str(exc), getattr(exc, "__notes__", None)]
    if type(result) is ResidueRef:
        return ["instance", result is prebuilt]
    return result

ResidueRef.__new__ = new
results = [
    run(lambda: ResidueRef(1, 2)),
    run(lambda: ResidueRef(1, residue_index="x")),
    run(lambda: ResidueRef(*[1], **{"zz": 2})),
    run(lambda: functools.partial(ResidueRef, 1)(2)),
    run(lambda: list(map(ResidueRef, [3]))),
    run(lambda: ResidueRef("prebuilt", 1)),
    run(lambda: ResidueRef("raise")),
]
ResidueRef.__init__ = lambda self, *args, **kwargs: inits.append([list(args), kwargs])
results.append(run(lambda: ResidueRef("prebuilt", k=1)))
results.append(run(lambda: ResidueRef(9)))
print(json.dumps({"results": results, "calls": calls, "inits": inits}))
"""


def test_replaced_new_is_called_with_the_call_arguments():
    proc = run_python(REPLACED_NEW)
    assert proc.returncode == 0, proc.stderr[-4000:]
    report = json.loads(proc.stdout)
    assert report["results"] == [
        ["made by new", [1, 2], {}],
        ["made by new", [1], {"residue_index": "x"}],
        ["made by new", [1], {"zz": 2}],
        ["made by new", [1, 2], {}],
        [["made by new", [3], {}]],
        # An instance of the class gets __init__ (object's, which accepts
        # the arguments because __new__ is overridden).
        ["instance", True],
        ["raised", "LookupError", "refused by __new__", None],
        ["instance", True],
        # Something else is returned as it is, without __init__.
        ["made by new", [9], {}],
    ]
    assert [c[0] for c in report["calls"]] == ["ResidueRef"] * 9
    assert report["inits"] == [[["prebuilt"], {"k": 1}]]


def test_class_made_abstract_refuses_direct_calls_and_getters(monkeypatch):
    ctx = DispatchContext(1, [REF])
    monkeypatch.setattr(ResidueRef, "__abstractmethods__", frozenset({"x"}), raising=False)
    via_new = raises(lambda: ResidueRef.__new__(ResidueRef, 1, 2))
    for call in (lambda: ResidueRef(1, 2), lambda: ResidueRef(entity_id=1, residue_index=2), lambda: ctx.selection):
        raised = raises(call)
        assert (type(raised), str(raised)) == (type(via_new), str(via_new))
    assert "abstract" in str(via_new)
    monkeypatch.undo()
    assert read(ResidueRef(1, 2)) == ("ResidueRef", 1, 2)
    assert [read(r) for r in ctx.selection] == [("ResidueRef", 7, 12)]


class MutatingFloat:
    """A number whose first conversion changes the list being converted."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __float__(self):
        action, self.action = self.action, lambda: None
        action()
        return self.value


def mutating_list(kind):
    items = []
    actions = {
        "append": lambda: items.append(9.0),
        "clear": lambda: items.clear(),
        "pop": lambda: items.pop(),
        "insert": lambda: items.insert(0, 8.0),
    }
    items.extend([MutatingFloat(1.0, actions[kind]), 2.0, 3.0])
    return items


@pytest.mark.parametrize("kind", ["append", "clear", "pop", "insert"])
def test_list_changed_by_its_own_items_converts_as_its_iterator_reads_it(kind):
    expected = [float(x) for x in mutating_list(kind)]
    assert ResidueTermScores(1, 2, mutating_list(kind)).terms == expected


class Reversed(list):
    def __iter__(self):
        return reversed(list(super().__iter__()))


class Doubled(tuple):
    def __iter__(self):
        return iter([*super().__iter__()] * 2)


@pytest.mark.parametrize("given, terms", [(Reversed([1, 2, 3]), [3.0, 2.0, 1.0]), (Doubled((1, 2)), [1, 2, 1, 2])])
def test_list_and_tuple_subclasses_are_read_through_their_iterator(given, terms):
    assert ResidueTermScores(1, 2, given).terms == terms


@pytest.mark.parametrize(
    "details, expected",
    [
        ({"k": "1", IdentityStr("k"): "2", "o": "3"}, [("k", "2"), ("o", "3")]),
        ({IdentityStr("k"): "1", "o": "2", "k": "3"}, [("k", "3"), ("o", "2")]),
        ({IdentityStr("k"): "1", IdentityStr("o"): "2"}, [("k", "1"), ("o", "2")]),
    ],
)
def test_details_keys_sharing_text_are_merged_only_when_they_do(details, expected):
    assert list(PollOutcome.error("c", "m", details).error_details.items()) == expected


# How deep a constructor can recurse (through an argument's __index__) before
# the interpreter refuses, called directly and through the generic class
# call that a replaced __init__ forces. The limit is raised so that the
# interpreter's C recursion budget, not the Python one, is what runs out.
# One shared argument re-enters the constructor from its own __index__, so
# each level costs the constructor's own check and the __index__ frame's
# alternately; entering through a few lambdas called by map shifts which of
# the two meets the end of the budget. Where the constructor's check does,
# the innermost call is refused before binding, and each enclosing level
# adds its note.
#
# How the budget is kept is the interpreter's: up to 3.13 it counts calls,
# so both paths stop at the same depth; from 3.14 it measures the C stack,
# which the generic path uses more of per level, and its message gives the
# stack used. The same recursion through int() in threads given stacks of
# two sizes shows which it is: a counted budget ends at one depth in both.
RECURSION = r"""
import json, sys, threading
from meldra_plugin_sdk import ResidueRef

sys.setrecursionlimit(100000)

class Again:
    depth = 0

    def __index__(self):
        Again.depth += 1
        ResidueRef(self, 0)
        return 1

AGAIN = Again()

def enter(levels):
    if levels == 0:
        return ResidueRef(AGAIN, 0)
    return next(map(lambda _: enter(levels - 1), [None]))

def probe(levels):
    Again.depth = 0
    try:
        enter(levels)
    except RecursionError as exc:
        return [Again.depth, str(exc), len(exc.__notes__), sorted(set(exc.__notes__))]

def first_cut_by_the_constructor():
    for levels in range(64):
        found = probe(levels)
        if found[1].endswith(" while calling a Python object"):
            return found

def plain():
    class Deeper:
        depth = 0

        def __index__(self):
            Deeper.depth += 1
            int(self)
            return 1

    try:
        int(Deeper())
    except RecursionError as exc:
        return [Deeper.depth, str(exc)]

def plain_in_thread(stack_size):
    threading.stack_size(stack_size)
    found = []
    thread = threading.Thread(target=lambda: found.append(plain()))
    thread.start()
    thread.join()
    return found[0]

LEVELS = range(4)
direct = [probe(levels) for levels in LEVELS]
cuts = [first_cut_by_the_constructor()]
ResidueRef.__init__ = lambda self, *args, **kwargs: None
generic = [probe(levels) for levels in LEVELS]
cuts.append(first_cut_by_the_constructor())
print(json.dumps([direct, generic, cuts, [plain_in_thread(16 << 20), plain_in_thread(32 << 20)]]))
"""

# What the constructor's own recursion check adds to the interpreter's message.
CONSTRUCTOR_WHERE = " while calling a Python object"


def test_recursion_through_a_constructor_is_cut_where_the_generic_call_cuts_it():
    proc = run_python(RECURSION)
    assert proc.returncode == 0, proc.stderr[-4000:]
    direct, generic, cuts, ((small_stack_depth, refused), (large_stack_depth, _)) = json.loads(proc.stdout)
    # The interpreter's own refusal, with the stack figure it may give left open.
    refused = re.sub(r"\d+", r"\\d+", re.escape(refused))
    cut = re.compile(refused + re.escape(CONSTRUCTOR_WHERE))
    for here, there in zip(direct, generic):
        assert re.match(refused, here[1])
        assert re.match(refused, there[1])
    if small_stack_depth == large_stack_depth:
        # Both paths run out at the same depth. Which check meets the end
        # first may differ at some entry depths, as the generic path also
        # runs the replaced __init__ in a frame of its own.
        for here, there in zip(direct, generic):
            assert here[0] == there[0]
        cut_in_both = [
            i
            for i, (here, there) in enumerate(zip(direct, generic))
            if cut.fullmatch(here[1]) and cut.fullmatch(there[1])
        ]
        assert cut_in_both, (direct, generic)
        for i in cut_in_both:
            assert direct[i] == generic[i]
            depth, _, notes, texts = direct[i]
            assert depth > 100 and notes == depth and texts == ["while processing 'entity_id'"]
    # On either path, where the constructor's check meets the end, every
    # level has added its note.
    for found in cuts:
        assert found is not None, (direct, generic)
        depth, message, notes, texts = found
        assert cut.fullmatch(message)
        assert depth > 100 and notes == depth and texts == ["while processing 'entity_id'"]


def test_non_str_keyword_keys_are_refused_by_the_interpreter_as_for_the_factories():
    # The interpreter checks ** keys before any vectorcall entry runs; only
    # the tuple-and-dict form reaches the binder with them.
    direct = raises(lambda: ResidueRef(1, 2, **{1: 2}))
    factory = raises(lambda: PollOutcome.pending(**{1: 2}))
    assert (type(direct), str(direct)) == (type(factory), str(factory))
    # Whether that form reaches a __new__ at all is the interpreter's choice:
    # up to 3.14 object.__new__ gets the key and refuses it as it refuses any
    # keyword, and from 3.15 the call is refused before any __new__ runs.
    reached = outcome(lambda: object.__new__(object, **{"a": 2}))
    plain = outcome(lambda: object.__new__(object, **{1: 2}))
    if plain == reached:
        expected = (TypeError, "ResidueRef.__new__() got an unexpected keyword argument '1'", None)
    else:
        expected = plain
    assert outcome(lambda: ResidueRef.__new__(ResidueRef, 1, 2, **{1: 2})) == expected
