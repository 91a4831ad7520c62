"""A plugin author's kit for meldra_plugin_sdk: values you can compare, print
and log, and a stream driver for tests.

The module's classes compare by identity and have no repr, pickling or
pattern-matching support of their own. This package adds them outside the
module, in pure Python:

- `snapshot(value)` turns an instance of any of the six classes into a
  frozen dataclass with value equality, a readable repr, `match` support,
  pickling, copying and hashing; a `PollOutcome` becomes one of
  `PendingOutcome`, `CheckpointOutcome`, `CancelledOutcome`, `FinalOutcome`
  and `ErrorOutcome`. Each snapshot's `to_native()` builds the native object
  again.
- `to_builtins(value)` gives plain data (dicts, lists, text and numbers) for
  logs and `json.dumps`; `from_builtins(data, cls)` reads it back, strictly,
  raising `LoadError` with the path of what it refuses; `json_schema(cls)`
  describes what it accepts as a JSON Schema.
- `run_stream(source)` polls a plugin's stream the way the host does and
  checks what the module leaves to the plugin; `check_report(report)` runs
  the score report's checks alone. Both raise `StreamProtocolError`.
- `register_pickle()` lets the six classes pickle and copy, through their
  snapshots. `meldra_plugin_kit.strategies` (with hypothesis installed)
  builds them for property tests.
"""

from ._load import LoadError, from_builtins
from ._pickle import register_pickle
from ._plain import PlainValue, to_builtins
from ._schema import json_schema
from ._snapshot import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    NativeValue,
    OutcomeSnapshot,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    Snapshot,
    snapshot,
)
from ._stream import StreamProtocolError, check_report, run_stream

__all__ = [
    "BonusContributionSnapshot",
    "CancelledOutcome",
    "CheckpointOutcome",
    "DispatchContextSnapshot",
    "ErrorOutcome",
    "FinalOutcome",
    "LoadError",
    "NativeValue",
    "OutcomeSnapshot",
    "PendingOutcome",
    "PlainValue",
    "ResidueRefSnapshot",
    "ResidueTermScoresSnapshot",
    "ScoreReportSnapshot",
    "Snapshot",
    "StreamProtocolError",
    "check_report",
    "from_builtins",
    "json_schema",
    "register_pickle",
    "run_stream",
    "snapshot",
    "to_builtins",
]


def _own_public_names() -> None:
    # Public under the package's name: reprs, tracebacks and pickles name
    # meldra_plugin_kit.FinalOutcome, whichever module defines it. Classes
    # only: a function keeps its own module, where typing.get_overloads()
    # finds its overloads, and type aliases have no module of their own.
    for name in __all__:
        public = globals()[name]
        if isinstance(public, type):
            public.__module__ = __name__


_own_public_names()
del _own_public_names
