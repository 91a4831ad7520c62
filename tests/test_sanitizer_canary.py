"""The sanitized run's leak check can see a leak made by extension code.

Only meaningful under scripts/run-sanitized-tests (MELDRA_SANITIZED=1): a
tiny extension that leaks one C++ allocation must be reported, so that the
interpreter's suppressions are known not to hide the module's own leaks.
"""

import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

pytestmark = pytest.mark.skipif(os.environ.get("MELDRA_SANITIZED") != "1", reason="needs the sanitized run")

LEAKING_EXTENSION = r"""
#include <Python.h>
static PyObject* leak(PyObject*, PyObject*) {
    auto* block = new int[777];
    block[0] = 1;
    Py_RETURN_NONE;
}
static PyMethodDef methods[] = {{"leak", leak, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_leak_canary", nullptr, -1, methods};
PyMODINIT_FUNC PyInit__leak_canary() { return PyModule_Create(&definition); }
"""


def run_with_own_log(code, log_dir, path_entry):
    options = [o for o in os.environ.get("ASAN_OPTIONS", "").split(":") if o and not o.startswith("log_path=")]
    env = dict(os.environ, ASAN_OPTIONS=":".join([*options, f"log_path={log_dir / 'asan'}"]))
    env["PYTHONPATH"] = os.pathsep.join([str(path_entry), env.get("PYTHONPATH", "")])
    subprocess.run([sys.executable, "-c", code], env=env, timeout=120)
    return "".join(p.read_text() for p in log_dir.iterdir())


@pytest.fixture(scope="module")
def canary(tmp_path_factory):
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("needs g++")
    folder = tmp_path_factory.mktemp("canary")
    source = folder / "canary.cpp"
    source.write_text(LEAKING_EXTENSION)
    target = folder / ("_leak_canary" + sysconfig.get_config_var("EXT_SUFFIX"))
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(
        [compiler, "-shared", "-fPIC", "-fsanitize=address", "-fno-omit-frame-pointer",
         f"-I{sysconfig.get_paths()['include']}", str(source), "-o", str(target)],
        check=True, env=env,
    )
    return folder


def test_a_leak_in_extension_code_is_reported(canary, tmp_path):
    report = run_with_own_log("import _leak_canary; _leak_canary.leak()", tmp_path, canary)
    assert "3108 byte(s)" in report and "leak" in report, report


def test_the_module_leaks_nothing_the_check_can_see(canary, tmp_path):
    code = (
        "import meldra_plugin_sdk as m\n"
        "r = m.ScoreReport(['a'], [1.0], [m.ResidueTermScores(1, 2, [0.5])], [m.BonusContribution('k', 1.0)])\n"
        "o = m.PollOutcome.final_(b'x' * 100, score=r)\n"
        "assert o.score.per_residue_terms[0].terms == [0.5]\n"
        "ctx = m.DispatchContext(7, [m.ResidueRef(7, 1)], [])\n"
        "assert ctx.selection[0].residue_index == 1\n"
        "m.PollOutcome.error('E', 'msg', {'k': 'v'}).error_details\n"
    )
    assert run_with_own_log(code, tmp_path, canary) == ""
