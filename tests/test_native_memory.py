"""When the module's own memory runs out, the call fails with MemoryError and
the process goes on."""

import os
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

# The child caps its address space a little above what it already uses, then
# hands DispatchContext a sequence that honestly yields one ResidueRef a
# billion times: the native list outgrows the cap long before the end.
CHILD = textwrap.dedent(
    """
    import itertools, resource
    from meldra_plugin_sdk import DispatchContext, ResidueRef

    r = ResidueRef(1, 2)

    class Endless:
        def __len__(self):
            return 10**9
        def __getitem__(self, i):
            return r
        def __iter__(self):
            return itertools.repeat(r, 10**9)

    def used_bytes():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    cap = used_bytes() + (64 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    for _ in range(3):
        try:
            DispatchContext(7, Endless())
        except MemoryError as e:
            print("MemoryError", getattr(e, "__notes__", None))
        else:
            print("built")
    ctx = DispatchContext(7, [r, r])
    print("after", ctx.focused_entity_id, len(ctx.selection))
    """
)


@pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves its shadow memory outside any address-space cap",
)
def test_native_allocation_failure_is_memory_error():
    proc = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["MemoryError None"] * 3 + ["after 7 2"]
    assert proc.stderr == ""
