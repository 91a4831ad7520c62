"""Argument objects that fight back: protocol hooks that raise, lie, return the
wrong type or change other arguments in the middle of a call.

Every call must end in the exact error of the conversion that met the object,
or in an instance that reads back what the arguments held at the moment each
one was converted. The cases that could corrupt memory if an argument were
used after being freed also run in a fresh interpreter, where a crash fails
one test instead of ending the run.
"""

import gc
import math
import os
import sys
import warnings

import pytest

from helpers import (
    check_raises,
    f32,
    Float,
    float_error,
    FloatSub,
    IdentityStr,
    Index,
    index_error,
    interpreter_error,
    IntSub,
    long_error,
    LyingSeq,
    mismatch,
    note,
    pairs,
    raises,
    run_python,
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

R12 = ResidueRef(1, 2)
R34 = ResidueRef(3, 4)
ROW = ResidueTermScores(5, 6, [0.5])
BONUS = BonusContribution("b", 1.5)


def rows(values):
    return [(r.entity_id, r.residue_index, r.terms) for r in values]


def bonuses(values):
    return [(b.kind, b.value) for b in values]


class Halt(BaseException):
    """Not an Exception: a plain `except Exception` would let it through."""


class Hook:
    """A number whose conversion first runs `action` (any protocol asked)."""

    def __init__(self, action, value=1):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value

    def __float__(self):
        self.action()
        return float(self.value)


# ---------------------------------------------------------------- hooks that raise or return the wrong type

# site -> (call with the hostile object, the interpreter's (type, message) for it, parameter)
NUMERIC_SITES = {
    "uint32": (lambda v: ResidueRef(v, 0), index_error, "entity_id"),
    "uint64": (lambda v: ResidueTermScores(v, 0, []), index_error, "entity_id"),
    "float32": (lambda v: BonusContribution("k", v), float_error, "value"),
    "float32 element": (lambda v: ResidueTermScores(0, 0, [1.0, v]), float_error, "terms"),
    "progress": (lambda v: PollOutcome.pending(progress=v), float_error, "progress"),
    "byte element": (lambda v: PollOutcome.final_([1, v]), long_error, "assembly"),
}

WRONG_RETURNS = [
    Index(1.5),
    Index("7"),
    Index(None),
    Float("0.5"),
    Float(1),
    Float(None),
    Float(2**2000),
]


@pytest.mark.parametrize("site", NUMERIC_SITES)
@pytest.mark.parametrize("value", WRONG_RETURNS, ids=lambda v: f"{type(v).__name__}({v.value!r:.10})")
def test_hook_returning_the_wrong_type(site, value):
    make, interpreter, param = NUMERIC_SITES[site]
    # An __index__ object is a number for the float conversions too, and an
    # object with only __float__ is refused by the integer ones.
    check_raises(lambda: make(value), *interpreter(value), note(param))


@pytest.mark.parametrize("site", NUMERIC_SITES)
def test_hook_raising_a_base_exception_gets_the_note(site):
    make, _, param = NUMERIC_SITES[site]
    raised = []

    def stop():
        raised.append(Halt("stop right there"))
        raise raised[-1]

    exc = check_raises(lambda: make(Hook(stop)), Halt, "stop right there", note(param))
    assert exc is raised[0]


# (site, call, read back, object returning a strict subclass, value read back, parameter)
DEPRECATED = [
    ("uint32", lambda v: ResidueRef(v, 0), lambda o: o.entity_id, Index(IntSub(7)), 7, "entity_id"),
    ("uint64", lambda v: ResidueTermScores(v, 0, []), lambda o: o.entity_id, Index(IntSub(7)), 7, "entity_id"),
    ("byte", lambda v: PollOutcome.final_([v]), lambda o: o.assembly, Index(IntSub(7)), b"\x07", "assembly"),
    ("float32", lambda v: BonusContribution("k", v), lambda o: o.value, Float(FloatSub(7.0)), 7.0, "value"),
    ("progress", lambda v: PollOutcome.pending(progress=v), lambda o: o.progress, Float(FloatSub(0.1)), f32(0.1), "progress"),
]


@pytest.mark.parametrize("site, make, read, value, expected, param", DEPRECATED, ids=[d[0] for d in DEPRECATED])
def test_hook_returning_a_strict_subclass_is_deprecated_but_used(site, make, read, value, expected, param):
    # The interpreter warns and goes on; under an "error" filter the warning
    # is the argument's error.
    with pytest.warns(DeprecationWarning):
        obj = make(value)
    assert read(obj) == expected and type(read(obj)) is type(expected)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exc = raises(lambda: make(value))
    assert type(exc) is DeprecationWarning and exc.__notes__ == note(param)


# ---------------------------------------------------------------- hooks that change other arguments

# Each scenario returns (what was built, what it must read back). Arguments are
# converted one at a time in parameter order, so a hook sees the arguments
# before it already copied and changes what the ones after it will hold.


def clear_later_list():
    terms = [1.0, 2.0]
    row = ResidueTermScores(Hook(terms.clear, 3), 4, terms)
    return rows([row]), [(3, 4, [])]


def grow_later_bytearray():
    terms = bytearray(b"\x01")
    row = ResidueTermScores(0, Hook(lambda: terms.extend(b"\x02\x03")), terms)
    return row.terms, [1.0, 2.0, 3.0]


def empty_bytearray_that_would_fail():
    # A non-empty bytearray as a residue list fails on its first int; emptied
    # by the id's hook before the list is read, it is an empty list.
    selection = bytearray(b"\x01")
    ctx = DispatchContext(Hook(selection.clear, 9), selection)
    return (ctx.focused_entity_id, ctx.selection), (9, [])


def refill_later_residue_list():
    designable = [R12]
    ctx = DispatchContext(Hook(lambda: designable.__setitem__(slice(None), [R34, R34])), [R12], designable)
    return (pairs(ctx.selection), pairs(ctx.designable)), ([(1, 2)], [(3, 4), (3, 4)])


def earlier_list_already_copied():
    names = ["a", "b"]
    report = ScoreReport(names, [Hook(lambda: names.append("late"), 2)], [])
    return (report.term_names, report.whole_pose_terms), (["a", "b"], [2.0])


def float_hook_swaps_rows_and_bonuses():
    per_residue, bonus = [ROW], []

    def swap():
        per_residue.clear()
        bonus.append(BONUS)

    report = ScoreReport(["t"], [Hook(swap, 5)], per_residue, bonus)
    return (rows(report.per_residue_terms), bonuses(report.bonus_breakdown)), ([], [("b", 1.5)])


def bytearray_already_copied():
    preview = bytearray(b"abc")
    outcome = PollOutcome.pending(preview, Hook(lambda: preview.__setitem__(slice(None), b"zzzzzz"), 1), "s")
    return (outcome.assembly, outcome.progress, bytes(preview)), (b"abc", 1.0, b"zzzzzz")


def list_grows_itself():
    totals = []
    totals.extend([Hook(lambda: totals.append(4.0), 3), 5.0])
    return ScoreReport([], totals, []).whole_pose_terms, [3.0, 5.0, 4.0]


def byte_list_shrinks_itself():
    data = [1]
    data.extend([Hook(lambda: data.__delitem__(slice(2, None)), 2), 3, 4])
    return PollOutcome.final_(data).assembly, b"\x01\x02"


def old_style_sequence_grows_while_indexed():
    class Growing:
        def __init__(self):
            self.items = [1.0, 2.0]

        def __getitem__(self, i):
            if i == 1:
                self.items.append(9.0)
            return self.items[i]

    return ResidueTermScores(0, 0, Growing()).terms, [1.0, 2.0, 9.0]


MUTATIONS = [
    clear_later_list,
    grow_later_bytearray,
    empty_bytearray_that_would_fail,
    refill_later_residue_list,
    earlier_list_already_copied,
    float_hook_swaps_rows_and_bonuses,
    bytearray_already_copied,
    list_grows_itself,
    byte_list_shrinks_itself,
    old_style_sequence_grows_while_indexed,
]


@pytest.mark.parametrize("scenario", MUTATIONS, ids=lambda f: f.__name__)
def test_hook_changing_arguments_mid_call(scenario):
    got, expected = scenario()
    assert got == expected


# ---------------------------------------------------------------- reentrant calls


def test_hook_that_calls_the_module_again():
    inner = []

    def build_more():
        # Every kind of entry, nested inside a conversion of the outer call.
        inner.append(ResidueRef(Hook(lambda: inner.append(DispatchContext(8, [R34])), 11), 12))
        inner.append(PollOutcome.error("c", "m", {"k": "v"}))
        inner.append(PollOutcome.pending(b"x", Hook(lambda: None, 0.25)))

    row = ResidueTermScores(Hook(build_more, 21), 22, [Hook(lambda: inner.append(ScoreReport([], [], [])), 23)])
    assert rows([row]) == [(21, 22, [23.0])]
    ctx, ref, err, pend, report = inner
    assert (ctx.focused_entity_id, pairs(ctx.selection), (ref.entity_id, ref.residue_index)) == (8, [(3, 4)], (11, 12))
    assert (err.error_code, err.error_message, err.error_details) == ("c", "m", {"k": "v"})
    assert (pend.kind, pend.assembly, pend.progress) == ("pending", b"x", 0.25)
    assert report.term_names == []


def test_nested_failure_caught_inside_a_hook_leaves_no_trace():
    def fail_inside():
        try:
            ResidueRef(0, -1)
        except OverflowError:
            pass

    ref = ResidueRef(Hook(fail_inside, 5), 6)
    assert (ref.entity_id, ref.residue_index) == (5, 6)
    exc = check_raises(lambda: ResidueRef(Hook(fail_inside, 5), "x"), *index_error("x"), note("residue_index"))
    assert exc.__context__ is None


def test_nested_failure_escaping_a_hook_carries_both_notes():
    def fail_inside():
        PollOutcome.pending(progress="fast")

    check_raises(
        lambda: ResidueRef(0, Hook(fail_inside)),
        *float_error("fast"),
        ["while processing 'progress'", "while processing 'residue_index'"],
    )


# ---------------------------------------------------------------- lengths that lie, iterations that fail


class Breaking(LyingSeq):
    """Yields its first `good` items, then its iteration raises `error`."""

    def __init__(self, items, good, error):
        super().__init__(items, len(items))
        self.good = good
        self.error = error

    def __iter__(self):
        yield from self.items[: self.good]
        raise self.error


class IterGivesInt(LyingSeq):
    def __iter__(self):
        return 5


# parameter -> (call with a sequence, read back, items, what they read back as)
LIST_SITES = {
    "selection": (lambda s: DispatchContext(selection=s), lambda o: pairs(o.selection), [R12, R34], [(1, 2), (3, 4)]),
    "designable": (lambda s: DispatchContext(designable=s), lambda o: pairs(o.designable), [R34], [(3, 4)]),
    "terms": (lambda s: ResidueTermScores(0, 0, s), lambda o: o.terms, [0.1, 2], [f32(0.1), 2.0]),
    "term_names": (lambda s: ScoreReport(s, [], []), lambda o: o.term_names, ["x", "y"], ["x", "y"]),
    "whole_pose_terms": (lambda s: ScoreReport([], s, []), lambda o: o.whole_pose_terms, [1e39], [math.inf]),
    "per_residue_terms": (lambda s: ScoreReport([], [], s), lambda o: rows(o.per_residue_terms), [ROW], [(5, 6, [0.5])]),
    "bonus_breakdown": (lambda s: ScoreReport([], [], [], s), lambda o: bonuses(o.bonus_breakdown), [BONUS, BONUS], [("b", 1.5)] * 2),
    "latest_assembly": (lambda s: PollOutcome.pending(s), lambda o: o.assembly, [0, 255, True], b"\x00\xff\x01"),
    "assembly": (lambda s: PollOutcome.final_(s), lambda o: o.assembly, [7], b"\x07"),
}

LENGTHS = [0, 1, 1000, -1, sys.maxsize, 2**100, "3", 2.0, ValueError, Halt]


@pytest.mark.parametrize("site", LIST_SITES)
@pytest.mark.parametrize("length", LENGTHS, ids=repr)
def test_reported_length_never_decides_the_content(site, length):
    make, read, items, expected = LIST_SITES[site]
    assert read(make(LyingSeq(items, length))) == expected


@pytest.mark.parametrize("site", LIST_SITES)
@pytest.mark.parametrize("length", [ValueError, -1, "3"], ids=repr)
def test_refused_length_is_not_chained_to_a_later_error(site, length):
    make, _, items, _ = LIST_SITES[site]
    exc = raises(lambda: make(LyingSeq([*items, object()], length)))
    assert type(exc) in (TypeError, OverflowError) and exc.__notes__ == note(site)
    assert exc.__context__ is None and exc.__cause__ is None


@pytest.mark.parametrize("site", LIST_SITES)
@pytest.mark.parametrize("good", [0, 1])
@pytest.mark.parametrize(
    "make_error", [lambda: RuntimeError("broke"), lambda: Halt("halted")], ids=["RuntimeError", "BaseException"]
)
def test_iteration_failing_partway(site, good, make_error):
    make, _, items, _ = LIST_SITES[site]
    error = make_error()
    exc = check_raises(lambda: make(Breaking(items, good, error)), type(error), str(error), note(site))
    assert exc is error


@pytest.mark.parametrize("site", LIST_SITES)
def test_iter_returning_a_non_iterator(site):
    make, _, items, _ = LIST_SITES[site]
    refused = interpreter_error(lambda: iter(IterGivesInt(items, 1)))
    check_raises(lambda: make(IterGivesInt(items, 1)), *refused, note(site))


class EmptiedByLen(LyingSeq):
    """Asking its length empties it."""

    def __len__(self):
        self.items = []
        return 5


@pytest.mark.parametrize("site", LIST_SITES)
def test_length_is_asked_before_iterating(site):
    make, read, items, _ = LIST_SITES[site]
    assert read(make(EmptiedByLen(list(items), 0))) == ([] if site not in ("latest_assembly", "assembly") else b"")


# ---------------------------------------------------------------- objects that claim another class


def claims(cls, base=object):
    """A class whose instances say, through __class__, that they are `cls`."""
    return type(f"Claims{cls.__name__}", (base,), {"__class__": property(lambda self: cls)})


ClaimsResidueRef = claims(ResidueRef)
ClaimsRow = claims(ResidueTermScores)
ClaimsBonus = claims(BonusContribution)
ClaimsReport = claims(ScoreReport)
ClaimsStr = claims(str)
ClaimsDict = claims(dict)
ClaimsBytes = claims(bytes)
ClaimsByteArray = claims(bytearray)


# (call, impostor class, target named in the message, parameter): isinstance
# believes __class__; the module must test the real type and name it.
IMPOSTORS = [
    (lambda v: DispatchContext(selection=[v]), ClaimsResidueRef, "ResidueRef", "selection"),
    (lambda v: ScoreReport([], [], [v]), ClaimsRow, "ResidueTermScores", "per_residue_terms"),
    (lambda v: ScoreReport([], [], [], [v]), ClaimsBonus, "BonusContribution", "bonus_breakdown"),
    (lambda v: PollOutcome.final_(b"", v), ClaimsReport, "ScoreReport", "score"),
    (lambda v: PollOutcome.checkpoint(stage=v), ClaimsStr, "str", "stage"),
    (lambda v: ScoreReport([v], [], []), ClaimsStr, "str", "term_names"),
    (lambda v: PollOutcome.error("c", "m", v), ClaimsDict, "dict", "details"),
    (lambda v: PollOutcome.cancelled(v), ClaimsBytes, "Sequence", "assembly"),
    (lambda v: PollOutcome.pending(v), ClaimsByteArray, "Sequence", "latest_assembly"),
    (lambda v: ResidueTermScores(0, 0, v), ClaimsStr, "Sequence", "terms"),
]


@pytest.mark.parametrize("make, cls, target, param", IMPOSTORS, ids=[f"{i[1].__name__}-{i[3]}" for i in IMPOSTORS])
def test_claimed_class_is_not_believed(make, cls, target, param):
    value = cls()
    assert isinstance(value, value.__class__)
    check_raises(lambda: make(value), TypeError, mismatch(cls.__name__, target), note(param))


def test_real_class_wins_over_a_claimed_one():
    # A list that claims to be a str is still a list, a bytes object that
    # claims to be a str is still bytes, a dict that claims to be a list is a dict.
    names = claims(str, list)(["a", "b"])
    assert ScoreReport(names, [], []).term_names == ["a", "b"]
    assert PollOutcome.final_(claims(str, bytes)(b"ab")).assembly == b"ab"
    assert PollOutcome.error("c", "m", claims(list, dict)(k="v")).error_details == {"k": "v"}


# ---------------------------------------------------------------- dict subclasses


def refuse(*args, **kwargs):
    raise AssertionError("the details walk must not ask the dict")


OVERRIDES = [
    "__iter__", "items", "keys", "values", "__getitem__", "get", "__contains__", "__len__", "__reversed__",
    "copy", "__eq__", "__bool__",
]


@pytest.mark.parametrize("names", [[name] for name in OVERRIDES] + [OVERRIDES], ids=lambda n: "+".join(n))
def test_details_walk_reads_the_dict_storage(names):
    Hostile = type("Hostile", (dict,), {name: refuse for name in names})
    given = Hostile({"a": "1", "b": "2", "c": ""})
    assert PollOutcome.error("c", "m", given).error_details == {"a": "1", "b": "2", "c": ""}


def test_details_length_that_lies_does_not_shorten_or_stop_the_walk():
    class Small(dict):
        def __len__(self):
            return 0

    class Huge(dict):
        def __len__(self):
            return sys.maxsize

    for cls in (Small, Huge):
        assert PollOutcome.error("c", "m", cls(x="1", y="2")).error_details == {"x": "1", "y": "2"}


class Weird(str):
    """A str subclass that overrides everything a conversion could ask."""

    def __str__(self):
        raise AssertionError("str() asked")

    def __eq__(self, other):
        raise AssertionError("compared")

    def __hash__(self):
        return 1

    def __len__(self):
        return 0

    def __iter__(self):
        raise AssertionError("iterated")

    def encode(self, *args, **kwargs):
        raise AssertionError("encode asked")

    def __getitem__(self, i):
        raise AssertionError("indexed")


# Text read back must be the raw characters, as an exact str.
TEXT_SITES = {
    "kind": (lambda t: BonusContribution(t, 0), lambda o: o.kind),
    "stage": (lambda t: PollOutcome.checkpoint(stage=t), lambda o: o.stage),
    "code": (lambda t: PollOutcome.error(t, "m", {}), lambda o: o.error_code),
    "message": (lambda t: PollOutcome.error("c", t, {}), lambda o: o.error_message),
    "term_names": (lambda t: ScoreReport([t, t], [], []), lambda o: o.term_names[1]),
    "details value": (lambda t: PollOutcome.error("c", "m", {"k": t}), lambda o: o.error_details["k"]),
    "details key": (lambda t: PollOutcome.error("c", "m", {t: "v"}), lambda o: next(iter(o.error_details))),
}


@pytest.mark.parametrize("site", TEXT_SITES)
@pytest.mark.parametrize("raw", ["kind", "", "é\x00\U0001f600"])
def test_str_subclass_values_are_read_by_their_characters(site, raw):
    make, read = TEXT_SITES[site]
    got = read(make(Weird(raw)))
    assert type(got) is str and got == raw


# ---------------------------------------------------------------- keyword names and rendered messages


class EqualsAll(str):
    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class EqualsNone(str):
    def __eq__(self, other):
        return False

    def __hash__(self):
        return 42


class Shown(str):
    def __str__(self):
        return "shown"


class StrRaises(str):
    def __str__(self):
        raise LookupError("no text")


class StrGivesInt(str):
    def __str__(self):
        return 5


class StrGivesSurrogate(str):
    def __str__(self):
        return "x\ud800"


# (operation, the name of its first parameter, other positional and keyword arguments)
KEYWORD_SITES = {
    "constructor": (ResidueRef, "entity_id", (), {"residue_index": 2}),
    "factory": (PollOutcome.final_, "assembly", (), {}),
}

# (keyword object, unraisable exception type or None, the name shown in the message)
UNEXPECTED = [
    (EqualsAll("zz"), None, "zz"),
    (Shown("zz"), None, "shown"),
    (StrRaises("zz"), LookupError, "<unprintable StrRaises object>"),
    (StrGivesInt("zz"), TypeError, "<unprintable StrGivesInt object>"),
    (StrGivesSurrogate("zz"), None, "x\ufffd\ufffd\ufffd"),
    # Comparison is by characters: the name of a parameter plus anything is not it.
    (Shown("entity_id\x00"), None, "shown"),
]


@pytest.mark.parametrize("site", KEYWORD_SITES)
@pytest.mark.parametrize("key, unraisable, shown", UNEXPECTED, ids=lambda v: type(v).__name__)
def test_unexpected_keyword_object_is_rendered_by_str(monkeypatch, site, key, unraisable, shown):
    function, _, args, kwargs = KEYWORD_SITES[site]
    display = "ResidueRef.__new__()" if site == "constructor" else "PollOutcome.final_()"
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", hooked.append)
    check_raises(
        lambda: function(*args, **kwargs, **{key: 1}),
        TypeError,
        f"{display} got an unexpected keyword argument '{shown}'",
        None,
    )
    if unraisable is None:
        assert hooked == []
    else:
        assert [(h.exc_type, h.object) for h in hooked] == [(unraisable, key)]


@pytest.mark.parametrize("site", KEYWORD_SITES)
@pytest.mark.parametrize("cls", [EqualsNone, StrRaises, IdentityStr])
def test_keyword_object_binds_by_its_characters(site, cls):
    function, name, args, kwargs = KEYWORD_SITES[site]
    value = 7 if site == "constructor" else b"\x07"
    made = function(*args, **kwargs, **{cls(name): value})
    assert (made.entity_id if site == "constructor" else made.assembly) == value


@pytest.mark.parametrize("site", KEYWORD_SITES)
def test_two_keyword_objects_with_one_name_are_multiple_values(site):
    function, name, args, kwargs = KEYWORD_SITES[site]
    keys = {IdentityStr(name): 1, IdentityStr(name): 2}
    assert len(keys) == 2
    display = "ResidueRef.__new__()" if site == "constructor" else "PollOutcome.final_()"
    check_raises(
        lambda: function(*args, **kwargs, **keys),
        TypeError,
        f"{display} got multiple values for argument '{name}'",
        None,
    )


class Meta(type):
    def __getattribute__(cls, name):
        if name in ("__qualname__", "__name__"):
            raise AssertionError("the name stored in the type is read, not asked for")
        return super().__getattribute__(name)


def test_type_name_in_a_mismatch_is_the_stored_qualified_name():
    Odd = Meta("Odd", (), {})
    type.__dict__["__qualname__"].__set__(Odd, "Odd\ud800name")
    check_raises(
        lambda: BonusContribution(Odd(), 0),
        TypeError,
        mismatch("Odd\ufffd\ufffd\ufffdname", "str"),
        note("kind"),
    )


def test_failed_import_of_the_sequence_class_is_the_error_raised():
    # The message for a non-sequence names collections.abc.Sequence, imported
    # the first time it is needed: if that import fails, its error is the one
    # the call raises, and the next refusal imports it again.
    code = """if True:
        import collections.abc, sys
        from meldra_plugin_sdk import ResidueTermScores
        kept, sys.modules["collections.abc"] = sys.modules["collections.abc"], None
        for _ in range(2):
            try:
                ResidueTermScores(1, 2, {0.5})
            except Exception as exc:
                print(type(exc).__name__, str(exc), exc.__notes__)
            sys.modules["collections.abc"] = kept
        """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "ModuleNotFoundError import of collections.abc halted; None in sys.modules [\"while processing 'terms'\"]",
        "TypeError 'set' object is not an instance of 'Sequence' [\"while processing 'terms'\"]",
    ]


# ---------------------------------------------------------------- in a fresh interpreter
# Hooks that drop the last reference to an argument or an item while it is
# being converted: a conversion that used a freed object would crash here, or
# read garbage.


def kwargs_dict_cleared_by_a_hook():
    class Clearing:
        def __index__(self):
            for holder in gc.get_referrers(self):
                if type(holder) is dict and holder.get("entity_id") is self:
                    holder.clear()
            return 1

    for _ in range(50):
        row = ResidueTermScores(entity_id=Clearing(), residue_index=2, terms=[float(n) for n in range(8)])
        assert rows([row]) == [(1, 2, [float(n) for n in range(8)])]
        ctx = DispatchContext(focused_entity_id=Clearing(), selection=[ResidueRef(1, 2)], designable=(ResidueRef(3, 4),))
        assert pairs(ctx.selection) == [(1, 2)] and pairs(ctx.designable) == [(3, 4)]


def item_clears_its_own_list():
    for _ in range(50):
        totals = [Hook(lambda: totals.clear(), 3), 4.0]
        assert ScoreReport([], totals, []).whole_pose_terms == [3.0]
        data = [Hook(lambda: data.clear(), 9), 8]
        assert PollOutcome.final_(data).assembly == b"\x09"


def item_replaces_the_items_after_it():
    for _ in range(50):
        terms = [None, Float(2.0), Float(3.0)]
        terms[0] = Hook(lambda: terms.__setitem__(slice(1, None), [Float(float(n)) for n in range(5, 9)]), 1)
        assert ResidueTermScores(0, 0, terms).terms == [1.0, 5.0, 6.0, 7.0, 8.0]


def bytearray_resized_while_a_later_argument_converts():
    for size in (0, 1, 4096, 1 << 20):
        preview = bytearray(b"q" * 64)
        outcome = PollOutcome.checkpoint(preview, Hook(lambda: preview.__setitem__(slice(None), b"r" * size), 1))
        assert outcome.assembly == b"q" * 64
        held = bytearray(b"\x01\x02")
        terms = ResidueTermScores(Hook(lambda: held.extend(b"\x03" * size)), 0, held).terms
        assert terms == [1.0, 2.0] + [3.0] * size


def details_dict_whose_values_die_with_it():
    for _ in range(50):
        details = {f"k{n}": "v" * n for n in range(20)}
        outcome = PollOutcome.error("c", "m", details)
        details.clear()
        del details
        gc.collect()
        assert outcome.error_details == {f"k{n}": "v" * n for n in range(20)}


IN_SUBPROCESS = [
    kwargs_dict_cleared_by_a_hook,
    item_clears_its_own_list,
    item_replaces_the_items_after_it,
    bytearray_resized_while_a_later_argument_converts,
    details_dict_whose_values_die_with_it,
]
TESTS_DIR = os.path.dirname(os.path.abspath(__file__))


@pytest.mark.parametrize("scenario", IN_SUBPROCESS, ids=lambda f: f.__name__)
def test_in_a_fresh_interpreter(scenario):
    code = (
        f"import sys; sys.path.insert(0, {TESTS_DIR!r}); import gc; gc.set_threshold(1)\n"
        f"import test_hostile_objects as t; t.{scenario.__name__}(); print('done')"
    )
    result = run_python(code)
    assert (result.returncode, result.stdout) == (0, "done\n"), result.stderr
