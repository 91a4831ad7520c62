"""DispatchContext: the optional focused entity and the two residue lists."""

import pytest

from helpers import pairs
from meldra_plugin_sdk import DispatchContext, ResidueRef

pytestmark = pytest.mark.emulated


@pytest.mark.parametrize(
    "make, focused",
    [
        (lambda: DispatchContext(), None),
        (lambda: DispatchContext(None), None),
        (lambda: DispatchContext(focused_entity_id=None), None),
        (lambda: DispatchContext(0), 0),
        (lambda: DispatchContext(4294967295), 4294967295),
    ],
)
def test_focused_entity_id_absent_is_not_zero(make, focused):
    ctx = make()
    assert (ctx.focused_entity_id, type(ctx.focused_entity_id)) == (focused, type(focused))
    assert (ctx.selection, ctx.designable) == ([], [])


def test_fields_are_unrelated_and_unchecked():
    ctx = DispatchContext(1, [ResidueRef(2, 3)], [ResidueRef(4294967295, 0), ResidueRef(2, 3)])
    assert ctx.focused_entity_id == 1
    assert pairs(ctx.selection) == [(2, 3)]
    assert pairs(ctx.designable) == [(4294967295, 0), (2, 3)]


@pytest.mark.parametrize("param", ["selection", "designable"])
def test_list_read_gives_new_list_of_new_refs(param):
    given = [ResidueRef(7, 12), ResidueRef(7, 13)]
    ctx = DispatchContext(7, **{param: given})
    first, second = getattr(ctx, param), getattr(ctx, param)
    assert type(first) is list and first is not second
    assert all(type(r) is ResidueRef for r in first)
    assert all(a is not b for a, b in zip(first, second))
    assert all(a is not b for a, b in zip(first, given))
    assert getattr(ctx, param)[0] is not getattr(ctx, param)[0]
    assert pairs(first) == pairs(second) == [(7, 12), (7, 13)]


@pytest.mark.parametrize("param", ["selection", "designable"])
def test_list_is_a_copy_both_ways(param):
    given = [ResidueRef(1, 2)]
    ctx = DispatchContext(**{param: given})
    given.append(ResidueRef(3, 4))
    given[0] = ResidueRef(5, 6)
    returned = getattr(ctx, param)
    returned.append(ResidueRef(9, 9))
    returned.clear()
    assert pairs(getattr(ctx, param)) == [(1, 2)]


def test_duplicates_and_order_are_kept():
    r, s = ResidueRef(5, 1), ResidueRef(5, 0)
    ctx = DispatchContext(selection=[r, s, r, r], designable=(s, s))
    selection = ctx.selection
    assert pairs(selection) == [(5, 1), (5, 0), (5, 1), (5, 1)]
    assert selection[0] is not selection[2]
    assert pairs(ctx.designable) == [(5, 0), (5, 0)]


def test_large_lists_round_trip():
    given = [ResidueRef(i % 3, i) for i in range(20000)]
    ctx = DispatchContext(selection=given, designable=given[::-1])
    assert pairs(ctx.selection) == pairs(given)
    assert pairs(ctx.designable) == pairs(given[::-1])


def test_each_read_builds_a_new_focused_int():
    ctx = DispatchContext(2**32 - 3)
    assert ctx.focused_entity_id is not ctx.focused_entity_id
    assert ctx.focused_entity_id == 2**32 - 3
