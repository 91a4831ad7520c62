"""to_builtins(): native objects and snapshots as plain data for logs, JSON
and other processes."""

import math
from base64 import b64encode
from collections.abc import Mapping
from dataclasses import fields
from typing import Final, cast

from ._snapshot import NativeValue, OutcomeSnapshot, Snapshot, snapshot

__all__ = ["PlainValue", "to_builtins"]

type PlainValue = dict[str, PlainValue] | list[PlainValue] | str | int | float | None
"""Plain data: what `json.dumps` takes as it is."""

# JSON has no numbers for these: they are written as protobuf's JSON mapping
# writes them, as text.
NON_FINITE: Final = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}


def to_builtins(value: NativeValue | Snapshot) -> dict[str, PlainValue]:
    """The value of a native object or a snapshot as plain data.

    The result holds only `dict`, `list`, `str`, `int`, `float` and `None`:
    one entry per field, named as the snapshot's fields are; an outcome also
    has a "kind" entry, first; tuples become lists, byte strings base64
    text (`base64.b64decode` gives the bytes back), and the floats NaN,
    infinity and minus infinity the texts "NaN", "Infinity" and "-Infinity",
    as protobuf's JSON mapping writes them. `json.dumps(...,
    allow_nan=False)` takes it as it is, and `from_builtins` reads it back.
    """
    if isinstance(value, Snapshot):
        return _plain_snapshot(value)
    return _plain_snapshot(snapshot(value))


def _plain_snapshot(value: Snapshot) -> dict[str, PlainValue]:
    plain: dict[str, PlainValue] = {}
    if isinstance(value, OutcomeSnapshot):
        plain["kind"] = value.kind
    for field in fields(value):
        plain[field.name] = _plain(getattr(value, field.name))
    return plain


def _plain(value: object) -> PlainValue:
    if type(value) is float:
        return value if math.isfinite(value) else _non_finite(value)
    if value is None or isinstance(value, (str, int)):
        return value
    if isinstance(value, bytes):
        return b64encode(value).decode("ascii")
    if isinstance(value, tuple):
        items = cast("tuple[object, ...]", value)
        if items and type(items[0]) is float and all(map(math.isfinite, cast("tuple[float, ...]", items))):
            # A tuple of numbers, finite as they nearly always are: copied
            # whole rather than value by value.
            return list(cast("tuple[float, ...]", items))
        return [_plain(item) for item in items]
    if isinstance(value, Mapping):
        return {str(key): _plain(item) for key, item in cast("Mapping[object, object]", value).items()}
    if isinstance(value, Snapshot):
        return _plain_snapshot(value)
    raise TypeError(f"no plain form for {type(value).__name__!r}")


def _non_finite(value: float) -> str:
    if math.isnan(value):
        return "NaN"
    return "Infinity" if value > 0 else "-Infinity"
