"""numpy arrays where the module takes a list of numbers or a byte string.

The module accepts them (an array is a sequence); `mypy --strict` and
pyright (strict) must accept them too, for every float list and byte-string
parameter. The file also runs as a script, against the module itself.
"""

import numpy as np
import numpy.typing as npt

from meldra_plugin_sdk import PollOutcome, ResidueTermScores, ScoreReport


def scores(per_residue: npt.NDArray[np.float64], totals: npt.NDArray[np.float32]) -> ScoreReport:
    rows = [ResidueTermScores(7, index, terms) for index, terms in enumerate(per_residue)]
    rows.append(ResidueTermScores(np.uint64(7), np.int32(40), per_residue[0]))
    return ScoreReport(["fa_atr", "fa_rep"], totals, rows)


def outcomes(pose: npt.NDArray[np.uint8], report: ScoreReport) -> list[PollOutcome]:
    return [
        PollOutcome.pending(latest_assembly=pose, progress=np.float32(0.5), score=report),
        PollOutcome.checkpoint(pose, np.float64(0.75)),
        PollOutcome.cancelled(pose),
        PollOutcome.final_(assembly=pose, score=report),
    ]


def main() -> None:
    per_residue = np.array([[-1.5, 0.25], [-0.5, 2.0]], dtype=np.float64)
    totals = np.asarray(per_residue.sum(axis=0), dtype=np.float32)
    report = scores(per_residue, totals)
    assert report.whole_pose_terms == [-2.0, 2.25]
    assert [row.terms for row in report.per_residue_terms] == [[-1.5, 0.25], [-0.5, 2.0], [-1.5, 0.25]]
    pose = np.frombuffer(b"ASSEMBLY", dtype=np.uint8)
    assert [outcome.assembly for outcome in outcomes(pose, report)] == [b"ASSEMBLY"] * 4
    assert ResidueTermScores(1, 2, np.arange(3)).terms == [0.0, 1.0, 2.0]


if __name__ == "__main__":
    main()
