"""Snapshots: frozen dataclasses holding what a native object reads back.

A snapshot compares, hashes, prints, pickles and copies by value, and
`to_native()` builds the native object again. Numbers are kept as the 32-bit
values the native object reads back, widened to float, whoever builds the
snapshot: `PendingOutcome(progress=0.1)` holds 0.10000000149011612, the value
the host reads from `PollOutcome.pending(progress=0.1)`.
"""

from array import array
from collections.abc import Iterable, Iterator, Mapping
from dataclasses import dataclass
from typing import ClassVar, Final, Literal, TypeAlias, final, overload

from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

__all__ = [
    "BonusContributionSnapshot",
    "CancelledOutcome",
    "CheckpointOutcome",
    "DispatchContextSnapshot",
    "ErrorOutcome",
    "FinalOutcome",
    "NativeValue",
    "OutcomeSnapshot",
    "PendingOutcome",
    "ResidueRefSnapshot",
    "ResidueTermScoresSnapshot",
    "ScoreReportSnapshot",
    "Snapshot",
    "snapshot",
]


def _f32(value: float) -> float:
    # array("f") narrows as the module does (round to nearest, no range
    # check: too large becomes an infinity) and widens exactly on reading.
    return array("f", (value,))[0]


def _f32s(values: Iterable[float]) -> tuple[float, ...]:
    return tuple(array("f", values))


@final
class _Details(Mapping[str, str]):
    """A read-only, hashable copy of an error's detail map. It keeps the order
    it was given, compares like a dict (order plays no part) and prints as
    one."""

    __slots__ = ("_entries",)

    def __init__(self, entries: Mapping[str, str]) -> None:
        self._entries: Final = dict(entries)

    def __getitem__(self, key: str) -> str:
        return self._entries[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._entries)

    def __len__(self) -> int:
        return len(self._entries)

    def __hash__(self) -> int:
        return hash(frozenset(self._entries.items()))

    def __repr__(self) -> str:
        return repr(self._entries)

    def __reduce__(self) -> tuple[type["_Details"], tuple[dict[str, str]]]:
        return (_Details, (self._entries,))


# ----------------------------------------------------------- receive direction


@dataclass(frozen=True, slots=True)
class ResidueRefSnapshot:
    """The value of a `ResidueRef`: one residue of one entity."""

    entity_id: int
    residue_index: int

    def to_native(self) -> ResidueRef:
        """A new `ResidueRef` holding this value."""
        return ResidueRef(self.entity_id, self.residue_index)


@dataclass(frozen=True, slots=True)
class DispatchContextSnapshot:
    """The value of a `DispatchContext`; its lists become tuples."""

    focused_entity_id: int | None = None
    selection: tuple[ResidueRefSnapshot, ...] = ()
    designable: tuple[ResidueRefSnapshot, ...] = ()

    def __post_init__(self) -> None:
        object.__setattr__(self, "selection", tuple(self.selection))
        object.__setattr__(self, "designable", tuple(self.designable))

    def to_native(self) -> DispatchContext:
        """A new `DispatchContext` holding this value."""
        return DispatchContext(
            self.focused_entity_id,
            [ref.to_native() for ref in self.selection],
            [ref.to_native() for ref in self.designable],
        )


# ------------------------------------------------------------ score reports


@dataclass(frozen=True, slots=True)
class BonusContributionSnapshot:
    """The value of a `BonusContribution`: a filter's name and its raw energy."""

    kind: str
    value: float

    def __post_init__(self) -> None:
        object.__setattr__(self, "value", _f32(self.value))

    def to_native(self) -> BonusContribution:
        """A new `BonusContribution` holding this value."""
        return BonusContribution(self.kind, self.value)


@dataclass(frozen=True, slots=True)
class ResidueTermScoresSnapshot:
    """The value of a `ResidueTermScores` row: the residue and its raw terms."""

    entity_id: int
    residue_index: int
    terms: tuple[float, ...]

    def __post_init__(self) -> None:
        object.__setattr__(self, "terms", _f32s(self.terms))

    def to_native(self) -> ResidueTermScores:
        """A new `ResidueTermScores` holding this value."""
        return ResidueTermScores(self.entity_id, self.residue_index, self.terms)


@dataclass(frozen=True, slots=True)
class ScoreReportSnapshot:
    """The value of a `ScoreReport`; its lists become tuples."""

    term_names: tuple[str, ...]
    whole_pose_terms: tuple[float, ...]
    per_residue_terms: tuple[ResidueTermScoresSnapshot, ...]
    bonus_breakdown: tuple[BonusContributionSnapshot, ...] = ()

    def __post_init__(self) -> None:
        object.__setattr__(self, "term_names", tuple(self.term_names))
        object.__setattr__(self, "whole_pose_terms", _f32s(self.whole_pose_terms))
        object.__setattr__(self, "per_residue_terms", tuple(self.per_residue_terms))
        object.__setattr__(self, "bonus_breakdown", tuple(self.bonus_breakdown))

    def to_native(self) -> ScoreReport:
        """A new `ScoreReport` holding this value."""
        return ScoreReport(
            self.term_names,
            self.whole_pose_terms,
            [row.to_native() for row in self.per_residue_terms],
            [bonus.to_native() for bonus in self.bonus_breakdown],
        )


def _native_score(score: ScoreReportSnapshot | None) -> ScoreReport | None:
    return None if score is None else score.to_native()


# ----------------------------------------------------------------- outcomes


@dataclass(frozen=True, slots=True)
class PendingOutcome:
    """A `PollOutcome.pending(...)`: the stream is still running."""

    kind: ClassVar[Literal["pending"]] = "pending"
    latest_assembly: bytes | None = None
    progress: float | None = None
    stage: str | None = None
    score: ScoreReportSnapshot | None = None

    def __post_init__(self) -> None:
        if self.progress is not None:
            object.__setattr__(self, "progress", _f32(self.progress))

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.pending(self.latest_assembly, self.progress, self.stage, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class CheckpointOutcome:
    """A `PollOutcome.checkpoint(...)`: an intermediate the host commits."""

    kind: ClassVar[Literal["checkpoint"]] = "checkpoint"
    latest_assembly: bytes | None = None
    progress: float | None = None
    stage: str | None = None
    score: ScoreReportSnapshot | None = None

    def __post_init__(self) -> None:
        if self.progress is not None:
            object.__setattr__(self, "progress", _f32(self.progress))

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.checkpoint(self.latest_assembly, self.progress, self.stage, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class CancelledOutcome:
    """A `PollOutcome.cancelled(...)`: stopped at the host's request, with a
    usable working pose."""

    kind: ClassVar[Literal["cancelled"]] = "cancelled"
    assembly: bytes
    score: ScoreReportSnapshot | None = None

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.cancelled(self.assembly, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class FinalOutcome:
    """A `PollOutcome.final_(...)`: finished, with the definitive assembly."""

    kind: ClassVar[Literal["final"]] = "final"
    assembly: bytes
    score: ScoreReportSnapshot | None = None

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.final_(self.assembly, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class ErrorOutcome:
    """A `PollOutcome.error(...)`: the operation failed.

    `details` is held as a read-only mapping that hashes; it compares equal
    to a dict with the same entries, in any order."""

    kind: ClassVar[Literal["error"]] = "error"
    code: str
    message: str
    details: Mapping[str, str]

    def __post_init__(self) -> None:
        object.__setattr__(self, "details", _Details(self.details))

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.error(self.code, self.message, dict(self.details))


OutcomeSnapshot: TypeAlias = PendingOutcome | CheckpointOutcome | CancelledOutcome | FinalOutcome | ErrorOutcome
"""The snapshot of a `PollOutcome`: one class per variant, so `match` narrows."""

Snapshot: TypeAlias = (
    ResidueRefSnapshot
    | DispatchContextSnapshot
    | ScoreReportSnapshot
    | ResidueTermScoresSnapshot
    | BonusContributionSnapshot
    | OutcomeSnapshot
)
"""Any snapshot class."""

NativeValue: TypeAlias = ResidueRef | DispatchContext | PollOutcome | ScoreReport | ResidueTermScores | BonusContribution
"""An instance of any of the module's six classes."""


# ------------------------------------------------------------- snapshot()


def _required[T](value: T | None, what: str) -> T:
    if value is None:
        raise TypeError(f"the outcome's {what} read back as None")
    return value


def _snapshot_ref(ref: ResidueRef) -> ResidueRefSnapshot:
    return ResidueRefSnapshot(ref.entity_id, ref.residue_index)


def _snapshot_context(ctx: DispatchContext) -> DispatchContextSnapshot:
    return DispatchContextSnapshot(
        ctx.focused_entity_id,
        tuple(_snapshot_ref(ref) for ref in ctx.selection),
        tuple(_snapshot_ref(ref) for ref in ctx.designable),
    )


def _snapshot_row(row: ResidueTermScores) -> ResidueTermScoresSnapshot:
    return ResidueTermScoresSnapshot(row.entity_id, row.residue_index, tuple(row.terms))


def _snapshot_bonus(bonus: BonusContribution) -> BonusContributionSnapshot:
    return BonusContributionSnapshot(bonus.kind, bonus.value)


def _snapshot_report(report: ScoreReport) -> ScoreReportSnapshot:
    return ScoreReportSnapshot(
        tuple(report.term_names),
        tuple(report.whole_pose_terms),
        tuple(_snapshot_row(row) for row in report.per_residue_terms),
        tuple(_snapshot_bonus(bonus) for bonus in report.bonus_breakdown),
    )


def _snapshot_outcome(outcome: PollOutcome) -> OutcomeSnapshot:
    kind = outcome.kind
    if kind == "error":
        return ErrorOutcome(
            _required(outcome.error_code, "error_code"),
            _required(outcome.error_message, "error_message"),
            outcome.error_details,
        )
    native_score = outcome.score
    score = None if native_score is None else _snapshot_report(native_score)
    # Each getter copies: read the assembly once.
    assembly = outcome.assembly
    if kind == "pending":
        return PendingOutcome(assembly, outcome.progress, outcome.stage, score)
    if kind == "checkpoint":
        return CheckpointOutcome(assembly, outcome.progress, outcome.stage, score)
    if kind == "cancelled":
        return CancelledOutcome(_required(assembly, "assembly"), score)
    return FinalOutcome(_required(assembly, "assembly"), score)


@overload
def snapshot(value: ResidueRef) -> ResidueRefSnapshot: ...
@overload
def snapshot(value: DispatchContext) -> DispatchContextSnapshot: ...
@overload
def snapshot(value: PollOutcome) -> OutcomeSnapshot: ...
@overload
def snapshot(value: ScoreReport) -> ScoreReportSnapshot: ...
@overload
def snapshot(value: ResidueTermScores) -> ResidueTermScoresSnapshot: ...
@overload
def snapshot(value: BonusContribution) -> BonusContributionSnapshot: ...
def snapshot(value: NativeValue) -> Snapshot:
    """The value of a native object, as a frozen dataclass.

    A `PollOutcome` becomes a `PendingOutcome`, `CheckpointOutcome`,
    `CancelledOutcome`, `FinalOutcome` or `ErrorOutcome`; each other class
    becomes its `...Snapshot` class. Every property is read once.
    """
    # The six classes cannot be subclassed, so the exact type decides.
    if type(value) is PollOutcome:
        return _snapshot_outcome(value)
    if type(value) is ScoreReport:
        return _snapshot_report(value)
    if type(value) is ResidueTermScores:
        return _snapshot_row(value)
    if type(value) is BonusContribution:
        return _snapshot_bonus(value)
    if type(value) is ResidueRef:
        return _snapshot_ref(value)
    if type(value) is DispatchContext:
        return _snapshot_context(value)
    raise TypeError(
        "expected a ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores "
        f"or BonusContribution, not {type(value).__name__!r}"
    )
