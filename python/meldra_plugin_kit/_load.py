"""from_builtins(): plain data back into snapshots, checked strictly.

It reads what `to_builtins` writes, also after a trip through JSON text, and
refuses anything else with one `LoadError` that names where, what was
expected and what was found.
"""

import re
from base64 import b64decode
from collections.abc import Callable, Sequence
from types import UnionType
from typing import Any, Final, Literal, NoReturn, cast, get_args, overload

from ._plain import NON_FINITE
from ._snapshot import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    OutcomeSnapshot,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    Snapshot,
)

__all__ = ["LoadError", "from_builtins"]

U32_MAX: Final = 2**32 - 1
U64_MAX: Final = 2**64 - 1
# The base64 that b64encode writes: whole quanta, padding only at the end.
BASE64: Final = re.compile(r"(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?")
BASE64_PATTERN: Final = f"^{BASE64.pattern}$"


class LoadError(ValueError):
    """`from_builtins` refused its data.

    `path` locates the refused value from the root, `$`, as in
    `$.per_residue_terms[3].terms[2]`; the message reads
    `<path>: expected <what was expected>, found <what was found>`.
    """

    path: str
    expected: str
    found: str

    def __init__(self, path: str, expected: str, found: str) -> None:
        super().__init__(f"{path}: expected {expected}, found {found}")
        self.path = path
        self.expected = expected
        self.found = found

    def __reduce__(self) -> tuple[type["LoadError"], tuple[str, str, str]]:
        return (LoadError, (self.path, self.expected, self.found))


class _Refusal(Exception):
    """A refusal on its way up to from_builtins(), which turns it into a
    LoadError: each level it passes adds its step to the path, so no path is
    built while the data is good."""

    def __init__(self, expected: str, found: str, *steps: str | int) -> None:
        super().__init__(expected, found)
        self.expected = expected
        self.found = found
        self.steps: list[str | int] = list(steps)  # innermost first

    def at(self, step: str | int) -> "_Refusal":
        self.steps.append(step)
        return self


def _path(steps: list[str | int]) -> str:
    parts = ["$"]
    for step in reversed(steps):
        if isinstance(step, int):
            parts.append(f"[{step}]")
        elif step.isidentifier():
            parts.append(f".{step}")
        else:
            parts.append(f"[{step!r}]")
    return "".join(parts)


def _found(value: object) -> str:
    if value is None or type(value) is bool:
        return repr(value)
    if type(value) is int or type(value) is float:
        shown = repr(value)
        if len(shown) > 40:
            shown = f"{shown[:20]}... ({len(shown)} digits)"
        return f"the {type(value).__name__} {shown}"
    if isinstance(value, str):
        shown = value if len(value) <= 40 else value[:37] + "..."
        return f"the str {shown!r}"
    kind = type(value)
    if kind is list or kind is tuple or kind is dict:
        return f"a {kind.__name__}"
    return f"a {type(value).__qualname__!r} object"


def _refuse(expected: str, value: object) -> NoReturn:
    raise _Refusal(expected, _found(value))


# ---------------------------------------------------------------- values
#
# A loader returns the value it was given, or what the snapshot class takes
# for it, and raises _Refusal otherwise. Its docstring says what it expects:
# a missing key's message quotes it.

type _Load = Callable[[object], object]


def _unsigned(bits: Literal[32, 64]) -> _Load:
    top = U32_MAX if bits == 32 else U64_MAX
    expected = f"an integer in [0, {top}]"

    def load(value: object) -> int:
        # A bool is not a number here, though it is an int to Python.
        if type(value) is int and 0 <= value <= top:
            return value
        _refuse(expected, value)

    load.__doc__ = expected
    return load


_u32: Final = _unsigned(32)
_u64: Final = _unsigned(64)


def _optional(load: _Load) -> _Load:
    expected = f"{load.__doc__} or None"

    def load_optional(value: object) -> object:
        if value is None:
            return None
        try:
            return load(value)
        except _Refusal as refusal:
            if not refusal.steps:
                refusal.expected = expected
            raise

    load_optional.__doc__ = expected
    return load_optional


_SURROGATE = "a str without lone surrogates"


def _encodable(text: str) -> bool:
    # The module keeps text as UTF-8, which has no lone surrogates.
    try:
        text.encode()
    except UnicodeEncodeError:
        return False
    return True


def _text(value: object) -> str:
    """a str"""
    if isinstance(value, str):
        if value.isascii() or _encodable(value):
            return value
        _refuse(_SURROGATE, value)
    _refuse("a str", value)


_NUMBER = 'a number, "NaN", "Infinity" or "-Infinity"'


def _number(value: object) -> float:
    """a number, "NaN", "Infinity" or "-Infinity\""""
    if type(value) is float:
        return value
    if type(value) is int:
        try:
            return float(value)
        except OverflowError:
            raise _Refusal("a number within a float's range", _found(value)) from None
    if isinstance(value, str) and value in NON_FINITE:
        return NON_FINITE[value]
    _refuse(_NUMBER, value)


_FLOATS: Final = frozenset({float})


def _numbers(value: object) -> list[float]:
    """a list of numbers"""
    if type(value) is list:
        items = cast("list[object]", value)
        # The common case, checked for the whole list at once.
        if _FLOATS.issuperset(map(type, items)):
            return cast("list[float]", items)
    elif type(value) is not tuple:
        _refuse("a list of numbers", value)
    else:
        items = list(cast("tuple[object, ...]", value))
    numbers: list[float] = []
    try:
        for item in items:
            numbers.append(_number(item))
    except _Refusal as refusal:
        raise refusal.at(len(numbers)) from None
    return numbers


_TEXTS: Final = frozenset({str})


def _texts(value: object) -> list[str]:
    """a list of str"""
    if type(value) is list or type(value) is tuple:
        items = cast("Sequence[object]", value)
        if _TEXTS.issuperset(map(type, items)) and all(map(str.isascii, cast("Sequence[str]", items))):
            return list(cast("Sequence[str]", items))
        for index, item in enumerate(items):
            try:
                _text(item)
            except _Refusal as refusal:
                raise refusal.at(index) from None
        return list(cast("Sequence[str]", items))
    _refuse("a list of str", value)


def _bytes(value: object) -> bytes:
    """base64 text"""
    if isinstance(value, str) and BASE64.fullmatch(value):
        return b64decode(value)
    _refuse("base64 text", value)


def _details(value: object) -> dict[str, str]:
    """a dict of str to str"""
    if type(value) is not dict:
        _refuse("a dict of str to str", value)
    entries = cast("dict[object, object]", value)
    for key, item in entries.items():
        if not isinstance(key, str):
            raise _Refusal("str keys", f"the key {key!r}")
        if not (key.isascii() or _encodable(key)):
            raise _Refusal(f"keys that are {_SURROGATE}", f"the key {key!r}")
        try:
            _text(item)
        except _Refusal as refusal:
            raise refusal.at(key) from None
    return cast("dict[str, str]", entries)


def _list_of[S](load: Callable[[object], S], what: str) -> Callable[[object], list[S]]:
    expected = f"a list of {what}"

    def load_list(value: object) -> list[S]:
        if type(value) is not list and type(value) is not tuple:
            _refuse(expected, value)
        loaded: list[S] = []
        try:
            for item in cast("Sequence[object]", value):
                loaded.append(load(item))
        except _Refusal as refusal:
            raise refusal.at(len(loaded)) from None
        return loaded

    load_list.__doc__ = expected
    return load_list


# --------------------------------------------------------------- objects


class _Field:
    __slots__ = ("load", "name", "required")

    def __init__(self, name: str, load: _Load, *, required: bool = True) -> None:
        self.name = name
        self.load = load
        self.required = required


# The fields each class reads, in its fields' order. An outcome also has
# its "kind", checked before them.
_FIELDS: Final[dict[type, tuple[_Field, ...]]] = {}
_OUTCOME_CLASSES: Final[frozenset[type]] = frozenset(get_args(OutcomeSnapshot))


def _object[S: Snapshot](data: object, cls: type[S]) -> S:
    fields = _FIELDS[cls]
    outcome = cls in _OUTCOME_CLASSES
    if type(data) is not dict:
        _refuse(f"a dict of {cls.__name__}'s fields", data)
    entries = cast("dict[object, object]", data)
    kind = cast("type[OutcomeSnapshot]", cls).kind if outcome else None
    if outcome and entries.get("kind") != kind:
        if "kind" not in entries:
            raise _Refusal(repr(kind), "nothing: the key is missing", "kind")
        raise _Refusal(repr(kind), _found(entries["kind"]), "kind")
    values: dict[str, Any] = {}
    for field in fields:
        if field.name in entries:
            try:
                values[field.name] = field.load(entries[field.name])
            except _Refusal as refusal:
                raise refusal.at(field.name) from None
        elif field.required:
            raise _Refusal(str(field.load.__doc__), "nothing: the key is missing", field.name)
    if len(values) + outcome != len(entries):
        known = {field.name for field in fields}
        if outcome:
            known.add("kind")
        for key, value in entries.items():
            if key not in known:
                names = ", ".join(field.name for field in fields)
                if not isinstance(key, str):
                    raise _Refusal(f"only the keys {names}", f"the key {key!r}")
                raise _Refusal(f"no such key ({cls.__name__} has {names})", _found(value), key)
    try:
        return cls(**values)
    except (TypeError, ValueError, OverflowError) as error:
        # What the module refuses and the checks above let through, such as
        # text with a lone surrogate: refused at the field the note names.
        raise _native_refusal(error, values) from None


def _native_refusal(error: Exception, values: dict[str, object]) -> _Refusal:
    notes = getattr(error, "__notes__", [])
    named = re.fullmatch(r"while processing '(\w+)'", notes[0]) if notes else None
    name = named[1] if named and named[1] in values else None
    found = f"{_found(values[name]) if name else 'a value'} that the module refuses ({type(error).__name__}: {error})"
    refusal = _Refusal("a value the module accepts", found)
    return refusal.at(name) if name else refusal


def _loader[S: Snapshot](cls: type[S]) -> Callable[[object], S]:
    def load(value: object) -> S:
        return _object(value, cls)

    load.__doc__ = f"a dict of {cls.__name__}'s fields"
    return load


_ROW_KEYS: Final = frozenset({"entity_id", "residue_index", "terms"})
_NUMBERS: Final = frozenset({float, int})


def _row(value: object) -> ResidueTermScoresSnapshot:
    # The report's rows are most of its data: a row whose every value is of
    # the usual type is checked without the general walk, its terms as one
    # list. Anything else, or a refusal, takes the general walk, which finds
    # and names the fault.
    row = _usual_row(value)
    return row if row is not None else _object(value, ResidueTermScoresSnapshot)


def _usual_row(value: object) -> ResidueTermScoresSnapshot | None:
    if type(value) is dict and value.keys() == _ROW_KEYS:
        entries = cast("dict[str, object]", value)
        entity_id = entries["entity_id"]
        residue_index = entries["residue_index"]
        terms = entries["terms"]
        if (
            type(entity_id) is int
            and 0 <= entity_id <= U64_MAX
            and type(residue_index) is int
            and 0 <= residue_index <= U32_MAX
            and type(terms) is list
            and _NUMBERS.issuperset(map(type, cast("list[object]", terms)))
        ):
            try:
                return ResidueTermScoresSnapshot(entity_id, residue_index, cast("tuple[float, ...]", terms))
            except (TypeError, ValueError, OverflowError):
                pass
    return None


_ref = _loader(ResidueRefSnapshot)
_bonus = _loader(BonusContributionSnapshot)
_report = _loader(ScoreReportSnapshot)

_score = _optional(_report)
_progress = _optional(_number)
_stage = _optional(_text)
_maybe_bytes = _optional(_bytes)

_FIELDS.update(
    {
        ResidueRefSnapshot: (_Field("entity_id", _u32), _Field("residue_index", _u32)),
        DispatchContextSnapshot: (
            _Field("focused_entity_id", _optional(_u32), required=False),
            _Field("selection", _list_of(_ref, "ResidueRefSnapshot dicts"), required=False),
            _Field("designable", _list_of(_ref, "ResidueRefSnapshot dicts"), required=False),
        ),
        ScoreReportSnapshot: (
            _Field("term_names", _texts),
            _Field("whole_pose_terms", _numbers),
            _Field("per_residue_terms", _list_of(_row, "ResidueTermScoresSnapshot dicts")),
            _Field("bonus_breakdown", _list_of(_bonus, "BonusContributionSnapshot dicts"), required=False),
        ),
        ResidueTermScoresSnapshot: (
            _Field("entity_id", _u64),
            _Field("residue_index", _u32),
            _Field("terms", _numbers),
        ),
        BonusContributionSnapshot: (_Field("kind", _text), _Field("value", _number)),
        PendingOutcome: (
            _Field("latest_assembly", _maybe_bytes, required=False),
            _Field("progress", _progress, required=False),
            _Field("stage", _stage, required=False),
            _Field("score", _score, required=False),
        ),
        CancelledOutcome: (_Field("assembly", _bytes), _Field("score", _score, required=False)),
        ErrorOutcome: (_Field("code", _text), _Field("message", _text), _Field("details", _details)),
    }
)
_FIELDS[CheckpointOutcome] = _FIELDS[PendingOutcome]
_FIELDS[FinalOutcome] = _FIELDS[CancelledOutcome]
assert set(_FIELDS) == set(get_args(Snapshot))

_OUTCOME_BY_KIND: Final[dict[str, type[OutcomeSnapshot]]] = {cls.kind: cls for cls in get_args(OutcomeSnapshot)}
_KINDS: Final = ", ".join(repr(kind) for kind in _OUTCOME_BY_KIND)


def _outcome(data: object) -> OutcomeSnapshot:
    if type(data) is not dict:
        _refuse("a dict with a 'kind'", data)
    entries = cast("dict[object, object]", data)
    if "kind" not in entries:
        raise _Refusal(f"one of {_KINDS}", "nothing: the key is missing", "kind")
    kind = entries["kind"]
    cls = _OUTCOME_BY_KIND.get(kind) if isinstance(kind, str) else None
    if cls is None:
        raise _Refusal(f"one of {_KINDS}", _found(kind), "kind")
    return _object(entries, cls)


# ------------------------------------------------------------ from_builtins


@overload
def from_builtins(data: object, cls: type[ResidueRefSnapshot]) -> ResidueRefSnapshot: ...
@overload
def from_builtins(data: object, cls: type[DispatchContextSnapshot]) -> DispatchContextSnapshot: ...
@overload
def from_builtins(data: object, cls: type[ScoreReportSnapshot]) -> ScoreReportSnapshot: ...
@overload
def from_builtins(data: object, cls: type[ResidueTermScoresSnapshot]) -> ResidueTermScoresSnapshot: ...
@overload
def from_builtins(data: object, cls: type[BonusContributionSnapshot]) -> BonusContributionSnapshot: ...
@overload
def from_builtins(data: object, cls: type[PendingOutcome]) -> PendingOutcome: ...
@overload
def from_builtins(data: object, cls: type[CheckpointOutcome]) -> CheckpointOutcome: ...
@overload
def from_builtins(data: object, cls: type[CancelledOutcome]) -> CancelledOutcome: ...
@overload
def from_builtins(data: object, cls: type[FinalOutcome]) -> FinalOutcome: ...
@overload
def from_builtins(data: object, cls: type[ErrorOutcome]) -> ErrorOutcome: ...
@overload
def from_builtins(data: object, cls: UnionType) -> OutcomeSnapshot: ...
def from_builtins(data: object, cls: type[Snapshot] | UnionType) -> Snapshot:
    """A snapshot of class `cls` from plain data, as `to_builtins` writes it.

    `cls` is a snapshot class, or `OutcomeSnapshot`, which picks the outcome
    class by the data's "kind". The data is what `to_builtins` gives, also
    after a trip through JSON text: a dict per snapshot with one entry per
    field (optional fields may be left out), lists for tuples, base64 text
    for bytes, the texts "NaN", "Infinity" and "-Infinity" (or the floats)
    for non-finite numbers, and for an outcome its "kind". Tuples are taken
    for lists.

    Anything else raises `LoadError` (a `ValueError`), naming the path of
    the first fault, what was expected there and what was found: a missing
    required key, an unknown key, an unknown or wrong kind, a value of the
    wrong type (a `bool` is not a number here), an integer outside its
    field's range (32 or 64 bits, unsigned, as in the native class), text
    that is not base64, and any value the native class refuses. Nothing is
    built unless all of it is good. A `cls` that is not a snapshot class
    raises `TypeError`.
    """
    if cls == OutcomeSnapshot:
        load: Callable[[object], Snapshot] = _outcome
    elif cls is ResidueTermScoresSnapshot:
        load = _row
    elif isinstance(cls, type) and cls in _FIELDS:
        load = _loader(cls)
    else:
        raise TypeError(f"from_builtins() takes a snapshot class or OutcomeSnapshot, not {cls!r}")
    try:
        return load(data)
    except _Refusal as refusal:
        raise LoadError(_path(refusal.steps), refusal.expected, refusal.found) from None
