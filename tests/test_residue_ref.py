"""ResidueRef: construction and read-back of the (entity id, residue index) pair."""

import pytest

from meldra_plugin_sdk import ResidueRef

pytestmark = pytest.mark.emulated

# (entity_id, residue_index)
PAIRS = [
    (0, 0),
    (7, 12),
    (4294967295, 4294967295),
    (2**31, 2**31 - 1),
    (0, 4294967295),
]


@pytest.mark.parametrize("entity_id, residue_index", PAIRS)
def test_pair_reads_back(entity_id, residue_index):
    r = ResidueRef(entity_id, residue_index)
    assert type(r) is ResidueRef
    assert (r.entity_id, r.residue_index) == (entity_id, residue_index)
    assert type(r.entity_id) is int and type(r.residue_index) is int


def test_each_read_builds_a_new_int():
    r = ResidueRef(2**31 + 5, 2**32 - 7)
    assert r.entity_id is not r.entity_id
    assert r.residue_index is not r.residue_index
    assert (r.entity_id, r.residue_index) == (2**31 + 5, 2**32 - 7)


def test_instances_are_independent():
    a, b = ResidueRef(1, 2), ResidueRef(3, 4)
    assert (a.entity_id, a.residue_index, b.entity_id, b.residue_index) == (1, 2, 3, 4)
    assert a != ResidueRef(1, 2)
