"""Internal failures reach Python as PanicException and never end the interpreter.

Allocation failures are injected with _testcapi.set_nomemory, which is only
safe in a throw-away interpreter, so everything here runs in a subprocess
that reports back as JSON.
"""

import json

import pytest

from helpers import run_python

pytestmark = pytest.mark.emulated

NULL_POINTER = "PyObject pointer is null"

SCRIPT = r"""
import importlib.util, json, sys, _testcapi
from helpers import fail_one_allocation, read_context, read_report
from meldra_plugin_sdk import (
    BonusContribution, DispatchContext, PollOutcome, ResidueRef, ResidueTermScores, ScoreReport,
)

unraisable = []
sys.unraisablehook = lambda args: unraisable.append(args.exc_type.__name__)


def pairs(refs):
    return [[r.entity_id, r.residue_index] for r in refs]


def read_outcome(o):
    score = o.score
    return [o.kind, o.assembly and len(o.assembly), o.progress, o.stage, score and read_report(score),
            o.error_code, o.error_message, o.error_details]


ref = ResidueRef(2**31 + 5, 2**31 + 6)   # values past the small-int cache
ctx = DispatchContext(2**31 + 9, [ResidueRef(1, 2)] * 3, [])
refs = [ResidueRef(1, 2)] * 3
rows = [ResidueTermScores(2**40, 7, [0.5, 1.5]), ResidueTermScores(3, 4, [])]
bonuses = [BonusContribution("bonus", 2.5)]
report = ScoreReport(["fa_atr", "fa_rep"], [1.5, -2.0], rows, bonuses)
payload = bytes(range(256)) * 4
details = {"residue": "12", "reason": "clash"}
final = PollOutcome.final_(payload, report)
failed = PollOutcome.error("E_CLASH", "steric clash", details)
SWEEPS = {
    "entity_id": (lambda: ref.entity_id, lambda v: v),
    "focused_entity_id": (lambda: ctx.focused_entity_id, lambda v: v),
    "selection": (lambda: ctx.selection, pairs),
    "ResidueRef": (lambda: ResidueRef(2**31 + 5, 2**31 + 6), lambda r: pairs([r])),
    "DispatchContext": (lambda: DispatchContext(7, refs, []), read_context),
    "ScoreReport": (lambda: ScoreReport(["fa_atr", "fa_rep"], [1.5, -2.0], rows, bonuses), read_report),
    "per_residue_terms": (lambda: report.per_residue_terms, lambda r: [[x.entity_id, x.terms] for x in r]),
    "pending": (lambda: PollOutcome.pending(bytearray(payload), 0.5, "relax", report), read_outcome),
    "final_": (lambda: PollOutcome.final_(payload, report), read_outcome),
    "error": (lambda: PollOutcome.error("E_CLASH", "steric clash", details), read_outcome),
    "score": (lambda: final.score, read_report),
    "assembly": (lambda: final.assembly, len),
    "error_details": (lambda: failed.error_details, lambda d: d),
}

result = {"sweeps": {}, "panic": None, "hooks": {}}
panic = None
for name, (call, read) in SWEEPS.items():
    outcomes = result["sweeps"][name] = []
    for start in range(200):
        del unraisable[:]
        outcome = fail_one_allocation(call, start)[0]
        if isinstance(outcome, BaseException):
            if type(outcome).__name__ == "PanicException" and panic is None:
                panic = outcome
            outcomes.append([type(outcome).__name__, str(outcome), list(unraisable)])
        else:
            outcomes.append(["ok", read(outcome), list(unraisable)])
result["after"] = [ref.entity_id, ref.residue_index, read_context(ctx), pairs(refs)]
result["after_outcomes"] = [read_outcome(final), read_outcome(failed), read_report(report)]

if panic is not None:
    P = type(panic)
    result["panic"] = {
        "name": P.__name__,
        "module": P.__module__,
        "qualname": P.__qualname__,
        "mro": [c.__name__ for c in P.__mro__],
        "is_exception": issubclass(P, Exception),
        "is_base_exception": isinstance(panic, BaseException),
        "doc": P.__doc__,
        "args": list(panic.args),
        "str": str(panic),
        "notes": getattr(panic, "__notes__", None),
        "importable": importlib.util.find_spec("pyo3_runtime") is not None,
        "in_sys_modules": "pyo3_runtime" in sys.modules,
    }

    class PanicIndex:
        def __init__(self, exc):
            self.exc = exc

        def __index__(self):
            raise self.exc

    class LenPanics:
        def __init__(self, exc):
            self.exc = exc

        def __len__(self):
            raise self.exc

        def __getitem__(self, i):
            raise IndexError(i)

        def __iter__(self):
            return iter([ResidueRef(1, 2)])

    class IterPanics(LenPanics):
        def __len__(self):
            return 1

        def __iter__(self):
            raise self.exc

    class NextPanics(IterPanics):
        def __iter__(self):
            return self

        def __next__(self):
            raise self.exc

    class GetitemPanics:
        def __init__(self, exc):
            self.exc = exc

        def __getitem__(self, i):
            raise self.exc

    class Unprintable(P):
        def __str__(self):
            raise RuntimeError("no text")

    class Surrogate(P):
        def __str__(self):
            return "bad \udc80 text"

    # Printing a SystemExit the usual way would end the process.
    class Exiting(P, SystemExit):
        pass

    HOOKS = {
        "entity_id": (lambda e: ResidueRef(PanicIndex(e), 0), P),
        "residue_index": (lambda e: ResidueRef(0, PanicIndex(e)), P),
        "focused_entity_id": (lambda e: DispatchContext(PanicIndex(e)), P),
        "len": (lambda e: DispatchContext(selection=LenPanics(e)), P),
        "iter": (lambda e: DispatchContext(designable=IterPanics(e)), P),
        "next": (lambda e: DispatchContext(selection=NextPanics(e)), P),
        "getitem": (lambda e: DispatchContext(designable=GetitemPanics(e)), P),
        "unprintable": (lambda e: ResidueRef(PanicIndex(e), 0), Unprintable),
        "surrogate": (lambda e: ResidueRef(PanicIndex(e), 0), Surrogate),
        "system_exit": (lambda e: ResidueRef(PanicIndex(e), 0), Exiting),
    }
    for name, (make, exc_type) in HOOKS.items():
        original = exc_type(f"boom-{name}")
        caught_as_exception = False
        raised = None
        print(f"<<<{name}", file=sys.stderr, flush=True)
        try:
            try:
                make(original)
            except Exception:
                caught_as_exception = True
        except BaseException as exc:
            raised = exc
        print(f">>>{name}", file=sys.stderr, flush=True)
        result["hooks"][name] = None if raised is None else {
            "caught_as_exception": caught_as_exception,
            "same_type": type(raised) is P,
            "is_original": raised is original,
            "args": list(raised.args),
            "str": str(raised),
            "notes": getattr(raised, "__notes__", None),
        }

print(json.dumps(result))
"""


@pytest.fixture(scope="module")
def run():
    result = run_python(SCRIPT)
    assert result.returncode == 0, result.stderr[-4000:]
    return json.loads(result.stdout.splitlines()[-1]), result.stderr


@pytest.fixture(scope="module")
def report(run):
    return run[0]


REPORT = [["fa_atr", "fa_rep"], [1.5, -2.0], [[2**40, 7, [0.5, 1.5]], [3, 4, []]], [["bonus", 2.5]]]
FINAL = ["final", 1024, None, None, REPORT, None, None, {}]
ERROR = ["error", None, None, None, None, "E_CLASH", "steric clash", {"residue": "12", "reason": "clash"}]

EXPECTED_READS = {
    "entity_id": 2**31 + 5,
    "focused_entity_id": 2**31 + 9,
    "selection": [[1, 2]] * 3,
    "ResidueRef": [[2**31 + 5, 2**31 + 6]],
    "DispatchContext": [7, [[1, 2]] * 3, []],
    "ScoreReport": REPORT,
    "per_residue_terms": [[2**40, [0.5, 1.5]], [3, []]],
    "pending": ["pending", 1024, 0.5, "relax", REPORT, None, None, {}],
    "final_": FINAL,
    "error": ERROR,
    "score": REPORT,
    "assembly": 1024,
    "error_details": {"residue": "12", "reason": "clash"},
}


@pytest.mark.parametrize("sweep", EXPECTED_READS)
def test_allocation_failures_end_in_result_memoryerror_or_panic(report, sweep):
    outcomes = report["sweeps"][sweep]
    for kind, value, _ in outcomes:
        assert kind in {"ok", "MemoryError", "PanicException"}
        if kind == "ok":
            assert value == EXPECTED_READS[sweep]
        if kind == "PanicException":
            assert value == NULL_POINTER
    assert outcomes[-1][0] == "ok"


@pytest.mark.parametrize("sweep", ["entity_id", "focused_entity_id"])
def test_failed_int_creation_is_a_panic_with_memoryerror_unraisable(report, sweep):
    panics = [o for o in report["sweeps"][sweep] if o[0] == "PanicException"]
    assert panics
    assert all("MemoryError" in hooked for _, _, hooked in panics)


def test_instances_unchanged_after_sweeps(report):
    assert report["after"] == [
        2**31 + 5,
        2**31 + 6,
        [2**31 + 9, [[1, 2]] * 3, []],
        [[1, 2]] * 3,
    ]
    assert report["after_outcomes"] == [FINAL, ERROR, REPORT]


def test_panic_exception_type(report):
    panic = report["panic"]
    assert panic is not None
    assert (panic["name"], panic["module"], panic["qualname"]) == (
        "PanicException",
        "pyo3_runtime",
        "PanicException",
    )
    assert panic["mro"] == ["PanicException", "BaseException", "object"]
    assert panic["is_base_exception"] and not panic["is_exception"]
    assert isinstance(panic["doc"], str) and panic["doc"].strip()
    assert (panic["args"], panic["str"], panic["notes"]) == ([NULL_POINTER], NULL_POINTER, None)
    assert not panic["importable"] and not panic["in_sys_modules"]


# hook -> the Python method that raised the original PanicException
PANIC_HOOKS = {
    "entity_id": "__index__",
    "residue_index": "__index__",
    "focused_entity_id": "__index__",
    "len": "__len__",
    "iter": "__iter__",
    "next": "__next__",
    "getitem": "__getitem__",
}


@pytest.mark.parametrize("hook", PANIC_HOOKS)
def test_panic_from_python_hook_is_raised_anew(report, hook):
    raised = report["hooks"][hook]
    assert raised is not None, "the call did not raise"
    assert raised == {
        "caught_as_exception": False,
        "same_type": True,
        "is_original": False,
        "args": [f"boom-{hook}"],
        "str": f"boom-{hook}",
        "notes": None,
    }


def stderr_of(stderr, hook):
    return stderr.split(f"<<<{hook}\n", 1)[1].split(f">>>{hook}\n", 1)[0]


@pytest.mark.parametrize("hook", PANIC_HOOKS)
def test_original_panic_is_printed_once_with_its_traceback(run, hook):
    printed = stderr_of(run[1], hook)
    assert "Traceback (most recent call last):" in printed
    assert f", in {PANIC_HOOKS[hook]}\n" in printed
    assert f"pyo3_runtime.PanicException: boom-{hook}\n" in printed
    # The resumed failure writes nothing of its own.
    assert printed.count(f"boom-{hook}") == 1


def test_panic_whose_str_fails_is_reported_generically(report):
    assert report["hooks"]["unprintable"] == {
        "caught_as_exception": False,
        "same_type": True,
        "is_original": False,
        "args": ["Unwrapped panic from Python code"],
        "str": "Unwrapped panic from Python code",
        "notes": None,
    }


def test_panic_text_that_utf8_cannot_hold_is_kept_with_replacements(report):
    shown = "bad \udc80 text".encode("utf-8", "surrogatepass").decode("utf-8", "replace")
    assert report["hooks"]["surrogate"]["str"] == shown


def test_panic_that_is_also_system_exit_does_not_end_the_process(run):
    report, stderr = run
    assert report["hooks"]["system_exit"]["str"] == "boom-system_exit"
    assert "boom-system_exit" in stderr_of(stderr, "system_exit")


PANIC_TYPE_UNAVAILABLE = r"""
import _testcapi, sys
from meldra_plugin_sdk import ResidueRef

sys.unraisablehook = lambda args: None
r = ResidueRef(2**31 + 5, 1)


def read(start, stop):
    try:
        _testcapi.set_nomemory(start, stop)
        try:
            return r.entity_id
        finally:
            _testcapi.remove_mem_hooks()
    except BaseException as exc:
        return type(exc).__name__


# With every allocation failing, not even the PanicException type can be
# made: the call raises the error that prevented it.
outcomes = [read(0, 0)]
# Once memory is back the type is made on the next internal failure.
outcomes.append(next(o for o in (read(s, s + 1) for s in range(100)) if o == "PanicException"))
outcomes.append(r.entity_id)
print(outcomes)
"""


def test_panic_type_that_cannot_be_made_leaves_the_memory_error():
    result = run_python(PANIC_TYPE_UNAVAILABLE)
    assert result.returncode == 0, result.stderr[-4000:]
    assert result.stdout.splitlines() == [str(["MemoryError", "PanicException", 2**31 + 5])]
