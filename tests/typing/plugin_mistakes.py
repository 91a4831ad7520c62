"""Mistakes a plugin author makes, one per marked line.

`mypy --strict` must report each line marked `# mistake: <mypy error code>,
<pyright rule>` with that code, and pyright with that rule, and neither
anything else. The file is only type-checked, never run.
"""

from meldra_plugin_kit import FinalOutcome, PendingOutcome, snapshot
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

ref = ResidueRef("a", 1)  # mistake: arg-type, reportArgumentType
outcome: PollOutcome = PollOutcome.final_()  # mistake: call-arg, reportCallIssue
count: int = outcome.kind  # mistake: assignment, reportAssignmentType
ref.entity_id = 3  # mistake: misc, reportAttributeAccessIssue
PollOutcome.pending(progress="0.5")  # mistake: arg-type, reportArgumentType
PollOutcome.error("E", "message", {"attempt": 1})  # mistake: dict-item, reportArgumentType
DispatchContext(selection=[(7, 12)])  # mistake: list-item, reportArgumentType
BonusContribution(kind="k")  # mistake: call-arg, reportCallIssue
ScoreReport(["total"], [1.0], [], bonus=[])  # mistake: call-arg, reportCallIssue
PollOutcome.final_(b"pose", score="high")  # mistake: arg-type, reportArgumentType
next_id = DispatchContext().focused_entity_id + 1  # mistake: operator, reportOptionalOperand
ResidueRef(1, 2).residue_index.decode()  # mistake: attr-defined, reportAttributeAccessIssue
scores = {0: 1.0}
ResidueTermScores(1, 2, scores)  # mistake: arg-type, reportArgumentType
snapshot([ResidueRef(1, 2)])  # mistake: call-overload, reportCallIssue
size = len(snapshot(PollOutcome.final_(b"pose")).assembly)  # mistake: union-attr, reportAttributeAccessIssue
FinalOutcome(None)  # mistake: arg-type, reportArgumentType
PendingOutcome(progress=0.5).progress = 1.0  # mistake: misc, reportAttributeAccessIssue


class MyRef(ResidueRef):  # mistake: misc, reportGeneralTypeIssues
    pass
