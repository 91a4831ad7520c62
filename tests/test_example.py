"""The example exchange runs to the end and prints what the host reads back."""

import json
from pathlib import Path

import pytest

from helpers import run_python

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "plugin_exchange.py"


@pytest.fixture(scope="module")
def output():
    if not EXAMPLE.is_file():
        pytest.skip("needs the examples next to the tests")
    result = run_python(EXAMPLE.read_text(), timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return result.stdout


@pytest.mark.parametrize(
    "line",
    [
        "host: dispatching (focus=7, 2 selected, 3 designable)",
        "  [##########..........]  50%  packed",
        "host: committed checkpoint 1 (packed, 41 bytes)",
        "host: stream final, assembly of 40 bytes:",
        "    | MUT 7:13 ALA",
        "    residue 7:12: [-3.20, +0.80, -0.60, +0.10]",
        "    bonus DisulfideCountScore: -2.00",
        "host: dispatching (focus=None, 2 selected, 1 designable)",
        "host: stream failed: E_NOT_DESIGNABLE: 1 selected residue(s) are outside the design mask",
        "    entity_id = 3",
        "plugin: refused: must be real number, not str (while processing 'progress')",
    ],
)
def test_host_sees_every_stage_of_both_runs(output, line):
    assert line in output.splitlines()


def test_error_details_print_in_the_order_the_plugin_gave(output):
    lines = output.splitlines()
    start = lines.index("    entity_id = 3")
    assert lines[start : start + 3] == ["    entity_id = 3", "    residue_index = 0", "    mask = puzzle"]


def test_the_host_journals_every_answer_as_json(output):
    lines = output.splitlines()
    assert "host: journaled 22 answers as JSON lines (3592 bytes)" in lines
    prefix = "host: journal's last line: "
    last = json.loads(next(line for line in lines if line.startswith(prefix))[len(prefix) :])
    assert last == {
        "kind": "error",
        "code": "E_NOT_DESIGNABLE",
        "message": "1 selected residue(s) are outside the design mask",
        "details": {"entity_id": "3", "residue_index": "0", "mask": "puzzle"},
    }
