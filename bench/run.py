"""Times the module against its peers and CPython's own floors, and prints one
markdown table.

Every row is timed together with its references: after a calibration pass
(which doubles as warm-up), each round takes one sample of every candidate in
a freshly shuffled order, so a burst of machine noise lands on all of them
alike. A sample runs the statement in a tight loop (garbage collection off,
every name a local) for about --sample-ms; the cost of the empty loop, timed
the same way, is taken off. Per-call times are medians over the rounds, and
each ratio is the median over rounds of module time / reference time within
one round.

Samples are measured in this thread's CPU time by default: on a machine shared
with other work, wall time also counts the spells in which the scheduler ran
someone else, which swamps calls of a few dozen nanoseconds. --clock wall
measures elapsed time instead.

With --baseline, another build of the module (its extension file) is loaded
beside the imported one and timed in every row as one more reference, so two
builds are compared within the same rounds rather than across two runs.

    python bench/run.py [--quick] [--only ROW[,ROW...]] [--output FILE] [--baseline SO]
"""

from __future__ import annotations

import argparse
import datetime
import gc
import hashlib
import importlib.machinery
import importlib.util
import math
import os
import platform
import random
import statistics
import subprocess
import sys
import time
import timeit
from dataclasses import dataclass, field
from pathlib import Path
from types import ModuleType

sys.path.insert(0, str(Path(__file__).resolve().parent))

import cases  # noqa: E402
import peers  # noqa: E402

PEER_ORDER = ("msgspec", "protobuf", "pydantic", "dataclass")
# The key and column of a second build of the module given with --baseline: a
# reference of every row that no target refers to.
BASELINE = "baseline"
BASELINE_COLUMN = "baseline build"
BUILDS = ("module", BASELINE)


@dataclass
class Candidate:
    key: str  # "module", a peer name, a floor label, BASELINE or "loop"
    stmt: str
    names: dict
    timer: timeit.Timer | None = None
    loops: int = 0
    samples: list = field(default_factory=list)  # seconds per call, one per round
    error: str | None = None
    untimed: str | None = None  # why a reference is shown but not timed


CLOCKS = {"cpu": time.thread_time, "wall": time.perf_counter}


def make_timer(stmt: str, names: dict, clock) -> timeit.Timer:
    # Bind every name as a local of the timing function: timeit runs the
    # setup inside that function, so each name costs a LOAD_FAST.
    setup = "\n".join(f"{name} = _names[{name!r}]" for name in names)
    return timeit.Timer(stmt, setup, timer=clock, globals={"_names": names})


def calibrate(c: Candidate, sample: float) -> None:
    loops = 1
    while True:
        elapsed = c.timer.timeit(loops)
        if elapsed >= sample / 10 or loops >= 10**8:
            break
        loops *= 10
    c.loops = max(1, round(loops * sample / max(elapsed, 1e-9)))
    c.timer.timeit(c.loops)  # one full-size warm-up sample


def try_once(c: Candidate, raises: type | None) -> None:
    """Runs the statement once. In a row of failing calls the module (and a
    baseline build of it) must raise `raises` and each other reference must
    raise something; the statement that is timed then catches it."""
    try:
        exec(c.stmt, dict(c.names))
    except Exception as exc:  # noqa: BLE001 - reported in the table
        if raises is None:
            c.error = f"{type(exc).__name__}: {exc}"
        elif c.key in BUILDS and not isinstance(exc, raises):
            c.error = f"raised {type(exc).__name__}, not {raises.__name__}: {exc}"
        else:
            c.stmt = cases.caught(c.stmt)
        return
    if raises is not None:
        if c.key in BUILDS:
            c.error = f"did not raise {raises.__name__}"
        else:
            c.untimed = "raises nothing"


# A statement whose median cost is below this, once the empty loop is taken
# off, is indistinguishable from the loop itself: no ratio is made against it.
RESOLUTION = 0.5e-9


@dataclass
class Result:
    row: cases.Row
    module: Candidate
    refs: list  # Candidate, floors first, then peers in PEER_ORDER, then BASELINE if given
    loop: float = 0.0
    ratios: dict = field(default_factory=dict)  # ref key -> median ratio

    def per_call(self, c: Candidate) -> float:
        return max(statistics.median(c.samples) - self.loop, 1e-12)


def run_row(row: cases.Row, worlds: dict, rounds: int, sample: float, seed: int, clock) -> Result:
    module = Candidate("module", row.statement(worlds["module"][0]), worlds["module"][1])
    refs = [Candidate(fl.label, fl.stmt, fl.names) for fl in row.floors]
    for name in PEER_ORDER:
        peer, names = worlds[name]
        refs.append(Candidate(name, row.statement(peer), names))
    if BASELINE in worlds:
        peer, names = worlds[BASELINE]
        refs.append(Candidate(BASELINE, row.statement(peer), names))
    loop = Candidate("loop", "pass", {})
    result = Result(row, module, refs)
    for c in [module, *refs]:
        try_once(c, row.raises)
    live = [c for c in [module, *refs] if c.error is None and c.untimed is None] + [loop]
    if module.error:
        return result
    for c in live:
        c.timer = make_timer(c.stmt, c.names, clock)
        calibrate(c, sample)
    rng = random.Random(seed)
    for _ in range(rounds):
        order = live[:]
        rng.shuffle(order)
        for c in order:
            c.samples.append(c.timer.timeit(c.loops) / c.loops)
    result.loop = statistics.median(loop.samples)
    m = [max(s - result.loop, 1e-12) for s in module.samples]
    for c in refs:
        if c.error is None and c.untimed is None:
            if result.per_call(c) < RESOLUTION:
                result.ratios[c.key] = math.inf
                continue
            r = [max(s - result.loop, 1e-12) for s in c.samples]
            result.ratios[c.key] = statistics.median(a / b for a, b in zip(m, r))
    return result


# ------------------------------------------------------------------ output


def fmt_time(seconds: float) -> str:
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            v = seconds / scale
            return f"{v:.3g} {unit}" if v < 100 else f"{v:.0f} {unit}"
    raise AssertionError


def spread(samples: list, loop: float) -> str:
    xs = sorted(max(s - loop, 1e-12) for s in samples)
    if len(xs) < 4:
        return ""
    q1, _, q3 = statistics.quantiles(xs, n=4)
    return f" ±{100 * (q3 - q1) / 2 / statistics.median(xs):.0f}%"


def fmt_ratio(ratio: float) -> str:
    if math.isinf(ratio):
        return "∞×"
    return f"{ratio:,.0f}×" if ratio >= 100 else f"{ratio:.2f}×"


def cell(res: Result, c: Candidate) -> str:
    if c.error:
        return f"error: {c.error}"
    if c.untimed:
        return c.untimed
    t = res.per_call(c)
    shown = fmt_time(t) if t >= RESOLUTION else f"< {fmt_time(RESOLUTION)}"
    return f"{shown} ({fmt_ratio(res.ratios[c.key])})"


def verdict(res: Result) -> tuple[str, str]:
    validating = [n for n in PEER_ORDER if n != "msgspec"]
    checks = res.row.checks or cases.general_checks(validating)
    text = cases.describe(res.row.checks)
    if not res.row.judged:
        return cases.NO_TARGET, "—"
    if res.module.error:
        return text, "—"
    misses = []
    for chk in checks:
        ratio = res.ratios.get(chk.ref)
        if ratio is None:
            misses.append(f"{chk.ref}: not measured")
        elif not chk.passes(ratio):
            misses.append(f"{fmt_ratio(ratio)} {chk.ref}")
    return text, "pass" if not misses else "**miss**: " + ", ".join(misses)


def table(results: list[Result], baseline: bool) -> list[str]:
    others = [*PEER_ORDER, BASELINE] if baseline else list(PEER_ORDER)
    titles = [BASELINE_COLUMN if n == BASELINE else n for n in others]
    head = ["row", "module", "floor", *titles, "target", "met"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for res in results:
        if res.module.error:
            module = f"error: {res.module.error}"
        else:
            module = fmt_time(res.per_call(res.module)) + spread(res.module.samples, res.loop)
        by_key = {c.key: c for c in res.refs}
        floors = "<br>".join(f"{fl.label}: {cell(res, by_key[fl.label])}" for fl in res.row.floors) or "—"
        peer_cells = [cell(res, by_key[n]) if not res.module.error else "—" for n in others]
        target, met = verdict(res)
        cells = [res.row.title, module, floors, *peer_cells, target, met]
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return lines


def machine_line() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = ""
    if hasattr(os, "getloadavg"):
        load = ", load average %.2f at start" % os.getloadavg()[0]
    return f"{cpu}, {os.cpu_count()} logical CPUs, {platform.system()} {platform.release()}{load}"


def checkout_line(module) -> str:
    root = Path(__file__).resolve().parent.parent
    try:
        commit = subprocess.run(
            ["git", "-C", str(root), "rev-parse", "--short", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        dirty = subprocess.run(
            ["git", "-C", str(root), "status", "--porcelain", "--", "src"], capture_output=True, text=True, check=True
        ).stdout.strip()
        commit += " (src/ has uncommitted changes)" if dirty else ""
    except (OSError, subprocess.CalledProcessError):
        commit = "unknown"
    return f"checkout {commit}; module loaded from `{module.__file__}`"


def load_build(path: Path, imported: ModuleType) -> ModuleType:
    """Loads another build of the module from its extension file, beside the
    imported one: under the module's own name, but without taking the
    imported module's place in sys.modules. Its classes are its own, so
    every row can time both builds in the same rounds."""
    name = imported.__name__
    if os.path.samefile(path, imported.__file__):
        # The dynamic loader would hand back the library already loaded, and
        # with it the same process-wide classes.
        raise SystemExit(f"--baseline {path}: that is the file the module was imported from")
    loader = importlib.machinery.ExtensionFileLoader(name, str(path))
    location = importlib.util.spec_from_file_location(name, path, loader=loader)
    assert location is not None
    build = importlib.util.module_from_spec(location)
    loader.exec_module(build)
    assert sys.modules[name] is imported, f"loading {path} replaced sys.modules[{name!r}]"
    assert build.__all__ == imported.__all__, f"{path} exports {build.__all__}, not {imported.__all__}"
    for cls in imported.__all__:
        assert getattr(build, cls) is not getattr(imported, cls), f"{path}: {cls} is the imported module's class"
    return build


def file_facts(path: Path) -> str:
    """Enough to tell two builds' files apart."""
    st = path.stat()
    digest = hashlib.sha256(path.read_bytes()).hexdigest()[:12]
    mtime = datetime.datetime.fromtimestamp(st.st_mtime, datetime.timezone.utc)
    return f"{st.st_size:,} bytes, modified {mtime:%Y-%m-%d %H:%M UTC}, sha256 {digest}…"


def versions_line() -> str:
    from importlib.metadata import version

    from google.protobuf.internal import api_implementation

    parts = [f"{n} {version(n)}" for n in ("msgspec", "protobuf", "pydantic", "pydantic-core")]
    return ", ".join(parts) + f" (protobuf backend: {api_implementation.Type()})"


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="fewer, shorter samples (a rough look in well under a minute)")
    ap.add_argument("--only", default="", help="comma-separated row keys: " + ", ".join(r.key for r in cases.rows({})))
    ap.add_argument("--rounds", type=int, help="samples per candidate (default 41, quick 9)")
    ap.add_argument("--sample-ms", type=float, help="length of one sample in ms (default 5, quick 2)")
    ap.add_argument("--clock", choices=sorted(CLOCKS), default="cpu", help="what a sample measures (default cpu)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the shuffled order within rounds")
    ap.add_argument("--output", type=Path, help="also write the markdown to this file")
    ap.add_argument(
        "--baseline",
        type=Path,
        metavar="SO",
        help="another build of the module (its meldra_plugin_sdk*.so), timed beside it as one more reference",
    )
    args = ap.parse_args(argv)
    rounds = args.rounds or (9 if args.quick else 41)
    sample = (args.sample_ms or (2 if args.quick else 5)) / 1000

    import meldra_plugin_sdk

    baseline = None
    if args.baseline:
        if not args.baseline.is_file():
            ap.error(f"--baseline {args.baseline}: no such file")
        args.baseline = args.baseline.resolve()
        baseline = load_build(args.baseline, meldra_plugin_sdk)

    payload = bytes(range(256)) * (cases.PAYLOAD // 256)  # every page written, unlike bytes(n)
    module_peer = peers.module_peer(meldra_plugin_sdk)
    worlds = {"module": (module_peer, cases.fixtures(module_peer, payload))}
    for make in peers.PEERS:
        peer = make()
        peers.self_check(peer)
        worlds[peer.name] = (peer, cases.fixtures(peer, payload))
    peers.self_check(module_peer)
    if baseline is not None:
        baseline_peer = peers.module_peer(baseline, BASELINE)
        peers.self_check(baseline_peer)
        worlds[BASELINE] = (baseline_peer, cases.fixtures(baseline_peer, payload))
    floors = cases.floor_names(bytearray(payload), worlds["msgspec"][0].classes.ResidueTermScores)
    assert bytes(floors["ba"]) is not bytes(floors["ba"]) and bytes(floors["ba"]) == payload

    selected = [r for r in cases.rows(floors) if not args.only or r.key in args.only.split(",")]
    if not selected:
        ap.error(f"no row matches --only {args.only!r}")

    builds = [f"Module: {checkout_line(meldra_plugin_sdk)}"]
    if baseline is not None:
        builds.append(
            f"Baseline: another build of the module, loaded from `{args.baseline}` ({file_facts(args.baseline)});"
            f" the module's file: {file_facts(Path(meldra_plugin_sdk.__file__))}"
        )
    header = [
        f"Date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M UTC}",
        f"Interpreter: {platform.python_implementation()} {platform.python_version()} ({platform.python_compiler()})",
        f"Machine: {machine_line()}",
        *builds,
        f"Peers: {versions_line()}",
        f"Run: {rounds} rounds of ~{sample * 1000:g} ms samples per candidate, "
        + ("this thread's CPU time" if args.clock == "cpu" else "wall time")
        + (" (--quick)" if args.quick else ""),
        "",
    ]
    print("\n".join(header), flush=True)

    gc.collect()
    results = []
    for i, row in enumerate(selected):
        print(f"  timing {row.key} ...", file=sys.stderr, flush=True)
        results.append(run_row(row, worlds, rounds, sample, args.seed + i, CLOCKS[args.clock]))

    notes = [
        "",
        "Each cell: median time per call (module time ÷ that reference's time, paired within each round;"
        " below 1.00× the module is faster). ± is half the interquartile range of the module's samples.",
        "protobuf and pydantic constructors take keywords only, so their positional rows use keywords."
        " msgspec checks nothing on construction; it is the speed bar, not a validating peer.",
        "Reads: a peer hands out the object it stores (no copy); the module builds a new list,"
        f" row objects or `bytes` on every read. A reference under {fmt_time(RESOLUTION)} costs no more than"
        " the empty loop, so no ratio is made against it (∞×).",
        f"Targets: rows without a target of their own must be {cases.GENERAL_RULE}.",
    ]
    if baseline is not None:
        notes.append(
            f"{BASELINE_COLUMN}: the same statements against the other build of the module named under Baseline,"
            " loaded beside the module in this process and timed in the same rounds; its ratio is module ÷ that"
            " build (above 1.00× the module's build is the slower). No target refers to it."
        )
    out = "\n".join(header + table(results, baseline is not None) + notes)
    print("\n".join(table(results, baseline is not None) + notes))
    if args.output:
        args.output.write_text(out + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
