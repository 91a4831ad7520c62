"""The binder against parameter tables that no class of the module has (yet):
no parameters at all, three or four required ones, positional-only and
keyword-only parameters, in both call forms.

These run through the test-only probe extension (see conftest.py).
"""

import pytest

from helpers import IdentityStr

pytestmark = pytest.mark.emulated

FORMS = ["dict", "vector", "interned"]

# (table, args, kwargs, message); table = (class, function, names, required,
# positional_only, keyword_only)
NONE = ("", "ping", [], 0, 0, [])
THREE = ("Op", "run", ["a", "b", "c"], 3, 0, [])
FOUR = ("Op", "run", ["a", "b", "c", "d"], 4, 0, [])
POSONLY = ("Op", "run", ["a", "b", "c"], 1, 2, [])
KWONLY = ("Op", "run", ["a"], 0, 0, [("k", True), ("m", False), ("n", True)])

ERRORS = [
    # An operation with no class shows its name alone; one positional "was" given.
    (NONE, (1,), {}, "ping() takes 0 positional arguments but 1 was given"),
    (NONE, (), {"x": 1}, "ping() got an unexpected keyword argument 'x'"),
    (THREE, (), {}, "Op.run() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (THREE, (1,), {"c": 3}, "Op.run() missing 1 required positional argument: 'b'"),
    (FOUR, (), {}, "Op.run() missing 4 required positional arguments: 'a', 'b', 'c', and 'd'"),
    (FOUR, (1,), {"c": 3}, "Op.run() missing 2 required positional arguments: 'b' and 'd'"),
    (FOUR, (1, 2, 3, 4, 5), {}, "Op.run() takes 4 positional arguments but 5 were given"),
    # Positional-only names passed by keyword are gathered, in the order met,
    # and reported once every keyword has been seen.
    (POSONLY, (), {"b": 2, "a": 1}, "Op.run() got some positional-only arguments passed as keyword arguments: 'b' and 'a'"),
    (POSONLY, (1,), {"b": 2}, "Op.run() got some positional-only arguments passed as keyword arguments: 'b'"),
    (POSONLY, (), {"a": 1, "zz": 0}, "Op.run() got an unexpected keyword argument 'zz'"),
    (POSONLY, (1, 2, 3, 4), {}, "Op.run() takes from 1 to 3 positional arguments but 4 were given"),
    # Keyword-only parameters: reported after the positional ones.
    (KWONLY, (), {}, "Op.run() missing 2 required keyword arguments: 'k' and 'n'"),
    (KWONLY, (), {"n": 1}, "Op.run() missing 1 required keyword argument: 'k'"),
    (KWONLY, (1, 2), {}, "Op.run() takes from 0 to 1 positional arguments but 2 were given"),
    (KWONLY, (1,), {"a": 2, "k": 1, "n": 1}, "Op.run() got multiple values for argument 'a'"),
    # Two keys spelling one keyword-only name.
    (KWONLY, (), {"k": 1, IdentityStr("k"): 2, "n": 3}, "Op.run() got multiple values for argument 'k'"),
]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("table, args, kwargs, message", ERRORS)
def test_binding_messages(probe, form, table, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        probe.bind(form, *table, args, kwargs)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")


BINDINGS = [
    (NONE, (), {}, []),
    (THREE, (1,), {"c": 3, "b": 2}, [1, 2, 3]),
    (POSONLY, (1, 2), {"c": 3}, [1, 2, 3]),
    (POSONLY, (1,), {}, [1, None, None]),
    (KWONLY, (), {"n": 3, "k": 1}, [None, 1, None, 3]),
    (KWONLY, (0,), {"m": 2, "k": 1, "n": 3}, [0, 1, 2, 3]),
]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("table, args, kwargs, slots", BINDINGS)
def test_bound_slots(probe, form, table, args, kwargs, slots):
    assert probe.bind(form, *table, args, kwargs) == slots

