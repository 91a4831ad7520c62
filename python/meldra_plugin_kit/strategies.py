"""Hypothesis strategies that build the module's objects.

Each strategy gives native objects the module accepts and the host reads
as valid: integers anywhere in their field's unsigned range, the edges
drawn more often; numbers that are 32-bit floats, so that what the object
reads back is what was drawn and snapshots compare equal (NaN and the
infinities only when asked for); texts of any character the module can
store (NUL and non-ASCII included; a lone surrogate cannot be stored);
score reports whose rows align with `term_names`; progress in
[0.0, 1.0]. `streams()` gives the answers of a whole stream, in the order
`run_stream` accepts them.

Installing the package registers the six classes and every snapshot class
with `st.from_type` through hypothesis's entry point, so
`st.from_type(ResidueRef)` works without importing this module;
`strategy_for_type(cls)` gives the same strategy directly. Needs
hypothesis: ``pip install 'meldra_plugin_sdk[hypothesis]'``.
"""

from collections.abc import Iterable
from typing import Final, Literal, TypeAlias, TypeVar, cast

try:
    from hypothesis import strategies as st
    from hypothesis.errors import InvalidArgument
    from hypothesis.strategies import SearchStrategy
except ModuleNotFoundError as _missing:  # pragma: no cover - exercised in a subprocess
    if _missing.name is None or _missing.name.partition(".")[0] != "hypothesis":
        raise
    raise ImportError(
        "meldra_plugin_kit.strategies needs hypothesis, which is not installed; "
        "install it with: pip install 'meldra_plugin_sdk[hypothesis]'",
        name=__name__,
    ) from _missing

from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

from ._snapshot import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    snapshot,
)

__all__ = [
    "OutcomeKind",
    "bonus_contributions",
    "dispatch_contexts",
    "poll_outcomes",
    "residue_refs",
    "residue_term_scores",
    "score_reports",
    "strategy_for_type",
    "streams",
]

OutcomeKind: TypeAlias = Literal["pending", "checkpoint", "cancelled", "final", "error"]
"""The name of a `PollOutcome` variant, as its `kind` reads."""

_KINDS: Final[tuple[OutcomeKind, ...]] = ("pending", "checkpoint", "cancelled", "final", "error")
_TERMINAL: Final[tuple[OutcomeKind, ...]] = ("cancelled", "final", "error")

_U32_MAX: Final = 2**32 - 1
_U64_MAX: Final = 2**64 - 1

# Every code point but the surrogates: the module stores text as UTF-8, and
# a lone surrogate has no UTF-8 form (the module raises UnicodeEncodeError).
_CHARACTERS: Final = st.characters(codec="utf-8")
_TEXTS: Final = st.text(_CHARACTERS, max_size=12)
_LIST_SIZE: Final = 4


def _unsigned(maximum: int) -> SearchStrategy[int]:
    # The edges are where a conversion would break first: draw them often
    # rather than leave them to chance.
    return st.one_of(st.sampled_from((0, 1, maximum - 1, maximum)), st.integers(0, maximum))


_U32: Final = _unsigned(_U32_MAX)
_U64: Final = _unsigned(_U64_MAX)


def _floats(allow_nan: bool, allow_infinity: bool) -> SearchStrategy[float]:
    return st.floats(width=32, allow_nan=allow_nan, allow_infinity=allow_infinity)


def residue_refs() -> SearchStrategy[ResidueRef]:
    """`ResidueRef`s with any two unsigned 32-bit integers."""
    return st.builds(ResidueRef, _U32, _U32)


def dispatch_contexts(*, max_residues: int = _LIST_SIZE) -> SearchStrategy[DispatchContext]:
    """`DispatchContext`s, in session mode (no focused entity) or not, with up
    to `max_residues` references in each list. The module ties the lists to
    nothing, so neither are they here."""
    refs = st.lists(residue_refs(), max_size=max_residues)
    return st.builds(DispatchContext, st.none() | _U32, refs, refs)


def bonus_contributions(
    *, allow_nan: bool = False, allow_infinity: bool = False
) -> SearchStrategy[BonusContribution]:
    """`BonusContribution`s with any text as `kind` and a 32-bit `value`."""
    return st.builds(BonusContribution, _TEXTS, _floats(allow_nan, allow_infinity))


def residue_term_scores(
    *,
    terms: int | None = None,
    allow_nan: bool = False,
    allow_infinity: bool = False,
) -> SearchStrategy[ResidueTermScores]:
    """`ResidueTermScores` rows: `entity_id` is 64 bits wide here, and the row
    has `terms` values (any number up to a few when `terms` is None)."""
    if terms is not None and terms < 0:
        raise InvalidArgument(f"terms={terms!r} must be None or at least 0")
    low, high = (0, _LIST_SIZE) if terms is None else (terms, terms)
    values = st.lists(_floats(allow_nan, allow_infinity), min_size=low, max_size=high)
    return st.builds(ResidueTermScores, _U64, _U32, values)


def score_reports(
    *,
    max_terms: int = _LIST_SIZE,
    max_rows: int = _LIST_SIZE,
    allow_nan: bool = False,
    allow_infinity: bool = False,
) -> SearchStrategy[ScoreReport]:
    """`ScoreReport`s that `check_report` accepts: `whole_pose_terms` and every
    row have one value per name in `term_names`."""
    if max_terms < 0 or max_rows < 0:
        raise InvalidArgument(f"max_terms={max_terms!r} and max_rows={max_rows!r} must be at least 0")
    numbers = _floats(allow_nan, allow_infinity)
    bonuses = st.lists(bonus_contributions(allow_nan=allow_nan, allow_infinity=allow_infinity), max_size=_LIST_SIZE)

    def of_width(width: int) -> SearchStrategy[ScoreReport]:
        rows = residue_term_scores(terms=width, allow_nan=allow_nan, allow_infinity=allow_infinity)
        return st.builds(
            ScoreReport,
            st.lists(_TEXTS, min_size=width, max_size=width),
            st.lists(numbers, min_size=width, max_size=width),
            st.lists(rows, max_size=max_rows),
            bonuses,
        )

    return st.integers(0, max_terms).flatmap(of_width)


def poll_outcomes(
    kinds: Iterable[OutcomeKind] = _KINDS,
    *,
    allow_nan: bool = False,
    allow_infinity: bool = False,
) -> SearchStrategy[PollOutcome]:
    """`PollOutcome`s of the variants named in `kinds` (all five by default),
    each one the host accepts: a progress, when present, lies in
    [0.0, 1.0], and a score report aligns. `allow_nan` and
    `allow_infinity` apply to the reports' numbers, never to progress."""
    chosen = _kinds(kinds, "kinds")
    optional_report = st.none() | score_reports(allow_nan=allow_nan, allow_infinity=allow_infinity)
    by_kind: dict[OutcomeKind, SearchStrategy[PollOutcome]] = {}
    for kind in chosen:
        if kind == "pending" or kind == "checkpoint":
            by_kind[kind] = st.builds(
                PollOutcome.pending if kind == "pending" else PollOutcome.checkpoint,
                st.none() | st.binary(),
                st.none() | st.floats(0.0, 1.0, width=32),
                st.none() | _TEXTS,
                optional_report,
            )
        elif kind == "cancelled" or kind == "final":
            by_kind[kind] = st.builds(
                PollOutcome.cancelled if kind == "cancelled" else PollOutcome.final_,
                st.binary(),
                optional_report,
            )
        else:
            by_kind[kind] = st.builds(PollOutcome.error, _TEXTS, _TEXTS, st.dictionaries(_TEXTS, _TEXTS, max_size=_LIST_SIZE))
    return st.one_of(*by_kind.values())


def streams(
    *,
    max_leading: int = _LIST_SIZE,
    terminal: Iterable[OutcomeKind] = _TERMINAL,
    allow_nan: bool = False,
    allow_infinity: bool = False,
) -> SearchStrategy[list[PollOutcome]]:
    """The answers of a whole stream, as `run_stream` accepts them: up to
    `max_leading` pending or checkpoint outcomes, then one terminal outcome
    of a kind in `terminal` (cancelled, final or error by default)."""
    if max_leading < 0:
        raise InvalidArgument(f"max_leading={max_leading!r} must be at least 0")
    ends = _kinds(terminal, "terminal")
    running = [kind for kind in ends if kind not in _TERMINAL]
    if running:
        raise InvalidArgument(f"terminal={tuple(ends)!r} names {running[0]!r}, which does not end a stream")
    leading = st.lists(
        poll_outcomes(("pending", "checkpoint"), allow_nan=allow_nan, allow_infinity=allow_infinity),
        max_size=max_leading,
    )
    last = poll_outcomes(ends, allow_nan=allow_nan, allow_infinity=allow_infinity)
    return st.tuples(leading, last).map(_joined)


def _joined(parts: tuple[list[PollOutcome], PollOutcome]) -> list[PollOutcome]:
    return [*parts[0], parts[1]]


def _kinds(kinds: Iterable[OutcomeKind], name: str) -> tuple[OutcomeKind, ...]:
    if isinstance(kinds, str):
        raise InvalidArgument(f"{name} must be a collection of kinds, such as ({kinds!r},), not the text {kinds!r}")
    chosen = tuple(kinds)
    unknown = [kind for kind in chosen if kind not in _KINDS]
    if unknown:
        raise InvalidArgument(f"{name} names {unknown[0]!r}, which is not one of {', '.join(_KINDS)}")
    if not chosen:
        raise InvalidArgument(f"{name} must name at least one kind")
    return tuple(dict.fromkeys(chosen))


# ------------------------------------------------------------- registration

_O = TypeVar("_O", PendingOutcome, CheckpointOutcome, CancelledOutcome, FinalOutcome, ErrorOutcome)


def _outcome_snapshots(kind: OutcomeKind, cls: type[_O]) -> SearchStrategy[_O]:
    def narrowed(outcome: PollOutcome) -> _O:
        value = snapshot(outcome)
        assert isinstance(value, cls)
        return value

    return poll_outcomes((kind,)).map(narrowed)


def _by_type() -> dict[type[object], SearchStrategy[object]]:
    return {
        ResidueRef: residue_refs(),
        DispatchContext: dispatch_contexts(),
        BonusContribution: bonus_contributions(),
        ResidueTermScores: residue_term_scores(),
        ScoreReport: score_reports(),
        PollOutcome: poll_outcomes(),
        ResidueRefSnapshot: residue_refs().map(snapshot),
        DispatchContextSnapshot: dispatch_contexts().map(snapshot),
        BonusContributionSnapshot: bonus_contributions().map(snapshot),
        ResidueTermScoresSnapshot: residue_term_scores().map(snapshot),
        ScoreReportSnapshot: score_reports().map(snapshot),
        PendingOutcome: _outcome_snapshots("pending", PendingOutcome),
        CheckpointOutcome: _outcome_snapshots("checkpoint", CheckpointOutcome),
        CancelledOutcome: _outcome_snapshots("cancelled", CancelledOutcome),
        FinalOutcome: _outcome_snapshots("final", FinalOutcome),
        ErrorOutcome: _outcome_snapshots("error", ErrorOutcome),
    }


def strategy_for_type[T](cls: type[T]) -> SearchStrategy[T]:
    """The strategy `st.from_type(cls)` uses for one of the six classes or a
    snapshot class (the package registers them when hypothesis is
    imported). Raises `InvalidArgument` for any other class."""
    strategy = _by_type().get(cls)
    if strategy is None:
        raise InvalidArgument(f"no strategy for {cls.__qualname__!r}: not one of the module's classes or a snapshot class")
    return cast(SearchStrategy[T], strategy)
