"""Counts the instructions one refused constructor call costs, with callgrind.

Timings on a shared machine move by more than a change to the error path
does; an instruction count does not. For each failing call below, this runs
the call in a loop under ``valgrind --tool=callgrind`` twice, with two loop
lengths, and prints the difference of the two totals divided by the
difference of the lengths: the instructions of one call, the catching
``try``/``except`` included, with the interpreter's start-up cancelled out.

    python bench/instructions.py [--module SO] [--only KEY[,KEY...]] [--calls N]

``--module`` counts another build of the module (its extension file) instead
of the one ``import meldra_plugin_sdk`` finds, so a build from before a
change can be counted with the same statements. Needs valgrind on PATH.
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True, slots=True)
class FailingCall:
    key: str
    title: str
    setup: str  # runs once, after the module's classes are bound to their names
    stmt: str  # must raise


# Each mirrors a raising row of bench/cases.py, against the module alone.
CALLS = (
    FailingCall("ref_error", 'ResidueRef("a", 1)', "", "ResidueRef('a', 1)"),
    FailingCall(
        "ctx_error",
        "DispatchContext(7, refs, refs), a str 51st of 100 selection refs",
        "refs = [ResidueRef(7, i) for i in range(100)]\nbad = refs[:50] + ['x'] + refs[51:]",
        "DispatchContext(7, bad, refs)",
    ),
    FailingCall(
        "error_error",
        "PollOutcome.error('E', 'm', details), an int as the last of 10 values",
        "details = {f'key_{i}': f'value {i}' for i in range(10)}\ndetails['key_9'] = 9",
        "PollOutcome.error('E', 'm', details)",
    ),
    FailingCall(
        "row_error",
        "ResidueTermScores(1, 2, terms), a str as the last of 20 floats",
        "terms = [i * 0.25 - 2.0 for i in range(19)] + ['x']",
        "ResidueTermScores(1, 2, terms)",
    ),
    FailingCall("range_floor", 'range("a", 1), for reference', "", "range('a', 1)"),
)

# Imports the module (from --module's file if given), binds its classes and
# the setup's names as locals of a function, and runs the statement `calls`
# times inside try/except.
PROGRAM = """
import importlib.machinery, importlib.util, sys
path = {module!r}
if path:
    loader = importlib.machinery.ExtensionFileLoader("meldra_plugin_sdk", path)
    spec = importlib.util.spec_from_file_location("meldra_plugin_sdk", path, loader=loader)
    m = importlib.util.module_from_spec(spec)
    loader.exec_module(m)
else:
    import meldra_plugin_sdk as m
def run(calls):
    ResidueRef, DispatchContext, PollOutcome = m.ResidueRef, m.DispatchContext, m.PollOutcome
    ResidueTermScores = m.ResidueTermScores
{setup}
    try:
        {stmt}
    except Exception:
        pass
    else:
        sys.exit("did not raise")
    for _ in range(calls):
        try:
            {stmt}
        except Exception:
            pass
run({calls})
"""


def total_instructions(program: str) -> int:
    """Instructions the whole interpreter ran for `program`, as callgrind counts them."""
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable, "-c", program],
        capture_output=True,
        text=True,
        check=False,
    )
    if done.returncode != 0:
        raise SystemExit(f"valgrind failed ({done.returncode}):\n{done.stderr}")
    found = re.search(r"Collected : (\d+)", done.stderr)
    if found is None:
        raise SystemExit(f"no instruction total in valgrind's output:\n{done.stderr}")
    return int(found.group(1))


def per_call(call: FailingCall, module: str, calls: int) -> float:
    setup = "\n".join("    " + line for line in call.setup.splitlines())

    def program(n: int) -> str:
        return PROGRAM.format(module=module, setup=setup, stmt=call.stmt, calls=n)

    short, long = total_instructions(program(calls)), total_instructions(program(3 * calls))
    return (long - short) / (2 * calls)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    ap.add_argument("--module", type=Path, help="the extension file to count (default: the one imported)")
    ap.add_argument("--only", default="", help="comma-separated keys: " + ", ".join(c.key for c in CALLS))
    ap.add_argument("--calls", type=int, default=1000, help="length of the shorter loop (default 1000)")
    args = ap.parse_args(argv)
    if shutil.which("valgrind") is None:
        ap.error("valgrind is not on PATH")
    module = str(args.module.resolve()) if args.module else ""
    chosen = [c for c in CALLS if not args.only or c.key in args.only.split(",")]
    if not chosen:
        ap.error(f"no call matches --only {args.only!r}")
    print(f"instructions per call (callgrind), module: {module or 'as imported'}")
    for call in chosen:
        print(f"{call.key:12} {per_call(call, module, args.calls):10,.0f}  {call.title}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
