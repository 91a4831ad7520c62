"""Converting arguments: unsigned 32-bit integers and lists of residue references."""

import collections
import json
import sys

import pytest

from helpers import (
    check_raises,
    Index,
    index_error,
    interpreter_error,
    IntSub,
    mismatch,
    NO_STR,
    note,
    OUT_OF_RANGE,
    pairs,
    raises,
    run_python,
    StrSub,
    ulonglong_error,
)
from meldra_plugin_sdk import DispatchContext, ResidueRef

pytestmark = pytest.mark.emulated

R12 = ResidueRef(1, 2)
R34 = ResidueRef(3, 4)


class RaisingIndex:
    """__index__ raises a fresh exception from `make` on every call."""

    def __init__(self, make):
        self.make = make
        self.raised = []

    def __index__(self):
        self.raised.append(self.make())
        raise self.raised[-1]


class Holder:
    class NotSeq:
        pass


class ListSub(list):
    pass


class OldStyle:
    """A sequence known only by __getitem__."""

    def __init__(self, items, fail_at=None):
        self.items = items
        self.fail_at = fail_at

    def __getitem__(self, i):
        if i == self.fail_at:
            raise RuntimeError(f"no item {i}")
        return self.items[i]


class Seq:
    """A sequence whose length and iteration are under the test's control.

    The error arguments are factories, so each call raises a fresh exception.
    """

    def __init__(self, items, length=None, len_error=None, fail_after=None, iter_error=None):
        self.items = items
        self.length = len(items) if length is None else length
        self.len_error = len_error
        self.fail_after = fail_after
        self.iter_error = iter_error
        self.iterated = 0

    def __len__(self):
        if self.len_error is not None:
            raise self.len_error()
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        self.iterated += 1
        if self.iter_error is not None:
            raise self.iter_error()
        return self._generate()

    def _generate(self):
        for n, item in enumerate(self.items):
            if n == self.fail_after:
                raise ValueError("gave up partway")
            yield item


class NonIterator:
    def __getitem__(self, i):
        raise IndexError(i)

    def __iter__(self):
        return 5


class IterIsNone:
    __getitem__ = OldStyle.__getitem__
    __iter__ = None


# ---------------------------------------------------------------- unsigned 32-bit

# name -> (construct with value, read the value back)
UINT32_FIELDS = {
    "entity_id": (lambda v: ResidueRef(v, 0), lambda o: o.entity_id),
    "residue_index": (lambda v: ResidueRef(0, v), lambda o: o.residue_index),
    "focused_entity_id": (lambda v: DispatchContext(v), lambda o: o.focused_entity_id),
}

UINT32_ACCEPTED = [
    (0, 0),
    (1, 1),
    (2**31, 2**31),
    (4294967295, 4294967295),
    (True, 1),
    (False, 0),
    (IntSub(12), 12),
    (Index(7), 7),
    (Index(4294967295), 4294967295),
]

# (value, exception type, message)
UINT32_REJECTED = [
    (4294967296, OverflowError, OUT_OF_RANGE),
    (2**63, OverflowError, OUT_OF_RANGE),
    (2**64 - 1, OverflowError, OUT_OF_RANGE),
    (IntSub(2**40), OverflowError, OUT_OF_RANGE),
    (Index(4294967296), OverflowError, OUT_OF_RANGE),
    (-1, *ulonglong_error(-1)),
    (-(2**70), *ulonglong_error(-(2**70))),
    (2**64, *ulonglong_error(2**64)),
    (2**200, *ulonglong_error(2**200)),
    (Index(-1), *ulonglong_error(-1)),
    (Index(2**64), *ulonglong_error(2**64)),
    (1.0, *index_error(1.0)),
    (float("nan"), *index_error(float("nan"))),
    ("1", *index_error("1")),
    (b"1", *index_error(b"1")),
    ([1], *index_error([1])),
    (1j, *index_error(1j)),
    (Index("7"), *index_error(Index("7"))),
    (Index(1.5), *index_error(Index(1.5))),
]


def test_interpreter_messages_are_not_ours():
    # Guards the table above: these must be the interpreter's own texts.
    assert ulonglong_error(-1)[0] is OverflowError
    assert ulonglong_error(-1)[1] != OUT_OF_RANGE
    assert ulonglong_error(2**64)[1] != OUT_OF_RANGE


@pytest.mark.parametrize("field", UINT32_FIELDS)
@pytest.mark.parametrize("value, expected", UINT32_ACCEPTED)
def test_uint32_accepted(field, value, expected):
    make, read = UINT32_FIELDS[field]
    result = read(make(value))
    assert type(result) is int and result == expected


@pytest.mark.parametrize("field", UINT32_FIELDS)
@pytest.mark.parametrize("value, exc_type, message", UINT32_REJECTED)
def test_uint32_rejected(field, value, exc_type, message):
    make, _ = UINT32_FIELDS[field]
    check_raises(lambda: make(value), exc_type, message, note(field))


@pytest.mark.parametrize("field", ["entity_id", "residue_index"])
def test_none_is_not_an_integer_for_residue_ref(field):
    make, _ = UINT32_FIELDS[field]
    check_raises(lambda: make(None), *index_error(None), note(field))


@pytest.mark.parametrize("field", UINT32_FIELDS)
@pytest.mark.parametrize(
    "make_error",
    [
        lambda: ValueError("bad index"),
        lambda: LookupError(),
        lambda: KeyboardInterrupt("interrupted"),
    ],
    ids=["ValueError", "LookupError", "KeyboardInterrupt"],
)
def test_error_from_index_propagates_itself_with_note(field, make_error):
    make, _ = UINT32_FIELDS[field]
    value = RaisingIndex(make_error)
    exc = raises(lambda: make(value))
    assert value.raised == [exc]  # the very object, not a wrapper
    assert exc.__notes__ == note(field)
    assert exc.__cause__ is None and exc.__context__ is None


def test_note_is_appended_to_existing_notes():
    def make_error():
        err = ValueError("bad index")
        err.add_note("from the plugin")
        return err

    exc = raises(lambda: ResidueRef(RaisingIndex(make_error), 0))
    assert exc.__notes__ == ["from the plugin", "while processing 'entity_id'"]


def test_note_that_cannot_be_added_is_dropped():
    # add_note refuses when __notes__ is not a list; the original error still wins.
    def make_error():
        err = ValueError("bad index")
        err.__notes__ = ("kept",)
        return err

    exc = raises(lambda: ResidueRef(0, RaisingIndex(make_error)))
    assert type(exc) is ValueError and str(exc) == "bad index"
    assert exc.__notes__ == ("kept",)
    assert exc.__context__ is None


# ---------------------------------------------------------------- lists

LIST_PARAMS = ["selection", "designable"]


def not_ref(name):
    return f"'{name}' object is not an instance of 'ResidueRef'"


# (value, exception type, message); the note always names the list's parameter.
LIST_REJECTED = [
    ("ab", TypeError, NO_STR),
    ("", TypeError, NO_STR),
    (StrSub("ab"), TypeError, NO_STR),
    ({R12}, TypeError, mismatch("set", "Sequence")),
    (frozenset(), TypeError, mismatch("frozenset", "Sequence")),
    ((r for r in [R12]), TypeError, mismatch("generator", "Sequence")),
    (iter([R12]), TypeError, mismatch("list_iterator", "Sequence")),
    (None, TypeError, "'None' is not an instance of 'Sequence'"),
    (5, TypeError, mismatch("int", "Sequence")),
    (1.5, TypeError, mismatch("float", "Sequence")),
    ({}, TypeError, mismatch("dict", "Sequence")),
    ({0: R12}, TypeError, mismatch("dict", "Sequence")),
    ({}.keys(), TypeError, mismatch("dict_keys", "Sequence")),
    (R12, TypeError, mismatch("ResidueRef", "Sequence")),
    (Holder.NotSeq(), TypeError, mismatch("Holder.NotSeq", "Sequence")),
    # Elements.
    ([(1, 2)], TypeError, not_ref("tuple")),
    ([None], TypeError, "'None' is not an instance of 'ResidueRef'"),
    ([R12, 3], TypeError, not_ref("int")),
    ([R12, "ab"], TypeError, not_ref("str")),
    ([[R12]], TypeError, not_ref("list")),
    ([ResidueRef], TypeError, not_ref("type")),
    ([DispatchContext()], TypeError, not_ref("DispatchContext")),
    ([Holder.NotSeq()], TypeError, not_ref("Holder.NotSeq")),
    (b"\x01", TypeError, not_ref("int")),
    (bytearray(b"\x01"), TypeError, not_ref("int")),
    (range(1), TypeError, not_ref("int")),
    (OldStyle([R12, 7]), TypeError, not_ref("int")),
    # Errors of the sequence's own protocol methods.
    (Seq([R12, R34], iter_error=lambda: LookupError("no iterator")), LookupError, "no iterator"),
    (Seq([R12, R34], fail_after=1), ValueError, "gave up partway"),
    (OldStyle([R12, R34], fail_at=1), RuntimeError, "no item 1"),
    (NonIterator(), *interpreter_error(lambda: iter(NonIterator()))),
    (IterIsNone(), *interpreter_error(lambda: iter(IterIsNone()))),
]

# (value, pairs read back)
LIST_ACCEPTED = [
    ([], []),
    ((), []),
    (range(0), []),
    (b"", []),
    (bytearray(), []),
    ([R12], [(1, 2)]),
    ((R12, R34), [(1, 2), (3, 4)]),
    ([R34, R12, R34, R34], [(3, 4), (1, 2), (3, 4), (3, 4)]),
    (ListSub([R12]), [(1, 2)]),
    (collections.deque([R34, R12]), [(3, 4), (1, 2)]),
    (OldStyle([R12, R34]), [(1, 2), (3, 4)]),
    # The reported length only sizes the result; iteration decides.
    (Seq([R12, R34], length=5), [(1, 2), (3, 4)]),
    (Seq([R12, R34], length=0), [(1, 2), (3, 4)]),
    (Seq([R12, R34], len_error=lambda: RuntimeError("no length")), [(1, 2), (3, 4)]),
    (Seq([R12, R34], length=-1), [(1, 2), (3, 4)]),
    (Seq([R12, R34], length=2**100), [(1, 2), (3, 4)]),
]


@pytest.mark.parametrize("param", LIST_PARAMS)
@pytest.mark.parametrize("value, exc_type, message", LIST_REJECTED)
def test_list_rejected(param, value, exc_type, message):
    check_raises(lambda: DispatchContext(**{param: value}), exc_type, message, note(param))


@pytest.mark.parametrize("param", LIST_PARAMS)
@pytest.mark.parametrize("value, expected", LIST_ACCEPTED)
def test_list_accepted(param, value, expected):
    ctx = DispatchContext(**{param: value})
    assert pairs(getattr(ctx, param)) == expected
    other = "designable" if param == "selection" else "selection"
    assert getattr(ctx, other) == []


def test_type_names_in_messages_are_qualified():
    class Local:
        def __getitem__(self, i):
            raise IndexError(i)

    class Opaque:
        pass

    assert Opaque.__qualname__.endswith(".<locals>.Opaque")
    check_raises(
        lambda: DispatchContext(selection=Opaque()),
        TypeError,
        f"'{Opaque.__qualname__}' object is not an instance of 'Sequence'",
        note("selection"),
    )
    check_raises(
        lambda: DispatchContext(designable=[R12, Opaque()]),
        TypeError,
        f"'{Opaque.__qualname__}' object is not an instance of 'ResidueRef'",
        note("designable"),
    )
    assert DispatchContext(selection=Local()).selection == []


def test_len_error_leaves_no_trace():
    seq = Seq([R12], len_error=lambda: ValueError("length unknown"))
    ctx = DispatchContext(selection=seq)
    assert pairs(ctx.selection) == [(1, 2)]
    # A later failure is not chained to the swallowed length error.
    exc = raises(lambda: DispatchContext(selection=[None]))
    assert exc.__context__ is None and exc.__cause__ is None


# The class named in "... is not an instance of 'Sequence'" is imported from
# collections.abc when a message first needs it and kept for the process;
# what goes wrong on the way is reported like any other conversion error.
# Run apart, in this order: failures leave the cell empty, the last case
# fills it.
SEQUENCE_CELL = r"""
import collections.abc, json, sys, types
from meldra_plugin_sdk import ResidueTermScores

real = sys.modules["collections.abc"]

def outcome():
    try:
        ResidueTermScores(1, 2, {0.5})
    except BaseException as exc:
        return [type(exc).__name__, str(exc), getattr(exc, "__notes__", None)]

def replaced(module):
    sys.modules["collections.abc"] = module
    try:
        return outcome()
    finally:
        sys.modules["collections.abc"] = real

no_sequence = types.ModuleType("collections.abc")
not_a_class = types.ModuleType("collections.abc")
not_a_class.Sequence = 5
# The first lookup makes a nested conversion fail first, which keeps the
# class that its own lookup finds; the outer lookup's class is dropped.
nested = types.ModuleType("collections.abc")
lookups = []

def lookup(name):
    lookups.append(name)
    if len(lookups) > 1:
        return type("First", (), {})
    lookups.append(outcome())
    return type("Second", (), {})

nested.__getattr__ = lookup
print(json.dumps({
    "module missing": replaced(None),
    "attribute missing": replaced(no_sequence),
    "not a class": replaced(not_a_class),
    "filled by a nested call": [replaced(nested), lookups],
    "afterwards": outcome(),
}))
"""


def test_sequence_class_for_messages_is_found_once_and_its_failures_reported():
    proc = run_python(SEQUENCE_CELL)
    assert proc.returncode == 0, proc.stderr[-4000:]
    first = ["TypeError", "'set' object is not an instance of 'First'", note("terms")]
    assert json.loads(proc.stdout) == {
        "module missing": ["ModuleNotFoundError", "import of collections.abc halted; None in sys.modules", note("terms")],
        "attribute missing": ["AttributeError", "module 'collections.abc' has no attribute 'Sequence'", note("terms")],
        "not a class": ["PanicException", "collections.abc.Sequence is not a class", None],
        "filled by a nested call": [first, ["Sequence", "Sequence", first]],
        "afterwards": first,
    }
    assert "internal failure: collections.abc.Sequence is not a class" in proc.stderr


@pytest.mark.parametrize("param", LIST_PARAMS)
@pytest.mark.parametrize("length", [2**62, sys.maxsize], ids=["2**62", "maxsize"])
def test_huge_reported_length_converts_what_is_yielded(param, length):
    # Run apart: trusting the claimed length could end the interpreter.
    result = run_python(
        f"""
from meldra_plugin_sdk import DispatchContext, ResidueRef

class Claims:
    def __len__(self):
        return {length}
    def __getitem__(self, i):
        raise IndexError(i)
    def __iter__(self):
        return iter([ResidueRef(1, 2), ResidueRef(3, 4)])

ctx = DispatchContext({param}=Claims())
print([(r.entity_id, r.residue_index) for r in ctx.{param}])
"""
    )
    assert (result.returncode, result.stdout) == (0, "[(1, 2), (3, 4)]\n"), result.stderr


# ---------------------------------------------------------------- order

# (call, exception type, message, notes): parameters convert in declaration order.
CONVERSION_ORDER = [
    (lambda: ResidueRef(-1, "x"), *ulonglong_error(-1), note("entity_id")),
    (lambda: ResidueRef(residue_index=-1, entity_id="x"), *index_error("x"), note("entity_id")),
    (lambda: ResidueRef(0, 2**32), OverflowError, OUT_OF_RANGE, note("residue_index")),
    (lambda: DispatchContext(-1, "ab", None), *ulonglong_error(-1), note("focused_entity_id")),
    (lambda: DispatchContext(2**32, {1}, 5), OverflowError, OUT_OF_RANGE, note("focused_entity_id")),
    (lambda: DispatchContext(None, {1}, "ab"), TypeError, mismatch("set", "Sequence"), note("selection")),
    (lambda: DispatchContext(designable="ab", selection={1}), TypeError, mismatch("set", "Sequence"), note("selection")),
    (lambda: DispatchContext(None, [None], [None]), TypeError, "'None' is not an instance of 'ResidueRef'", note("selection")),
    (lambda: DispatchContext(1, [R12], "ab"), TypeError, NO_STR, note("designable")),
]


@pytest.mark.parametrize("call, exc_type, message, notes", CONVERSION_ORDER)
def test_first_failing_parameter_wins(call, exc_type, message, notes):
    check_raises(call, exc_type, message, notes)


def test_conversion_stops_at_first_failure():
    later_index = RaisingIndex(lambda: AssertionError("must not be asked"))
    check_raises(lambda: ResidueRef(2**32, later_index), OverflowError, OUT_OF_RANGE, note("entity_id"))
    assert later_index.raised == []

    designable = Seq([R12])
    exc = raises(lambda: DispatchContext(None, [R12, None], designable))
    assert exc.__notes__ == note("selection")
    assert designable.iterated == 0
