"""json_schema(): what from_builtins() accepts, as a JSON Schema (draft
2020-12), for checks written in other languages or by other tools."""

from copy import deepcopy
from types import UnionType
from typing import Final, get_args

from ._load import BASE64
from ._plain import NON_FINITE, PlainValue
from ._snapshot import (
    BonusContributionSnapshot,
    CancelledOutcome,
    CheckpointOutcome,
    DispatchContextSnapshot,
    ErrorOutcome,
    FinalOutcome,
    OutcomeSnapshot,
    PendingOutcome,
    ResidueRefSnapshot,
    ResidueTermScoresSnapshot,
    ScoreReportSnapshot,
    Snapshot,
)

__all__ = ["json_schema"]

DIALECT: Final = "https://json-schema.org/draft/2020-12/schema"

type _Schema = dict[str, PlainValue]


def _unsigned(bits: int) -> _Schema:
    return {"type": "integer", "minimum": 0, "maximum": 2**bits - 1}


def _optional(schema: _Schema) -> _Schema:
    return {"anyOf": [schema, {"type": "null"}]}


def _array(items: _Schema) -> _Schema:
    return {"type": "array", "items": items}


def _ref(cls: type) -> _Schema:
    return {"$ref": f"#/$defs/{cls.__name__}"}


_TEXT: Final[_Schema] = {"type": "string"}
_NUMBER: Final[_Schema] = {"anyOf": [{"type": "number"}, {"enum": list(NON_FINITE)}]}
# `$` would also match before a final newline in some engines; the lookahead
# ends the text in every one.
_BYTES: Final[_Schema] = {"type": "string", "contentEncoding": "base64", "pattern": f"^{BASE64.pattern}(?![\\s\\S])"}
_DETAILS: Final[_Schema] = {"type": "object", "additionalProperties": _TEXT}

# Each class's fields, in order, and whether each is required.
_FIELDS: Final[dict[type, list[tuple[str, _Schema, bool]]]] = {
    ResidueRefSnapshot: [("entity_id", _unsigned(32), True), ("residue_index", _unsigned(32), True)],
    DispatchContextSnapshot: [
        ("focused_entity_id", _optional(_unsigned(32)), False),
        ("selection", _array(_ref(ResidueRefSnapshot)), False),
        ("designable", _array(_ref(ResidueRefSnapshot)), False),
    ],
    ScoreReportSnapshot: [
        ("term_names", _array(_TEXT), True),
        ("whole_pose_terms", _array(_NUMBER), True),
        ("per_residue_terms", _array(_ref(ResidueTermScoresSnapshot)), True),
        ("bonus_breakdown", _array(_ref(BonusContributionSnapshot)), False),
    ],
    ResidueTermScoresSnapshot: [
        ("entity_id", _unsigned(64), True),
        ("residue_index", _unsigned(32), True),
        ("terms", _array(_NUMBER), True),
    ],
    BonusContributionSnapshot: [("kind", _TEXT, True), ("value", _NUMBER, True)],
    PendingOutcome: [
        ("latest_assembly", _optional(_BYTES), False),
        ("progress", _optional(_NUMBER), False),
        ("stage", _optional(_TEXT), False),
        ("score", _optional(_ref(ScoreReportSnapshot)), False),
    ],
    CancelledOutcome: [("assembly", _BYTES, True), ("score", _optional(_ref(ScoreReportSnapshot)), False)],
    ErrorOutcome: [("code", _TEXT, True), ("message", _TEXT, True), ("details", _DETAILS, True)],
}
_FIELDS[CheckpointOutcome] = _FIELDS[PendingOutcome]
_FIELDS[FinalOutcome] = _FIELDS[CancelledOutcome]
_OUTCOMES: Final[tuple[type[OutcomeSnapshot], ...]] = get_args(OutcomeSnapshot)
# Each class with the classes its fields name, so a schema holds what it uses.
_USES: Final[dict[type, tuple[type, ...]]] = {
    DispatchContextSnapshot: (ResidueRefSnapshot,),
    ScoreReportSnapshot: (ResidueTermScoresSnapshot, BonusContributionSnapshot),
    **{cls: (ScoreReportSnapshot,) for cls in _OUTCOMES if cls is not ErrorOutcome},
}


def _object(cls: type) -> _Schema:
    fields = _FIELDS[cls]
    properties: dict[str, PlainValue] = {}
    required: list[PlainValue] = []
    if cls in _OUTCOMES:
        properties["kind"] = {"const": getattr(cls, "kind")}
        required.append("kind")
    for name, schema, needed in fields:
        properties[name] = schema
        if needed:
            required.append(name)
    return {
        "title": cls.__name__,
        "type": "object",
        "properties": properties,
        "required": required,
        "additionalProperties": False,
    }


def _definitions(classes: tuple[type, ...]) -> dict[str, PlainValue]:
    definitions: dict[str, PlainValue] = {}
    pending = list(classes)
    while pending:
        cls = pending.pop(0)
        if cls.__name__ not in definitions:
            definitions[cls.__name__] = _object(cls)
            pending.extend(_USES.get(cls, ()))
    return definitions


def json_schema(cls: type[Snapshot] | UnionType) -> dict[str, PlainValue]:
    """A JSON Schema (draft 2020-12) of the data `from_builtins(data, cls)`
    accepts, as a new dict that `json.dumps` takes.

    `cls` is a snapshot class, or `OutcomeSnapshot`, whose schema is a
    `oneOf` of the five outcome classes, each told apart by a `"kind"`
    constant. Each class is an object with its fields as properties, its
    required fields listed and no other key allowed; integers carry their
    field's bounds (unsigned 32 or 64 bits), bytes are base64 text (a
    pattern, and `contentEncoding`), and numbers may also be the texts
    "NaN", "Infinity" and "-Infinity". The classes it uses are under
    `$defs`, by class name.

    What it cannot express, and `from_builtins` still refuses: text with a
    lone surrogate (JSON Schema has no notion of one); a float with no
    fraction, such as 1.0, where an integer belongs (JSON Schema counts it as
    an integer); and an integer too large for a float where a number
    belongs. Neither it nor `from_builtins` checks what the module leaves to
    the plugin, such as rows aligned with `term_names`: `check_report` does.
    A `cls` that is not a snapshot class raises `TypeError`.
    """
    if cls == OutcomeSnapshot:
        root: _Schema = {"oneOf": [_ref(outcome) for outcome in _OUTCOMES]}
        uses: tuple[type, ...] = _OUTCOMES
    elif isinstance(cls, type) and cls in _FIELDS:
        root = _ref(cls)
        uses = (cls,)
    else:
        raise TypeError(f"json_schema() takes a snapshot class or OutcomeSnapshot, not {cls!r}")
    # Deep-copied: the tables above share their parts between classes.
    return deepcopy({"$schema": DIALECT, **root, "$defs": _definitions(uses)})
