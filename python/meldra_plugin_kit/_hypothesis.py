"""The hook hypothesis calls when it is imported (the package's `hypothesis`
entry point): `st.from_type` then builds valid values of the six classes and
of every snapshot class, with the strategies of `meldra_plugin_kit.strategies`.

Hypothesis runs the hook in the middle of its own import, which may itself
be running because `meldra_plugin_kit.strategies` is being imported: so the
hook registers functions, and the strategies module is imported only when
`st.from_type` first asks for one of the classes.
"""

from typing import Final

from hypothesis import strategies as st
from hypothesis.strategies import SearchStrategy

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
)

_CLASSES: Final[tuple[type[object], ...]] = (
    ResidueRef,
    DispatchContext,
    PollOutcome,
    ScoreReport,
    ResidueTermScores,
    BonusContribution,
    ResidueRefSnapshot,
    DispatchContextSnapshot,
    ScoreReportSnapshot,
    ResidueTermScoresSnapshot,
    BonusContributionSnapshot,
    PendingOutcome,
    CheckpointOutcome,
    CancelledOutcome,
    FinalOutcome,
    ErrorOutcome,
)


def _resolve[T](cls: type[T]) -> SearchStrategy[T]:
    from .strategies import strategy_for_type

    return strategy_for_type(cls)


def register_type_strategies() -> None:
    """Register the six classes and the snapshot classes with hypothesis
    (a union such as `OutcomeSnapshot` resolves through its members)."""
    for cls in _CLASSES:
        st.register_type_strategy(cls, _resolve)
