"""to_builtins(): native objects and snapshots as plain data for logs, JSON
and other processes."""

from base64 import b64encode
from collections.abc import Mapping
from dataclasses import fields
from typing import cast

from ._snapshot import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    NativeValue,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    Snapshot,
    snapshot,
)

__all__ = ["PlainValue", "to_builtins"]

type PlainValue = dict[str, PlainValue] | list[PlainValue] | str | int | float | None
"""Plain data: what `json.dumps` takes as it is."""

_OUTCOMES = (PendingOutcome, CheckpointOutcome, CancelledOutcome, FinalOutcome, ErrorOutcome)
_SNAPSHOTS = (
    ResidueRefSnapshot,
    DispatchContextSnapshot,
    ScoreReportSnapshot,
    ResidueTermScoresSnapshot,
    BonusContributionSnapshot,
    *_OUTCOMES,
)


def to_builtins(value: NativeValue | Snapshot) -> dict[str, PlainValue]:
    """The value of a native object or a snapshot as plain data.

    The result holds only `dict`, `list`, `str`, `int`, `float` and `None`:
    one entry per field, named as the snapshot's fields are; an outcome also
    has a "kind" entry, first; tuples become lists and byte strings base64
    text (`base64.b64decode` gives the bytes back). `json.dumps` takes it as
    it is.
    """
    if isinstance(value, _SNAPSHOTS):
        return _plain_snapshot(value)
    return _plain_snapshot(snapshot(value))


def _plain_snapshot(value: Snapshot) -> dict[str, PlainValue]:
    plain: dict[str, PlainValue] = {}
    if isinstance(value, _OUTCOMES):
        plain["kind"] = value.kind
    for field in fields(value):
        plain[field.name] = _plain(getattr(value, field.name))
    return plain


def _plain(value: object) -> PlainValue:
    if value is None or isinstance(value, (str, int, float)):
        return value
    if isinstance(value, bytes):
        return b64encode(value).decode("ascii")
    if isinstance(value, tuple):
        return [_plain(item) for item in cast("tuple[object, ...]", value)]
    if isinstance(value, Mapping):
        return {str(key): _plain(item) for key, item in cast("Mapping[object, object]", value).items()}
    if isinstance(value, _SNAPSHOTS):
        return _plain_snapshot(value)
    raise TypeError(f"no plain form for {type(value).__name__!r}")
