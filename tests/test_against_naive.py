"""The engine against tests/naive.py on positions from play and on random custom boards."""

import random

import naive
import pytest
from conftest import as_tuple
from hypothesis import given
from hypothesis import strategies as st

import vorn


def describe(board):
    turn, white, black, kings = as_tuple(board)
    return f"Board.from_bitboards({turn}, {white:#x}, {black:#x}, {kings:#x})"


def mirror(bitboard):
    """The bitboard turned by 180 degrees: square i goes to 63 - i."""
    return sum(1 << (63 - i) for i in range(64) if bitboard >> i & 1)


def check_position(board):
    here = as_tuple(board)
    actions = board.actions()
    expected = naive.actions(here)
    where = describe(board)
    assert [a.delta() for a in actions] == expected, where
    written = [naive.detail(here, d).notation for d in expected]
    assert [a.notation() for a in actions] == written, where
    assert str(board.status()) == naive.status(here), where
    assert board.perft(1) == max(1, len(actions)), where
    assert board.rotate().rotate() == board, where
    for action in actions:
        assert board.apply(action).apply(action) == board, where

    # The half turn with the colours exchanged maps the other side's moves onto this side's.
    turn, white, black, kings = here
    other_here = (turn ^ 1, white, black, kings)
    other = vorn.Board.from_bitboards(*other_here)
    rotated = board.rotate()
    mirrored = sorted((mirror(b), mirror(w), mirror(k)) for w, b, k in naive.actions(other_here))
    assert sorted(a.delta() for a in rotated.actions()) == mirrored, where
    assert rotated.perft(2) == other.perft(2), where


def random_line(board, rng, plies):
    """The boards of one random line of play from `board`, the first one included."""
    line = [board]
    for _ in range(plies):
        actions = line[-1].actions()
        if not actions:
            break
        line.append(line[-1].apply(rng.choice(actions)))
    return line


@pytest.mark.parametrize("seed", range(4))
def test_random_play_from_the_start(seed):
    for board in random_line(vorn.Board(), random.Random(seed), 90):
        check_position(board)


@st.composite
def boards(draw, most=12):
    """Well-formed custom boards: disjoint colours, kings among the pieces, men anywhere."""
    order = draw(st.permutations(range(64)))
    n_white = draw(st.integers(0, most))
    n_black = draw(st.integers(0, most))
    white, black = order[:n_white], order[n_white : n_white + n_black]
    crowned = draw(st.lists(st.booleans(), min_size=n_white + n_black, max_size=n_white + n_black))
    kings = [sq for sq, king in zip(white + black, crowned) if king]
    return vorn.Board.from_bitboards(
        draw(st.integers(0, 1)),
        sum(1 << sq for sq in white),
        sum(1 << sq for sq in black),
        sum(1 << sq for sq in kings),
    )


@given(boards())
def test_custom_boards(board):
    check_position(board)


@given(boards(most=8), st.randoms(use_true_random=False))
def test_random_play_from_custom_boards(board, rng):
    for later in random_line(board, rng, 12):
        check_position(later)


@given(boards(most=6))
def test_perft_of_custom_boards(board):
    assert [board.perft(d) for d in range(4)] == [
        naive.perft(as_tuple(board), d) for d in range(4)
    ], describe(board)
