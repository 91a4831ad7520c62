"""Every stored text reads back as the exact str it was given, on both sides of the ASCII boundary."""

import pytest

from helpers import StrSub
from meldra_plugin_sdk import BonusContribution, PollOutcome, ScoreReport

pytestmark = pytest.mark.emulated

# getter -> (build with the text, read it back)
TEXT_GETTERS = {
    "stage": (lambda t: PollOutcome.pending(stage=t), lambda o: o.stage),
    "error_code": (lambda t: PollOutcome.error(t, "m", {}), lambda o: o.error_code),
    "error_message": (lambda t: PollOutcome.error("c", t, {}), lambda o: o.error_message),
    "details key": (lambda t: PollOutcome.error("c", "m", {t: "v"}), lambda o: next(iter(o.error_details))),
    "details value": (lambda t: PollOutcome.error("c", "m", {"k": t}), lambda o: o.error_details["k"]),
    "bonus kind": (lambda t: BonusContribution(t, 0.5), lambda b: b.kind),
    "term name": (lambda t: ScoreReport(["x", t], [], []), lambda r: r.term_names[1]),
}

# Lengths 0, 1 and more; the last ASCII character and the first beyond it;
# one-, two- and four-byte storage; NULs; a change of width at either end;
# and texts longer than any small-string buffer.
TEXTS = [
    "", "a", "\x00", "\x7f", "ab", "DisulfideCountScore", "a\x00b", "\x00\x00",
    "\x80", "é", "\xff", "aé", "éa", "\x7f\x80", "Ā", "\uffff", "残基",
    "\U0001f600", "a\U0001f600b", "\U0001f600\x00",
    "x" * 15, "x" * 16, "x" * 1000, "é" * 1000, "x" * 999 + "\U0001f600",
    StrSub("abc"), StrSub("é\x00"), StrSub(""),
]


def fingerprint(text):
    return type(text), text, len(text), text.isascii(), hash(text), text.encode("utf-8")


@pytest.mark.parametrize("getter", TEXT_GETTERS)
@pytest.mark.parametrize("text", TEXTS, ids=lambda t: repr(t)[:24])
def test_text_reads_back_as_the_same_str(getter, text):
    make, read = TEXT_GETTERS[getter]
    made = make(text)
    first, second = read(made), read(made)
    assert fingerprint(first) == fingerprint(second) == fingerprint(str(text))
