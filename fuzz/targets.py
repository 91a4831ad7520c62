"""Fuzz targets: one per constructor and static factory of the module.

Each input is turned into one call (`atheris.FuzzedDataProvider` picks the
call's shape and every argument) and the result is judged:

- the call returns an instance or raises exactly one exception, never
  `SystemError` or `PanicException`;
- a binding failure is the `TypeError` the binder's rules give, with the
  exact message and no note;
- otherwise the first argument, in parameter order, whose conversion fails
  decides the exception's type (and message where it is fixed), and the
  exception carries the note naming that parameter; a `MemoryError` is
  always accepted;
- a call that succeeds is read back through every getter, and each reads
  back what went in (integers, floats narrowed to float32, texts, bytes,
  rows and reports).

Run one target with `python fuzz/targets.py TARGET [libFuzzer options]
[corpus dirs or input files]`; scripts/run-fuzz runs them all.
"""

from __future__ import annotations

import importlib
import math
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from types import ModuleType
from typing import Any, Protocol, cast

import values as v
from values import Edit, Err, Idx, Flt, Ok, Outcome, Record, Stream


class Provider(Protocol):
    """The part of `atheris.FuzzedDataProvider` the generator uses."""

    def ConsumeIntInRange(self, low: int, high: int) -> int: ...
    def ConsumeBytes(self, count: int) -> bytes: ...
    def ConsumeUnicode(self, count: int) -> str: ...
    def ConsumeUnicodeNoSurrogates(self, count: int) -> str: ...
    def ConsumeFloat(self) -> float: ...
    def ConsumeBool(self) -> bool: ...
    def remaining_bytes(self) -> int: ...


sdk: ModuleType = importlib.import_module("meldra_plugin_sdk")
ResidueRef: Any = sdk.ResidueRef
DispatchContext: Any = sdk.DispatchContext
BonusContribution: Any = sdk.BonusContribution
ResidueTermScores: Any = sdk.ResidueTermScores
ScoreReport: Any = sdk.ScoreReport
PollOutcome: Any = sdk.PollOutcome


class Finding(AssertionError):
    """The module broke the oracle on this input."""


# ------------------------------------------------------------ read-back


def exact(value: object, kind: type) -> object:
    if type(value) is not kind:
        raise Finding(f"getter returned {type(value).__qualname__}, expected {kind.__qualname__}")
    return value


def maybe(value: object, kind: type) -> object:
    return None if value is None else exact(value, kind)


def floats(value: object) -> list[object]:
    return [exact(item, float) for item in cast(list[object], exact(value, list))]


def ref_model(obj: Any) -> object:
    return (exact(obj.entity_id, int), exact(obj.residue_index, int))


def bonus_model(obj: Any) -> object:
    return (exact(obj.kind, str), exact(obj.value, float))


def row_model(obj: Any) -> object:
    return (maybe(obj.entity_id, int), maybe(obj.residue_index, int), floats(obj.terms))


def items(value: object, cls: Any, model: Callable[[Any], object]) -> list[object]:
    out: list[object] = []
    for item in cast(list[object], exact(value, list)):
        exact(item, cls)
        out.append(model(item))
    return out


def report_model(obj: Any) -> object:
    names = [exact(name, str) for name in cast(list[object], exact(obj.term_names, list))]
    return (
        names,
        floats(obj.whole_pose_terms),
        items(obj.per_residue_terms, ResidueTermScores, row_model),
        items(obj.bonus_breakdown, BonusContribution, bonus_model),
    )


def context_model(obj: Any) -> object:
    return (
        maybe(obj.focused_entity_id, int),
        items(obj.selection, ResidueRef, ref_model),
        items(obj.designable, ResidueRef, ref_model),
    )


def outcome_model(obj: Any) -> object:
    score = obj.score
    details = cast(dict[object, object], exact(obj.error_details, dict))
    for key, value in details.items():
        exact(key, str)
        exact(value, str)
    return (
        exact(obj.kind, str),
        maybe(obj.assembly, bytes),
        maybe(obj.progress, float),
        maybe(obj.stage, str),
        None if score is None else report_model(exact(score, ScoreReport)),
        maybe(obj.error_code, str),
        maybe(obj.error_message, str),
        details,
    )


def same(a: object, b: object) -> bool:
    """Deep equality where NaN equals NaN and the sign of zero counts."""
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    same_type = type(a) is type(b)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        xs, ys = cast(Sequence[object], a), cast(Sequence[object], b)
        return same_type and len(xs) == len(ys) and all(same(x, y) for x, y in zip(xs, ys))
    if isinstance(a, dict) and isinstance(b, dict):
        da, db = cast(dict[object, object], a), cast(dict[object, object], b)
        return da.keys() == db.keys() and all(same(da[k], db[k]) for k in da)
    return same_type and a == b


# ------------------------------------------------------------- generator

U32_EDGES = (0, 1, 255, 256, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 1)
U64_EDGES = (2**63 - 1, 2**63, 2**64 - 1, 2**64, 2**64 + 1, -1, -(2**63), -(2**63) - 1, 2**200, -(2**200))
FLOAT_EDGES = (
    0.0, -0.0, math.nan, -math.nan, math.inf, -math.inf, 5e-324, 1.401298464324817e-45, 7e-46,
    1.1754943508222875e-38, 3.4028234663852886e38, 3.4028235677973362e38, 3.4028235677973366e38,
    1e39, -1e39, 0.1, 1.0, -1.0, 2.5, 1.7976931348623157e308,
)


class Gen:
    """Builds argument objects from the fuzzer's bytes.

    When the bytes run out every choice reads as 0, so choice 0 is always the
    ordinary one (a given argument, a right-kind value).
    """

    def __init__(self, data: Provider):
        self.data = data
        self.instances: list[object] = []

    def pick(self, count: int) -> int:
        return self.data.ConsumeIntInRange(0, count - 1)

    def chance(self, in_256: int) -> bool:
        return self.data.ConsumeIntInRange(0, 255) < in_256

    def error(self) -> BaseException:
        return (HostileErrorFactory[self.pick(len(HostileErrorFactory))])()

    def integer(self) -> object:
        kind = self.pick(12)
        if kind <= 2:
            return U32_EDGES[self.pick(len(U32_EDGES))]
        if kind <= 4:
            return U64_EDGES[self.pick(len(U64_EDGES))]
        if kind == 5:
            return self.data.ConsumeIntInRange(0, 2**32 - 1)
        if kind == 6:
            return self.data.ConsumeIntInRange(-(2**70), 2**70)
        if kind == 7:
            return bool(self.pick(2))
        if kind == 8:
            return v.Count(self.data.ConsumeIntInRange(0, 2**64))
        if kind == 9:
            return Idx(self.plain_integer(), None, None)
        if kind == 10:
            return Idx(None, self.error()) if self.pick(2) else Idx(self.wrong())
        return self.plain_integer()

    def plain_integer(self) -> int:
        if self.pick(2):
            return (U32_EDGES + U64_EDGES)[self.pick(len(U32_EDGES) + len(U64_EDGES))]
        return self.data.ConsumeIntInRange(0, 300)

    def number(self) -> object:
        kind = self.pick(10)
        if kind <= 3:
            return FLOAT_EDGES[self.pick(len(FLOAT_EDGES))]
        if kind == 4:
            return self.data.ConsumeFloat()
        if kind == 5:
            return self.integer()
        if kind == 6:
            return v.Ratio(self.data.ConsumeFloat())
        if kind == 7:
            return Flt(FLOAT_EDGES[self.pick(len(FLOAT_EDGES))])
        if kind == 8:
            return Flt(None, self.error()) if self.pick(2) else Flt(self.wrong())
        return self.data.ConsumeIntInRange(-(2**1100), 2**1100)

    def string(self) -> object:
        size = self.pick(12)
        kind = self.pick(8)
        if kind <= 2:
            value = self.data.ConsumeUnicodeNoSurrogates(size)
        elif kind == 3:
            value = self.data.ConsumeUnicode(size)
        elif kind == 4:
            value = "a\x00b" if self.pick(2) else "\x00"
        elif kind == 5:
            value = "x\ud800y" if self.pick(2) else "\udfff"
        else:
            value = ("", "fa_atr", "E", "é€𝄞", "entity_id")[self.pick(5)]
        wrap = self.pick(6)
        if wrap == 0:
            return v.Text(value)
        if wrap == 1:
            return v.LoudText(value)
        return value

    def raw_bytes(self) -> object:
        raw = self.data.ConsumeBytes(self.pick(16))
        kind = self.pick(9)
        if kind == 0:
            return bytearray(raw)
        if kind == 1:
            return v.Blob(raw)
        if kind == 2:
            return v.Buffer(raw)
        if kind == 3:
            return memoryview(raw)
        if kind == 4:
            return memoryview(raw).cast("b")
        if kind == 5:
            return memoryview(raw[: len(raw) // 2 * 2]).cast("H")
        if kind == 6:
            return self.seq(self.integer)
        return raw

    def seq(self, element: Callable[[], object]) -> object:
        """A list-like object of elements, with the hostile variants."""
        elements = [element() for _ in range(self.pick(6))]
        kind = self.pick(10)
        if kind <= 3:
            target: list[object] = elements
            self.add_edits(target)
            return v.given_list(target)
        if kind == 4:
            return tuple(elements)
        if kind in (5, 6):
            record_class = Record if kind == 5 else Stream
            record = record_class(
                elements,
                length=(None, 0, 3, 10**6, 2**62, -1, "3")[self.pick(7)],
                length_error=self.error() if self.pick(4) == 0 else None,
                fail_at=self.pick(6) if self.pick(3) == 0 else None,
                fail_error=self.error(),
            )
            self.add_edits(record.items)
            return record
        if kind == 7:
            return range(self.pick(4))
        if kind == 8:
            return self.data.ConsumeBytes(self.pick(4))
        return self.wrong()

    def add_edits(self, target: list[object]) -> None:
        """Gives some hooked elements an edit of the list that holds them."""
        for element in target:
            if isinstance(element, (Idx, Flt)) and element.edit is None and self.pick(3) == 0:
                op = ("append", "pop", "clear")[self.pick(3)]
                element.edit = Edit(target, op, self.plain_integer())

    def mapping(self) -> object:
        entries: list[tuple[object, object]] = []
        for _ in range(self.pick(5)):
            entries.append((self.string(), self.string() if self.pick(6) else self.wrong()))
        kind = self.pick(6)
        if kind == 0:
            table = v.Table()
            for key, value in entries:
                table[key] = value
            return table
        if kind == 1:
            return v.proxy({"a": "b"})
        if kind == 2:
            return entries
        return dict(entries)

    def ref(self) -> object:
        if self.pick(6) == 5:
            return self.wrong()
        return self.keep(ResidueRef(self.data.ConsumeIntInRange(0, 2**32 - 1), self.data.ConsumeIntInRange(0, 2**32 - 1)))

    def row(self) -> object:
        if self.pick(6) == 5:
            return self.wrong()
        terms = [float(self.data.ConsumeFloat()) for _ in range(self.pick(4))]
        return self.keep(ResidueTermScores(self.data.ConsumeIntInRange(0, 2**64 - 1), self.data.ConsumeIntInRange(0, 2**32 - 1), terms))

    def bonus(self) -> object:
        if self.pick(6) == 5:
            return self.wrong()
        return self.keep(BonusContribution(self.data.ConsumeUnicodeNoSurrogates(self.pick(8)), self.data.ConsumeFloat()))

    def report(self) -> object:
        if self.pick(4) == 3:
            return self.wrong()
        names = [self.data.ConsumeUnicodeNoSurrogates(self.pick(6)) for _ in range(self.pick(3))]
        totals = [self.data.ConsumeFloat() for _ in range(self.pick(3))]
        rows = [self.row() for _ in range(self.pick(3))]
        bonuses = [self.bonus() for _ in range(self.pick(3))]
        rows = [row for row in rows if type(row) is ResidueTermScores]
        bonuses = [bonus for bonus in bonuses if type(bonus) is BonusContribution]
        return self.keep(ScoreReport(names, totals, rows, bonuses))

    def keep(self, obj: object) -> object:
        self.instances.append(obj)
        return obj

    def wrong(self) -> object:
        """Any object at all, mostly of a kind the parameter does not take."""
        kind = self.pick(16)
        pool: tuple[Callable[[], object], ...] = (
            lambda: None,
            lambda: 1.5,
            lambda: "ab",
            lambda: b"\x01\x02",
            lambda: [],
            lambda: {},
            lambda: {1, 2},
            lambda: (x for x in range(2)),
            lambda: v.Opaque(),
            lambda: ResidueRef(1, 2),
            lambda: BonusContribution("k", 1.0),
            lambda: ResidueTermScores(1, 2, [0.5]),
            lambda: ScoreReport([], [], []),
            lambda: DispatchContext(),
            lambda: PollOutcome.pending(),
            lambda: ResidueRef,
        )
        return pool[kind]()


HostileErrorFactory: tuple[Callable[[], BaseException], ...] = (
    lambda: v.HostileError("hostile"),
    lambda: ValueError("hostile value"),
    lambda: IndexError("hostile index"),
    lambda: StopIteration(),
    lambda: KeyError("hostile key"),
)


# --------------------------------------------------------------- targets


@dataclass(frozen=True, slots=True)
class Param:
    name: str
    build: Callable[[Gen], object]
    convert: Callable[[object], Outcome]
    default: object  # read-back value when omitted


ABSENT = object()


@dataclass(frozen=True, slots=True)
class Target:
    name: str
    display: str
    call: Callable[..., object]
    params: tuple[Param, ...]
    required: int
    model: Callable[[Any], object]
    expect: Callable[[list[object]], object]


def ref_in(obj: object) -> object:
    return ref_model(obj)


def param_value(gen: Gen, build: Callable[[Gen], object]) -> object:
    return gen.wrong() if gen.pick(8) == 7 else build(gen)


def as_report(obj: object) -> object:
    return report_model(obj)


u32p = v.u32
opt_bytes = v.optional(v.byte_string)
opt_f32 = v.optional(v.f32)
opt_text = v.optional(v.text)
opt_report = v.optional(v.instance(ScoreReport, as_report))
def list_of(element: Callable[[object], Outcome]) -> Callable[[object], Outcome]:
    def convert(obj: object) -> Outcome:
        return v.sequence(obj, element)

    return convert


refs = list_of(v.instance(ResidueRef, ref_in))


def running(kind: str) -> Callable[[list[object]], object]:
    return lambda a: (kind, a[0], a[1], a[2], a[3], None, None, dict[str, str]())


def ended(kind: str) -> Callable[[list[object]], object]:
    return lambda a: (kind, a[0], None, None, a[1], None, None, dict[str, str]())


RUNNING_PARAMS = (
    Param("latest_assembly", Gen.raw_bytes, opt_bytes, None),
    Param("progress", Gen.number, opt_f32, None),
    Param("stage", Gen.string, opt_text, None),
    Param("score", Gen.report, opt_report, None),
)
ENDED_PARAMS = (
    Param("assembly", Gen.raw_bytes, v.byte_string, ABSENT),
    Param("score", Gen.report, opt_report, None),
)

TARGETS: dict[str, Target] = {
    target.name: target
    for target in (
        Target(
            "residue_ref", "ResidueRef.__new__()", ResidueRef,
            (Param("entity_id", Gen.integer, v.u32, ABSENT), Param("residue_index", Gen.integer, v.u32, ABSENT)),
            2, ref_model, lambda a: (a[0], a[1]),
        ),
        Target(
            "dispatch_context", "DispatchContext.__new__()", DispatchContext,
            (
                Param("focused_entity_id", Gen.integer, v.optional(v.u32), None),
                Param("selection", lambda g: g.seq(g.ref), refs, []),
                Param("designable", lambda g: g.seq(g.ref), refs, []),
            ),
            0, context_model, lambda a: (a[0], a[1], a[2]),
        ),
        Target(
            "bonus_contribution", "BonusContribution.__new__()", BonusContribution,
            (Param("kind", Gen.string, v.text, ABSENT), Param("value", Gen.number, v.f32, ABSENT)),
            2, bonus_model, lambda a: (a[0], a[1]),
        ),
        Target(
            "residue_term_scores", "ResidueTermScores.__new__()", ResidueTermScores,
            (
                Param("entity_id", Gen.integer, v.u64, ABSENT),
                Param("residue_index", Gen.integer, v.u32, ABSENT),
                Param("terms", lambda g: g.seq(g.number), list_of(v.f32), ABSENT),
            ),
            3, row_model, lambda a: (a[0], a[1], a[2]),
        ),
        Target(
            "score_report", "ScoreReport.__new__()", ScoreReport,
            (
                Param("term_names", lambda g: g.seq(g.string), list_of(v.text), ABSENT),
                Param("whole_pose_terms", lambda g: g.seq(g.number), list_of(v.f32), ABSENT),
                Param(
                    "per_residue_terms", lambda g: g.seq(g.row),
                    list_of(v.instance(ResidueTermScores, row_model)), ABSENT,
                ),
                Param(
                    "bonus_breakdown", lambda g: g.seq(g.bonus),
                    list_of(v.instance(BonusContribution, bonus_model)), [],
                ),
            ),
            3, report_model, lambda a: (a[0], a[1], a[2], a[3]),
        ),
        Target("pending", "PollOutcome.pending()", PollOutcome.pending, RUNNING_PARAMS, 0, outcome_model, running("pending")),
        Target(
            "checkpoint", "PollOutcome.checkpoint()", PollOutcome.checkpoint, RUNNING_PARAMS, 0, outcome_model,
            running("checkpoint"),
        ),
        Target("cancelled", "PollOutcome.cancelled()", PollOutcome.cancelled, ENDED_PARAMS, 1, outcome_model, ended("cancelled")),
        Target("final_", "PollOutcome.final_()", PollOutcome.final_, ENDED_PARAMS, 1, outcome_model, ended("final")),
        Target(
            "error", "PollOutcome.error()", PollOutcome.error,
            (
                Param("code", Gen.string, v.text, ABSENT),
                Param("message", Gen.string, v.text, ABSENT),
                Param("details", Gen.mapping, v.text_map, ABSENT),
            ),
            3, outcome_model, lambda a: ("error", None, None, None, None, a[0], a[1], a[2]),
        ),
    )
}


# ----------------------------------------------------------------- calls


@dataclass(frozen=True, slots=True)
class Call:
    positional: list[object]
    keywords: dict[str, object]  # keys may be str subclasses


def names_text(names: Sequence[str]) -> str:
    quoted = [f"'{name}'" for name in names]
    if len(quoted) <= 1:
        return "".join(quoted)
    if len(quoted) == 2:
        return f"{quoted[0]} and {quoted[1]}"
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def rendered(key: str) -> str:
    try:
        shown = str(key)
    except Exception:
        return f"<unprintable {type(key).__name__} object>"
    return shown.encode("utf-8", "surrogatepass").decode("utf-8", "replace")


def binding_error(target: Target, call: Call) -> str | None:
    """The binder's `TypeError` message for this call, or None if it binds."""
    names = [param.name for param in target.params]
    count, size = len(call.positional), len(names)
    if count > size:
        verb = "was" if count == 1 else "were"
        if size == target.required:
            return f"{target.display} takes {size} positional arguments but {count} {verb} given"
        return f"{target.display} takes from {target.required} to {size} positional arguments but {count} {verb} given"
    filled = [i < count for i in range(size)]
    for key in call.keywords:
        try:
            name = str.__str__(key).encode("utf-8").decode("utf-8")
        except UnicodeEncodeError:
            name = None
        if name in names:
            slot = names.index(name)
            if filled[slot]:
                return f"{target.display} got multiple values for argument '{name}'"
            filled[slot] = True
        else:
            return f"{target.display} got an unexpected keyword argument '{rendered(key)}'"
    missing = [names[i] for i in range(target.required) if not filled[i]]
    if missing:
        plural = "argument" if len(missing) == 1 else "arguments"
        return f"{target.display} missing {len(missing)} required positional {plural}: {names_text(missing)}"
    return None


def make_call(gen: Gen, target: Target) -> Call:
    size = len(target.params)
    shape = gen.pick(8)
    if shape == 0:
        count = gen.pick(size + 3)
    else:
        count = gen.pick(size + 1)
    positional = [param_value(gen, target.params[i].build) if i < size else gen.integer() for i in range(count)]
    keywords: dict[str, object] = {}
    for i in range(count, size):
        # Required parameters are mostly given, so that most calls get past binding.
        chances = 16 if i < target.required else 4
        if gen.pick(chances) != chances - 1:
            name = target.params[i].name
            key = name if gen.pick(6) else v.Text(name)
            keywords[key] = param_value(gen, target.params[i].build)
    if gen.pick(6) == 5:
        extra = gen.pick(5)
        if extra == 0 and count > 0:
            keywords[target.params[gen.pick(min(count, size))].name] = gen.integer()
        elif extra == 1:
            keywords[("zz", "chain", "entity", "x\ud800", "a\x00")[gen.pick(5)]] = gen.integer()
        elif extra == 2:
            keywords[v.LoudText("bogus")] = gen.integer()
        elif extra == 3 and size > 0:
            keywords[v.LoudText(target.params[gen.pick(size)].name)] = gen.integer()
    if gen.pick(2) and keywords:
        order = list(keywords.items())
        rotation = gen.pick(len(order))
        keywords = dict(order[rotation:] + order[:rotation])
    return Call(positional, keywords)


# --------------------------------------------------------------- oracle


def check(target: Target, gen: Gen) -> str:
    """Makes one call and judges it; says which way it went."""
    v.snapshots.clear()
    call = make_call(gen, target)
    bound_error = binding_error(target, call)
    # Which object fills which parameter, when binding succeeds.
    slots: list[object] = list(call.positional) + [ABSENT] * (len(target.params) - len(call.positional))
    if bound_error is None:
        for key, value in call.keywords.items():
            slots[[p.name for p in target.params].index(str.__str__(key))] = value
    result: object = None
    raised: BaseException | None = None
    try:
        result = target.call(*call.positional, **call.keywords)
    except MemoryError:
        return "memory"
    except BaseException as exc:  # judged below, whatever it is
        raised = exc
    if raised is not None and (isinstance(raised, SystemError) or type(raised).__name__ == "PanicException"):
        raise Finding(f"{type(raised).__qualname__}: {raised}") from raised
    if bound_error is not None:
        if raised is None:
            raise Finding(f"call bound, expected TypeError {bound_error!r}")
        if type(raised) is not TypeError or str(raised) != bound_error or getattr(raised, "__notes__", None):
            raise Finding(f"expected binding TypeError {bound_error!r}, got {type(raised).__name__} {raised!r}") from raised
        return "binding"
    stored: list[object] = []
    for param, obj in zip(target.params, slots):
        if obj is ABSENT:
            stored.append(param.default)
            continue
        outcome = v.settle(param.convert(obj))
        if isinstance(outcome, Ok):
            stored.append(outcome.value)
            continue
        judge_failure(param.name, outcome, raised)
        return f"{param.name}: {outcome.types[0].__name__}"
    if raised is not None:
        raise Finding(f"expected success, got {type(raised).__name__}: {raised}") from raised
    got = target.model(result)
    want = target.expect(stored)
    if not same(got, want):
        raise Finding(f"read back {got!r}, expected {want!r}")
    del result  # deallocation runs here, inside the sanitizers' view
    return "built"


def judge_failure(name: str, outcome: Err, raised: BaseException | None) -> None:
    if raised is None:
        raise Finding(f"expected {outcome.types} for '{name}', the call succeeded")
    if type(raised) not in outcome.types:
        raise Finding(f"expected {outcome.types} for '{name}', got {type(raised).__name__}: {raised}") from raised
    if outcome.message is not None and str(raised) != outcome.message:
        raise Finding(f"expected message {outcome.message!r}, got {str(raised)!r}") from raised
    notes = getattr(raised, "__notes__", None)
    if notes != [f"while processing '{name}'"]:
        raise Finding(f"expected the note for '{name}', got {notes!r}") from raised


def run_one(target: Target, data: bytes, provider: Callable[[bytes], Provider]) -> None:
    gen = Gen(provider(data))
    check(target, gen)


def main(argv: list[str]) -> None:
    if len(argv) < 2 or argv[1] not in TARGETS:
        sys.exit(f"usage: {argv[0]} TARGET [libFuzzer options and corpus]; targets: {', '.join(TARGETS)}")
    target = TARGETS[argv[1]]
    atheris: Any = importlib.import_module("atheris")
    provider = cast(Callable[[bytes], Provider], atheris.FuzzedDataProvider)
    quiet: Callable[[Any], None] = lambda _: None  # noqa: E731
    sys.unraisablehook = quiet  # unprintable keyword names report here by design

    def one_input(data: bytes) -> None:
        run_one(target, data, provider)

    atheris.Setup([argv[0], *argv[2:]], one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main(sys.argv)
