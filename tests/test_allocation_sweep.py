"""Every constructor, factory and getter, with each of its allocations failing in turn.

A child interpreter makes one call at a time with exactly one allocation
failing (_testcapi.set_nomemory), for every allocation the call makes, and
reports each outcome as JSON. Everything the calls work on is built by CASES,
which the test process runs too, so the values the child reads back are
compared with values read here, where nothing failed.
"""

import json

import pytest

from helpers import REFUSED_FIRST_IMPORT, run_python

pytest.importorskip("_testcapi", reason="allocation failures are injected with _testcapi")

NULL_POINTER = "PyObject pointer is null"

CASES = r"""
from functools import partial
from operator import attrgetter

from helpers import Float, Index, read_bonus, read_context, read_outcome, read_ref, read_report, read_row
from meldra_plugin_sdk import (
    BonusContribution, DispatchContext, PollOutcome, ResidueRef, ResidueTermScores, ScoreReport,
)

# Values past the small-int cache and strings longer than one character, so
# that reading any of them back allocates.
REF = ResidueRef(2**31 + 5, 2**32 - 1)
REFS = [ResidueRef(2**31 + i, 2**31 - i) for i in range(200)]
REFS_TUPLE = tuple(REFS[::-1])
TERMS = [i / 8 for i in range(100)]
ROW = ResidueTermScores(2**40, 2**31, TERMS)
ROWS = [ResidueTermScores(2**40 + i, 2**31 + i, [0.5 + i, 1.5, -2.25]) for i in range(60)]
BONUS = BonusContribution("DisulfideCountScore", -3.5)
BONUSES = [BonusContribution(f"bonus {i}", i + 0.5) for i in range(20)]
NAMES = [f"term_{i}" for i in range(30)]
TOTALS = [i / 4 - 2 for i in range(30)]
REPORT = ScoreReport(NAMES, TOTALS, ROWS, BONUSES)
PAYLOAD = bytes(range(256)) * 4
BUFFER = bytearray(PAYLOAD)
BYTE_LIST = list(range(0, 256, 3))
DETAILS = {f"key {i}": f"value {i}" for i in range(8)}
EMPTY = {}
NO_ITEMS = range(0)
INDEX = Index(2**31 + 77)
FLOAT = Float(0.75)

# Arguments are built above, so that every allocation made during a call is
# made by the call itself.
CALLS = {
    "ResidueRef()": lambda: ResidueRef(2**31 + 5, 2**32 - 1),
    "ResidueRef(keywords, __index__)": lambda: ResidueRef(residue_index=INDEX, entity_id=INDEX),
    "DispatchContext()": lambda: DispatchContext(),
    "DispatchContext(200 refs)": lambda: DispatchContext(2**31 + 9, REFS, REFS_TUPLE),
    "DispatchContext(__index__, empty)": lambda: DispatchContext(INDEX, NO_ITEMS, designable=()),
    "ScoreReport()": lambda: ScoreReport(NAMES, TOTALS, ROWS, BONUSES),
    "ScoreReport(no bonuses)": lambda: ScoreReport(NAMES, TOTALS, ROWS),
    "ScoreReport(empty)": lambda: ScoreReport([], (), NO_ITEMS, []),
    "ResidueTermScores()": lambda: ResidueTermScores(2**40, 2**31, TERMS),
    "ResidueTermScores(keywords, __index__)": (
        lambda: ResidueTermScores(terms=(FLOAT, 1), residue_index=INDEX, entity_id=INDEX)
    ),
    "BonusContribution()": lambda: BonusContribution("DisulfideCountScore", -3.5),
    "BonusContribution(__float__)": lambda: BonusContribution(kind="", value=FLOAT),
    "pending()": lambda: PollOutcome.pending(),
    "pending(all)": lambda: PollOutcome.pending(BUFFER, 0.25, "relax", REPORT),
    "pending(keywords)": (
        lambda: PollOutcome.pending(score=REPORT, stage="", progress=FLOAT, latest_assembly=BYTE_LIST)
    ),
    "checkpoint()": lambda: PollOutcome.checkpoint(),
    "checkpoint(all)": lambda: PollOutcome.checkpoint(PAYLOAD, INDEX, "design", REPORT),
    "cancelled()": lambda: PollOutcome.cancelled(PAYLOAD),
    "cancelled(score)": lambda: PollOutcome.cancelled(BYTE_LIST, REPORT),
    "final_()": lambda: PollOutcome.final_(BUFFER),
    "final_(score)": lambda: PollOutcome.final_(PAYLOAD, score=REPORT),
    "error(empty details)": lambda: PollOutcome.error("E_CLASH", "steric clash", EMPTY),
    "error(details)": lambda: PollOutcome.error(details=DETAILS, message="steric clash", code="E_CLASH"),
}
# The parameters of each constructor and factory, by the name a call above
# starts with: an argument note may name only one of these.
PARAMETERS = {
    "ResidueRef": ["entity_id", "residue_index"],
    "DispatchContext": ["focused_entity_id", "selection", "designable"],
    "ScoreReport": ["term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"],
    "ResidueTermScores": ["entity_id", "residue_index", "terms"],
    "BonusContribution": ["kind", "value"],
    "pending": ["latest_assembly", "progress", "stage", "score"],
    "checkpoint": ["latest_assembly", "progress", "stage", "score"],
    "cancelled": ["assembly", "score"],
    "final_": ["assembly", "score"],
    "error": ["code", "message", "details"],
}

INSTANCES = {
    "ref": REF,
    "context": DispatchContext(2**31 + 9, REFS, REFS_TUPLE),
    "context(empty)": DispatchContext(),
    "row": ROW,
    "row(no terms)": ResidueTermScores(2**63, 2**31, []),
    "bonus": BONUS,
    "report": REPORT,
    "report(empty)": ScoreReport([], [], []),
    "pending": PollOutcome.pending(PAYLOAD, 0.25, "relax", REPORT),
    "pending(bare)": PollOutcome.pending(),
    "checkpoint": PollOutcome.checkpoint(BUFFER, 0.75, "design", REPORT),
    "checkpoint(empty)": PollOutcome.checkpoint(b"", 0.0, ""),
    "cancelled": PollOutcome.cancelled(PAYLOAD, REPORT),
    "cancelled(bare)": PollOutcome.cancelled(b"xy"),
    "final": PollOutcome.final_(PAYLOAD, REPORT),
    "final(bare)": PollOutcome.final_(BYTE_LIST),
    "error": PollOutcome.error("E_CLASH", "steric clash", DETAILS),
    "error(empty)": PollOutcome.error("", "", {}),
}

GETTERS = {
    ResidueRef: ["entity_id", "residue_index"],
    DispatchContext: ["focused_entity_id", "selection", "designable"],
    ResidueTermScores: ["entity_id", "residue_index", "terms"],
    BonusContribution: ["kind", "value"],
    ScoreReport: ["term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"],
    PollOutcome: ["kind", "assembly", "progress", "stage", "score", "error_code", "error_message", "error_details"],
}
GETTER_CALLS = {
    f"{label}.{getter}": partial(attrgetter(getter), instance)
    for label, instance in INSTANCES.items()
    for getter in GETTERS[type(instance)]
}
CALLS.update(GETTER_CALLS)

READERS = {
    ResidueRef: read_ref,
    DispatchContext: read_context,
    ResidueTermScores: read_row,
    BonusContribution: read_bonus,
    ScoreReport: read_report,
    PollOutcome: read_outcome,
}


def plain(value):
    # What a call returned, as data; module instances read through every getter.
    if type(value) in READERS:
        return [type(value).__name__, READERS[type(value)](value)]
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return sorted(value.items())
    if isinstance(value, bytes):
        return value.hex()
    return value


def instances_in(value):
    # How many instances of the module's classes a getter's result holds.
    if type(value) in READERS:
        return 1
    if isinstance(value, list):
        return sum(instances_in(v) for v in value)
    return 0

"""

CHILD = CASES + r"""
import gc, json, sys, tracemalloc
from array import array

from helpers import fail_one_allocation

unraisable = []
sys.unraisablehook = lambda args: unraisable.append(args.exc_type.__name__)

CLASSES = [ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores, BonusContribution]

# The first internal failure makes the PanicException type: let that happen
# before anything is measured.
fail_one_allocation(lambda: REF.entity_id, 0)
tracemalloc.start()
before_all = {label: plain(instance) for label, instance in INSTANCES.items()}


def sweep(call, record):
    index = 0
    while True:
        # A full collection also empties the interpreter's free lists, so every
        # attempt starts from the same state and makes the same allocations in
        # the same order. Then the failure at `index` is reached exactly when
        # index is below the call's allocation count, and the first index the
        # call does not reach ends the sweep: no later one can inject anything.
        gc.collect()
        del unraisable[:]
        outcome, reached = fail_one_allocation(call, index)
        record(outcome, reached)
        del outcome
        if not reached:
            return
        index += 1


def ignore(outcome, reached):
    pass


def left_behind(call):
    # The same sweep twice more, keeping nothing: whatever the second of them
    # leaves behind beyond the first is a leak. The type attribute cache is
    # emptied before each reading because it keeps alive the temporary name
    # strings of attribute lookups made from C (the module's add_note call).
    # The readings go into storage that exists before the first of them, so
    # that holding the first takes no memory the second would see.
    readings = array("q", [0, 0])
    for k in range(2):
        sweep(call, ignore)
        sys._clear_type_cache()
        gc.collect()
        readings[k] = tracemalloc.get_traced_memory()[0]
    return readings[1] - readings[0]


result = {"cases": {}}
for name, call in CALLS.items():
    outcomes = []

    def record(outcome, reached):
        if isinstance(outcome, BaseException):
            outcomes.append([type(outcome).__name__, str(outcome), getattr(outcome, "__notes__", None), unraisable[:]])
        else:
            outcomes.append(["ok" if reached else "unreached", plain(outcome), instances_in(outcome), unraisable[:]])

    gc.collect()
    refcounts = [sys.getrefcount(c) for c in CLASSES]
    sweep(call, record)
    leftover = left_behind(call)
    result["cases"][name] = {
        "outcomes": outcomes,
        "refcounts": [refcounts, [sys.getrefcount(c) for c in CLASSES]],
        "traced": leftover,
    }
result["after_all"] = {label: plain(instance) for label, instance in INSTANCES.items()} == before_all
print(json.dumps(result))
"""


@pytest.fixture(scope="module")
def sweeps():
    proc = run_python(CHILD)
    assert proc.returncode == 0, proc.stderr[-4000:]
    return json.loads(proc.stdout.splitlines()[-1])


# The same calls made here, where nothing fails, give the values every sweep
# must read back.
HERE = {}
exec(CASES, HERE)
GETTERS = set(HERE["GETTER_CALLS"])
CONSTRUCTORS = [name for name in HERE["CALLS"] if name not in GETTERS]


def expected(name):
    """The call's value as the child reports it (through JSON), and how many
    instances of the module's classes it holds."""
    value = HERE["CALLS"][name]()
    return json.loads(json.dumps(HERE["plain"](value))), HERE["instances_in"](value)


def check_common(case, name):
    """What every sweep shares: it ends on a call the failure never reached,
    whose result is the right one; any success on the way is right too; the
    class objects' reference counts and the traced memory end where they began."""
    value, instances = expected(name)
    *failures, last = case["outcomes"]
    assert last == ["unreached", value, instances, []]
    for kind, *rest in failures:
        assert kind in {"ok", "MemoryError", "PanicException"}, (kind, rest)
        if kind == "ok":
            assert rest[0] == value
    before, after = case["refcounts"]
    assert after == before
    assert case["traced"] == 0
    return [o for o in failures if o[0] != "ok"]


@pytest.mark.parametrize("name", sorted(GETTERS))
def test_getter_sweep(sweeps, name):
    failures = check_common(sweeps["cases"][name], name)
    value, instances = expected(name)
    # A Python object the getter asks for and cannot have is an internal
    # failure, its MemoryError going to the unraisable hook; an instance of
    # one of the module's classes that cannot be allocated is the MemoryError
    # itself, once for each instance in the result.
    panics = [o for o in failures if o[0] == "PanicException"]
    memory_errors = [o for o in failures if o[0] == "MemoryError"]
    assert all(o == ["PanicException", NULL_POINTER, None, ["MemoryError"]] for o in panics)
    assert all(o == ["MemoryError", "", None, []] for o in memory_errors)
    if name.endswith(".error_details") and value:
        # Storing into the new dict may grow it, and that store's own
        # MemoryError is raised; its str keys and values are panics.
        assert len(panics) == 1 + 2 * len(value)
    else:
        assert len(memory_errors) == instances
    if value is None:
        assert failures == []  # None takes no allocation


@pytest.mark.parametrize("name", CONSTRUCTORS)
def test_constructor_and_factory_sweep(sweeps, name):
    failures = check_common(sweeps["cases"][name], name)
    operation = name.split("(")[0]
    notes = [None] + [[f"while processing '{p}'"] for p in HERE["PARAMETERS"][operation]]
    # Nothing a constructor or factory makes is a Python object it asks the
    # interpreter for, so no failure here is internal: each is a MemoryError,
    # noted with the argument being converted when it came from the
    # interpreter's own call (an iterator, say).
    for kind, message, note, hooked in failures:
        assert (kind, message, hooked) == ("MemoryError", "", [])
        assert note in notes
    # The instance is allocated last, and failing that is a plain MemoryError.
    assert failures[-1] == ["MemoryError", "", None, []]


def test_instances_read_back_unchanged_after_every_sweep(sweeps):
    assert sweeps["after_all"] is True



# What happens once per process (making the class objects and their interned
# parameter names, the first argument note, a class first met after a failed
# import), with one allocation failing. Each of these keeps what it made, so
# the failures walk forward from allocation 0, each attempt starting where
# the last one left off, until the call no longer reaches the failure.
WALK = r"""
import gc, importlib.util, json, sys
from functools import partial

from helpers import fail_one_allocation

assert "meldra_plugin_sdk" not in sys.modules, "imported by the helpers"
unraisable = []
sys.unraisablehook = lambda args: unraisable.append([args.exc_type.__name__, str(args.exc_value)])
spec = importlib.util.find_spec("meldra_plugin_sdk")


def attempt(call, *args):
    try:
        return call(*args)
    except BaseException as exc:  # PanicException is not an Exception
        return exc.with_traceback(None)


def walk(call, prepare=tuple):
    outcomes = []
    index = 0
    while True:
        made = partial(attempt, call, *prepare())
        gc.collect()
        del unraisable[:]
        outcome, reached = fail_one_allocation(made, index)
        if isinstance(outcome, BaseException):
            cause = outcome.__cause__
            kind = [type(outcome).__name__, str(outcome), cause and type(cause).__name__,
                    getattr(outcome, "__notes__", None)]
        else:
            kind = ["ok", outcome]
        outcomes.append([reached, kind, unraisable[:]])
        del outcome
        if not reached:
            return outcomes
        index += 1


def exec_module(module):
    spec.loader.exec_module(module)
    return module.__all__
"""

FIRST_IMPORT = WALK + r"""
result = {"import": walk(exec_module, lambda: [importlib.util.module_from_spec(spec)])}
import meldra_plugin_sdk
result["note"] = walk(partial(meldra_plugin_sdk.ResidueRef, 1, "x"))
result["keywords"] = walk(lambda: [meldra_plugin_sdk.ResidueRef(entity_id=1, residue_index=2).residue_index])

from meldra_plugin_sdk import ResidueRef, ResidueTermScores

# A keyword that UTF-8 cannot hold is shown with replacements, which takes
# allocations of its own.
result["surrogate keyword"] = walk(partial(ResidueRef, 1, 2, **{"\udc80": 0}))
attempt(ResidueTermScores, 1, 2, {0.5})  # imports collections.abc.Sequence
result["builtin type name"] = walk(partial(ResidueTermScores, 1, 2, {0.5}))

tuple_all = importlib.util.module_from_spec(spec)
tuple_all.__all__ = ()
PanicException = type(attempt(exec_module, tuple_all))


class PanicIndex:
    def __index__(self):
        raise PanicException("from __index__")


# The resumed PanicException is printed through sys.excepthook; the
# interpreter's own display (3.13's runs Python code that does not survive a
# failed allocation) is not what is measured here.
sys.excepthook = lambda *args: None
result["resumed panic"] = walk(partial(ResidueRef, PanicIndex(), 0))
ResidueRef.__init__ = lambda self, *args, **kwargs: None
result["generic call"] = walk(lambda: [ResidueRef(1, residue_index=2).residue_index])
print(json.dumps(result))
"""

# A first import that fails before BonusContribution is made.
LAZY_CLASS = WALK + REFUSED_FIRST_IMPORT + r"""
print(json.dumps({"lazy class": walk(partial(first.ScoreReport, [], [], [], [5]))}))
"""

NULL = ["PanicException", NULL_POINTER, None, None]
NOT_AN_INTEGER = "'str' object cannot be interpreted as an integer"
ALL = ["ResidueRef", "DispatchContext", "PollOutcome", "ScoreReport", "ResidueTermScores", "BonusContribution"]
INITIALIZING = "An error occurred while initializing class ResidueRef"
NOT_A_BONUS = "'int' object is not an instance of 'BonusContribution'"
UNEXPECTED = "ResidueRef.__new__() got an unexpected keyword argument "
NOT_A_SEQUENCE = "object is not an instance of 'Sequence'"
TERMS = ["while processing 'terms'"]

# (walk, outcomes allowed on the way, which of them must occur, the last
# outcome); an outcome is [kind, what went to sys.unraisablehook].
FIRST_USE_WALKS = [
    pytest.param(
        "import",
        [
            [["MemoryError", "", None, None], []],
            [["RuntimeError", INITIALIZING, "MemoryError", None], []],
            # PyType_FromSpec's own report of some failed allocations.
            [["RuntimeError", INITIALIZING, "SystemError", None], []],
            [NULL, [["MemoryError", ""]]],
            [["PanicException", "could not append __name__ to __all__: MemoryError", None, None], []],
            # Interned names that cannot be made are made on a later call.
            [["ok", ALL], []],
        ],
        [1, 3, 4, 5],
        [["ok", ALL], []],
        id="first import",
    ),
    pytest.param(
        "note",
        [
            [["MemoryError", "", None, ["while processing 'residue_index'"]], []],
            [["MemoryError", "", None, None], []],
            [NULL, [["MemoryError", ""]]],
            # A note that cannot be added is left off (or the interpreter
            # made the list of notes and could not append to it).
            [["TypeError", NOT_AN_INTEGER, None, None], []],
            [["TypeError", NOT_AN_INTEGER, None, []], []],
        ],
        [2, 3],
        [["TypeError", NOT_AN_INTEGER, None, ["while processing 'residue_index'"]], []],
        id="first argument note",
    ),
    pytest.param(
        "keywords",
        [[["ok", [2]], []], [["MemoryError", "", None, None], []]],
        [0],
        [["ok", [2]], []],
        id="keywords matched by interned names",
    ),
    pytest.param(
        "surrogate keyword",
        [
            [["MemoryError", "", None, None], []],
            [["TypeError", f"{UNEXPECTED}'\ufffd\ufffd\ufffd'", None, None], []],
            # The replacement text could not be made.
            [["TypeError", f"{UNEXPECTED}'<unprintable object>'", None, None], []],
            [NULL, [["MemoryError", ""]]],
        ],
        [2, 3],
        [["TypeError", f"{UNEXPECTED}'\ufffd\ufffd\ufffd'", None, None], []],
        id="keyword shown with replacements",
    ),
    pytest.param(
        "builtin type name",
        [
            [["TypeError", f"'<failed to extract type name>' {NOT_A_SEQUENCE}", None, TERMS], []],
            [["MemoryError", "", None, None], []],
            [NULL, [["MemoryError", ""]]],
            [["TypeError", f"'set' {NOT_A_SEQUENCE}", None, None], []],
            [["TypeError", f"'set' {NOT_A_SEQUENCE}", None, []], []],
        ],
        [0, 2],
        [["TypeError", f"'set' {NOT_A_SEQUENCE}", None, TERMS], []],
        id="type name of a builtin class",
    ),
    pytest.param(
        "resumed panic",
        [
            [["PanicException", "from __index__", None, None], []],
            [["PanicException", "Unwrapped panic from Python code", None, None], []],
            # The PanicException's message could not be made: the
            # MemoryError stands in for it.
            [["MemoryError", "", None, None], []],
        ],
        [0, 2],
        [["PanicException", "from __index__", None, None], []],
        id="PanicException from an argument's hook",
    ),
    pytest.param(
        "generic call",
        [[["ok", [2]], []], [["MemoryError", "", None, None], []]],
        [1],
        [["ok", [2]], []],
        id="generic call of a class with a replaced __init__",
    ),
    pytest.param(
        "lazy class",
        [
            [
                ["PanicException", "failed to create type object for `BonusContribution`", None, None],
                [["RuntimeError", "An error occurred while initializing class BonusContribution"]],
            ],
            [["TypeError", NOT_A_BONUS, None, ["while processing 'bonus_breakdown'"]], []],
        ],
        [0],
        [["TypeError", NOT_A_BONUS, None, ["while processing 'bonus_breakdown'"]], []],
        id="class first met in an instance check",
    ),
]


def interpreters_own(outcome):
    """What the interpreter itself makes of some failed allocations: a
    MemoryError with a note of its own (and perhaps ours), or a Python hook's
    failure that lost its exception."""
    (kind, message, _, notes), _ = outcome
    ours = [n for n in notes or [] if not n.startswith("Normalization failed: ")]
    if kind == "MemoryError" and notes and len(ours) <= 1 and all(n.startswith("while processing '") for n in ours):
        return True
    return (
        kind == "SystemError"
        and message.startswith("<function ")
        and message.endswith("returned NULL without setting an exception")
    )


@pytest.fixture(scope="module")
def first_use():
    walks = {}
    for code in (FIRST_IMPORT, LAZY_CLASS):
        proc = run_python(code)
        assert proc.returncode == 0, proc.stderr[-4000:]
        walks.update(json.loads(proc.stdout))
    return walks


@pytest.mark.parametrize("walk, allowed, required, last", FIRST_USE_WALKS)
def test_first_use_with_one_allocation_failing(first_use, walk, allowed, required, last):
    *failures, final = first_use[walk]
    assert final == [False, *last]
    assert all(reached for reached, *_ in failures)
    seen = [outcome for _, *outcome in failures]
    unexpected = [o for o in seen if o not in allowed and not interpreters_own(o)]
    assert not unexpected
    assert all(allowed[i] in seen for i in required)
