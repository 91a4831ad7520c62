"""A host polls a plugin's stream until it ends, and prints what it reads back.

The host captures a DispatchContext when the user triggers an operation and
hands it to the plugin. The plugin answers every poll with a PollOutcome:
pending (with progress and a stage label) while it works, a checkpoint the
host commits, and finally final_ with the designed assembly and a raw
ScoreReport. The host reads each outcome back through `kind` and the getters,
showing a live progress line while the stream runs.

A second run shows a plugin that fails: it answers with error(code, message,
details), and the host reports the failure.

The host also journals every answer as one line of JSON, made by the kit's
to_builtins(), as it would for a log file or another process.
"""

from __future__ import annotations

import json
import sys
import time
from collections.abc import Iterator

from meldra_plugin_kit import to_builtins

from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

TERM_NAMES = ["fa_atr", "fa_rep", "hbond_sc", "rama_prepro"]
POLL_INTERVAL = 0.02  # seconds between two polls
LIVE = sys.stdout.isatty()


# ---------------------------------------------------------------- plugin side


class DemoRedesignPlugin:
    """Redesigns every selected residue that the design mask allows."""

    def start(self, ctx: DispatchContext) -> Iterator[PollOutcome]:
        designable = {(r.entity_id, r.residue_index) for r in ctx.designable}
        plan = [r for r in ctx.selection if (r.entity_id, r.residue_index) in designable]
        refused = [r for r in ctx.selection if (r.entity_id, r.residue_index) not in designable]
        return self._run(plan, refused)

    def _run(self, plan: list[ResidueRef], refused: list[ResidueRef]) -> Iterator[PollOutcome]:
        yield PollOutcome.pending(progress=0.0, stage="loading pose")
        if refused:
            # Part of the selection lies outside the design mask: give up
            # before touching anything.
            r = refused[0]
            yield PollOutcome.error(
                "E_NOT_DESIGNABLE",
                f"{len(refused)} selected residue(s) are outside the design mask",
                {"entity_id": str(r.entity_id), "residue_index": str(r.residue_index), "mask": "puzzle"},
            )
            return

        steps = 20
        for step in range(1, steps + 1):
            stage = "packing rotamers" if step <= steps // 2 else "minimizing"
            if step == steps // 2:
                # Packing is done: hand the host an intermediate to commit.
                yield PollOutcome.checkpoint(
                    latest_assembly=self._assembly(plan, "packed"),
                    progress=step / steps,
                    stage="packed",
                    score=self._score(plan, scale=0.5),
                )
            else:
                yield PollOutcome.pending(progress=step / steps, stage=stage)
        yield PollOutcome.final_(self._assembly(plan, "final"), score=self._score(plan, scale=1.0))

    @staticmethod
    def _assembly(plan: list[ResidueRef], state: str) -> bytes:
        # The assembly is in the host's own encoding; the SDK never looks inside.
        lines = [f"ASSEMBLY {state}"] + [f"MUT {r.entity_id}:{r.residue_index} ALA" for r in plan]
        return "\n".join(lines).encode()

    @staticmethod
    def _score(plan: list[ResidueRef], scale: float) -> ScoreReport:
        # Raw, unweighted numbers aligned to TERM_NAMES: the rest of the pose,
        # plus one row per redesigned residue. `scale` stands in for how far
        # the optimisation has come.
        rest_of_pose = [-850.0 * scale, 120.0, -45.0 * scale, -12.0]
        per_residue = [(r, [-3.2 * scale, 0.8, -0.6 * scale, 0.1]) for r in plan]
        whole_pose = [
            total + sum(terms[i] for _, terms in per_residue) for i, total in enumerate(rest_of_pose)
        ]
        rows = [ResidueTermScores(r.entity_id, r.residue_index, terms) for r, terms in per_residue]
        bonuses = [BonusContribution("DisulfideCountScore", -2.0 * scale)]
        return ScoreReport(TERM_NAMES, whole_pose, rows, bonuses)


# ------------------------------------------------------------------ host side


class ProgressLine:
    """One line redrawn in place on a terminal; a few milestones when piped."""

    def __init__(self) -> None:
        self.shown: tuple[str, int] | None = None

    def update(self, outcome: PollOutcome) -> None:
        progress = outcome.progress
        stage = outcome.stage or ""
        if progress is None:
            line = f"  [{'?' * 20}]    ?  {stage}"
        else:
            filled = round(progress * 20)
            line = f"  [{'#' * filled}{'.' * (20 - filled)}] {progress:4.0%}  {stage}"
        if LIVE:
            print(f"\r{line:<60}", end="", flush=True)
            return
        milestone = (stage, int((progress or 0.0) * 4))
        if milestone != self.shown:
            self.shown = milestone
            print(line)

    def end(self) -> None:
        if LIVE:
            print()


def show_score(report: ScoreReport, indent: str = "    ") -> None:
    names = report.term_names
    totals = report.whole_pose_terms
    print(f"{indent}whole pose: " + ", ".join(f"{n}={v:.3f}" for n, v in zip(names, totals)))
    for row in report.per_residue_terms:
        terms = ", ".join(f"{v:+.2f}" for v in row.terms)
        print(f"{indent}residue {row.entity_id}:{row.residue_index}: [{terms}]")
    for bonus in report.bonus_breakdown:
        print(f"{indent}bonus {bonus.kind}: {bonus.value:+.2f}")


def show_journal(journal: list[str]) -> None:
    size = sum(len(line) + 1 for line in journal)
    print(f"host: journaled {len(journal)} answers as JSON lines ({size} bytes)")


def host_run(plugin: DemoRedesignPlugin, ctx: DispatchContext) -> str:
    """Poll the plugin's stream to its end; return the terminal kind."""
    print(
        f"host: dispatching (focus={ctx.focused_entity_id}, "
        f"{len(ctx.selection)} selected, {len(ctx.designable)} designable)"
    )
    committed = 0
    progress = ProgressLine()
    journal: list[str] = []
    for outcome in plugin.start(ctx):
        journal.append(json.dumps(to_builtins(outcome)))
        kind = outcome.kind
        if kind == "pending":
            progress.update(outcome)
        elif kind == "checkpoint":
            progress.update(outcome)
            progress.end()
            assembly = outcome.assembly  # each read copies: keep the first
            committed += 1
            size = "no assembly" if assembly is None else f"{len(assembly)} bytes"
            print(f"host: committed checkpoint {committed} ({outcome.stage}, {size})")
            score = outcome.score
            if score is not None:
                show_score(score)
        elif kind in ("final", "cancelled"):
            progress.end()
            assembly = outcome.assembly
            assert assembly is not None  # final and cancelled always carry one
            print(f"host: stream {kind}, assembly of {len(assembly)} bytes:")
            for line in assembly.decode().splitlines():
                print(f"    | {line}")
            score = outcome.score
            if score is not None:
                print("host: raw score report (the host applies its own weights):")
                show_score(score)
            show_journal(journal)
            return kind
        elif kind == "error":
            progress.end()
            print(f"host: stream failed: {outcome.error_code}: {outcome.error_message}")
            for key, value in outcome.error_details.items():
                print(f"    {key} = {value}")
            show_journal(journal)
            print(f"host: journal's last line: {journal[-1]}")
            return kind
        time.sleep(POLL_INTERVAL)
    raise RuntimeError("the plugin's stream ended without a terminal outcome")


def main() -> None:
    plugin = DemoRedesignPlugin()

    print("== run 1: redesign two residues of entity 7")
    ctx = DispatchContext(
        focused_entity_id=7,
        selection=[ResidueRef(7, 12), ResidueRef(7, 13)],
        designable=[ResidueRef(7, 12), ResidueRef(7, 13), ResidueRef(7, 14)],
    )
    host_run(plugin, ctx)

    print("\n== run 2: a selection outside the design mask (session mode)")
    ctx = DispatchContext(selection=[ResidueRef(3, 0), ResidueRef(7, 12)], designable=[ResidueRef(7, 12)])
    host_run(plugin, ctx)

    # A plugin that builds an outcome wrongly hears about it at once, with
    # the parameter named.
    print("\n== a plugin mistake")
    try:
        # A type checker reports this line too; the ignore lets the demo run it.
        PollOutcome.pending(progress="half")  # type: ignore[arg-type]
    except TypeError as error:
        print(f"plugin: refused: {error} ({error.__notes__[0]})")


if __name__ == "__main__":
    main()
