"""A pure-Python model of how every constructor and factory binds and converts
its arguments, and of what the getters then read back.

`predict(name, args, kwargs)` says what calling the callable `name` with those
arguments must do: raise (exact type, message and notes) or return an instance
whose getters read back given values. `observe` makes the real call and
describes its outcome in the same form, so a test compares the two with `==`.

The model is written from the binding and conversion rules, not from the
module's code. Where a rule leaves the decision to one of the interpreter's
own functions (PyLong_AsUnsignedLongLong, PyLong_AsLong, PyFloat_AsDouble,
PySequence_Check, the UTF-8 encoder), the model calls that same function, so
the interpreter's own messages come out of it.
Instances of the module's classes that are given as arguments are read through
their getters: their content is what a copy of their record must hold.
"""

import ctypes
import math
import operator
import struct
from dataclasses import dataclass

import meldra_plugin_sdk as sdk
from helpers import NO_STR, OUT_OF_RANGE, mismatch_error, render



def _capi(name, restype):
    function = getattr(ctypes.pythonapi, name)
    function.argtypes = [ctypes.py_object]
    function.restype = restype
    return function


# ctypes raises whatever exception the C function left pending, unchanged.
_as_ulonglong = _capi("PyLong_AsUnsignedLongLong", ctypes.c_ulonglong)
_as_long = _capi("PyLong_AsLong", ctypes.c_long)
_as_double = _capi("PyFloat_AsDouble", ctypes.c_double)
_sequence_check = _capi("PySequence_Check", ctypes.c_int)

# Largest finite single-precision value, and the smallest magnitude that
# rounds past it: halfway to 2**128, where ties-to-even picks the infinity.
FLT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
F32_OVERFLOW = FLT_MAX + 2.0**103


# ---------------------------------------------------------------- outcomes


@dataclass(frozen=True)
class Raised:
    type: type
    message: str
    notes: tuple | None

    def __str__(self):
        notes = "" if self.notes is None else f" notes={list(self.notes)!r}"
        return f"raises {self.type.__name__}: {self.message!r}{notes}"


@dataclass(frozen=True)
class Returned:
    value: tuple  # canonical form of the instance, see `canon`

    def __str__(self):
        return f"returns {self.value!r}"


class Record:
    """The expected content of an instance: class name and getter values."""

    def __init__(self, cls_name, **fields):
        self.cls_name = cls_name
        self.fields = fields


# Getters of every class, in a fixed order used for comparison.
GETTERS = {
    "ResidueRef": ("entity_id", "residue_index"),
    "DispatchContext": ("focused_entity_id", "selection", "designable"),
    "BonusContribution": ("kind", "value"),
    "ResidueTermScores": ("entity_id", "residue_index", "terms"),
    "ScoreReport": ("term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"),
    "PollOutcome": (
        "kind", "assembly", "progress", "stage", "score", "error_code", "error_message", "error_details",
    ),
}
CLASSES = {name: getattr(sdk, name) for name in GETTERS}


def canon(value):
    """A hashable, exactly comparable form of a getter result.

    Types are kept exact (a bool is not an int, a str subclass is not a str),
    floats are compared by value and sign of zero, and every NaN is one value.
    """
    kind = type(value)
    if value is None:
        return None
    if isinstance(value, Record):
        return (value.cls_name, tuple((g, canon(value.fields[g])) for g in GETTERS[value.cls_name]))
    for name, cls in CLASSES.items():
        if kind is cls:
            return (name, tuple((g, canon(getattr(value, g))) for g in GETTERS[name]))
    if kind is float:
        return ("float", "nan") if math.isnan(value) else ("float", value, math.copysign(1.0, value))
    if kind is list:
        return ("list", tuple(canon(item) for item in value))
    if kind is dict:
        return ("dict", frozenset((canon(k), canon(v)) for k, v in value.items()))
    if kind in (int, str, bytes):
        return (kind.__name__, value)
    return ("unexpected", kind.__qualname__, repr(value))


def snapshot(instance):
    """The record held by an instance of a module class, read through its getters."""
    name = type(instance).__name__
    return Record(name, **{g: getattr(instance, g) for g in GETTERS[name]})


def observe(function, args, kwargs):
    """Call the module and describe what happened."""
    try:
        result = function(*args, **kwargs)
    except BaseException as exc:  # PanicException derives from BaseException
        notes = getattr(exc, "__notes__", None)
        return Raised(type(exc), str(exc), None if notes is None else tuple(notes))
    return Returned(canon(result))


# ---------------------------------------------------------------- conversions


def is_a(obj, classes):
    """Every type test is on the object's real type, never on what its
    __class__ claims (isinstance would believe that)."""
    return issubclass(type(obj), classes)


def uint64(obj):
    if not is_a(obj, int):
        obj = operator.index(obj)
    return _as_ulonglong(obj)


def uint32(obj):
    value = uint64(obj)
    if value > 0xFFFFFFFF:
        raise OverflowError(OUT_OF_RANGE)
    return value


def uint8(obj):
    value = _as_long(obj)
    if not 0 <= value <= 255:
        raise OverflowError(OUT_OF_RANGE)
    return value


def narrow(x):
    """A double rounded to single precision, as the module stores it."""
    if math.isfinite(x) and abs(x) >= F32_OVERFLOW:
        return math.copysign(math.inf, x)
    return struct.unpack("f", struct.pack("f", x))[0]


def float32(obj):
    return narrow(obj if type(obj) is float else _as_double(obj))


def text(obj):
    if not is_a(obj, str):
        raise mismatch_error(obj, "str")
    # The raw characters count, not anything a subclass overrides.
    return str.encode(obj, "utf-8").decode("utf-8")


def list_of(element):
    def convert(obj):
        if is_a(obj, str):
            raise TypeError(NO_STR)
        if not _sequence_check(obj):
            raise mismatch_error(obj, "Sequence")
        return [element(item) for item in iter(obj)]

    return convert


def byte_string(obj):
    if is_a(obj, (bytes, bytearray)):
        return b"".join([obj])
    if is_a(obj, str):
        raise TypeError(NO_STR)
    return bytes(list_of(uint8)(obj))


def instance_of(cls_name):
    cls = CLASSES[cls_name]

    def convert(obj):
        if not is_a(obj, cls):
            raise mismatch_error(obj, cls_name)
        return snapshot(obj)

    return convert


def optional(convert):
    def optional_convert(obj):
        return None if obj is None else convert(obj)

    return optional_convert


def text_map(obj):
    if not is_a(obj, dict):
        raise mismatch_error(obj, "dict")
    result = {}
    # The dict's own storage, in its order: overridden views play no part.
    for key, value in list(dict.items(obj)):
        key = text(key)
        result[key] = text(value)
    return result


# ---------------------------------------------------------------- operations

OMITTED = object()  # how an empty slot reaches a conversion


class Op:
    """One constructor or factory: its parameter table and what it builds.

    `params` is a list of (name, conversion, value when omitted); `build`
    turns the converted values into the expected Record.
    """

    def __init__(self, display, params, required, build):
        self.display = display
        self.names = [name for name, _, _ in params]
        self.params = params
        self.required = required
        self.build = build


def _record(cls_name):
    return lambda **values: Record(cls_name, **values)


REF_LIST = list_of(instance_of("ResidueRef"))


def _poll(kind, **fields):
    values = dict(
        kind=kind, assembly=None, progress=None, stage=None, score=None,
        error_code=None, error_message=None, error_details={},
    )
    values.update(fields)
    return Record("PollOutcome", **values)


def _running(kind):
    return lambda latest_assembly, progress, stage, score: _poll(
        kind, assembly=latest_assembly, progress=progress, stage=stage, score=score
    )


def _finished(kind):
    return lambda assembly, score: _poll(kind, assembly=assembly, score=score)


_REPORT = optional(instance_of("ScoreReport"))
_RUNNING_PARAMS = [
    ("latest_assembly", optional(byte_string), None),
    ("progress", optional(float32), None),
    ("stage", optional(text), None),
    ("score", _REPORT, None),
]
_FINISHED_PARAMS = [("assembly", byte_string, None), ("score", _REPORT, None)]

OPS = {
    "ResidueRef": Op(
        "ResidueRef.__new__()",
        [("entity_id", uint32, None), ("residue_index", uint32, None)],
        2,
        _record("ResidueRef"),
    ),
    "DispatchContext": Op(
        "DispatchContext.__new__()",
        [
            ("focused_entity_id", optional(uint32), None),
            ("selection", REF_LIST, []),
            ("designable", REF_LIST, []),
        ],
        0,
        _record("DispatchContext"),
    ),
    "BonusContribution": Op(
        "BonusContribution.__new__()",
        [("kind", text, None), ("value", float32, None)],
        2,
        _record("BonusContribution"),
    ),
    "ResidueTermScores": Op(
        "ResidueTermScores.__new__()",
        [("entity_id", uint64, None), ("residue_index", uint32, None), ("terms", list_of(float32), None)],
        3,
        _record("ResidueTermScores"),
    ),
    "ScoreReport": Op(
        "ScoreReport.__new__()",
        [
            ("term_names", list_of(text), None),
            ("whole_pose_terms", list_of(float32), None),
            ("per_residue_terms", list_of(instance_of("ResidueTermScores")), None),
            ("bonus_breakdown", list_of(instance_of("BonusContribution")), []),
        ],
        3,
        _record("ScoreReport"),
    ),
    "pending": Op("PollOutcome.pending()", _RUNNING_PARAMS, 0, _running("pending")),
    "checkpoint": Op("PollOutcome.checkpoint()", _RUNNING_PARAMS, 0, _running("checkpoint")),
    "cancelled": Op("PollOutcome.cancelled()", _FINISHED_PARAMS, 1, _finished("cancelled")),
    "final_": Op("PollOutcome.final_()", _FINISHED_PARAMS, 1, _finished("final")),
    "error": Op(
        "PollOutcome.error()",
        [("code", text, None), ("message", text, None), ("details", text_map, None)],
        3,
        lambda code, message, details: _poll("error", error_code=code, error_message=message, error_details=details),
    ),
}


def callable_of(name):
    """The module's callable for an operation name of OPS."""
    return CLASSES[name] if name in CLASSES else getattr(sdk.PollOutcome, name)


# ---------------------------------------------------------------- binding


def name_list(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return f"{quoted[0]} and {quoted[1]}"
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def shown(obj):
    """An object rendered inside a message, as str() gives it."""
    try:
        return render(str(obj))
    except Exception:
        try:
            return f"<unprintable {type(obj).__name__} object>"
        except Exception:
            return "<unprintable object>"


def bind(op, args, kwargs):
    """The filled slots, or the binding TypeError."""
    P, R, n = len(op.names), op.required, len(args)
    slots = [OMITTED] * P
    for i in range(min(n, P)):
        slots[i] = args[i]
    if n > P:
        was = "was" if n == 1 else "were"
        if P == R:
            raise TypeError(f"{op.display} takes {P} positional arguments but {n} {was} given")
        raise TypeError(f"{op.display} takes from {R} to {P} positional arguments but {n} {was} given")
    for key, value in kwargs.items():
        try:
            raw = str.encode(key, "utf-8")
        except UnicodeEncodeError:
            raw = None
        matches = [j for j, name in enumerate(op.names) if raw == name.encode()]
        if not matches:
            raise TypeError(f"{op.display} got an unexpected keyword argument '{shown(key)}'")
        j = matches[0]
        if slots[j] is not OMITTED:
            raise TypeError(f"{op.display} got multiple values for argument '{op.names[j]}'")
        slots[j] = value
    missing = [op.names[j] for j in range(R) if slots[j] is OMITTED]
    if missing:
        noun = "argument" if len(missing) == 1 else "arguments"
        raise TypeError(f"{op.display} missing {len(missing)} required positional {noun}: {name_list(missing)}")
    return slots


def predict(name, args, kwargs):
    """What calling operation `name` with `args` and `kwargs` must do."""
    op = OPS[name]
    try:
        slots = bind(op, args, kwargs)
    except TypeError as exc:
        return Raised(TypeError, str(exc), None)
    values = {}
    for (param, convert, when_omitted), slot in zip(op.params, slots):
        if slot is OMITTED:
            values[param] = when_omitted
            continue
        try:
            values[param] = convert(slot)
        except BaseException as exc:
            notes = list(getattr(exc, "__notes__", ())) + [f"while processing '{param}'"]
            return Raised(type(exc), str(exc), tuple(notes))
    return Returned(canon(op.build(**values)))
