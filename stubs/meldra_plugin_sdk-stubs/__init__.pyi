"""Python module entry point. Registers the receive-direction read types
(`DispatchContext`, `ResidueRef`) and the return-direction constructible
types (`PollOutcome` and the `ScoreReport` family) a plugin builds."""

from typing import Literal, Protocol, Self, SupportsFloat, SupportsIndex, final, type_check_only


__all__ = [
    "ResidueRef",
    "DispatchContext",
    "PollOutcome",
    "ScoreReport",
    "ResidueTermScores",
    "BonusContribution",
]

# What the conversions accept. Integers go through __index__ and are range
# checked at run time (32 or 64 bits, unsigned); floats go through __float__
# (or __index__) and are stored as 32-bit floats. The types are written out
# in full at each parameter, so that a type checker's message names them.

@type_check_only
class SequenceLike[T](Protocol):
    """What a list or byte-string parameter accepts: an object with a length
    whose items are read by position (a list, a tuple, a range, bytes, a
    bytearray, a numpy array). A byte string is a `SequenceLike` of integers
    0..255. Exists for type checkers only: it cannot be imported."""

    def __len__(self) -> int: ...
    def __getitem__(self, index: SupportsIndex, /) -> T: ...

@final
class ResidueRef:
    """Reference to a specific residue inside an entity. Mirror of
    `proto::plugin::ResidueRef`."""

    def __new__(cls, entity_id: SupportsIndex, residue_index: SupportsIndex) -> Self: ...
    @property
    def entity_id(self) -> int:
        """Raw entity id (`u32`) the residue belongs to."""

    @property
    def residue_index(self) -> int:
        """0-indexed residue position within the entity."""

@final
class DispatchContext:
    """Captured by the orchestrator at op-trigger time and frozen on the wire.
    Streams do NOT receive an updated context mid-flight; only
    `UpdateStream(params)` can change values during a running stream."""

    def __new__(
        cls,
        focused_entity_id: SupportsIndex | None = None,
        selection: SequenceLike[ResidueRef] = ...,
        designable: SequenceLike[ResidueRef] = ...,
    ) -> Self: ...
    @property
    def focused_entity_id(self) -> int | None:
        """Raw id (`u32`) of the focused entity, or `None` in session mode."""

    @property
    def selection(self) -> list[ResidueRef]:
        """Residue selection at op-trigger time."""

    @property
    def designable(self) -> list[ResidueRef]:
        """Residues the plugin may redesign (the puzzle's design mask)."""

@final
class PollOutcome:
    """Python-constructible poll outcome. Build one of the five terminals/states
    via the `#[staticmethod]` factories; the host reads the variant back via
    `kind` plus the per-field getters."""

    @staticmethod
    def pending(
        latest_assembly: SequenceLike[SupportsIndex] | None = None,
        progress: SupportsFloat | SupportsIndex | None = None,
        stage: str | None = None,
        score: ScoreReport | None = None,
    ) -> PollOutcome:
        """Stream still running; `latest_assembly` is a discardable preview frame."""

    @staticmethod
    def checkpoint(
        latest_assembly: SequenceLike[SupportsIndex] | None = None,
        progress: SupportsFloat | SupportsIndex | None = None,
        stage: str | None = None,
        score: ScoreReport | None = None,
    ) -> PollOutcome:
        """Accepted intermediate the host commits while the stream keeps running."""

    @staticmethod
    def cancelled(assembly: SequenceLike[SupportsIndex], score: ScoreReport | None = None) -> PollOutcome:
        """Stream stopped at host request, returning a usable working pose."""

    @staticmethod
    def final_(assembly: SequenceLike[SupportsIndex], score: ScoreReport | None = None) -> PollOutcome:
        """Stream finished successfully; `assembly` is the definitive output."""

    @staticmethod
    def error(code: str, message: str, details: dict[str, str]) -> PollOutcome:
        """Op-level failure."""

    @property
    def kind(self) -> Literal["pending", "checkpoint", "cancelled", "final", "error"]:
        """Variant discriminant: one of `"pending"`, `"checkpoint"`,
        `"cancelled"`, `"final"`, `"error"`."""

    @property
    def assembly(self) -> bytes | None:
        """Working assembly bytes, regardless of variant. `Pending` / `Checkpoint`
        may omit it (`None`); `Cancelled` / `Final` always carry it; `Error`
        has none."""

    @property
    def progress(self) -> float | None:
        """Progress fraction in `[0.0, 1.0]` for `Pending` / `Checkpoint`; `None`
        otherwise or when the plugin does not track it."""

    @property
    def stage(self) -> str | None:
        """Human-readable stage label for `Pending` / `Checkpoint`; `None`
        otherwise or when the plugin does not provide one."""

    @property
    def score(self) -> ScoreReport | None:
        """Warm score of the outcome's assembly, if the plugin scored it. `None`
        for `Error`."""

    @property
    def error_code(self) -> str | None:
        """Machine-readable error code for the `Error` variant; `None` otherwise."""

    @property
    def error_message(self) -> str | None:
        """Human-readable error message for the `Error` variant; `None` otherwise."""

    @property
    def error_details(self) -> dict[str, str]:
        """Structured error detail map for the `Error` variant; empty otherwise."""

@final
class ScoreReport:
    """Raw unweighted score breakdown a plugin attaches to a poll outcome.

    Mirrors `proto::plugin::ScoreReport`: the host owns weighting, so the
    arrays are raw and align to `term_names` (same order, same length)."""

    def __new__(
        cls,
        term_names: SequenceLike[str],
        whole_pose_terms: SequenceLike[SupportsFloat | SupportsIndex],
        per_residue_terms: SequenceLike[ResidueTermScores],
        bonus_breakdown: SequenceLike[BonusContribution] = ...,
    ) -> Self: ...
    @property
    def term_names(self) -> list[str]:
        """Ordered raw term labels the score arrays align to."""

    @property
    def whole_pose_terms(self) -> list[float]:
        """Whole-pose raw term totals, aligned to `term_names`."""

    @property
    def per_residue_terms(self) -> list[ResidueTermScores]:
        """Per-residue raw term rows."""

    @property
    def bonus_breakdown(self) -> list[BonusContribution]:
        """Labeled puzzle-objective bonus contributions."""

@final
class ResidueTermScores:
    """Per-residue raw term scores for one residue. Mirrors
    `proto::plugin::ResidueTermScores`; `terms` aligns to
    [`PyScoreReport::term_names`]."""

    def __new__(cls, entity_id: SupportsIndex, residue_index: SupportsIndex, terms: SequenceLike[SupportsFloat | SupportsIndex]) -> Self: ...
    @property
    def entity_id(self) -> int:
        """Raw entity id the row belongs to, or `None` if unset."""

    @property
    def residue_index(self) -> int:
        """0-indexed residue position, or `None` if unset."""

    @property
    def terms(self) -> list[float]:
        """Raw unweighted per-term scores, aligned to `term_names`."""

@final
class BonusContribution:
    """One labeled puzzle-objective bonus contribution. Mirrors
    `proto::plugin::BonusContribution`."""

    def __new__(cls, kind: str, value: SupportsFloat | SupportsIndex) -> Self: ...
    @property
    def kind(self) -> str:
        """Filter's internal name (e.g. `"DisulfideCountScore"`)."""

    @property
    def value(self) -> float:
        """Raw vostane-energy contribution."""
