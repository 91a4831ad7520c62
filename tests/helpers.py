"""Small helpers shared by the test modules."""

import ctypes
import math
import operator
import os
import struct
import subprocess
import sys

OUT_OF_RANGE = "out of range integral type conversion attempted"


def raises(call):
    """Run `call` and return what it raised; fail if it returned."""
    try:
        call()
    except BaseException as exc:  # PanicException is not an Exception
        return exc
    raise AssertionError("call did not raise")


def check_raises(call, exc_type, message, notes):
    """Exact type, exact message, and the exact notes (None: no notes at all)."""
    exc = raises(call)
    assert type(exc) is exc_type, repr(exc)
    assert str(exc) == message
    assert getattr(exc, "__notes__", None) == notes
    return exc


def note(param):
    return [f"while processing '{param}'"]


def interpreter_error(call):
    try:
        call()
    except Exception as exc:
        return type(exc), str(exc)
    raise AssertionError("expected the interpreter to refuse the value")


def _c_conversion_error(function_name, restype):
    """A function giving the (type, message) that the C API conversion
    `function_name` raises for a value."""
    function = getattr(ctypes.pythonapi, function_name)
    function.argtypes = [ctypes.py_object]
    function.restype = restype
    return lambda value: interpreter_error(lambda: function(value))


# The interpreter's own errors for a value, from its unsigned 64-bit, C long
# and float conversions.
ulonglong_error = _c_conversion_error("PyLong_AsUnsignedLongLong", ctypes.c_ulonglong)
long_error = _c_conversion_error("PyLong_AsLong", ctypes.c_long)
float_error = _c_conversion_error("PyFloat_AsDouble", ctypes.c_double)


def index_error(value):
    """(type, message) the interpreter's index protocol raises for `value`."""
    return interpreter_error(lambda: operator.index(value))


class Index:
    """An object that is an integer only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingIndex:
    """An object whose __index__ raises ValueError."""

    def __index__(self):
        raise ValueError("no index")


class LyingSeq:
    """Yields `items`; its __len__ answers `length`, which need not match
    (an exception class given as `length` is raised instead)."""

    def __init__(self, items, length):
        self.items = list(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, type):
            raise self.length("length refused")
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


class LengthlessSeq:
    """A sequence whose __len__ raises; its items are still reachable by index."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return self.items[i]


def pairs(refs):
    return [(r.entity_id, r.residue_index) for r in refs]


def run_python(code, timeout=300):
    """Run `code` in a fresh interpreter that can import the module under test
    and these helpers. Importing the helpers does not import the module, so a
    child can make its first import itself."""
    import meldra_plugin_sdk

    module_dir = os.path.dirname(meldra_plugin_sdk.__file__)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [module_dir, os.path.dirname(os.path.abspath(__file__))]
        + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
    )
    env.pop("PYTHONWARNINGS", None)
    return subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c", code],
        capture_output=True,
        text=True,
        env=env,
        timeout=timeout,
    )


# Code for a child interpreter (see run_python): a first import of the module
# that fails partway, refused as it registers ResidueTermScores, so the
# classes after that one are not made yet. Leaves `spec` and the half-made
# module `first`; what the child then does with them is appended.
REFUSED_FIRST_IMPORT = r"""
import importlib.util, types

spec = importlib.util.find_spec("meldra_plugin_sdk")


class Refusing(types.ModuleType):
    def __setattr__(self, name, value):
        if name == "ResidueTermScores":
            raise PermissionError("refused")
        super().__setattr__(name, value)


first = importlib.util.module_from_spec(spec)
first.__class__ = Refusing
try:
    spec.loader.exec_module(first)
except PermissionError:
    pass
"""

NO_STR = "Can't extract `str` to `Vec`"
# 0.1 rounded to single precision and widened back.
F32_TENTH = 0.10000000149011612


def f32(x):
    """x rounded to single precision, as the interpreter's own struct does it.

    Where the rounding overflows, struct gives an infinity on 3.12 and 3.13
    but refuses with OverflowError from 3.14 on; either way the single is the
    infinity of x's sign."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def mismatch(type_name, target):
    """The type-mismatch message for an object of type `type_name`, as text."""
    return f"'{type_name}' object is not an instance of '{target}'"


def none_mismatch(target):
    """The type-mismatch message for None, which names no type."""
    return f"'None' is not an instance of '{target}'"


# The qualified name stored in the type itself; a metaclass cannot override it.
_qualname = type.__dict__["__qualname__"].__get__


def render(text):
    """Text as a message shows it: lone surrogates become replacement characters."""
    return text.encode("utf-8", "surrogatepass").decode("utf-8", "replace")


def mismatch_error(obj, target):
    """The TypeError refusing the object `obj` itself: None has a message of
    its own, and any other type is named by its stored qualified name, as a
    message renders it."""
    if obj is None:
        return TypeError(none_mismatch(target))
    return TypeError(mismatch(render(_qualname(type(obj))), target))


def utf8_error(text):
    """(type, message) of encoding `text` as UTF-8."""
    return interpreter_error(lambda: text.encode("utf-8"))


class Float:
    """A number only through __float__."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class IntSub(int):
    pass


class FloatSub(float):
    pass


class FloatSubOverridingFloat(float):
    """A float subclass whose __float__ disagrees with its stored value: the
    float conversion reads the stored value and never asks this method."""

    def __float__(self):
        return 12345.0


class StrSub(str):
    pass


class IdentityStr(str):
    """Two instances with the same text are different keys of a dict."""

    __eq__ = object.__eq__
    __hash__ = object.__hash__


class ReorderedDict(dict):
    """Its own views and lookups are ignored: entries come from the dict's storage."""

    def __iter__(self):
        return reversed(list(super().__iter__()))

    def items(self):
        return reversed(list(super().items()))

    def keys(self):
        return reversed(list(super().keys()))

    def __getitem__(self, key):
        return "overridden"


class GivesUp:
    """A sequence whose iteration raises after yielding its first `good` items."""

    def __init__(self, items, good):
        self.items = items
        self.good = good
        self.raised = []
        self.iterated = 0

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        self.iterated += 1
        for n, item in enumerate(self.items):
            if n == self.good:
                self.raised.append(LookupError("gave up partway"))
                raise self.raised[-1]
            yield item


# Every getter of every class, read into plain data (lists, numbers, text) so
# that results can be compared and sent between processes as JSON.


def read_ref(r):
    return [r.entity_id, r.residue_index]


def read_context(c):
    return [c.focused_entity_id, [read_ref(r) for r in c.selection], [read_ref(r) for r in c.designable]]


def read_row(row):
    return [row.entity_id, row.residue_index, row.terms]


def read_bonus(b):
    return [b.kind, b.value]


def read_report(r):
    return [
        r.term_names,
        r.whole_pose_terms,
        [read_row(row) for row in r.per_residue_terms],
        [read_bonus(b) for b in r.bonus_breakdown],
    ]


def read_outcome(o):
    score = o.score
    assembly = o.assembly
    return [
        o.kind,
        None if assembly is None else assembly.hex(),
        o.progress,
        o.stage,
        None if score is None else read_report(score),
        o.error_code,
        o.error_message,
        sorted(o.error_details.items()),
    ]


def fail_one_allocation(call, index):
    """Run `call` while only the allocation numbered index + 1 (counted from
    here, in every allocator domain) fails.

    Returns (what the call returned or raised, whether the failure was reached).
    A call that returns without reaching the failing allocation leaves it armed,
    so one of the next allocations fails: the probe below makes a few dozen and
    sees the MemoryError. Sweeping index upward from 0, the first index the
    call does not reach is its allocation count, and the probe's first
    allocation is the one that fails. Only safe in a throw-away interpreter
    (see run_python).
    """
    import _testcapi

    reached = True
    try:
        _testcapi.set_nomemory(index, index + 1)
        try:
            outcome = call()
            try:
                for _ in range(16):
                    bytearray(64)
            except MemoryError:
                reached = False
        finally:
            _testcapi.remove_mem_hooks()
    except BaseException as exc:  # PanicException is not an Exception
        # Without its traceback the exception is not kept alive by a cycle
        # through this frame, so it is freed as soon as the caller drops it.
        outcome = exc.with_traceback(None)
    return outcome, reached
