"""Many threads building and reading values at once, and the module in subinterpreters.

Each scenario runs in a child interpreter, so that a crash fails one test
instead of ending the run, and reports back as JSON on its last line.
"""

import json

import pytest

from helpers import run_python

THREADS = r"""
import json, sys, threading, time

# Several threads import at once; the import lock hands all of them the same
# module, whose classes were made once.
modules = []
importers = [threading.Thread(target=lambda: modules.append(__import__("meldra_plugin_sdk"))) for _ in range(8)]
for t in importers:
    t.start()
for t in importers:
    t.join()

from helpers import read_context, read_outcome, read_report
from meldra_plugin_sdk import (
    BonusContribution, DispatchContext, PollOutcome, ResidueRef, ResidueTermScores, ScoreReport,
)

same_module = all(m is modules[0] for m in modules) and len(modules) == 8
sys.setswitchinterval(1e-6)  # switch threads as often as the interpreter can

SHARED_REFS = [ResidueRef(2**31 + i, i) for i in range(50)]
SHARED_CONTEXT = DispatchContext(2**32 - 1, SHARED_REFS, SHARED_REFS[::-1])
SHARED_REPORT = ScoreReport(
    [f"term {i}" for i in range(10)],
    [i / 4 for i in range(10)],
    [ResidueTermScores(2**40 + i, i, [0.5] * i) for i in range(10)],
    [BonusContribution("bonus", 1.5)],
)
SHARED_OUTCOME = PollOutcome.checkpoint(bytes(range(256)), 0.5, "relax", SHARED_REPORT)
SHARED_ERROR = PollOutcome.error("E", "m", {f"k{i}": f"v{i}" for i in range(10)})
EXPECTED = {
    "context": read_context(SHARED_CONTEXT),
    "report": read_report(SHARED_REPORT),
    "outcome": read_outcome(SHARED_OUTCOME),
    "error": read_outcome(SHARED_ERROR),
}

DURATION = 3.0
stop = time.monotonic() + DURATION
start = threading.Barrier(8)
results = []


def worker(tid):
    ops = 0
    wrong = []
    start.wait()
    i = 0
    while time.monotonic() < stop:
        i += 1
        # Values of its own, built from what this thread alone knows...
        refs = [ResidueRef(tid, i + k) for k in range(5)]
        ctx = DispatchContext(tid, refs, SHARED_REFS[:3])
        row = ResidueTermScores(tid, i, [float(tid), 0.25])
        report = ScoreReport(["a", "b"], [tid, i], [row], [BonusContribution(f"t{tid}", 0.5)])
        outcome = PollOutcome.final_(bytes([tid]) * 8, report)
        got = [read_context(ctx), read_outcome(outcome), read_outcome(PollOutcome.error(f"E{tid}", str(i), {"t": str(tid)}))]
        want = [
            [tid, [[tid, i + k] for k in range(5)], [[2**31 + k, k] for k in range(3)]],
            ["final", (bytes([tid]) * 8).hex(), None, None,
             [["a", "b"], [float(tid), float(i)], [[tid, i, [float(tid), 0.25]]], [[f"t{tid}", 0.5]]],
             None, None, []],
            ["error", None, None, None, None, f"E{tid}", str(i), [("t", str(tid))]],
        ]
        if got != want:
            wrong.append(["own", got, want])
        # ...and the shared ones, which every thread reads at once.
        shared = {
            "context": read_context(SHARED_CONTEXT),
            "report": read_report(SHARED_REPORT),
            "outcome": read_outcome(SHARED_OUTCOME),
            "error": read_outcome(SHARED_ERROR),
        }
        if shared != EXPECTED:
            wrong.append(["shared", i])
        ops += 1
    results.append({"ops": ops, "wrong": wrong[:3], "wrong_count": len(wrong)})


threads = [threading.Thread(target=worker, args=(tid,)) for tid in range(8)]
began = time.monotonic()
for t in threads:
    t.start()
for t in threads:
    t.join()
elapsed = time.monotonic() - began
print(json.dumps({
    "same_module": same_module,
    "results": results,
    "thread_seconds": 8 * elapsed,
    "after": read_context(SHARED_CONTEXT) == EXPECTED["context"],
}, default=list))
"""


def report(code):
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr[-4000:]
    return json.loads(proc.stdout.splitlines()[-1])


def test_threads_build_and_read_consistently():
    result = report(THREADS)
    assert result["same_module"]
    assert len(result["results"]) == 8
    assert [r["wrong"] for r in result["results"]] == [[]] * 8
    assert all(r["ops"] > 0 for r in result["results"])
    assert result["after"]
    print(
        f"threads: {sum(r['ops'] for r in result['results'])} rounds"
        f" in {result['thread_seconds']:.1f} thread-seconds"
    )


# A subinterpreter sharing the main interpreter's GIL gets the very classes
# the main interpreter has, whichever of the two imports the module first.
# The child interpreter sends back what it saw through a pipe.
SHARED_GIL = r"""
import json, os, sys, _testcapi

main_first = sys.argv[1] == "main-first"
if main_first:
    import meldra_plugin_sdk

read_end, write_end = os.pipe()
SUB = '''
import json, os
import meldra_plugin_sdk as m
ctx = m.DispatchContext(7, [m.ResidueRef(1, 2)])
try:
    m.DispatchContext(selection={1})
except TypeError as e:
    mismatch = [str(e), e.__notes__]
os.write(%d, json.dumps({
    "ids": [id(getattr(m, name)) for name in m.__all__],
    "all": m.__all__,
    "all_id": id(m.__all__),
    "module_id": id(m),
    "read": [ctx.focused_entity_id, [[r.entity_id, r.residue_index] for r in ctx.selection]],
    "mismatch": mismatch,
}).encode() + b"\\n")
''' % write_end
status = [_testcapi.run_in_subinterp(SUB) for _ in range(2)]
os.close(write_end)
with os.fdopen(read_end) as f:
    seen = [json.loads(line) for line in f.read().splitlines()]

import meldra_plugin_sdk as m
ctx = m.DispatchContext(8, designable=[m.ResidueRef(3, 4)])
try:
    m.ScoreReport([], [], {1})
except TypeError as e:
    mismatch = [str(e), e.__notes__]
print(json.dumps({
    "status": status,
    "seen": seen,
    "ids": [id(getattr(m, name)) for name in m.__all__],
    "all_id": id(m.__all__),
    "module_id": id(m),
    "read": [ctx.focused_entity_id, [[r.entity_id, r.residue_index] for r in ctx.designable]],
    "mismatch": mismatch,
}))
"""


@pytest.mark.parametrize("order", ["main-first", "subinterpreter-first"])
def test_shared_gil_subinterpreter_gets_the_same_classes(order):
    pytest.importorskip("_testcapi", reason="subinterpreters are run with _testcapi")
    proc = run_python(SHARED_GIL.replace("sys.argv[1]", repr(order)))
    assert proc.returncode == 0, proc.stderr[-4000:]
    result = json.loads(proc.stdout.splitlines()[-1])
    assert result["status"] == [0, 0]
    assert len(result["seen"]) == 2
    for seen in result["seen"]:
        assert seen["ids"] == result["ids"]
        assert seen["all"] == [
            "ResidueRef", "DispatchContext", "PollOutcome", "ScoreReport", "ResidueTermScores", "BonusContribution",
        ]
        assert seen["read"] == [7, [[1, 2]]]
        assert seen["mismatch"] == ["'set' object is not an instance of 'Sequence'", ["while processing 'selection'"]]
    # The process-wide cells, the Sequence class among them, outlive the
    # subinterpreter that may have filled them.
    assert result["read"] == [8, [[3, 4]]]
    assert result["mismatch"] == ["'set' object is not an instance of 'Sequence'", ["while processing 'per_residue_terms'"]]


# The ways to make a subinterpreter with a GIL of its own (3.12 offers the
# first two, 3.13 the last), which may only import modules that declare
# support for one.
ISOLATED = {
    "_testcapi.run_in_subinterp_with_config": (
        "import _testcapi\n"
        "status = _testcapi.run_in_subinterp_with_config(SUB, use_main_obmalloc=False, allow_fork=False,"
        " allow_exec=False, allow_threads=True, allow_daemon_threads=False,"
        " check_multi_interp_extensions=True, gil=2)\n"
    ),
    "_xxsubinterpreters": (
        "import _xxsubinterpreters as interpreters\n"
        "interp = interpreters.create(isolated=True)\n"
        "status = interpreters.run_string(interp, SUB)\n"
        "interpreters.destroy(interp)\n"
    ),
    "_interpreters": (
        "import _interpreters as interpreters\n"
        "interp = interpreters.create('isolated')\n"
        "status = interpreters.run_string(interp, SUB)\n"
        "interpreters.destroy(interp)\n"
    ),
}

ISOLATED_CHILD = r"""
import json, os, sys

if %(main_first)r:
    import meldra_plugin_sdk

read_end, write_end = os.pipe()
SUB = '''
import json, os
try:
    import meldra_plugin_sdk
except BaseException as e:
    got = [type(e).__name__, str(e), "meldra_plugin_sdk" in __import__("sys").modules]
else:
    got = ["imported", "", True]
os.write(%(fd)s, json.dumps(got).encode())
'''.replace("%(fd)s", str(write_end))
%(run)s
os.close(write_end)
with os.fdopen(read_end) as f:
    got = json.loads(f.read())

import meldra_plugin_sdk as m
print(json.dumps({"status": status, "got": got, "main": m.ResidueRef(5, 6).residue_index}))
"""


@pytest.mark.parametrize("main_first", [True, False], ids=["main-first", "subinterpreter-only"])
@pytest.mark.parametrize("way", ISOLATED)
def test_own_gil_subinterpreter_refuses_the_import(way, main_first):
    module_name, _, function = way.partition(".")
    module = pytest.importorskip(module_name, reason=f"this interpreter has no {module_name}")
    if function and not hasattr(module, function):
        pytest.skip(f"this interpreter has no {way}")
    run = ISOLATED[way]
    code = ISOLATED_CHILD.replace("%(main_first)r", repr(main_first)).replace("%(run)s", run)
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr[-4000:]
    result = json.loads(proc.stdout.splitlines()[-1])
    kind, message, loaded = result["got"]
    assert kind == "ImportError"
    assert "meldra_plugin_sdk" in message
    assert not loaded
    # The main interpreter goes on using the module.
    assert result["main"] == 6
