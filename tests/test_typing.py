"""The type stubs and the kit: found by type checkers, true to the module,
and useful, to mypy and pyright alike.

mypy and pyright (the basedpyright build, in the mode pyproject.toml sets)
check the stub-only package that is installed beside the module, and the
installed kit. When the module is imported from a development build instead
(PYTHONPATH), the checked-in stubs and the kit's sources are offered to them
through MYPYPATH and PYTHONPATH.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
STUBS = ROOT / "stubs" / "meldra_plugin_sdk-stubs" / "__init__.pyi"
TYPING = Path(__file__).resolve().parent / "typing"
KIT = ROOT / "python"
FUZZ = ROOT / "fuzz"
MISTAKE = re.compile(r"#\s*mistake:\s*([a-z-]+)")
PYRIGHT_MISTAKE = re.compile(r"#\s*mistake:\s*[a-z-]+,\s*(report[A-Za-z]+)")
# The files that show correct use: clean in both checkers.
CORRECT = [
    TYPING / "plugin_ok.py",
    TYPING / "kit_usage.py",
    TYPING / "kit_strategies.py",
    TYPING / "numpy_arrays.py",
    ROOT / "examples" / "plugin_exchange.py",
]
REPORTED = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: .*\[(?P<code>[a-z-]+)\]$")


def installed_stubs():
    for key in ("platlib", "purelib"):
        candidate = Path(sysconfig.get_paths()[key]) / "meldra_plugin_sdk-stubs" / "__init__.pyi"
        if candidate.exists():
            return candidate
    return None


@pytest.fixture(scope="module")
def mypy_env(tmp_path_factory):
    env = dict(os.environ)
    if installed_stubs() is None:
        search = tmp_path_factory.mktemp("stubs")
        shutil.copy(STUBS, search / "meldra_plugin_sdk.pyi")
        env["MYPYPATH"] = os.pathsep.join([str(search), str(KIT)])
    env["MYPY_CACHE_DIR"] = str(tmp_path_factory.mktemp("mypy-cache"))
    return env


@pytest.fixture(scope="module")
def pyright_env(tmp_path_factory):
    """pyright asks this interpreter for its import paths, PYTHONPATH
    included, and finds node and its own script beside it."""
    env = dict(os.environ)
    # pyright never loads the module: it runs without the sanitizers' runtime
    # even in the sanitized run, where node's own exit would be reported.
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"):
        env.pop(name, None)
    env["PATH"] = os.pathsep.join([str(Path(sys.executable).parent), env.get("PATH", "")])
    if installed_stubs() is None:
        search = tmp_path_factory.mktemp("pyright-stubs")
        shutil.copy(STUBS, search / "meldra_plugin_sdk.pyi")
        extra = [str(search), str(KIT)] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
        env["PYTHONPATH"] = os.pathsep.join(extra)
    return env


def pyright(env, *args):
    """basedpyright's JSON report for `args`, run from the project root so
    that it reads pyproject.toml."""
    result = subprocess.run(
        [sys.executable, "-m", "basedpyright", "--pythonpath", sys.executable, "--outputjson", *args],
        env=env, cwd=ROOT, capture_output=True, text=True, timeout=600,
    )
    assert result.stdout.lstrip().startswith("{"), result.stdout + result.stderr
    return json.loads(result.stdout)


def diagnostics(report):
    """(path, 1-based line, rule, message) of every error in a pyright report."""
    return [
        (Path(d["file"]), d["range"]["start"]["line"] + 1, d.get("rule", ""), d["message"])
        for d in report["generalDiagnostics"]
        if d["severity"] == "error"
    ]


def run(env, *args):
    return subprocess.run([sys.executable, "-m", *args], env=env, cwd=ROOT, capture_output=True, text=True, timeout=600)


def test_installed_stubs_are_the_checked_in_ones():
    installed = installed_stubs()
    if installed is None:
        pytest.skip("module imported from a development build; no stub package installed")
    assert installed.read_text() == STUBS.read_text()


def test_stubtest_finds_no_difference_from_the_runtime(mypy_env):
    result = run(mypy_env, "mypy.stubtest", "meldra_plugin_sdk")
    assert result.returncode == 0, result.stdout + result.stderr


def test_correct_usage_and_the_example_pass_strict(mypy_env):
    result = run(mypy_env, "mypy", "--strict", str(TYPING / "plugin_ok.py"), "examples/plugin_exchange.py")
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_correct_usage_also_runs():
    result = subprocess.run([sys.executable, str(TYPING / "plugin_ok.py")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_each_mistake_is_reported_with_its_code(mypy_env):
    source = TYPING / "plugin_mistakes.py"
    expected = {
        (number, match.group(1))
        for number, text in enumerate(source.read_text().splitlines(), start=1)
        if (match := MISTAKE.search(text))
    }
    result = run(mypy_env, "mypy", "--strict", str(source))
    reported = {
        (int(match["line"]), match["code"])
        for line in result.stdout.splitlines()
        if (match := REPORTED.match(line))
    }
    assert result.returncode == 1, result.stdout + result.stderr
    assert reported == expected, result.stdout


def test_the_kit_and_its_typed_uses_pass_strict(mypy_env):
    files = [TYPING / "kit_usage.py", TYPING / "kit_strategies.py", TYPING / "numpy_arrays.py", KIT / "meldra_plugin_kit"]
    result = run(mypy_env, "mypy", "--strict", *map(str, files))
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("script", ["kit_usage.py", "kit_strategies.py", "numpy_arrays.py"])
def test_the_kit_usage_and_the_numpy_arrays_also_run(script):
    result = subprocess.run([sys.executable, str(TYPING / script)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_pyright_finds_nothing_in_correct_use_or_in_the_kit(pyright_env):
    report = pyright(pyright_env, *map(str, CORRECT), str(KIT / "meldra_plugin_kit"))
    assert report["summary"]["filesAnalyzed"] >= len(CORRECT) + 1, report["summary"]
    assert diagnostics(report) == []


def test_pyright_reports_each_mistake_with_its_rule(pyright_env):
    source = TYPING / "plugin_mistakes.py"
    expected = {
        number: match.group(1)
        for number, text in enumerate(source.read_text().splitlines(), start=1)
        if (match := PYRIGHT_MISTAKE.search(text))
    }
    assert len(expected) == len(MISTAKE.findall(source.read_text())), "every mistake names its pyright rule"
    reported = {}
    errors = diagnostics(pyright(pyright_env, str(source)))
    for _, line, rule, _ in errors:
        reported.setdefault(line, set()).add(rule)
    assert reported.keys() == expected.keys(), reported
    # The stubs' parameter types read as the standard names they stand for.
    assert [message for *_, message in errors if re.search(r"\b_[A-Z]", message)] == []
    missed = {line: (rule, reported[line]) for line, rule in expected.items() if rule not in reported[line]}
    assert not missed, missed


def test_the_kit_is_completely_typed(pyright_env):
    # Types the kit takes from other packages are theirs to complete:
    # hypothesis's SearchStrategy, which meldra_plugin_kit.strategies
    # returns, reaches into hypothesis's internals, which pyright counts as
    # partly unknown.
    report = pyright(pyright_env, "--verifytypes", "meldra_plugin_kit", "--ignoreexternal")
    completeness = report["typeCompleteness"]
    assert completeness["packageName"] == "meldra_plugin_kit"
    assert completeness["exportedSymbolCounts"]["withKnownType"] > 0, completeness
    assert completeness["completenessScore"] == 1.0, diagnostics(report)


def test_the_fuzz_harness_passes_strict_in_both_checkers(mypy_env, pyright_env):
    # The targets only run under scripts/run-fuzz, with atheris and a
    # sanitized build; the suite is where their types are kept honest.
    files = [str(FUZZ / "values.py"), str(FUZZ / "targets.py")]
    result = run(mypy_env, "mypy", "--strict", *files)
    assert result.returncode == 0, result.stdout + result.stderr
    report = pyright(pyright_env, *files)
    assert report["summary"]["filesAnalyzed"] >= len(files), report["summary"]
    assert diagnostics(report) == []
