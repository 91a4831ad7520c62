"""A long run of every class in every variant and every error path leaks nothing.

The child interpreter repeats one round, which builds, reads and drops every
kind of value and makes every kind of failure, and reports the reference
counts of the classes and of the reused arguments, the memory tracemalloc
traces, and the native heap in use (glibc's mallinfo2), each read after a
warm-up and after each half of the rounds.
"""

import json

import pytest

from helpers import run_python

SOAK = r"""
import ctypes, gc, json, os, sys, tracemalloc
from array import array

from helpers import (
    Float, GivesUp, Index, IdentityStr, LengthlessSeq, RaisingIndex, ReorderedDict, StrSub, fail_one_allocation,
    read_bonus, read_context, read_outcome, read_ref, read_report, read_row,
)
from meldra_plugin_sdk import (
    BonusContribution, DispatchContext, PollOutcome, ResidueRef, ResidueTermScores, ScoreReport,
)

try:
    import _testcapi
except ImportError:
    _testcapi = None

# Diagnostics of internal failures would fill the pipe.
sys.stderr = open(os.devnull, "w")
# A panic raised by Python code is printed through sys.excepthook. Left to the
# interpreter's own display (3.13 formats it in Python) that alone moves the
# native heap up and down by kilobytes, hiding what the module does.
sys.excepthook = lambda *args: None
unraisable = []
sys.unraisablehook = lambda args: unraisable.append(args.exc_type.__name__)


class Liar:
    # Says 5, yields 2.
    def __len__(self):
        return 5

    def __getitem__(self, i):
        if i < 2:
            return REF
        raise IndexError(i)


class Hooked:
    # A sequence whose one protocol method raises the exception it is given:
    # for panics raised by Python code the module calls.
    def __init__(self, exc):
        self.exc = exc

    def __getitem__(self, i):
        return REF


def raise_it(self, *args):
    raise self.exc


HOOKED = {
    method: type("Hooked" + method.strip("_"), (Hooked,), {method: raise_it})
    for method in ("__index__", "__len__", "__iter__", "__float__")
}


REF = ResidueRef(2**31 + 5, 2**32 - 1)
REFS = [ResidueRef(2**31 + i, i) for i in range(40)]
INDEX = Index(2**31 + 7)
FLOAT = Float(0.75)
TERMS = [i / 8 for i in range(20)]
ROW = ResidueTermScores(2**40, 2**31, TERMS)
BONUS = BonusContribution("DisulfideCountScore", -3.5)
NAMES = [f"term_{i}" for i in range(10)]
TOTALS = [i / 4 for i in range(10)]
ROWS = [ROW] * 5
BONUSES = [BONUS] * 3
REPORT = ScoreReport(NAMES, TOTALS, ROWS, BONUSES)
PAYLOAD = bytes(range(256)) * 2
BUFFER = bytearray(PAYLOAD)
BYTE_LIST = list(range(0, 256, 7))
DETAILS = {f"key {i}": f"value {i}" for i in range(6)}
ODD_DETAILS = ReorderedDict({StrSub("a"): "b", IdentityStr("k"): "1", IdentityStr("k"): "2"})
BIG = 2**40
SURROGATE = "bad \udc80"
EXCESS = {"zz": 1}

TRACKED = [
    ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores, BonusContribution,
    REF, REFS, INDEX, INDEX.value, FLOAT, TERMS, ROW, BONUS, NAMES, TOTALS, ROWS, BONUSES, REPORT,
    PAYLOAD, BUFFER, BYTE_LIST, DETAILS, ODD_DETAILS, BIG, SURROGATE, EXCESS,
]

READ = {
    ResidueRef: read_ref, DispatchContext: read_context, ResidueTermScores: read_row,
    BonusContribution: read_bonus, ScoreReport: read_report, PollOutcome: read_outcome,
}

BUILDS = [
    lambda: ResidueRef(2**31 + 5, 2**32 - 1),
    lambda: ResidueRef(residue_index=INDEX, entity_id=True),
    lambda: DispatchContext(),
    lambda: DispatchContext(INDEX, REFS, tuple(REFS)),
    lambda: DispatchContext(0, LengthlessSeq(REFS), Liar()),
    lambda: DispatchContext(designable=range(0), selection=b""),
    lambda: ResidueTermScores(BIG, INDEX, TERMS),
    lambda: ResidueTermScores(2**64 - 1, 0, (FLOAT, 1, True, 1e39)),
    lambda: BonusContribution("DisulfideCountScore", FLOAT),
    lambda: BonusContribution(StrSub(""), 0.1),
    lambda: ScoreReport(NAMES, TOTALS, ROWS, BONUSES),
    lambda: ScoreReport([], (), range(0)),
    lambda: PollOutcome.pending(),
    lambda: PollOutcome.pending(BUFFER, 0.25, "relax", REPORT),
    lambda: PollOutcome.checkpoint(b"", FLOAT, "", score=REPORT),
    lambda: PollOutcome.checkpoint(BYTE_LIST, -1e39, StrSub("design")),
    lambda: PollOutcome.cancelled(PAYLOAD),
    lambda: PollOutcome.cancelled(BYTE_LIST, REPORT),
    lambda: PollOutcome.final_(BUFFER),
    lambda: PollOutcome.final_(assembly=PAYLOAD, score=REPORT),
    lambda: PollOutcome.error("", "", {}),
    lambda: PollOutcome.error("E_CLASH", "steric clash", DETAILS),
    lambda: PollOutcome.error(details=ODD_DETAILS, message="m", code="c"),
]

# (call, the exception type it must raise)
ERRORS = [
    # binding
    (lambda: ResidueRef(1, 2, 3), TypeError),
    (lambda: ResidueRef(1), TypeError),
    (lambda: ResidueRef(1, 2, entity_id=3), TypeError),
    (lambda: ResidueRef(1, 2, **EXCESS), TypeError),
    (lambda: ResidueRef(1, 2, **{SURROGATE: 1}), TypeError),
    (lambda: DispatchContext(1, 2, 3, 4), TypeError),
    (lambda: ScoreReport(), TypeError),
    (lambda: ResidueTermScores(1, 2, 3, terms=[]), TypeError),
    (lambda: BonusContribution(kind="k"), TypeError),
    (lambda: PollOutcome.pending(foo=1), TypeError),
    (lambda: PollOutcome.final_(PAYLOAD, None, 3), TypeError),
    (lambda: PollOutcome.cancelled(), TypeError),
    (lambda: PollOutcome.error(), TypeError),
    (lambda: PollOutcome.error("c", "m", DETAILS, code="x"), TypeError),
    (lambda: PollOutcome(), TypeError),
    # conversions
    (lambda: ResidueRef(2**32, 0), OverflowError),
    (lambda: ResidueRef(-1, 0), OverflowError),
    (lambda: ResidueRef(2**64, 0), OverflowError),
    (lambda: ResidueRef(1.0, 0), TypeError),
    (lambda: ResidueRef(0, "1"), TypeError),
    (lambda: ResidueRef(RaisingIndex(), 0), ValueError),
    (lambda: DispatchContext(selection="ab"), TypeError),
    (lambda: DispatchContext(selection={REF}), TypeError),
    (lambda: DispatchContext(designable=None), TypeError),
    (lambda: DispatchContext(selection=(x for x in REFS)), TypeError),
    (lambda: DispatchContext(selection=[REF, (1, 2)]), TypeError),
    (lambda: DispatchContext(selection=GivesUp(REFS, 3)), LookupError),
    (lambda: ResidueTermScores(BIG, 0, ["1.0"]), TypeError),
    (lambda: ResidueTermScores(-1, 0, []), OverflowError),
    (lambda: BonusContribution(b"x", 1.0), TypeError),
    (lambda: BonusContribution(None, 1.0), TypeError),
    (lambda: BonusContribution(SURROGATE, 1.0), UnicodeEncodeError),
    (lambda: BonusContribution("k", 10**400), OverflowError),
    (lambda: ScoreReport("ab", [], []), TypeError),
    (lambda: ScoreReport([], [], [BONUS]), TypeError),
    (lambda: ScoreReport([], [], [], None), TypeError),
    (lambda: ScoreReport([1], [], []), TypeError),
    (lambda: PollOutcome.pending(latest_assembly="ab"), TypeError),
    (lambda: PollOutcome.pending(BYTE_LIST + [256]), OverflowError),
    (lambda: PollOutcome.pending([-1]), OverflowError),
    (lambda: PollOutcome.pending([2**70]), OverflowError),
    (lambda: PollOutcome.pending(progress="0.5"), TypeError),
    (lambda: PollOutcome.checkpoint(stage=REF), TypeError),
    (lambda: PollOutcome.cancelled(None), TypeError),
    (lambda: PollOutcome.final_(PAYLOAD, score=ROW), TypeError),
    (lambda: PollOutcome.error(None, "m", {}), TypeError),
    (lambda: PollOutcome.error("c", "m", {"a": 1}), TypeError),
    (lambda: PollOutcome.error("c", "m", {1: "a"}), TypeError),
    (lambda: PollOutcome.error("c", "m", [("a", "b")]), TypeError),
]


def round_once(panic_type):
    wrong = 0
    for build in BUILDS:
        value = build()
        data = READ[type(value)](value)
        if data != READ[type(value)](value):
            wrong += 1
        del value
    for call, exc_type in ERRORS:
        try:
            call()
        except exc_type:
            pass
        else:
            wrong += 1
    if panic_type is not None:
        # Internal failures: panics raised by an argument's own Python code
        # (with a message, and with one str() cannot give) ...
        for make in (
            lambda e: ResidueRef(HOOKED["__index__"](e), 0),
            lambda e: DispatchContext(selection=HOOKED["__len__"](e)),
            lambda e: DispatchContext(designable=HOOKED["__iter__"](e)),
            lambda e: BonusContribution("k", HOOKED["__float__"](e)),
        ):
            for exc in (panic_type("boom"), Unprintable("boom")):
                try:
                    make(exc)
                except BaseException as raised:
                    if type(raised) is not panic_type:
                        wrong += 1
                else:
                    wrong += 1
        # ... and the ones a failed allocation makes, in a getter (a panic),
        # in a list getter's instances and in a constructor (MemoryErrors).
        for call, index in (
            (lambda: REF.entity_id, 0),
            (lambda: REPORT.term_names, 4),
            (lambda: REPORT.per_residue_terms, 3),
            (lambda: DispatchContext(INDEX, REFS), 0),
            (lambda: PollOutcome.final_(BYTE_LIST, REPORT), 1),
        ):
            outcome, _ = fail_one_allocation(call, index)
            if isinstance(outcome, BaseException) and type(outcome) not in (panic_type, MemoryError):
                wrong += 1
            del outcome
    del unraisable[:]
    return wrong


panic_type = None
if _testcapi is not None:
    panic_type = type(fail_one_allocation(lambda: REF.entity_id, 0)[0])

    class Unprintable(panic_type):
        def __str__(self):
            raise RuntimeError("no text")


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def native_in_use():
    # Bytes handed out by malloc, in its arenas and as separate mappings;
    # None where the C library has no mallinfo2.
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except AttributeError:
        return None
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def settle():
    # The type attribute cache keeps alive the temporary name strings of
    # attribute lookups made from C (the module's add_note call), up to its
    # size; emptying it leaves only what is really held.
    sys._clear_type_cache()
    gc.collect()


def soak(rounds, read):
    # A warm-up, then `rounds` rounds in two halves, with `read` after each.
    # Readings go into storage made before the first of them, so that keeping
    # them takes no memory a later reading would see.
    readings = array("q", [0] * 3)
    wrong = 0
    for k in range(3):
        for _ in range(rounds // 2 if k else WARM_UP):
            wrong += round_once(panic_type)
        settle()
        readings[k] = read()
    return wrong, list(readings)


WARM_UP = 100
NATIVE_ROUNDS, TRACED_ROUNDS = (int(n) for n in sys.argv[1:3])
for _ in range(WARM_UP):
    round_once(panic_type)
settle()
refcounts = [sys.getrefcount(o) for o in TRACKED]
# tracemalloc keeps native tables of its own, so the native heap is read
# while it is off.
wrong = 0
native = None
if native_in_use():
    wrong, native = soak(NATIVE_ROUNDS, native_in_use)
tracemalloc.start()
wrong_traced, traced = soak(TRACED_ROUNDS, lambda: tracemalloc.get_traced_memory()[0])
tracemalloc.stop()
settle()
print(json.dumps({
    "wrong": wrong + wrong_traced,
    "refcounts": [refcounts, [sys.getrefcount(o) for o in TRACKED]],
    "native": native,
    "traced": traced,
    "injected": panic_type is not None,
}))
"""

NATIVE_ROUNDS, TRACED_ROUNDS = 6000, 6000


@pytest.fixture(scope="module")
def soak():
    code = SOAK.replace("sys.argv[1:3]", repr([NATIVE_ROUNDS, TRACED_ROUNDS]))
    proc = run_python(code, timeout=600)
    assert proc.returncode == 0, proc.stderr[-4000:]
    return json.loads(proc.stdout.splitlines()[-1])


def test_every_round_behaves(soak):
    assert soak["wrong"] == 0
    if not soak["injected"]:
        pytest.skip("no _testcapi: allocation failures were not injected")


def test_reference_counts_end_where_they_began(soak):
    before, after = soak["refcounts"]
    assert after == before


# A leak is at least one allocation a round, and no allocation takes less
# than 16 bytes, so the whole run may grow by less than 4 bytes a round: the
# interpreter's own caches, which come and go by a few kilobytes (3.13's
# more than 3.12's), fit under that; a leak does not.
@pytest.mark.parametrize("measure, rounds", [("native", NATIVE_ROUNDS), ("traced", TRACED_ROUNDS)])
def test_no_memory_growth_after_warm_up(soak, measure, rounds):
    if soak[measure] is None:
        pytest.skip("the C library has no mallinfo2")
    after_warm_up, half, end = soak[measure]
    print(f"{measure}: {rounds} rounds, {half - after_warm_up:+d} then {end - half:+d} bytes")
    assert end - after_warm_up < 4 * rounds
    assert half - after_warm_up < 4 * rounds
