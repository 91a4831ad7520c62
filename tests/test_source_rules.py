"""Invariants of the C++ sources that the compiler cannot check."""

import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[1] / "src"
SOURCES = sorted(p for p in SRC.rglob("*") if p.suffix in {".cpp", ".hpp"})

pytestmark = pytest.mark.skipif(not SOURCES, reason="sources not available next to the tests")


def text_of(path: Path) -> str:
    # Comments may mention anything; the rules are about code.
    code = re.sub(r"/\*.*?\*/", "", path.read_text(), flags=re.S)
    return re.sub(r"//[^\n]*", "", code)


@pytest.mark.parametrize(
    "pattern, why",
    [
        (r"\b_PyArg_\w+", "private argument helpers left the public API in 3.13"),
        (r"\bPyErr_(Fetch|Restore|NormalizeException)\b", "superseded by PyErr_GetRaisedException"),
        (r"\bstd::(abort|terminate|exit)\b|\babort\s*\(", "nothing may end the host's process"),
        (r"\bPy_FatalError\b", "nothing may end the host's process"),
    ],
)
def test_forbidden_calls(pattern, why):
    hits = [f"{p.relative_to(SRC)}" for p in SOURCES if re.search(pattern, text_of(p))]
    assert hits == [], why


def test_references_are_released_only_by_owners():
    # Reference counts drop in the owning type, Ref, and
    # nowhere else, so no error path can forget or repeat a release.
    owners = {"binding/ref.hpp"}
    hits = [
        str(p.relative_to(SRC))
        for p in SOURCES
        if re.search(r"\bPy_X?DECREF\b|\bPy_CLEAR\b", text_of(p)) and str(p.relative_to(SRC)) not in owners
    ]
    assert hits == []


# Every function CPython calls: entry templates, the exec step, the entry hook.
ENTRY = re.compile(
    r"^(?:PyObject\*|int|void)\s+(\w+_entry|module_exec|instance_dealloc)\s*\([^)]*\)\s*(noexcept)?",
    re.M,
)


def test_every_entry_is_noexcept():
    entries = [(p.name, m.group(1), m.group(2)) for p in SOURCES for m in ENTRY.finditer(text_of(p))]
    assert {name for _, name, _ in entries} >= {
        "constructor_entry", "static_method_entry", "getter_entry", "module_exec", "instance_dealloc",
    }
    assert [e for e in entries if e[2] is None] == []


def test_every_file_opens_with_its_purpose():
    missing = [str(p.relative_to(SRC)) for p in SOURCES if not p.read_text().startswith("// ")]
    assert missing == []
