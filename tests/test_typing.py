"""The type stubs: found by type checkers, true to the module, and useful.

mypy checks the stub-only package that is installed beside the module. When
the module is imported from a development build instead (PYTHONPATH), the
checked-in stubs are offered to mypy through MYPYPATH.
"""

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
MISTAKE = re.compile(r"#\s*mistake:\s*([a-z-]+)")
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
        env["MYPYPATH"] = str(search)
    env["MYPY_CACHE_DIR"] = str(tmp_path_factory.mktemp("mypy-cache"))
    return env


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
