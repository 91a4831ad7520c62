"""Each conversion on its own, in and back out, through the probe extension
(see conftest.py): the kinds no class of the module takes yet are checked
here on their accepted values, boundaries and failures."""

import math
import types

import pytest

from helpers import (
    check_raises,
    f32,
    Float,
    IdentityStr,
    Index,
    index_error,
    interpreter_error,
    long_error,
    OUT_OF_RANGE,
    ReorderedDict,
    ulonglong_error,
)

pytestmark = pytest.mark.emulated

NOTE = ["while processing 'value'"]


LARGEST_F32 = f32(3.4028234663852886e38)
# Halfway between the largest float and 2**128: from here up, rounding
# overflows to infinity.
OVERFLOW_FROM = 2.0**128 - 2.0**103

ACCEPTED = [
    ("u64", 0, 0),
    ("u64", 2**64 - 1, 2**64 - 1),
    ("u64", True, 1),
    ("u64", Index(2**40), 2**40),
    ("u32", 2**32 - 1, 2**32 - 1),
    ("u32", Index(7), 7),
    ("optional_u32", None, None),
    ("optional_u32", 0, 0),
    ("u8", 0, 0),
    ("u8", 255, 255),
    ("u8", Index(65), 65),
    ("f32", 0.1, 0.10000000149011612),
    ("f32", 2.5, 2.5),
    ("f32", -1.0, -1.0),
    ("f32", 1, 1.0),
    ("f32", True, 1.0),
    ("f32", Float(0.1), f32(0.1)),
    ("f32", Index(3), 3.0),
    ("f32", 1e39, math.inf),
    ("f32", -1e39, -math.inf),
    ("f32", math.inf, math.inf),
    ("f32", 3.4028235e38, LARGEST_F32),
    ("f32", math.nextafter(OVERFLOW_FROM, 0), LARGEST_F32),
    ("f32", OVERFLOW_FROM, math.inf),
    ("f32", -OVERFLOW_FROM, -math.inf),
    ("f32", 1e-45, f32(1e-45)),
    ("f32", 1e-46, 0.0),
    ("f32_list", (1, 2.5), [1.0, 2.5]),
    ("f32_list", range(3), [0.0, 1.0, 2.0]),
    ("f32_list", b"\x01\x02", [1.0, 2.0]),
    ("f32_list", [], []),
    ("text", "", ""),
    ("text", "héllo ✓", "héllo ✓"),
    ("text", "a\x00b", "a\x00b"),
    ("text", IdentityStr("sub"), "sub"),
    ("bytes", b"ab", b"ab"),
    ("bytes", bytearray(b"ab"), b"ab"),
    ("bytes", [97, 98], b"ab"),
    ("bytes", (97, Index(98)), b"ab"),
    ("bytes", range(3), b"\x00\x01\x02"),
    ("bytes", memoryview(b"ab"), b"ab"),
    ("bytes", b"", b""),
    ("text_map", {}, {}),
    ("text_map", {"a": "1", "": ""}, {"a": "1", "": ""}),
    ("text_map", ReorderedDict(b="2", a="1"), {"b": "2", "a": "1"}),
]


@pytest.mark.parametrize("kind, value, expected", ACCEPTED)
def test_accepted(probe, kind, value, expected):
    result = probe.convert(kind, value)
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("value", [-0.0, math.nan])
def test_f32_keeps_sign_of_zero_and_nan(probe, value):
    result = probe.convert("f32", value)
    assert math.copysign(1.0, result) == math.copysign(1.0, value)
    assert math.isnan(result) == math.isnan(value)


def test_f32_rounds_like_single_precision(probe):
    for x in [1 / 3, 1e-40, 123456789.0, 16777217.0, -2.7182818284590452, 1e38]:
        assert probe.convert("f32", x) == f32(x)


def test_bytearray_is_copied_at_call_time(probe):
    data = bytearray(b"xy")
    result = probe.convert("bytes", data)
    data[0] = 0
    assert result == b"xy"


def test_text_map_keeps_first_position_and_later_value_of_equal_text(probe):
    first, second = IdentityStr("k"), IdentityStr("k")
    given = {first: "1", "other": "2", second: "3"}
    assert len(given) == 3
    result = probe.convert("text_map", given)
    assert list(result.items()) == [("k", "3"), ("other", "2")]


def test_text_map_keeps_the_dict_order(probe):
    given = {str(i): str(i * i) for i in range(100, 0, -1)}
    assert list(probe.convert("text_map", given).items()) == list(given.items())


STR_MISMATCH = "'{}' object is not an instance of 'str'"

REFUSED = [
    ("u64", -1, *ulonglong_error(-1)),
    ("u64", 2**64, *ulonglong_error(2**64)),
    ("u64", 1.0, *index_error(1.0)),
    ("u64", "1", *index_error("1")),
    ("u64", None, *index_error(None)),
    ("u32", 2**32, OverflowError, OUT_OF_RANGE),
    ("u32", 2**64 - 1, OverflowError, OUT_OF_RANGE),
    ("optional_u32", -1, *ulonglong_error(-1)),
    ("u8", 256, OverflowError, OUT_OF_RANGE),
    ("u8", -1, OverflowError, OUT_OF_RANGE),
    ("u8", 2**64, *long_error((2**64))),
    ("u8", 1.0, *index_error(1.0)),
    ("f32", "1.0", TypeError, "must be real number, not str"),
    ("f32", None, TypeError, "must be real number, not NoneType"),
    ("f32", 2**1024, OverflowError, "int too large to convert to float"),
    ("f32_list", "ab", TypeError, "Can't extract `str` to `Vec`"),
    ("f32_list", {1.0}, TypeError, "'set' object is not an instance of 'Sequence'"),
    ("f32_list", [1.0, "x"], TypeError, "must be real number, not str"),
    ("text", None, TypeError, "'None' is not an instance of 'str'"),
    ("text", b"x", TypeError, STR_MISMATCH.format("bytes")),
    ("text", 1, TypeError, STR_MISMATCH.format("int")),
    ("bytes", "ab", TypeError, "Can't extract `str` to `Vec`"),
    ("bytes", "", TypeError, "Can't extract `str` to `Vec`"),
    ("bytes", None, TypeError, "'None' is not an instance of 'Sequence'"),
    ("bytes", 5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ("bytes", {1, 2}, TypeError, "'set' object is not an instance of 'Sequence'"),
    ("bytes", [256], OverflowError, OUT_OF_RANGE),
    ("bytes", [1, -1], OverflowError, OUT_OF_RANGE),
    ("bytes", [1.0], *index_error(1.0)),
    ("text_map", [("a", "b")], TypeError, "'list' object is not an instance of 'dict'"),
    ("text_map", types.MappingProxyType({"a": "b"}), TypeError, "'mappingproxy' object is not an instance of 'dict'"),
    ("text_map", None, TypeError, "'None' is not an instance of 'dict'"),
    ("text_map", {"a": 1}, TypeError, STR_MISMATCH.format("int")),
    ("text_map", {1: "a"}, TypeError, STR_MISMATCH.format("int")),
    # The key is converted before its value.
    ("text_map", {1: None}, TypeError, STR_MISMATCH.format("int")),
    ("text_map", {"a": "b", "c": None}, TypeError, "'None' is not an instance of 'str'"),
]


@pytest.mark.parametrize("kind, value, exc_type, message", REFUSED)
def test_refused_with_the_note(probe, kind, value, exc_type, message):
    check_raises(lambda: probe.convert(kind, value), exc_type, message, NOTE)


@pytest.mark.parametrize("kind", ["text", "text_map"])
def test_lone_surrogate_text_is_refused_by_the_interpreter(probe, kind):
    value = "\udc80" if kind == "text" else {"k": "\udc80"}
    exc = check_raises(
        lambda: probe.convert(kind, value),
        UnicodeEncodeError,
        str(interpreter_error(lambda: "\udc80".encode("utf-8"))[1]),
        NOTE,
    )
    assert exc.reason == "surrogates not allowed"
