"""Snapshots: frozen dataclasses holding what a native object reads back.

A snapshot compares, hashes, prints, pickles and copies by value, and
`to_native()` builds the native object again. Constructing one checks what
the native class checks, by building the native object: the same values
raise the same exception, with the same message and note, and a snapshot
that exists always converts. It then keeps what the native object reads
back: numbers are the 32-bit values, widened to float, whoever builds the
snapshot (`PendingOutcome(progress=0.1)` holds 0.10000000149011612, the value
the host reads from `PollOutcome.pending(progress=0.1)`), and lists become
tuples.
"""

from collections.abc import Callable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, ClassVar, Final, Literal, Protocol, TypeAlias, assert_never, cast, final, get_args, overload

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
    "TerminalOutcome",
    "snapshot",
]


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


def _keep(snapshot: object, name: str, value: object) -> None:
    # The one way to set a field of a frozen dataclass after __init__.
    object.__setattr__(snapshot, name, value)


def _made[S](cls: type[S], **values: object) -> S:
    """A snapshot of values read from a native object, which checked them
    already: built without building the native object again."""
    made = object.__new__(cls)
    for name, value in values.items():
        object.__setattr__(made, name, value)
    return made


def _refused(value: object, expected: type, parameter: str) -> TypeError:
    # Worded and noted as the module words a value of the wrong class.
    error = TypeError(f"{type(value).__name__!r} object is not an instance of {expected.__name__!r}")
    error.add_note(f"while processing {parameter!r}")
    return error


def _built[N](build: Callable[[], N], *lists: "tuple[str, _Items[Any]]", score: object = None) -> N:
    """The native object, built from a snapshot's values; the module's own
    error if it refuses them, except for a value where a snapshot belongs,
    which is refused naming the snapshot class the field holds."""
    try:
        return build()
    except TypeError as error:
        notes = getattr(error, "__notes__", ())
        for parameter, items in lists:
            if items.foreign is not None and f"while processing {parameter!r}" in notes:
                raise _refused(items.foreign, items.cls, parameter) from None
        if score is not None and not isinstance(score, ScoreReportSnapshot) and "while processing 'score'" in notes:
            raise _refused(score, ScoreReportSnapshot, "score") from None
        raise


class _Convertible(Protocol):
    def to_native(self) -> object: ...


class _Items[S: _Convertible]:
    """A list of snapshots on its way to the native constructor.

    `native` is what the native constructor gets: each snapshot as its native
    object, anything else as it is, so that the module meets it where it
    would, after the parameters it checks first. Only lists and tuples are
    walked: a generator or a set must reach the module unconsumed, to be
    refused there as the module refuses it.
    """

    __slots__ = ("cls", "foreign", "items", "native")

    def __init__(self, items: object, cls: type[S]) -> None:
        self.items = items
        self.cls = cls
        self.foreign: object = None
        self.native: object = items
        if isinstance(items, (list, tuple)):
            native: list[object] = []
            for item in cast("Sequence[object]", items):
                if isinstance(item, cls):
                    native.append(item.to_native())
                else:
                    native.append(item)
                    if self.foreign is None:
                        self.foreign = item
            self.native = native

    def kept(self, parameter: str) -> tuple[S, ...]:
        """The snapshots, once the module took the list: refuses what the
        module takes but a snapshot cannot hold (its native objects)."""
        if self.native is self.items:
            # Walked now: a sequence the module took, other than a list or a
            # tuple.
            kept = tuple(cast("Sequence[object]", self.items))
            for item in kept:
                if not isinstance(item, self.cls):
                    raise _refused(item, self.cls, parameter)
            return cast("tuple[S, ...]", kept)
        if self.foreign is not None:
            raise _refused(self.foreign, self.cls, parameter)
        return tuple(cast("Sequence[S]", self.items))


# ----------------------------------------------------------- receive direction


@dataclass(frozen=True, slots=True)
class ResidueRefSnapshot:
    """The value of a `ResidueRef`: one residue of one entity."""

    entity_id: int
    residue_index: int

    def __post_init__(self) -> None:
        native = ResidueRef(self.entity_id, self.residue_index)
        if type(self.entity_id) is not int:
            _keep(self, "entity_id", native.entity_id)
        if type(self.residue_index) is not int:
            _keep(self, "residue_index", native.residue_index)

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
        selection = _Items(self.selection, ResidueRefSnapshot)
        designable = _Items(self.designable, ResidueRefSnapshot)
        native = _built(
            lambda: DispatchContext(self.focused_entity_id, selection.native, designable.native),  # type: ignore[arg-type]
            ("selection", selection),
            ("designable", designable),
        )
        if self.focused_entity_id is not None and type(self.focused_entity_id) is not int:
            _keep(self, "focused_entity_id", native.focused_entity_id)
        _keep(self, "selection", selection.kept("selection"))
        _keep(self, "designable", designable.kept("designable"))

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
        native = BonusContribution(self.kind, self.value)
        if type(self.kind) is not str:
            _keep(self, "kind", native.kind)
        _keep(self, "value", native.value)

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
        native = ResidueTermScores(self.entity_id, self.residue_index, self.terms)
        if type(self.entity_id) is not int:
            _keep(self, "entity_id", native.entity_id)
        if type(self.residue_index) is not int:
            _keep(self, "residue_index", native.residue_index)
        # The whole list narrowed at once, by the module.
        _keep(self, "terms", tuple(native.terms))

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
        rows = _Items(self.per_residue_terms, ResidueTermScoresSnapshot)
        bonuses = _Items(self.bonus_breakdown, BonusContributionSnapshot)
        native = _built(
            lambda: ScoreReport(self.term_names, self.whole_pose_terms, rows.native, bonuses.native),  # type: ignore[arg-type]
            ("per_residue_terms", rows),
            ("bonus_breakdown", bonuses),
        )
        _keep(self, "term_names", tuple(native.term_names))
        _keep(self, "whole_pose_terms", tuple(native.whole_pose_terms))
        _keep(self, "per_residue_terms", rows.kept("per_residue_terms"))
        _keep(self, "bonus_breakdown", bonuses.kept("bonus_breakdown"))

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


def _score_argument(score: object) -> object:
    # A snapshot goes to the factory as its native report; anything else as
    # it is, for the module to refuse.
    return score.to_native() if isinstance(score, ScoreReportSnapshot) else score


def _check_score(score: object) -> None:
    # The factory took it; a snapshot holds only a snapshot of it.
    if score is not None and not isinstance(score, ScoreReportSnapshot):
        raise _refused(score, ScoreReportSnapshot, "score")


def _keep_bytes(snapshot: object, name: str, given: object, read: Callable[[], bytes | None]) -> None:
    # Bytes are kept as given; a bytearray or a list of ints the factory
    # took is kept as the bytes it reads back.
    if given is not None and type(given) is not bytes:
        _keep(snapshot, name, read())


# ----------------------------------------------------------------- outcomes


def _check_in_progress(outcome: "PendingOutcome | CheckpointOutcome", factory: Callable[..., PollOutcome]) -> None:
    # The two in-progress variants take the same fields through their
    # factories and keep what those read back.
    native = _built(
        lambda: factory(outcome.latest_assembly, outcome.progress, outcome.stage, _score_argument(outcome.score)),
        score=outcome.score,
    )
    _check_score(outcome.score)
    _keep_bytes(outcome, "latest_assembly", outcome.latest_assembly, lambda: native.assembly)
    _keep(outcome, "progress", native.progress)
    if outcome.stage is not None and type(outcome.stage) is not str:
        _keep(outcome, "stage", native.stage)


@dataclass(frozen=True, slots=True)
class PendingOutcome:
    """A `PollOutcome.pending(...)`: the stream is still running."""

    kind: ClassVar[Literal["pending"]] = "pending"
    latest_assembly: bytes | None = None
    progress: float | None = None
    stage: str | None = None
    score: ScoreReportSnapshot | None = None

    def __post_init__(self) -> None:
        _check_in_progress(self, PollOutcome.pending)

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
        _check_in_progress(self, PollOutcome.checkpoint)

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

    def __post_init__(self) -> None:
        native = _built(lambda: PollOutcome.cancelled(self.assembly, _score_argument(self.score)), score=self.score)  # type: ignore[arg-type]
        _check_score(self.score)
        _keep_bytes(self, "assembly", self.assembly, lambda: native.assembly)

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.cancelled(self.assembly, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class FinalOutcome:
    """A `PollOutcome.final_(...)`: finished, with the definitive assembly."""

    kind: ClassVar[Literal["final"]] = "final"
    assembly: bytes
    score: ScoreReportSnapshot | None = None

    def __post_init__(self) -> None:
        native = _built(lambda: PollOutcome.final_(self.assembly, _score_argument(self.score)), score=self.score)  # type: ignore[arg-type]
        _check_score(self.score)
        _keep_bytes(self, "assembly", self.assembly, lambda: native.assembly)

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.final_(self.assembly, _native_score(self.score))


@dataclass(frozen=True, slots=True)
class ErrorOutcome:
    """A `PollOutcome.error(...)`: the operation failed.

    `details` is held as a read-only mapping that hashes; it compares equal
    to a dict with the same entries, in any order. It pickles as a dict, so
    a pickle names only public classes."""

    kind: ClassVar[Literal["error"]] = "error"
    code: str
    message: str
    details: Mapping[str, str]

    def __post_init__(self) -> None:
        details = self.details
        # The factory takes only a dict; another snapshot's details are one.
        given = dict(details) if type(details) is _Details else details
        native = PollOutcome.error(self.code, self.message, given)  # type: ignore[arg-type]
        if type(self.code) is not str:
            _keep(self, "code", native.error_code)
        if type(self.message) is not str:
            _keep(self, "message", native.error_message)
        _keep(self, "details", _Details(native.error_details))

    def __reduce__(self) -> tuple[type["ErrorOutcome"], tuple[str, str, dict[str, str]]]:
        return (ErrorOutcome, (self.code, self.message, dict(self.details)))

    def to_native(self) -> PollOutcome:
        """A new `PollOutcome` of this variant holding this value."""
        return PollOutcome.error(self.code, self.message, dict(self.details))


# These aliases are assignments marked TypeAlias, not `type` statements: their
# values are the unions themselves, which isinstance() takes and get_args()
# lists, so the class sets below and elsewhere derive from them. PlainValue
# (in _plain) is recursive, which only a `type` statement can spell; nothing
# tests values against it at run time.
TerminalOutcome: TypeAlias = CancelledOutcome | FinalOutcome | ErrorOutcome
"""The snapshot of an outcome that ends a stream."""

OutcomeSnapshot: TypeAlias = PendingOutcome | CheckpointOutcome | TerminalOutcome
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
    return _made(ResidueRefSnapshot, entity_id=ref.entity_id, residue_index=ref.residue_index)


def _snapshot_context(ctx: DispatchContext) -> DispatchContextSnapshot:
    return _made(
        DispatchContextSnapshot,
        focused_entity_id=ctx.focused_entity_id,
        selection=tuple(_snapshot_ref(ref) for ref in ctx.selection),
        designable=tuple(_snapshot_ref(ref) for ref in ctx.designable),
    )


def _snapshot_row(row: ResidueTermScores) -> ResidueTermScoresSnapshot:
    return _made(
        ResidueTermScoresSnapshot, entity_id=row.entity_id, residue_index=row.residue_index, terms=tuple(row.terms)
    )


def _snapshot_bonus(bonus: BonusContribution) -> BonusContributionSnapshot:
    return _made(BonusContributionSnapshot, kind=bonus.kind, value=bonus.value)


def _snapshot_report(report: ScoreReport) -> ScoreReportSnapshot:
    return _made(
        ScoreReportSnapshot,
        term_names=tuple(report.term_names),
        whole_pose_terms=tuple(report.whole_pose_terms),
        per_residue_terms=tuple(_snapshot_row(row) for row in report.per_residue_terms),
        bonus_breakdown=tuple(_snapshot_bonus(bonus) for bonus in report.bonus_breakdown),
    )


def _snapshot_outcome(outcome: PollOutcome) -> OutcomeSnapshot:
    kind = outcome.kind
    if kind == "error":
        return _made(
            ErrorOutcome,
            code=_required(outcome.error_code, "error_code"),
            message=_required(outcome.error_message, "error_message"),
            details=_Details(outcome.error_details),
        )
    native_score = outcome.score
    score = None if native_score is None else _snapshot_report(native_score)
    # Each getter copies: read the assembly once.
    assembly = outcome.assembly
    if kind == "pending":
        return _made(PendingOutcome, latest_assembly=assembly, progress=outcome.progress, stage=outcome.stage, score=score)
    if kind == "checkpoint":
        return _made(
            CheckpointOutcome, latest_assembly=assembly, progress=outcome.progress, stage=outcome.stage, score=score
        )
    if kind == "cancelled":
        return _made(CancelledOutcome, assembly=_required(assembly, "assembly"), score=score)
    if kind == "final":
        return _made(FinalOutcome, assembly=_required(assembly, "assembly"), score=score)
    # The module makes only the five kinds its stubs name.
    assert_never(kind)


# The exact type decides: the six classes cannot be subclassed.
_SNAPSHOT_OF: Final[dict[type, Callable[[Any], Snapshot]]] = {
    ResidueRef: _snapshot_ref,
    DispatchContext: _snapshot_context,
    PollOutcome: _snapshot_outcome,
    ScoreReport: _snapshot_report,
    ResidueTermScores: _snapshot_row,
    BonusContribution: _snapshot_bonus,
}
assert tuple(_SNAPSHOT_OF) == get_args(NativeValue)


def _expected_native() -> str:
    *first, last = (cls.__name__ for cls in get_args(NativeValue))
    return f"a {', '.join(first)} or {last}"


_EXPECTED_NATIVE: Final = _expected_native()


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
    take = _SNAPSHOT_OF.get(type(value))
    if take is None:
        raise TypeError(f"expected {_EXPECTED_NATIVE}, not {type(value).__name__!r}")
    return take(value)
