"""Small helpers shared by the test modules."""

import ctypes
import operator
import os
import subprocess
import sys

import meldra_plugin_sdk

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


_as_ulonglong = ctypes.pythonapi.PyLong_AsUnsignedLongLong
_as_ulonglong.argtypes = [ctypes.py_object]
_as_ulonglong.restype = ctypes.c_ulonglong


def ulonglong_error(value):
    """(type, message) the interpreter's unsigned 64-bit conversion raises for `value`."""
    return interpreter_error(lambda: _as_ulonglong(value))


def index_error(value):
    """(type, message) the interpreter's index protocol raises for `value`."""
    return interpreter_error(lambda: operator.index(value))


class Index:
    """An object that is an integer only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def pairs(refs):
    return [(r.entity_id, r.residue_index) for r in refs]


def run_python(code, timeout=300):
    """Run `code` in a fresh interpreter that can import the module under test."""
    module_dir = os.path.dirname(meldra_plugin_sdk.__file__)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [module_dir] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
    )
    env.pop("PYTHONWARNINGS", None)
    return subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c", code],
        capture_output=True,
        text=True,
        env=env,
        timeout=timeout,
    )
