"""meldra_plugin_kit.strategies: what the strategies build is valid and
reaches the edges, and st.from_type knows the classes in any process where
the package is installed."""

import dataclasses
import json
import math
import os
import subprocess
import sys
import textwrap
from array import array
from importlib import metadata

import pytest
from hypothesis import Phase, find, given, settings
from hypothesis import strategies as st
from hypothesis.errors import InvalidArgument

from meldra_plugin_kit import (
    OutcomeSnapshot,
    check_report,
    from_builtins,
    run_stream,
    snapshot,
    to_builtins,
)
from meldra_plugin_kit.strategies import (
    bonus_contributions,
    dispatch_contexts,
    poll_outcomes,
    residue_refs,
    residue_term_scores,
    score_reports,
    strategy_for_type,
    streams,
)
from meldra_plugin_sdk import PollOutcome

from properties import PROPERTY

U32_MAX = 2**32 - 1
U64_MAX = 2**64 - 1
KINDS = ("pending", "checkpoint", "cancelled", "final", "error")
TERMINAL = {"cancelled", "final", "error"}
# find() with no shrinking returns the first match: the bound only limits
# how long a value that is never drawn is searched for.
SEARCH = settings(max_examples=2000, database=None, deadline=None, phases=[Phase.generate])

natives = st.one_of(
    residue_refs(),
    dispatch_contexts(),
    bonus_contributions(),
    residue_term_scores(),
    score_reports(),
    poll_outcomes(),
)
non_finite_natives = st.one_of(
    bonus_contributions(allow_nan=True, allow_infinity=True),
    residue_term_scores(allow_nan=True, allow_infinity=True),
    score_reports(allow_nan=True, allow_infinity=True),
    poll_outcomes(allow_nan=True, allow_infinity=True),
)


def numbers_of(value):
    """Every float a native object's snapshot holds."""
    found = []

    def walk(item):
        if isinstance(item, float):
            found.append(item)
        elif isinstance(item, tuple):
            for inner in item:
                walk(inner)
        elif dataclasses.is_dataclass(item):
            for field in dataclasses.fields(item):
                walk(getattr(item, field.name))

    walk(snapshot(value))
    return found


# ------------------------------------------------------------ property tests


@PROPERTY
@given(streams())
def test_every_stream_passes_run_stream(answers):
    replies = run_stream(answers)
    assert len(replies) == len(answers)
    assert [reply.kind for reply in replies[:-1]] == [a.kind for a in answers[:-1]]
    assert {reply.kind for reply in replies[:-1]} <= {"pending", "checkpoint"}
    assert replies[-1].kind in TERMINAL


@PROPERTY
@given(streams(allow_nan=True, allow_infinity=True))
def test_non_finite_scores_still_make_valid_streams(answers):
    run_stream(answers)


@PROPERTY
@given(score_reports(allow_nan=True, allow_infinity=True))
def test_every_report_passes_check_report(report):
    check_report(report)
    check_report(snapshot(report))


@PROPERTY
@given(natives)
def test_a_value_comes_back_from_json_text(value):
    """native -> snapshot -> to_builtins -> JSON text -> from_builtins ->
    to_native -> snapshot gives the snapshot it started from."""
    taken = snapshot(value)
    assert taken == taken  # no NaN unless asked for
    text = json.dumps(to_builtins(taken), allow_nan=False)
    loaded = from_builtins(json.loads(text), type(taken))
    assert snapshot(loaded.to_native()) == taken
    if isinstance(value, PollOutcome):
        assert from_builtins(json.loads(text), OutcomeSnapshot) == taken


@PROPERTY
@given(non_finite_natives)
def test_non_finite_numbers_come_back_from_strict_json(value):
    # NaN never equals itself: the texts are compared instead.
    taken = snapshot(value)
    text = json.dumps(to_builtins(taken), allow_nan=False)
    back = snapshot(from_builtins(json.loads(text), type(taken)).to_native())
    assert type(back) is type(taken)
    assert json.dumps(to_builtins(back), allow_nan=False) == text


@PROPERTY
@given(natives)
def test_numbers_are_finite_32_bit_values_by_default(value):
    numbers = numbers_of(value)
    assert all(math.isfinite(number) for number in numbers)
    assert list(array("f", numbers)) == numbers


@pytest.mark.parametrize("kind", KINDS)
@PROPERTY
@given(data=st.data())
def test_poll_outcomes_builds_only_the_kinds_asked_for(kind, data):
    outcome = data.draw(poll_outcomes((kind,)))
    assert outcome.kind == kind
    if kind in ("pending", "checkpoint") and outcome.progress is not None:
        assert 0.0 <= outcome.progress <= 1.0


@PROPERTY
@given(streams(max_leading=0, terminal=("final",)))
def test_streams_take_their_length_and_terminal_kind(answers):
    assert [answer.kind for answer in answers] == ["final"]


@PROPERTY
@given(residue_term_scores(terms=3))
def test_a_row_takes_a_fixed_width(row):
    assert len(row.terms) == 3


# ------------------------------------------------------- reaching the edges


@pytest.mark.parametrize(
    ("strategy", "read", "target"),
    [
        (residue_refs(), lambda r: r.entity_id, 0),
        (residue_refs(), lambda r: r.entity_id, U32_MAX),
        (residue_refs(), lambda r: r.residue_index, U32_MAX),
        (residue_term_scores(), lambda r: r.entity_id, U64_MAX),
        (residue_term_scores(), lambda r: r.residue_index, U32_MAX),
        (dispatch_contexts(), lambda c: c.focused_entity_id, None),
        (dispatch_contexts(), lambda c: c.focused_entity_id, U32_MAX),
    ],
    ids=["ref-id-0", "ref-id-max", "ref-index-max", "row-id-u64-max", "row-index-max", "session", "focus-max"],
)
def test_integers_reach_the_edges_of_their_field(strategy, read, target):
    find(strategy, lambda value: read(value) == target, settings=SEARCH)


@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_is_built_by_default(kind):
    find(poll_outcomes(), lambda outcome: outcome.kind == kind, settings=SEARCH)


@pytest.mark.parametrize(
    ("strategy", "wanted"),
    [
        (bonus_contributions(allow_nan=True), lambda b: math.isnan(b.value)),
        (bonus_contributions(allow_infinity=True), lambda b: b.value == -math.inf),
        (bonus_contributions(), lambda b: b.value == 0.0 and math.copysign(1.0, b.value) < 0),
        (bonus_contributions(), lambda b: 0.0 < abs(b.value) < 1.1754943508222875e-38),  # subnormal
        (bonus_contributions(), lambda b: "\x00" in b.kind),
        (bonus_contributions(), lambda b: any(ord(c) > 0xFFFF for c in b.kind)),
        (poll_outcomes(("error",)), lambda o: len(o.error_details) >= 2),
        (poll_outcomes(("pending",)), lambda o: o.progress == 1.0),
        (score_reports(), lambda r: len(r.term_names) >= 2 and len(r.per_residue_terms) >= 2),
    ],
    ids=["nan", "-inf", "-0.0", "subnormal", "nul", "astral", "details", "progress-1", "rows"],
)
def test_values_worth_testing_are_drawn(strategy, wanted):
    find(strategy, wanted, settings=SEARCH)


@pytest.mark.parametrize(
    "make",
    [
        lambda: poll_outcomes("error"),
        lambda: poll_outcomes(("errors",)),
        lambda: poll_outcomes(()),
        lambda: streams(terminal=("pending",)),
        lambda: streams(max_leading=-1),
        lambda: score_reports(max_terms=-1),
        lambda: residue_term_scores(terms=-2),
    ],
    ids=["text", "unknown", "none", "running-terminal", "negative-leading", "negative-terms", "negative-width"],
)
def test_wrong_arguments_are_refused_at_once(make):
    with pytest.raises(InvalidArgument):
        make()


# ------------------------------------------------------------- registration


def installed():
    try:
        return metadata.distribution("meldra_plugin_sdk")
    except metadata.PackageNotFoundError:
        pytest.skip("the package is not installed, so hypothesis has no entry point to find")


FROM_TYPE = textwrap.dedent(
    """
    import sys, warnings
    warnings.simplefilter("ignore")  # .example() outside a test
    import {first}
    from hypothesis import strategies as st
    import meldra_plugin_sdk as m

    hooked = "meldra_plugin_kit._hypothesis" in sys.modules
    import meldra_plugin_kit as kit

    for cls in [m.ResidueRef, m.DispatchContext, m.PollOutcome, m.ScoreReport,
                m.ResidueTermScores, m.BonusContribution]:
        for _ in range(20):
            value = st.from_type(cls).example()
            assert type(value) is cls, (cls, value)
            assert kit.snapshot(kit.snapshot(value).to_native()) == kit.snapshot(value)
    for name in ["ResidueRefSnapshot", "DispatchContextSnapshot", "ScoreReportSnapshot",
                 "ResidueTermScoresSnapshot", "BonusContributionSnapshot", "PendingOutcome",
                 "CheckpointOutcome", "CancelledOutcome", "FinalOutcome", "ErrorOutcome"]:
        cls = getattr(kit, name)
        for _ in range(20):
            value = st.from_type(cls).example()
            assert type(value) is cls, (cls, value)
            assert kit.snapshot(value.to_native()) == value
            if isinstance(value, kit.ScoreReportSnapshot):
                kit.check_report(value)
    kinds = {st.from_type(kit.OutcomeSnapshot).example().kind for _ in range(100)}
    assert len(kinds) >= 3, kinds
    print("hook ran:", hooked)
    """
)


def test_the_entry_point_is_in_the_installed_metadata():
    entries = [entry for entry in installed().entry_points if entry.group == "hypothesis"]
    assert [entry.value for entry in entries] == ["meldra_plugin_kit._hypothesis:register_type_strategies"]
    assert callable(entries[0].load())


@pytest.mark.parametrize("first", ["hypothesis", "meldra_plugin_kit.strategies"])
def test_from_type_resolves_every_class_without_importing_the_kit(tmp_path, first):
    """Hypothesis runs the hook during its own import, also when that import
    is the strategies module's."""
    installed()
    # Run outside the checkout, so that only the installed package is found.
    env = {k: v for k, v in os.environ.items() if k not in ("HYPOTHESIS_NO_PLUGINS", "PYTHONPATH")}
    result = subprocess.run(
        [sys.executable, "-c", FROM_TYPE.replace("{first}", first)], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "hook ran: True"


def test_strategy_for_type_knows_only_the_kit_s_classes():
    with pytest.raises(InvalidArgument, match="no strategy for 'int'"):
        strategy_for_type(int)


def test_the_module_says_how_to_get_hypothesis(tmp_path):
    code = textwrap.dedent(
        """
        import sys
        sys.modules["hypothesis"] = None  # as if it were not installed
        import meldra_plugin_kit  # the kit itself needs no hypothesis
        try:
            import meldra_plugin_kit.strategies
        except ImportError as error:
            print(type(error).__name__, error)
        """
    )
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    result = subprocess.run(
        [sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "ImportError meldra_plugin_kit.strategies needs hypothesis, which is not installed; "
        "install it with: pip install 'meldra_plugin_sdk[hypothesis]'"
    )
