"""What a plugin author might write instead of the module: the same six records
with the same fields, built four ways.

- msgspec: frozen ``msgspec.Struct`` classes. The constructor checks nothing
  (msgspec validates only when decoding), so this is the speed bar, not a
  validating peer.
- protobuf: message classes made at run time from a ``FileDescriptorProto``
  through a descriptor pool and the message factory (no generated code). Its
  setters check integer ranges and narrow ``float`` fields to 32 bits.
- pydantic: frozen v2 models with the same integer ranges as the module.
- dataclass: ``@dataclass(slots=True, frozen=True)`` with a hand-written
  ``__post_init__`` making the module's checks (types and integer ranges).

Each peer is a ``Peer``: its classes under the module's class names (the three
poll outcome variants are ``Pending``, ``Final`` and ``Error``), whether its
constructors take positional arguments, and the name of the error detail
field. ``module_peer()`` wraps a build of the module the same way, so every
benchmark statement can be written once.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass
from types import ModuleType, SimpleNamespace
from typing import Annotated

U32_MAX = 2**32 - 1
U64_MAX = 2**64 - 1


@dataclasses.dataclass(frozen=True)
class Peer:
    name: str
    classes: SimpleNamespace
    positional: bool  # False when the constructors take keywords only
    validating: bool  # checks types and integer ranges on construction
    details_attr: str  # the error outcome's detail map


def module_peer(m: ModuleType, name: str = "module") -> Peer:
    """A build of the module, given as its module object: the one imported,
    or another build loaded beside it."""
    classes = SimpleNamespace(
        ResidueRef=m.ResidueRef,
        DispatchContext=m.DispatchContext,
        BonusContribution=m.BonusContribution,
        ResidueTermScores=m.ResidueTermScores,
        ScoreReport=m.ScoreReport,
        Pending=m.PollOutcome.pending,
        Final=m.PollOutcome.final_,
        Error=m.PollOutcome.error,
    )
    return Peer(name, classes, positional=True, validating=True, details_attr="error_details")


# ------------------------------------------------------------------ msgspec


def msgspec_peer() -> Peer:
    import msgspec

    class ResidueRef(msgspec.Struct, frozen=True):
        entity_id: int
        residue_index: int

    class DispatchContext(msgspec.Struct, frozen=True):
        focused_entity_id: int | None = None
        selection: list[ResidueRef] = msgspec.field(default_factory=list)
        designable: list[ResidueRef] = msgspec.field(default_factory=list)

    class BonusContribution(msgspec.Struct, frozen=True):
        kind: str
        value: float

    class ResidueTermScores(msgspec.Struct, frozen=True):
        entity_id: int
        residue_index: int
        terms: list[float]

    class ScoreReport(msgspec.Struct, frozen=True):
        term_names: list[str]
        whole_pose_terms: list[float]
        per_residue_terms: list[ResidueTermScores]
        bonus_breakdown: list[BonusContribution] = msgspec.field(default_factory=list)

    class Pending(msgspec.Struct, frozen=True):
        latest_assembly: bytes | None = None
        progress: float | None = None
        stage: str | None = None
        score: ScoreReport | None = None

    class Final(msgspec.Struct, frozen=True):
        assembly: bytes
        score: ScoreReport | None = None

    class Error(msgspec.Struct, frozen=True):
        code: str
        message: str
        details: dict[str, str]

    return Peer("msgspec", SimpleNamespace(**_classes(locals())), True, False, "details")


# ----------------------------------------------------------------- protobuf


def protobuf_peer() -> Peer:
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    F = descriptor_pb2.FieldDescriptorProto
    package = "meldra_bench"
    file = descriptor_pb2.FileDescriptorProto(
        name="meldra_bench.proto", package=package, syntax="proto3"
    )

    def message(name, fields, parent=None):
        m = (parent.nested_type if parent else file.message_type).add(name=name)
        for number, (fname, ftype, extra) in enumerate(fields, start=1):
            f = m.field.add(name=fname, number=number, type=ftype, label=F.LABEL_OPTIONAL)
            if extra == "repeated":
                f.label = F.LABEL_REPEATED
            elif extra == "optional":
                # proto3 presence: a synthetic one-field oneof named after the field.
                f.proto3_optional = True
                f.oneof_index = len(m.oneof_decl)
                m.oneof_decl.add(name="_" + fname)
            if ftype == F.TYPE_MESSAGE:
                f.type_name = extra_type[(name, fname)]
        return m

    def ref(name):
        return f".{package}.{name}"

    extra_type = {
        ("DispatchContext", "selection"): ref("ResidueRef"),
        ("DispatchContext", "designable"): ref("ResidueRef"),
        ("ScoreReport", "per_residue_terms"): ref("ResidueTermScores"),
        ("ScoreReport", "bonus_breakdown"): ref("BonusContribution"),
        ("Pending", "score"): ref("ScoreReport"),
        ("Final", "score"): ref("ScoreReport"),
        ("Error", "details"): ref("Error.DetailsEntry"),
    }
    message("ResidueRef", [("entity_id", F.TYPE_UINT32, None), ("residue_index", F.TYPE_UINT32, None)])
    message(
        "DispatchContext",
        [
            ("focused_entity_id", F.TYPE_UINT32, "optional"),
            ("selection", F.TYPE_MESSAGE, "repeated"),
            ("designable", F.TYPE_MESSAGE, "repeated"),
        ],
    )
    message("BonusContribution", [("kind", F.TYPE_STRING, None), ("value", F.TYPE_FLOAT, None)])
    message(
        "ResidueTermScores",
        [
            ("entity_id", F.TYPE_UINT64, None),
            ("residue_index", F.TYPE_UINT32, None),
            ("terms", F.TYPE_FLOAT, "repeated"),
        ],
    )
    message(
        "ScoreReport",
        [
            ("term_names", F.TYPE_STRING, "repeated"),
            ("whole_pose_terms", F.TYPE_FLOAT, "repeated"),
            ("per_residue_terms", F.TYPE_MESSAGE, "repeated"),
            ("bonus_breakdown", F.TYPE_MESSAGE, "repeated"),
        ],
    )
    message(
        "Pending",
        [
            ("latest_assembly", F.TYPE_BYTES, "optional"),
            ("progress", F.TYPE_FLOAT, "optional"),
            ("stage", F.TYPE_STRING, "optional"),
            ("score", F.TYPE_MESSAGE, "optional"),
        ],
    )
    message("Final", [("assembly", F.TYPE_BYTES, None), ("score", F.TYPE_MESSAGE, "optional")])
    error = message(
        "Error",
        [("code", F.TYPE_STRING, None), ("message", F.TYPE_STRING, None), ("details", F.TYPE_MESSAGE, "repeated")],
    )
    entry = message("DetailsEntry", [("key", F.TYPE_STRING, None), ("value", F.TYPE_STRING, None)], parent=error)
    entry.options.map_entry = True

    pool = descriptor_pool.DescriptorPool()
    pool.Add(file)
    names = [m.name for m in file.message_type]
    classes = {
        name: message_factory.GetMessageClass(pool.FindMessageTypeByName(f"{package}.{name}")) for name in names
    }
    return Peer("protobuf", SimpleNamespace(**classes), positional=False, validating=True, details_attr="details")


# ----------------------------------------------------------------- pydantic


def pydantic_peer() -> Peer:
    from pydantic import BaseModel, ConfigDict, Field

    U32 = Annotated[int, Field(ge=0, le=U32_MAX)]
    U64 = Annotated[int, Field(ge=0, le=U64_MAX)]

    class Frozen(BaseModel):
        model_config = ConfigDict(frozen=True)

    class ResidueRef(Frozen):
        entity_id: U32
        residue_index: U32

    class DispatchContext(Frozen):
        focused_entity_id: U32 | None = None
        selection: list[ResidueRef] = Field(default_factory=list)
        designable: list[ResidueRef] = Field(default_factory=list)

    class BonusContribution(Frozen):
        kind: str
        value: float

    class ResidueTermScores(Frozen):
        entity_id: U64
        residue_index: U32
        terms: list[float]

    class ScoreReport(Frozen):
        term_names: list[str]
        whole_pose_terms: list[float]
        per_residue_terms: list[ResidueTermScores]
        bonus_breakdown: list[BonusContribution] = Field(default_factory=list)

    class Pending(Frozen):
        latest_assembly: bytes | None = None
        progress: float | None = None
        stage: str | None = None
        score: ScoreReport | None = None

    class Final(Frozen):
        assembly: bytes
        score: ScoreReport | None = None

    class Error(Frozen):
        code: str
        message: str
        details: dict[str, str]

    return Peer("pydantic", SimpleNamespace(**_classes(locals())), positional=False, validating=True, details_attr="details")


# ---------------------------------------------------------------- dataclass
# The checks mirror what the module does on construction: integers (or int
# subclasses) within range, str for texts, numbers for floats, dict of str to
# str for details, and the exact row class for each list element. They are
# written inline, as a careful author would for speed.


def _bad(name, expected, value):
    return TypeError(f"{name}: expected {expected}, got {type(value).__name__}")


def _range(name, value):
    return OverflowError(f"{name}: {value} out of range")


@dataclass(slots=True, frozen=True)
class _ResidueRef:
    entity_id: int
    residue_index: int

    def __post_init__(self):
        e = self.entity_id
        if not isinstance(e, int):
            raise _bad("entity_id", "int", e)
        if not 0 <= e <= U32_MAX:
            raise _range("entity_id", e)
        i = self.residue_index
        if not isinstance(i, int):
            raise _bad("residue_index", "int", i)
        if not 0 <= i <= U32_MAX:
            raise _range("residue_index", i)


def _check_refs(name, refs):
    if isinstance(refs, str) or not isinstance(refs, (list, tuple)):
        raise _bad(name, "sequence", refs)
    for r in refs:
        if type(r) is not _ResidueRef:
            raise _bad(name, "ResidueRef", r)


@dataclass(slots=True, frozen=True)
class _DispatchContext:
    focused_entity_id: int | None = None
    selection: list = dataclasses.field(default_factory=list)
    designable: list = dataclasses.field(default_factory=list)

    def __post_init__(self):
        f = self.focused_entity_id
        if f is not None:
            if not isinstance(f, int):
                raise _bad("focused_entity_id", "int", f)
            if not 0 <= f <= U32_MAX:
                raise _range("focused_entity_id", f)
        _check_refs("selection", self.selection)
        _check_refs("designable", self.designable)


@dataclass(slots=True, frozen=True)
class _BonusContribution:
    kind: str
    value: float

    def __post_init__(self):
        if not isinstance(self.kind, str):
            raise _bad("kind", "str", self.kind)
        if not isinstance(self.value, (float, int)):
            raise _bad("value", "float", self.value)


def _check_floats(name, values):
    if isinstance(values, str) or not isinstance(values, (list, tuple)):
        raise _bad(name, "sequence", values)
    for v in values:
        if not isinstance(v, (float, int)):
            raise _bad(name, "float", v)


@dataclass(slots=True, frozen=True)
class _ResidueTermScores:
    entity_id: int
    residue_index: int
    terms: list

    def __post_init__(self):
        e = self.entity_id
        if not isinstance(e, int):
            raise _bad("entity_id", "int", e)
        if not 0 <= e <= U64_MAX:
            raise _range("entity_id", e)
        i = self.residue_index
        if not isinstance(i, int):
            raise _bad("residue_index", "int", i)
        if not 0 <= i <= U32_MAX:
            raise _range("residue_index", i)
        _check_floats("terms", self.terms)


def _check_rows(name, rows, cls):
    if isinstance(rows, str) or not isinstance(rows, (list, tuple)):
        raise _bad(name, "sequence", rows)
    for r in rows:
        if type(r) is not cls:
            raise _bad(name, cls.__name__.lstrip("_"), r)


@dataclass(slots=True, frozen=True)
class _ScoreReport:
    term_names: list
    whole_pose_terms: list
    per_residue_terms: list
    bonus_breakdown: list = dataclasses.field(default_factory=list)

    def __post_init__(self):
        names = self.term_names
        if isinstance(names, str) or not isinstance(names, (list, tuple)):
            raise _bad("term_names", "sequence", names)
        for n in names:
            if not isinstance(n, str):
                raise _bad("term_names", "str", n)
        _check_floats("whole_pose_terms", self.whole_pose_terms)
        _check_rows("per_residue_terms", self.per_residue_terms, _ResidueTermScores)
        _check_rows("bonus_breakdown", self.bonus_breakdown, _BonusContribution)


def _check_bytes(name, value):
    if not isinstance(value, (bytes, bytearray)):
        raise _bad(name, "bytes", value)


@dataclass(slots=True, frozen=True)
class _Pending:
    latest_assembly: bytes | None = None
    progress: float | None = None
    stage: str | None = None
    score: _ScoreReport | None = None

    def __post_init__(self):
        if self.latest_assembly is not None:
            _check_bytes("latest_assembly", self.latest_assembly)
        if self.progress is not None and not isinstance(self.progress, (float, int)):
            raise _bad("progress", "float", self.progress)
        if self.stage is not None and not isinstance(self.stage, str):
            raise _bad("stage", "str", self.stage)
        if self.score is not None and type(self.score) is not _ScoreReport:
            raise _bad("score", "ScoreReport", self.score)


@dataclass(slots=True, frozen=True)
class _Final:
    assembly: bytes
    score: _ScoreReport | None = None

    def __post_init__(self):
        _check_bytes("assembly", self.assembly)
        if self.score is not None and type(self.score) is not _ScoreReport:
            raise _bad("score", "ScoreReport", self.score)


@dataclass(slots=True, frozen=True)
class _Error:
    code: str
    message: str
    details: dict

    def __post_init__(self):
        if not isinstance(self.code, str):
            raise _bad("code", "str", self.code)
        if not isinstance(self.message, str):
            raise _bad("message", "str", self.message)
        if not isinstance(self.details, dict):
            raise _bad("details", "dict", self.details)
        for k, v in self.details.items():
            if not isinstance(k, str):
                raise _bad("details", "str", k)
            if not isinstance(v, str):
                raise _bad("details", "str", v)


def dataclass_peer() -> Peer:
    classes = {name.lstrip("_"): cls for name, cls in globals().items() if name.startswith("_") and isinstance(cls, type) and dataclasses.is_dataclass(cls)}
    return Peer("dataclass", SimpleNamespace(**classes), positional=True, validating=True, details_attr="details")


def _classes(namespace):
    return {name: value for name, value in namespace.items() if isinstance(value, type)}


PEERS = (msgspec_peer, protobuf_peer, pydantic_peer, dataclass_peer)


def self_check(peer: Peer) -> None:
    """Fails loudly if a peer said to validate lets a bad value through, or
    if any peer drops a field: the comparison would then measure the wrong
    thing."""
    c = peer.classes

    def build(cls, *args, **kwargs):
        if peer.positional:
            return cls(*args, **kwargs)
        names = [f.name for f in _field_names(cls)]
        return cls(**dict(zip(names, args)), **kwargs)

    r = build(c.ResidueRef, 7, 12)
    assert (r.entity_id, r.residue_index) == (7, 12), peer.name
    ctx = build(c.DispatchContext, 7, [r], [r, r])
    assert len(ctx.selection) == 1 and len(ctx.designable) == 2, peer.name
    row = build(c.ResidueTermScores, 2**40, 3, [0.5, 1.5])
    assert list(row.terms) == [0.5, 1.5], peer.name
    report = build(c.ScoreReport, ["a", "b"], [1.0, 2.0], [row], [build(c.BonusContribution, "k", 0.5)])
    assert len(report.per_residue_terms) == 1 and len(report.bonus_breakdown) == 1, peer.name
    err = build(c.Error, "E", "m", {"a": "b"})
    assert dict(getattr(err, peer.details_attr)) == {"a": "b"}, peer.name
    assert bytes(build(c.Final, b"xyz").assembly) == b"xyz", peer.name
    if not peer.validating:
        return
    for bad in ((U32_MAX + 1, 0), (-1, 0), (0, U32_MAX + 1)):
        try:
            build(c.ResidueRef, *bad)
        except (TypeError, ValueError, OverflowError):
            continue
        raise AssertionError(f"{peer.name} accepted ResidueRef{bad}")
    try:
        build(c.ResidueTermScores, U64_MAX + 1, 0, [])
    except (TypeError, ValueError, OverflowError):
        pass
    else:
        raise AssertionError(f"{peer.name} accepted an entity id of 2**64")
    # The refusals the failing rows time: one bad item deep in a list or map.
    refusals = {
        "a str among the refs": lambda: build(c.DispatchContext, 7, [r, "x", r], []),
        "a str among the floats": lambda: build(c.ResidueTermScores, 1, 2, [0.5, "x"]),
        "an int among the detail values": lambda: build(c.Error, "E", "m", {"a": "b", "c": 5}),
    }
    for what, attempt in refusals.items():
        try:
            attempt()
        except (TypeError, ValueError):
            continue
        raise AssertionError(f"{peer.name} accepted {what}")


def _field_names(cls):
    if dataclasses.is_dataclass(cls):
        return dataclasses.fields(cls)
    if hasattr(cls, "model_fields"):  # pydantic
        return [SimpleNamespace(name=n) for n in cls.model_fields]
    if hasattr(cls, "DESCRIPTOR"):  # protobuf
        return [SimpleNamespace(name=f.name) for f in cls.DESCRIPTOR.fields]
    return [SimpleNamespace(name=n) for n in cls.__struct_fields__]  # msgspec
