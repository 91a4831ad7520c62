"""run_stream() and check_report(): drive a plugin's stream as the host
polls it, and check what the module leaves to the plugin."""

import math
from collections.abc import Callable, Iterable
from typing import Final, cast

from meldra_plugin_sdk import PollOutcome, ScoreReport

from ._snapshot import (
    CheckpointOutcome,
    ErrorOutcome,
    OutcomeSnapshot,
    PendingOutcome,
    ScoreReportSnapshot,
    TerminalOutcome,
    snapshot,
)

__all__ = ["StreamProtocolError", "check_report", "run_stream"]


class StreamProtocolError(AssertionError):
    """A stream or a score report broke the plugin protocol.

    It reports a broken expectation about the plugin, so it is what a test
    author expects such a failure to be, an `AssertionError`: unittest
    reports it as a failure of the test rather than an error in it, as it
    does a failed `assertEqual` (pytest fails a test on any exception). The
    message names the poll (counted from 1) and what is wrong.
    """


_END: Final = object()


def run_stream(
    source: Iterable[PollOutcome] | Callable[[], PollOutcome],
    *,
    max_polls: int = 10_000,
) -> list[OutcomeSnapshot]:
    """Poll a stream until a terminal outcome, as the host does, and return
    the snapshots of its answers, the terminal one last.

    `source` is an iterable of `PollOutcome`s (a generator, a list, ...),
    polled with `next()`, or a zero-argument callable that answers one poll
    per call; an object that is both is iterated. Polling stops at the first
    `cancelled`, `final` or `error` outcome, or raises `StreamProtocolError`
    when an answer is not a `PollOutcome`, the iterable ends before a
    terminal outcome, `max_polls` answers bring none, a progress is NaN or
    outside [0.0, 1.0], or a score report's lists do not align with its
    `term_names`. An exception the source raises propagates as it is.

    How the host starts a plugin, delivers cancellation, or treats an
    exception raised by a plugin is up to the host's plugin runner; this
    drives the answers only.
    """
    __tracebackhide__ = True  # pytest shows the test's line, not this one
    if max_polls < 1:
        raise ValueError(f"max_polls must be at least 1, not {max_polls}")
    poll = _poller(source)
    answers: list[OutcomeSnapshot] = []
    for number in range(1, max_polls + 1):
        answer = poll()
        if answer is _END:
            last = f"its last answer was {_a(answers[-1].kind)} outcome" if answers else "it gave no answer"
            raise StreamProtocolError(
                f"poll {number}: the stream ended without a terminal outcome "
                f"(cancelled, final or error); {last}"
            )
        if not isinstance(answer, PollOutcome):
            hint = ""
            if callable(source) and hasattr(answer, "__next__"):
                hint = " (a callable source answers one poll per call: pass the generator, not the function)"
            raise StreamProtocolError(f"poll {number}: the answer is {_describe(answer)}, not a PollOutcome{hint}")
        outcome = snapshot(answer)
        problem = _problem_in_outcome(outcome)
        if problem is not None:
            raise StreamProtocolError(f"poll {number}: {_a(outcome.kind)} outcome's {problem}")
        answers.append(outcome)
        if isinstance(outcome, TerminalOutcome):
            return answers
    raise StreamProtocolError(
        f"poll {max_polls}: no terminal outcome in max_polls={max_polls} polls; "
        f"the last answer was {_a(answers[-1].kind)} outcome"
    )


def check_report(report: ScoreReport | ScoreReportSnapshot) -> None:
    """Check what the module leaves to the plugin: `whole_pose_terms` and
    every row's `terms` have one value per name in `term_names`.

    Raises `StreamProtocolError` naming the first list that does not align,
    and `TypeError` for anything other than a `ScoreReport` or its snapshot.
    """
    __tracebackhide__ = True
    value = _report_of(report)
    problem = _problem_in_report(value)
    if problem is not None:
        raise StreamProtocolError(problem)


def _report_of(report: object) -> ScoreReportSnapshot:
    # Typed for any object: check_report refuses at run time what its
    # annotation refuses to a type checker, as snapshot() does.
    if isinstance(report, ScoreReport):
        return snapshot(report)
    if isinstance(report, ScoreReportSnapshot):
        return report
    raise TypeError(f"expected a ScoreReport or a ScoreReportSnapshot, not {type(report).__name__!r}")


def _poller(source: Iterable[PollOutcome] | Callable[[], PollOutcome]) -> Callable[[], object]:
    if isinstance(source, Iterable):
        iterator = iter(cast("Iterable[object]", source))
        return lambda: next(iterator, _END)
    if callable(source):
        return source
    raise TypeError(
        "run_stream() takes an iterable of PollOutcome or a callable answering one poll, "
        f"not {type(source).__name__!r}"
    )


def _problem_in_outcome(outcome: OutcomeSnapshot) -> str | None:
    if isinstance(outcome, (PendingOutcome, CheckpointOutcome)):
        progress = outcome.progress
        if progress is not None and math.isnan(progress):
            return "progress is NaN, not a fraction in [0.0, 1.0]"
        if progress is not None and not 0.0 <= progress <= 1.0:
            return f"progress {progress!r} is outside [0.0, 1.0]"
    if isinstance(outcome, ErrorOutcome) or outcome.score is None:
        return None
    problem = _problem_in_report(outcome.score)
    return None if problem is None else f"score: {problem}"


def _problem_in_report(report: ScoreReportSnapshot) -> str | None:
    names = len(report.term_names)
    totals = len(report.whole_pose_terms)
    if totals != names:
        return f"whole_pose_terms has {_count(totals, 'value')} for {_count(names, 'name')} in term_names"
    for position, row in enumerate(report.per_residue_terms):
        if len(row.terms) != names:
            return (
                f"per_residue_terms[{position}] (residue {row.entity_id}:{row.residue_index}) "
                f"has {_count(len(row.terms), 'term')} for {_count(names, 'name')} in term_names"
            )
    return None


def _count(number: int, noun: str) -> str:
    return f"{number} {noun}" if number == 1 else f"{number} {noun}s"


def _a(kind: str) -> str:
    return f"an {kind}" if kind == "error" else f"a {kind}"


def _describe(value: object) -> str:
    if value is None:
        return "None"
    return f"a {type(value).__qualname__!r} object"
