"""Matching call arguments to constructor parameters, and the binding errors."""

import sys

import pytest

from helpers import check_raises, pairs
from meldra_plugin_sdk import DispatchContext, PollOutcome, ResidueRef

pytestmark = pytest.mark.emulated

RR = "ResidueRef.__new__()"
DC = "DispatchContext.__new__()"


class Holder:
    class Unprintable(str):
        """A keyword name that cannot be rendered as text."""

        def __str__(self):
            raise RuntimeError("no text for you")


class Renamed(str):
    """A keyword name whose str() differs from its characters."""

    def __str__(self):
        return "renamed"


# (call, message); every binding failure is a TypeError without notes.
BINDING_ERRORS = [
    # Too many positional arguments; keywords are not looked at.
    (lambda: ResidueRef(1, 2, 3), f"{RR} takes 2 positional arguments but 3 were given"),
    (lambda: ResidueRef(1, 2, 3, 4), f"{RR} takes 2 positional arguments but 4 were given"),
    (lambda: ResidueRef(1, 2, 3, zz=0), f"{RR} takes 2 positional arguments but 3 were given"),
    (lambda: ResidueRef(1, 2, 3, entity_id=0), f"{RR} takes 2 positional arguments but 3 were given"),
    (
        lambda: DispatchContext(1, 2, 3, 4),
        f"{DC} takes from 0 to 3 positional arguments but 4 were given",
    ),
    (
        lambda: DispatchContext(1, 2, 3, 4, 5, focused=1),
        f"{DC} takes from 0 to 3 positional arguments but 5 were given",
    ),
    # Multiple values.
    (lambda: ResidueRef(1, 2, entity_id=3), f"{RR} got multiple values for argument 'entity_id'"),
    (lambda: ResidueRef(1, 2, residue_index=3), f"{RR} got multiple values for argument 'residue_index'"),
    (
        lambda: ResidueRef(1, residue_index=2, entity_id=3),
        f"{RR} got multiple values for argument 'entity_id'",
    ),
    (lambda: DispatchContext(1, focused_entity_id=2), f"{DC} got multiple values for argument 'focused_entity_id'"),
    (lambda: DispatchContext(1, [], selection=[]), f"{DC} got multiple values for argument 'selection'"),
    (lambda: DispatchContext(1, [], [], designable=[]), f"{DC} got multiple values for argument 'designable'"),
    # Unexpected keywords, reported before anything is found missing.
    (lambda: ResidueRef(1, 2, chain=3), f"{RR} got an unexpected keyword argument 'chain'"),
    (lambda: ResidueRef(zz=0), f"{RR} got an unexpected keyword argument 'zz'"),
    (lambda: ResidueRef(1, zz=0), f"{RR} got an unexpected keyword argument 'zz'"),
    (lambda: ResidueRef(1, 2, entity=3), f"{RR} got an unexpected keyword argument 'entity'"),
    (lambda: ResidueRef(1, 2, entity_idx=3), f"{RR} got an unexpected keyword argument 'entity_idx'"),
    (lambda: ResidueRef(1, 2, Entity_id=3), f"{RR} got an unexpected keyword argument 'Entity_id'"),
    (lambda: ResidueRef(1, 2, **{"": 3}), f"{RR} got an unexpected keyword argument ''"),
    (lambda: DispatchContext(focused=1), f"{DC} got an unexpected keyword argument 'focused'"),
    (lambda: DispatchContext(Selection=[]), f"{DC} got an unexpected keyword argument 'Selection'"),
    (lambda: ResidueRef(1, 2, **{"é": 0}), f"{RR} got an unexpected keyword argument 'é'"),
    (lambda: ResidueRef(1, 2, **{"残基": 0}), f"{RR} got an unexpected keyword argument '残基'"),
    # Names are compared with their full length, so an embedded NUL matters.
    (
        lambda: ResidueRef(1, **{"residue_index\x00": 2}),
        f"{RR} got an unexpected keyword argument 'residue_index\x00'",
    ),
    # The name is shown through str().
    (lambda: ResidueRef(1, 2, **{Renamed("zz"): 0}), f"{RR} got an unexpected keyword argument 'renamed'"),
    # The first offending keyword in call order decides.
    (lambda: ResidueRef(1, 2, b=0, a=0), f"{RR} got an unexpected keyword argument 'b'"),
    (lambda: ResidueRef(1, 2, zz=0, entity_id=3), f"{RR} got an unexpected keyword argument 'zz'"),
    (lambda: ResidueRef(1, 2, entity_id=3, zz=0), f"{RR} got multiple values for argument 'entity_id'"),
    (lambda: DispatchContext(1, focused=1, focused_entity_id=2), f"{DC} got an unexpected keyword argument 'focused'"),
    # Missing arguments.
    (lambda: ResidueRef(1), f"{RR} missing 1 required positional argument: 'residue_index'"),
    (lambda: ResidueRef(entity_id=1), f"{RR} missing 1 required positional argument: 'residue_index'"),
    (lambda: ResidueRef(residue_index=1), f"{RR} missing 1 required positional argument: 'entity_id'"),
    (lambda: ResidueRef(), f"{RR} missing 2 required positional arguments: 'entity_id' and 'residue_index'"),
    (lambda: ResidueRef(**{}), f"{RR} missing 2 required positional arguments: 'entity_id' and 'residue_index'"),
    # Binding is finished before any value is converted.
    (lambda: ResidueRef(1, "x", z=0), f"{RR} got an unexpected keyword argument 'z'"),
    (lambda: ResidueRef("x", 2, q=1), f"{RR} got an unexpected keyword argument 'q'"),
    (lambda: ResidueRef(-1, 2, 3), f"{RR} takes 2 positional arguments but 3 were given"),
    (lambda: ResidueRef("x"), f"{RR} missing 1 required positional argument: 'residue_index'"),
    (lambda: ResidueRef(2**64, entity_id=1), f"{RR} got multiple values for argument 'entity_id'"),
    (lambda: DispatchContext("x", None, focused_entity_id=1), f"{DC} got multiple values for argument 'focused_entity_id'"),
    (lambda: DispatchContext(-1, "ab", {1}, zz=0), f"{DC} got an unexpected keyword argument 'zz'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_error(call, message):
    exc = check_raises(call, TypeError, message, None)
    assert exc.__cause__ is None


# Python code cannot name a keyword twice, but a C caller's vectorcall can:
# (callable, values, keyword names, message).
REPEATED_KEYWORDS = [
    (ResidueRef, (1, 2), ("entity_id", "entity_id"), f"{RR} got multiple values for argument 'entity_id'"),
    (ResidueRef, (1, 2, 3), ("residue_index", "entity_id", "residue_index"),
     f"{RR} got multiple values for argument 'residue_index'"),
    (PollOutcome.pending, ("a", "b"), ("stage", "stage"), "PollOutcome.pending() got multiple values for argument 'stage'"),
]


@pytest.mark.parametrize("function, values, names, message", REPEATED_KEYWORDS)
def test_keyword_given_twice_through_a_vectorcall(function, values, names, message):
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "pyobject_vectorcall"):
        pytest.skip("_testcapi has no pyobject_vectorcall")
    check_raises(lambda: testcapi.pyobject_vectorcall(function, values, names), TypeError, message, None)


# (call, expected (entity_id, residue_index) or context read-back)
BINDINGS = [
    (lambda: ResidueRef(7, 5), (7, 5)),
    (lambda: ResidueRef(7, residue_index=5), (7, 5)),
    (lambda: ResidueRef(residue_index=5, entity_id=7), (7, 5)),
    (lambda: ResidueRef(*[7], **{"residue_index": 5}), (7, 5)),
    # Names built at run time are not the interned parameter names.
    (lambda: ResidueRef(**{"".join(["entity", "_id"]): 7, "residue_" + "index": 5}), (7, 5)),
    # A str subclass matches by its characters, whatever its str() says.
    (lambda: ResidueRef(**{Renamed("entity_id"): 7, Renamed("residue_index"): 5}), (7, 5)),
    (lambda: DispatchContext(), (None, [], [])),
    (lambda: DispatchContext(None), (None, [], [])),
    (lambda: DispatchContext(None, [], []), (None, [], [])),
    (lambda: DispatchContext(3, designable=[ResidueRef(1, 2)]), (3, [], [(1, 2)])),
    (lambda: DispatchContext(designable=[ResidueRef(1, 2)], focused_entity_id=0), (0, [], [(1, 2)])),
    (lambda: DispatchContext(selection=[ResidueRef(4, 5)]), (None, [(4, 5)], [])),
    (lambda: DispatchContext(9, [ResidueRef(4, 5)], (ResidueRef(6, 7),)), (9, [(4, 5)], [(6, 7)])),
]


def read_back(obj):
    if type(obj) is ResidueRef:
        return obj.entity_id, obj.residue_index
    return obj.focused_entity_id, pairs(obj.selection), pairs(obj.designable)


@pytest.mark.parametrize("call, expected", BINDINGS)
def test_successful_binding(call, expected):
    assert read_back(call()) == expected


def test_keyword_with_lone_surrogate_is_unexpected_and_shown_with_replacements(monkeypatch):
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", hooked.append)
    shown = "\udc80".encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    check_raises(
        lambda: ResidueRef(1, 2, **{"\udc80": 0}),
        TypeError,
        f"{RR} got an unexpected keyword argument '{shown}'",
        None,
    )
    # Even where a parameter is still unfilled, the name cannot match it.
    shown = "residue_index\udcff".encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    check_raises(
        lambda: ResidueRef(1, **{"residue_index\udcff": 0}),
        TypeError,
        f"{RR} got an unexpected keyword argument '{shown}'",
        None,
    )
    assert hooked == []


def test_unprintable_keyword_is_named_by_its_type_and_reported_as_unraisable(monkeypatch):
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", hooked.append)
    key = Holder.Unprintable("zz")
    exc = check_raises(
        lambda: ResidueRef(1, 2, **{key: 0}),
        TypeError,
        f"{RR} got an unexpected keyword argument '<unprintable Unprintable object>'",
        None,
    )
    assert exc.__context__ is None
    assert len(hooked) == 1
    assert hooked[0].exc_type is RuntimeError
    assert str(hooked[0].exc_value) == "no text for you"
    assert hooked[0].object is key


def test_unprintable_keyword_that_matches_a_parameter_binds(monkeypatch):
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", hooked.append)
    r = ResidueRef(**{Holder.Unprintable("entity_id"): 3, "residue_index": 4})
    assert (r.entity_id, r.residue_index) == (3, 4)
    assert hooked == []

