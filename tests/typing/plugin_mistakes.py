"""Mistakes a plugin author makes, one per marked line.

`mypy --strict` must report each line marked `# mistake: <error code>` with
that code, and nothing else. The file is only type-checked, never run.
"""

from meldra_plugin_sdk import BonusContribution, DispatchContext, PollOutcome, ResidueRef, ScoreReport

ref = ResidueRef("a", 1)  # mistake: arg-type
outcome = PollOutcome.final_()  # mistake: call-arg
count: int = outcome.kind  # mistake: assignment
ref.entity_id = 3  # mistake: misc
PollOutcome.pending(progress="0.5")  # mistake: arg-type
PollOutcome.error("E", "message", {"attempt": 1})  # mistake: dict-item
DispatchContext(selection=[(7, 12)])  # mistake: list-item
BonusContribution(kind="k")  # mistake: call-arg
ScoreReport(["total"], [1.0], [], bonus=[])  # mistake: call-arg
PollOutcome.final_(b"pose", score="high")  # mistake: arg-type
next_id = DispatchContext().focused_entity_id + 1  # mistake: operator
ResidueRef(1, 2).residue_index.decode()  # mistake: attr-defined


class MyRef(ResidueRef):  # mistake: misc
    pass
