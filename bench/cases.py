"""The benchmark rows: for each, the statement timed for the module and for each
peer, the CPython floors measured beside it, and the target it is judged by.

A statement is written once against the class names of a ``Peer`` (see
peers.py) and the fixture names of ``fixtures()``; the harness binds every name
as a local variable of the timing loop, so no candidate pays for a global or
attribute lookup that another does not.
"""

from __future__ import annotations

import functools
from dataclasses import dataclass

from peers import Peer

REFS = 100
ROWS = 1_000
TERMS = 20
BONUSES = 10
DETAILS = 10
PAYLOAD = 64 * 1024 * 1024

# Shared by every candidate: the peers only read them.
TERM_NAMES = [f"term_{i}" for i in range(TERMS)]
TERM_VALUES = [i * 0.25 - 2.0 for i in range(TERMS)]
DETAIL_MAP = {f"key_{i}": f"value {i}" for i in range(DETAILS)}

# The same values, each with one item every validating peer refuses: a str
# 51st among the refs (built per peer in refusal_fixtures), a str as the
# last float, an int as the last detail value.
BAD_REF_AT = 50
BAD_TERM_VALUES = TERM_VALUES[:-1] + ["x"]
BAD_DETAIL_MAP = {**DETAIL_MAP, f"key_{DETAILS - 1}": DETAILS - 1}


@dataclass(frozen=True)
class Floor:
    label: str  # markdown, as printed in the table
    stmt: str
    names: dict


@dataclass(frozen=True)
class Check:
    ref: str  # a floor label or a peer name
    limit: float  # module time / reference time must stay at or below this
    strict: bool = False  # "faster than": strictly below the limit

    def passes(self, ratio: float) -> bool:
        return ratio < self.limit if self.strict else ratio <= self.limit


@dataclass(frozen=True)
class Row:
    key: str  # short name for --only
    title: str  # markdown, first column of the table
    stmt: object  # Peer -> statement text
    floors: tuple = ()
    checks: tuple = ()  # empty: judged by the general peer rule
    # Set for a row that times a failing call: the exception the module must
    # raise. Every candidate's statement then runs inside try/except, and a
    # reference that raises nothing is shown but not compared.
    raises: type | None = None
    judged: bool = True  # False: the row is reported, with no target

    def statement(self, peer: Peer) -> str:
        return self.stmt(peer)


def caught(stmt: str) -> str:
    """A statement that is expected to raise, with the exception caught the
    same way for every candidate."""
    return f"try:\n    {stmt}\nexcept Exception:\n    pass"


def call(peer: Peer, cls: str, args: list[str], names: list[str]) -> str:
    """A constructor call, positional where the peer allows it."""
    if peer.positional:
        return f"{cls}({', '.join(args)})"
    return f"{cls}({', '.join(f'{n}={a}' for n, a in zip(names, args))})"


def fixtures(peer: Peer, payload: bytes) -> dict:
    """Every value a statement may name, built with this peer's classes. Rows
    are built by keyword so that one builder serves every peer."""
    c = peer.classes
    refs = [c.ResidueRef(entity_id=7, residue_index=i) for i in range(REFS)]
    rows = [
        c.ResidueTermScores(entity_id=7, residue_index=i, terms=TERM_VALUES) for i in range(ROWS)
    ]
    bonuses = [c.BonusContribution(kind=f"bonus_{i}", value=i * 0.5) for i in range(BONUSES)]
    report = c.ScoreReport(
        term_names=TERM_NAMES,
        whole_pose_terms=TERM_VALUES,
        per_residue_terms=rows,
        bonus_breakdown=bonuses,
    )
    names = dict(vars(c))
    names.update(
        r=c.ResidueRef(entity_id=1, residue_index=2),
        refs=refs,
        ctx=c.DispatchContext(focused_entity_id=7, selection=refs, designable=refs),
        terms=TERM_VALUES,
        names=TERM_NAMES,
        rows=rows,
        bonuses=bonuses,
        report=report,
        details=DETAIL_MAP,
        payload=payload,
    )
    names.update(load_fixtures(peer))
    names.update(refusal_fixtures(refs))
    return names


def refusal_fixtures(refs: list) -> dict:
    """The values the failing rows pass, for one peer's refs."""
    return {
        "bad_refs": refs[:BAD_REF_AT] + ["x"] + refs[BAD_REF_AT + 1 :],
        "bad_terms": BAD_TERM_VALUES,
        "bad_details": BAD_DETAIL_MAP,
    }


def floor_names(payload_copy: bytearray, msgspec_row: type) -> dict:
    return {
        "range": range,
        "slice": slice,
        "list": list,
        "bytes": bytes,
        "s": slice(1, 2),
        "x100": list(range(REFS)),
        "x1000": list(range(ROWS)),
        "ba": payload_copy,
        "Row": msgspec_row,
        "row_args": [(7, i, TERM_VALUES) for i in range(ROWS)],
    }


GENERAL_RULE = "faster than protobuf, pydantic, dataclass; ≤ 1.2× msgspec"


def general_checks(validating: list[str]) -> tuple:
    return tuple(Check(name, 1.0, strict=True) for name in validating) + (Check("msgspec", 1.2),)


def rows(f: dict) -> list[Row]:
    """The rows, in table order. ``f`` holds the floor statements' names."""
    range_floor = Floor("`range(1, 2)`", "range(1, 2)", f)
    range_error_floor = Floor('`range("a", 1)` raising `TypeError`', "range('a', 1)", f)
    # The target of the failing calls with a list or map argument.
    refusal_checks = (Check("pydantic", 1.0, strict=True), Check("dataclass", 1.0, strict=True))
    slice_floor = Floor("`slice(1, 2)`", "slice(1, 2)", f)
    peers_all = ("msgspec", "protobuf", "pydantic", "dataclass")
    ref_names = ["entity_id", "residue_index"]
    return [
        Row(
            "ref",
            "`ResidueRef(1, 2)`",
            lambda p: call(p, "ResidueRef", ["1", "2"], ref_names),
            (range_floor, slice_floor),
            (Check(range_floor.label, 1.0),) + tuple(Check(n, 1.0, strict=True) for n in peers_all),
        ),
        Row(
            "ref_kw",
            "`ResidueRef(entity_id=1, residue_index=2)`",
            lambda p: "ResidueRef(entity_id=1, residue_index=2)",
            (range_floor, slice_floor),
            (Check(range_floor.label, 1.5),),
        ),
        Row(
            "ref_read",
            "`r.entity_id`",
            lambda p: "r.entity_id",
            (Floor("`slice(1, 2).start`", "s.start", f),),
            (Check("`slice(1, 2).start`", 2.0),),
        ),
        Row(
            "ref_error",
            '`ResidueRef("a", 1)` raising `TypeError`, caught',
            lambda p: call(p, "ResidueRef", ["'a'", "1"], ref_names),
            (range_error_floor,),
            (Check(range_error_floor.label, 2.5), Check("protobuf", 1.0, strict=True)),
            raises=TypeError,
        ),
        Row(
            "ctx_error",
            f"`DispatchContext(7, refs, refs)` raising `TypeError`, a `str` {BAD_REF_AT + 1}st of {REFS} selection refs",
            lambda p: call(
                p, "DispatchContext", ["7", "bad_refs", "refs"], ["focused_entity_id", "selection", "designable"]
            ),
            checks=refusal_checks,
            raises=TypeError,
        ),
        Row(
            "error_error",
            f"`PollOutcome.error(code, message, details)` raising `TypeError`, an `int` last of {DETAILS} values",
            lambda p: call(p, "Error", ["'E'", "'m'", "bad_details"], ["code", "message", "details"]),
            checks=refusal_checks,
            raises=TypeError,
        ),
        Row(
            "row_error",
            f"`ResidueTermScores(1, 2, terms)` raising `TypeError`, a `str` last of {TERMS} floats",
            lambda p: call(p, "ResidueTermScores", ["1", "2", "bad_terms"], ["entity_id", "residue_index", "terms"]),
            checks=refusal_checks,
            raises=TypeError,
        ),
        Row(
            "ctx",
            f"`DispatchContext(7, refs, refs)`, {REFS} refs each",
            lambda p: call(
                p, "DispatchContext", ["7", "refs", "refs"], ["focused_entity_id", "selection", "designable"]
            ),
        ),
        Row(
            "ctx_read",
            f"`ctx.selection`, {REFS} refs",
            lambda p: "ctx.selection",
            (Floor(f"`list(x)`, {REFS} items", "list(x100)", f),),
        ),
        Row(
            "bonus",
            '`BonusContribution("k", 0.5)`',
            lambda p: call(p, "BonusContribution", ["'k'", "0.5"], ["kind", "value"]),
        ),
        Row(
            "row",
            f"`ResidueTermScores(1, 2, terms)`, {TERMS} floats",
            lambda p: call(p, "ResidueTermScores", ["1", "2", "terms"], ["entity_id", "residue_index", "terms"]),
        ),
        Row(
            "report",
            f"`ScoreReport(names, terms, rows, bonuses)`, {ROWS:,} rows × {TERMS} terms, {BONUSES} bonuses",
            lambda p: call(
                p,
                "ScoreReport",
                ["names", "terms", "rows", "bonuses"],
                ["term_names", "whole_pose_terms", "per_residue_terms", "bonus_breakdown"],
            ),
        ),
        Row(
            "report_read",
            f"`report.per_residue_terms`, {ROWS:,} rows",
            lambda p: "report.per_residue_terms",
            (
                Floor(f"`list(x)`, {ROWS:,} items", "list(x1000)", f),
                Floor(f"{ROWS:,} msgspec rows built", "[Row(e, i, t) for e, i, t in row_args]", f),
            ),
            (Check(f"{ROWS:,} msgspec rows built", 1.5),),
        ),
        Row(
            "pending",
            '`PollOutcome.pending(progress=0.5, stage="s")`',
            lambda p: "Pending(progress=0.5, stage='s')",
        ),
        Row(
            "error",
            f"`PollOutcome.error(code, message, details)` + `error_details`, {DETAILS} entries",
            lambda p: call(p, "Error", ["'E_CLASH'", "'steric clash'", "details"], ["code", "message", "details"])
            + f".{p.details_attr}",
        ),
        Row(
            "final",
            "`PollOutcome.final_(payload)` + `assembly`, 64 MiB",
            lambda p: call(p, "Final", ["payload"], ["assembly"]) + ".assembly",
            (Floor("two `bytes(bytearray)` copies", "bytes(ba); bytes(ba)", f),),
            (Check("two `bytes(bytearray)` copies", 1.1),),
        ),
        *load_rows(),
    ]


NO_TARGET = "none: reported"


def describe(checks: tuple) -> str:
    if not checks:
        return GENERAL_RULE
    parts = []
    peers = [c for c in checks if c.ref in ("msgspec", "protobuf", "pydantic", "dataclass") and c.strict]
    for c in checks:
        if c in peers:
            continue
        parts.append(f"{'<' if c.strict else '≤'} {c.limit:g}× {c.ref}")
    if peers:
        parts.append("faster than every peer" if len(peers) == 4 else "faster than " + ", ".join(c.ref for c in peers))
    return "; ".join(parts)



# ------------------------------------------------------------ loading saved data
#
# The kit's from_builtins() reading a saved report back from JSON text, beside
# the loaders a plugin author could use instead. Every candidate starts from
# the same text, written by the kit's to_builtins():
# - module: json.loads, then from_builtins() into the kit's ScoreReportSnapshot;
# - msgspec and pydantic: their JSON decoders, straight into that same
#   dataclass (msgspec.json.decode(text, type=...), TypeAdapter.validate_json),
#   so both also run its checks (__post_init__);
# - protobuf: json_format.Parse into its own ScoreReport message;
# - dataclass: json.loads, then the rows and bonuses built by hand into the
#   checking dataclasses, the loader a plugin author would otherwise write.

LOAD_STATEMENTS = {
    "msgspec": "decode(text, type=ScoreReportSnapshot)",
    "pydantic": "adapter.validate_json(text)",
    "protobuf": "Parse(text, ScoreReport())",
    "dataclass": (
        "ScoreReport(term_names=(d := loads(text))['term_names'], whole_pose_terms=d['whole_pose_terms'], "
        "per_residue_terms=[ResidueTermScores(**r) for r in d['per_residue_terms']], "
        "bonus_breakdown=[BonusContribution(**b) for b in d['bonus_breakdown']])"
    ),
}
LOAD_MODULE = "from_builtins(loads(text), ScoreReportSnapshot)"


@functools.cache
def saved_report_text() -> str:
    """The report of the `report` row, as to_builtins() and json.dumps write it."""
    import json

    from meldra_plugin_kit import BonusContributionSnapshot, ResidueTermScoresSnapshot, ScoreReportSnapshot, to_builtins

    report = ScoreReportSnapshot(
        tuple(TERM_NAMES),
        tuple(TERM_VALUES),
        tuple(ResidueTermScoresSnapshot(7, i, tuple(TERM_VALUES)) for i in range(ROWS)),
        tuple(BonusContributionSnapshot(f"bonus_{i}", i * 0.5) for i in range(BONUSES)),
    )
    return json.dumps(to_builtins(report), allow_nan=False)


def load_fixtures(peer: Peer) -> dict:
    """The names the loading row's statements use, for this peer."""
    import json

    from meldra_plugin_kit import ScoreReportSnapshot, from_builtins

    names = {"text": saved_report_text(), "loads": json.loads, "ScoreReportSnapshot": ScoreReportSnapshot}
    if peer.name == "msgspec":
        import msgspec

        names["decode"] = msgspec.json.decode
    elif peer.name == "pydantic":
        from pydantic import TypeAdapter

        names["adapter"] = TypeAdapter(ScoreReportSnapshot)
    elif peer.name == "protobuf":
        from google.protobuf.json_format import Parse

        names["Parse"] = Parse
    else:
        names["from_builtins"] = from_builtins
    return names


def load_statement(peer: Peer) -> str:
    return LOAD_STATEMENTS.get(peer.name, LOAD_MODULE)


def load_rows() -> list[Row]:
    import json

    return [
        Row(
            "load",
            f"`from_builtins(json.loads(text), ScoreReportSnapshot)`, {ROWS:,} rows × {TERMS} terms, {BONUSES} bonuses",
            load_statement,
            (Floor("`json.loads(text)` alone", "loads(text)", {"loads": json.loads, "text": saved_report_text()}),),
            (Check("pydantic", 3.0),),
        ),
    ]
