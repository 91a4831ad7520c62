"""register_pickle(): native objects that pickle and copy, through their
snapshots, registered from outside the module with copyreg."""

import copyreg
from collections.abc import Callable
from typing import Final

from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

from ._snapshot import NativeValue, Snapshot, snapshot

__all__ = ["register_pickle"]

_NATIVE_CLASSES: Final = (ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores, BonusContribution)


def _native(value: Snapshot) -> NativeValue:
    # What a pickle calls to rebuild a native object. Pickles name it, so it
    # keeps this name and module.
    return value.to_native()


def _reduce(value: NativeValue) -> tuple[Callable[[Snapshot], NativeValue], tuple[Snapshot]]:
    return (_native, (snapshot(value),))


def register_pickle() -> None:
    """Let `pickle`, `copy.copy` and `copy.deepcopy` handle the six classes.

    Each native object travels as its snapshot and is rebuilt with
    `to_native()`, so what arrives holds the same value in a new object.
    This registers reducers in `copyreg`'s table for the whole process;
    calling it again changes nothing. Until it is called, the classes refuse
    to pickle, as the module makes them. A worker process that sends
    native objects back needs it too: pass it as the pool's `initializer`
    (a forked worker inherits the registration, a spawned one does not).
    """
    for cls in _NATIVE_CLASSES:
        # What copyreg.pickle(cls, _reduce) does, in a form type checkers
        # follow for six classes at once.
        copyreg.dispatch_table[cls] = _reduce
