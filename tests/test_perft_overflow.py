"""Counts never wrap: where the true count passes 2^64 the counts raise OverflowError with the
exact number, and just below it they return it."""

import pytest

import vorn

# Two kings against men: transpositions make depth 18 reachable in seconds with a table.
WIDE = vorn.Board.from_bitboards(0, 0x8000000000000001, 0x800400110004, 0x800000000001)
DEPTH_17 = 9383349528189134114
DEPTH_18 = 112692671715516302606


def test_just_below_2_to_the_64_is_returned():
    assert vorn.perft(WIDE, 17, threads=2, table_mb=128) == DEPTH_17 < 2**64


@pytest.mark.parametrize("threads", [1, 2])
def test_past_2_to_the_64_raises_with_the_exact_count(threads):
    with pytest.raises(OverflowError) as raised:
        vorn.perft(WIDE, 18, threads=threads, table_mb=128)
    assert str(raised.value) == (
        f"the leaf count {DEPTH_18} does not fit in an unsigned 64-bit integer"
    )


def test_counts_agree_with_and_without_the_table_below_the_bound():
    assert [vorn.perft(WIDE, d) for d in range(1, 8)] == [
        vorn.perft(WIDE, d, threads=3, table_mb=8) for d in range(1, 8)
    ] == [WIDE.perft(d) for d in range(1, 8)]
