"""Argument objects for the fuzz targets, and what the module must make of them.

Every object the generator builds is one whose conversion outcome can be
told without running the module: plain values are judged by type and value,
and the hostile classes below declare what their protocol methods will do, so
predicting an outcome never calls a hook a second time. Sequences whose
items are read by the module's own iteration record what they yielded, and
their outcome is worked out from that record after the call.
"""

from __future__ import annotations

import math
import struct
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import cast
from types import MappingProxyType

# ---------------------------------------------------------------- outcomes


@dataclass(frozen=True, slots=True)
class Ok:
    """The conversion succeeds and stores `value` (in read-back form)."""

    value: object


@dataclass(frozen=True, slots=True)
class Err:
    """The conversion fails with one of `types`; `message` when it is known."""

    types: tuple[type[BaseException], ...]
    message: str | None = None


@dataclass(frozen=True, slots=True)
class Later:
    """An outcome that depends on what the module's iteration saw."""

    resolve: Callable[[], Ok | Err]


type Outcome = Ok | Err | Later


def settle(outcome: Outcome) -> Ok | Err:
    return outcome.resolve() if isinstance(outcome, Later) else outcome


class HostileError(Exception):
    """What the harness's hostile protocol methods raise."""


OVERFLOW_TEXT = "out of range integral type conversion attempted"
STR_TO_VEC = "Can't extract `str` to `Vec`"


def mismatch(obj: object, target: str) -> Err:
    if obj is None:
        return Err((TypeError,), f"'None' is not an instance of '{target}'")
    return Err((TypeError,), f"'{type(obj).__qualname__}' object is not an instance of '{target}'")


# ----------------------------------------------------------- hostile kinds


class Count(int):
    """An int subclass whose own `__index__` the conversions must ignore."""

    def __index__(self) -> int:
        raise HostileError("Count.__index__ must not be called")


class Ratio(float):
    """A float subclass whose own `__float__` the conversions must ignore."""

    def __float__(self) -> float:
        raise HostileError("Ratio.__float__ must not be called")


class Text(str):
    """A plain str subclass."""


class LoudText(str):
    """A str subclass that compares by identity and cannot be printed."""

    def __str__(self) -> str:
        raise HostileError("LoudText.__str__")

    def __eq__(self, other: object) -> bool:
        return self is other

    def __hash__(self) -> int:
        return id(self)


class Blob(bytes):
    """A bytes subclass."""


class Buffer(bytearray):
    """A bytearray subclass."""


class Table(dict[object, object]):
    """A dict subclass whose own iteration the string-map walk must bypass."""

    def __iter__(self) -> Iterator[object]:
        raise HostileError("Table.__iter__ must not be called")

    def items(self) -> object:  # type: ignore[override]
        raise HostileError("Table.items must not be called")


@dataclass(frozen=True, slots=True)
class Edit:
    """One change a hook makes to a list while the module iterates it."""

    target: list[object]
    op: str  # "append", "pop" or "clear"
    value: object = 0

    def apply(self, items: list[object]) -> None:
        if self.op == "append":
            items.append(self.value)
        elif self.op == "pop":
            if items:
                items.pop()
        else:
            items.clear()


class Hooked:
    """Runs its edit (once) at the start of its conversion hook."""

    def __init__(self, edit: Edit | None) -> None:
        self.edit = edit
        self.ran = False

    def run_edit(self) -> None:
        if self.edit is not None and not self.ran:
            self.edit.apply(self.edit.target)
        self.ran = True


class Idx(Hooked):
    """Has `__index__` only: returns `result`, or raises `error`; runs its edit first."""

    def __init__(self, result: object, error: BaseException | None = None, edit: Edit | None = None):
        super().__init__(edit)
        self.result = result
        self.error = error

    def __index__(self) -> int:
        self.run_edit()
        if self.error is not None:
            raise self.error
        return self.result  # type: ignore[return-value]


class Flt(Hooked):
    """Has `__float__` only: returns `result`, or raises `error`; runs its edit first."""

    def __init__(self, result: object, error: BaseException | None = None, edit: Edit | None = None):
        super().__init__(edit)
        self.result = result
        self.error = error

    def __float__(self) -> float:
        self.run_edit()
        if self.error is not None:
            raise self.error
        return self.result  # type: ignore[return-value]


class Record:
    """A sequence read through `__getitem__` by position (no `__iter__`).

    `__len__` answers `length` (a lie or the truth) or raises `length_error`;
    reading position `fail_at` raises `fail_error` (IndexError and
    StopIteration end the sequence there). Every item handed out is logged, so
    the outcome is judged on what the module was actually given.
    """

    def __init__(
        self,
        items: list[object],
        length: object = None,
        length_error: BaseException | None = None,
        fail_at: int | None = None,
        fail_error: BaseException | None = None,
    ):
        self.items = items
        self.length = length
        self.length_error = length_error
        self.fail_at = fail_at
        self.fail_error = fail_error
        self.log: list[object] = []
        self.raised: BaseException | None = None

    def __len__(self) -> int:
        if self.length_error is not None:
            raise self.length_error
        return len(self.items) if self.length is None else self.length  # type: ignore[return-value]

    def __getitem__(self, position: int) -> object:
        if self.fail_at is not None and position == self.fail_at and self.fail_error is not None:
            self.raised = self.fail_error
            raise self.fail_error
        if position >= len(self.items):
            raise IndexError(position)
        item = self.items[position]
        self.log.append(item)
        return item


class Stream(Record):
    """Like `Record`, but iterated through its own generator `__iter__`."""

    def __iter__(self) -> Iterator[object]:
        position = 0
        while True:
            try:
                item = self[position]
            except (IndexError, StopIteration):
                return
            yield item
            position += 1


class Opaque:
    """An object with no protocol at all."""


# ------------------------------------------------------------- predictors
# Each predictor says what one conversion makes of one object.


def narrow(value: float) -> float:
    """The float32 nearest `value` (ties to even), widened back."""
    if math.isnan(value) or math.isinf(value):
        return value
    try:
        return float(struct.unpack("<f", struct.pack("<f", value))[0])
    except OverflowError:
        return math.copysign(math.inf, value)


def index_of(obj: object) -> int | Err:
    """What the interpreter's index protocol makes of `obj`."""
    if isinstance(obj, int):
        return int(obj)
    if isinstance(obj, Idx):
        if obj.error is not None:
            return Err((type(obj.error),))
        if type(obj.result) is int:
            return obj.result
        return Err((TypeError,))
    return Err((TypeError,))


def unsigned(obj: object, bits: int) -> Outcome:
    value = index_of(obj)
    if isinstance(value, Err):
        return value
    if value < 0 or value >= 1 << 64:
        return Err((OverflowError,))
    if value >= 1 << bits:
        return Err((OverflowError,), OVERFLOW_TEXT)
    return Ok(value)


def u64(obj: object) -> Outcome:
    return unsigned(obj, 64)


def u32(obj: object) -> Outcome:
    return unsigned(obj, 32)


def u8(obj: object) -> Outcome:
    value = index_of(obj)
    if isinstance(value, Err):
        return value
    if not -(1 << 63) <= value < 1 << 63:
        return Err((OverflowError,))
    if not 0 <= value <= 255:
        return Err((OverflowError,), OVERFLOW_TEXT)
    return Ok(value)


def f32(obj: object) -> Outcome:
    if isinstance(obj, float):
        return Ok(narrow(float.__float__(obj)))
    if isinstance(obj, Flt):
        if obj.error is not None:
            return Err((type(obj.error),))
        if type(obj.result) is float:
            return Ok(narrow(obj.result))
        return Err((TypeError,))
    if isinstance(obj, (int, Idx)):
        value = index_of(obj)
        if isinstance(value, Err):
            return value
        try:
            return Ok(narrow(float(value)))
        except OverflowError:
            return Err((OverflowError,))
    return Err((TypeError,))


def text(obj: object) -> Outcome:
    if not isinstance(obj, str):
        return mismatch(obj, "str")
    plain = str.__str__(obj)
    try:
        plain.encode("utf-8")
    except UnicodeEncodeError:
        return Err((UnicodeEncodeError,))
    return Ok(plain)


def sequence(obj: object, element: Callable[[object], Outcome]) -> Outcome:
    if isinstance(obj, str):
        return Err((TypeError,), STR_TO_VEC)
    if isinstance(obj, (Record, list, tuple, range, bytes, bytearray, memoryview)):
        given = cast(object, obj)
        return Later(lambda: _fold(given, element))
    return mismatch(obj, "Sequence")


def _fold(obj: object, element: Callable[[object], Outcome]) -> Ok | Err:
    if isinstance(obj, Record):
        items: list[object] = obj.log
    elif isinstance(obj, memoryview):
        items = list(obj.tolist())
    elif isinstance(obj, list):
        items = snapshots.get(id(cast(object, obj)), cast(list[object], obj))
    else:
        items = list(obj)  # type: ignore[call-overload]
    # A list is read through its iterator, which sees the edits that earlier
    # items' hooks made: replay them on a copy of the list as it was given.
    replay = list(items)
    values: list[object] = []
    position = 0
    while position < len(replay):
        item = replay[position]
        position += 1
        outcome = settle(element(item))
        if isinstance(outcome, Err):
            return outcome
        values.append(outcome.value)
        if isinstance(obj, list) and isinstance(item, Hooked) and item.ran and item.edit is not None:
            item.edit.apply(replay)
    if isinstance(obj, Record) and obj.raised is not None and not isinstance(obj.raised, (IndexError, StopIteration)):
        return Err((type(obj.raised),))
    return Ok(values)


# The contents of each list handed to the module, as they were before the
# call (keyed by id; the harness keeps the lists alive until judged).
snapshots: dict[int, list[object]] = {}


def given_list(items: list[object]) -> list[object]:
    snapshots[id(items)] = list(items)
    return items


def byte_string(obj: object) -> Outcome:
    if isinstance(obj, (bytes, bytearray)):
        return Ok(bytes(obj))
    outcome = sequence(obj, u8)
    if isinstance(outcome, Later):
        inner = outcome
        return Later(lambda: _as_bytes(settle(inner)))
    return outcome


def _as_bytes(outcome: Ok | Err) -> Ok | Err:
    if isinstance(outcome, Err):
        return outcome
    return Ok(bytes(outcome.value))  # type: ignore[call-overload]


def text_map(obj: object) -> Outcome:
    if not isinstance(obj, dict):
        return mismatch(obj, "dict")
    result: dict[str, str] = {}
    entries = cast(dict[object, object], obj)
    for key, value in dict[object, object].items(entries):
        for part in (key, value):
            outcome = settle(text(part))
            if isinstance(outcome, Err):
                return outcome
        result[str.__str__(cast(str, key))] = str.__str__(cast(str, value))
    return Ok(result)


def instance(cls: type, model: Callable[[object], object]) -> Callable[[object], Outcome]:
    def convert(obj: object) -> Outcome:
        if type(obj) is cls:
            return Ok(model(obj))
        return mismatch(obj, cls.__qualname__)

    return convert


def optional(convert: Callable[[object], Outcome]) -> Callable[[object], Outcome]:
    def maybe(obj: object) -> Outcome:
        return Ok(None) if obj is None else convert(obj)

    return maybe


def proxy(entries: dict[str, str]) -> object:
    """A read-only mapping that is not a dict."""
    return MappingProxyType(entries)
