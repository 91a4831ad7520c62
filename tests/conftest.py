"""The Hypothesis profiles, and the test-only probe extension compiled from the
binding sources of this checkout.

The probe exposes the binder and each conversion on its own, so behaviour that no
class of the module reaches yet can be checked directly. Tests that use it
need the sources and a C++ compiler next to the tests.
"""

import importlib.util
import os
import shlex
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest
from hypothesis import settings

# Hypothesis profiles, picked with MELDRA_HYPOTHESIS_PROFILE:
#   ci   (the default) the full depth, the same examples on every run, so a
#        failure in CI is reproduced by running the suite again;
#   dev  a few hundred fresh examples each run: a quick loop that, run after
#        run, still wanders over new calls.
# The default is the full depth so that every command that runs the suite
# keeps it without having to ask; only a developer asks for less.
# The sanitized run is several times slower per call; a tenth of the
# examples still drives every path through the instrumented module.
settings.register_profile(
    "ci",
    max_examples=1_000 if os.environ.get("MELDRA_SANITIZED") == "1" else 10_000,
    derandomize=True,
)
settings.register_profile("dev", max_examples=300, derandomize=False)
settings.load_profile(os.environ.get("MELDRA_HYPOTHESIS_PROFILE") or "ci")

ROOT = Path(__file__).resolve().parents[1]
SOURCES = [ROOT / "tests" / "native" / "binding_probe.cpp", *sorted((ROOT / "src" / "binding").glob("*.cpp"))]
COMPILER = shutil.which("g++") or shutil.which("c++")


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The compiled _binding_probe module. MELDRA_PROBE_CXXFLAGS adds compiler
    flags (scripts/run-coverage builds it with coverage counters)."""
    if COMPILER is None or not (ROOT / "src").is_dir():
        pytest.skip("needs the sources and a C++ compiler")
    target = tmp_path_factory.mktemp("probe") / ("_binding_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        COMPILER, "-std=c++20", "-shared", "-fPIC", "-O1", "-Wall", "-Wextra", "-Werror",
        f"-I{ROOT / 'src'}", f"-I{sysconfig.get_paths()['include']}", *map(str, SOURCES), "-o", str(target),
        *shlex.split(os.environ.get("MELDRA_PROBE_CXXFLAGS", "")),
    ]
    # The compiler must not inherit a sanitizer runtime preloaded into the
    # interpreter running the tests.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(command, check=True, env=env)
    spec = importlib.util.spec_from_file_location("_binding_probe", target)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
