"""register_pickle(): native objects pickle, copy and travel to worker
processes through their snapshots, and only once it has been called.

Registration is process-global and the module's own tests check that the
classes refuse to pickle, so this file registers for its own tests and
takes the registration back afterwards.
"""

import copy
import copyreg
import os
import pickle
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given
from hypothesis import strategies as st

from meldra_plugin_kit import register_pickle, snapshot
from meldra_plugin_kit.strategies import (
    bonus_contributions,
    dispatch_contexts,
    poll_outcomes,
    residue_refs,
    residue_term_scores,
    score_reports,
)
from meldra_plugin_sdk import (
    BonusContribution,
    DispatchContext,
    PollOutcome,
    ResidueRef,
    ResidueTermScores,
    ScoreReport,
)

from properties import PROPERTY

CLASSES = (ResidueRef, DispatchContext, PollOutcome, ScoreReport, ResidueTermScores, BonusContribution)
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)

natives = st.one_of(
    residue_refs(),
    dispatch_contexts(),
    bonus_contributions(allow_infinity=True),
    residue_term_scores(allow_infinity=True),
    score_reports(allow_infinity=True),
    poll_outcomes(allow_infinity=True),
)


@pytest.fixture(scope="module", autouse=True)
def registered():
    before = {cls: copyreg.dispatch_table.get(cls) for cls in CLASSES}
    register_pickle()
    yield
    for cls, reducer in before.items():
        if reducer is None:
            copyreg.dispatch_table.pop(cls, None)
        else:
            copyreg.dispatch_table[cls] = reducer


def same_value(copied, original):
    assert type(copied) is type(original)
    assert copied is not original
    assert snapshot(copied) == snapshot(original)


@PROPERTY
@given(natives)
def test_every_protocol_gives_the_value_back(value):
    for protocol in PROTOCOLS:
        same_value(pickle.loads(pickle.dumps(value, protocol=protocol)), value)


@PROPERTY
@given(natives)
def test_copies_hold_the_value(value):
    same_value(copy.copy(value), value)
    same_value(copy.deepcopy(value), value)


@pytest.mark.parametrize("protocol", [0, 1])
@pytest.mark.parametrize("make", [PollOutcome.pending, lambda: PollOutcome.error("E", "m", {"k": "v"})])
def test_an_outcome_under_the_oldest_protocols(protocol, make):
    """Unregistered, these protocols write an outcome as a bare object that
    cannot be loaded; registered, it loads as the outcome."""
    outcome = make()
    same_value(pickle.loads(pickle.dumps(outcome, protocol=protocol)), outcome)


def test_natives_inside_containers_and_shared_references():
    ref = ResidueRef(7, 12)
    ctx = DispatchContext(7, [ref], [ref])
    loaded = pickle.loads(pickle.dumps({"ctx": ctx, "refs": [ref, ref]}))
    same_value(loaded["ctx"], ctx)
    # One object pickled twice is loaded as one object, as pickle does for
    # every type.
    assert loaded["refs"][0] is loaded["refs"][1]


def test_calling_it_again_changes_nothing():
    reducers = [copyreg.dispatch_table[cls] for cls in CLASSES]
    dumped = pickle.dumps(ScoreReport(["a"], [1.0], []))
    register_pickle()
    register_pickle()
    assert [copyreg.dispatch_table[cls] for cls in CLASSES] == reducers
    assert pickle.dumps(ScoreReport(["a"], [1.0], [])) == dumped


def run_child(code, cwd):
    """Runs `code` in a fresh interpreter that imports what this one does."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(cwd)] + [p for p in sys.path if p])
    return subprocess.run(
        [sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True, text=True, timeout=300
    )


# A module for a child interpreter: a worker process takes a native object
# and returns new native objects.
POOL = textwrap.dedent(
    """
    import multiprocessing
    from concurrent.futures import ProcessPoolExecutor
        
    from meldra_plugin_kit import register_pickle, snapshot
    from meldra_plugin_sdk import *


    def echo_scaled(outcome):
        report = outcome.score
        scaled = ScoreReport(report.term_names, [2 * v for v in report.whole_pose_terms], report.per_residue_terms)
        return PollOutcome.final_(outcome.assembly, scaled), DispatchContext(1, [ResidueRef(1, 2)])


    def main(method):
        register_pickle()
        outcome = PollOutcome.final_(b"pose", ScoreReport(["fa_atr"], [-1.5], [ResidueTermScores(7, 12, [-1.5])]))
        context = multiprocessing.get_context(method)
        with ProcessPoolExecutor(max_workers=1, mp_context=context, initializer=register_pickle) as pool:
            final, ctx = pool.submit(echo_scaled, outcome).result(timeout=120)
        assert type(final) is PollOutcome and type(ctx) is DispatchContext
        assert snapshot(final).score.whole_pose_terms == (-3.0,)
        assert snapshot(final).score.per_residue_terms == snapshot(outcome.score).per_residue_terms
        assert snapshot(ctx.selection[0]).residue_index == 2
        print("returned")
    """
)


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_a_worker_process_takes_and_returns_natives(method, tmp_path):
    """A forked worker inherits the registration; a spawned one gets it from
    the pool's initializer. The pool runs in a fresh interpreter, since
    forking a process that runs other threads (a pytest-xdist worker does)
    may leave the child deadlocked on a lock one of them held."""
    (tmp_path / "pool.py").write_text(POOL)
    result = run_child(f"import pool; pool.main({method!r})", tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["returned"]


UNREGISTERED = textwrap.dedent(
    """
    import copy, pickle
    import meldra_plugin_kit, meldra_plugin_kit.strategies  # importing registers nothing
    from meldra_plugin_sdk import *

    def values():
        return [ResidueRef(1, 2), DispatchContext(), PollOutcome.pending(),
                ScoreReport([], [], []), ResidueTermScores(1, 2, []), BonusContribution("k", 1.0)]

    def refusals():
        refused = []
        for value in values():
            for attempt in [copy.copy, copy.deepcopy] + [
                lambda v, p=p: pickle.loads(pickle.dumps(v, protocol=p)) for p in range(6)
            ]:
                try:
                    attempt(value)
                except TypeError:
                    refused.append(True)
                else:
                    refused.append(False)
        return refused

    print(all(refusals()))
    try:
        pickle.dumps(ResidueRef(1, 2))
    except TypeError as error:
        print(error)
    meldra_plugin_kit.register_pickle()
    print(any(refusals()))
    """
)


def test_without_the_call_natives_refuse_as_before(tmp_path):
    result = run_child(UNREGISTERED, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True", "cannot pickle 'meldra_plugin_sdk.ResidueRef' object", "False"]
