"""The guide's "Testing your plugin" samples run as they are written.

Each ```python block of that section runs in a namespace of its own; the
comment lines right after a print() hold what it prints, and every test_
function a block defines is called.
"""

import contextlib
import copyreg
import io
import re
from pathlib import Path

import pytest

from properties import PROPERTY

GUIDE = Path(__file__).resolve().parents[1] / "docs" / "plugin-guide.md"
SECTION = "## 7. Testing your plugin"


def samples():
    if not GUIDE.is_file():
        return []
    text = GUIDE.read_text()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    section = text[start : end if end != -1 else len(text)]
    return re.findall(r"```python\n(.*?)```", section, flags=re.DOTALL)


def at_its_lines(code):
    """The sample preceded by blank lines, so that its line numbers are the
    guide's: tracebacks and inspect.getsource (which hypothesis calls on a
    sample's @given test) then read the guide's own lines."""
    text = GUIDE.read_text()
    return "\n" * text[: text.index(code)].count("\n") + code


def printed(code):
    """The comment lines that follow each print() in a sample."""
    expected = []
    lines = code.splitlines()
    for number, line in enumerate(lines):
        if line.startswith("print("):
            for comment in lines[number + 1 :]:
                if not comment.startswith("# "):
                    break
                expected.append(comment[2:])
    return expected


def test_the_section_has_samples():
    if not GUIDE.is_file():
        pytest.skip("needs the docs next to the tests")
    assert len(samples()) >= 5


@pytest.fixture(autouse=True)
def pickling_as_before():
    """A sample may call register_pickle(), which lasts for the process; the
    module's own tests check that its classes refuse to pickle."""
    reducers = dict(copyreg.dispatch_table)
    yield
    copyreg.dispatch_table.clear()
    copyreg.dispatch_table.update(reducers)


@pytest.mark.parametrize("code", [pytest.param(code, id=f"sample-{n}") for n, code in enumerate(samples(), start=1)])
def test_guide_sample_runs(code):
    namespace = {"__name__": "guide_sample"}
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(at_its_lines(code), str(GUIDE), "exec"), namespace)
    assert out.getvalue().splitlines() == printed(code)
    tests = [value for name, value in namespace.items() if name.startswith("test_") and callable(value)]
    for test in tests:
        # A sample's @given test runs at the kit's property-test depth.
        (PROPERTY(test) if hasattr(test, "hypothesis") else test)()
