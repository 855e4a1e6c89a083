"""Whether a board is well formed, what is wrong if not, and whether it could arise in play."""

import random

import pytest
from conftest import bits
from hypothesis import given
from hypothesis import strategies as st
from test_against_naive import random_line

import vorn

START_WHITE, START_BLACK = 0xFFFF00, 0xFFFF0000000000


@pytest.mark.parametrize(("board", "well_formed", "problems"), [
    pytest.param(vorn.Board(), True, [], id="start"),
    pytest.param(vorn.Board.from_fen("B:W:B"), True, [], id="empty"),
    pytest.param(vorn.Board.from_fen("W:WKa1,Kh8:BKa8,Kh1"), True, [], id="kings-anywhere"),
    pytest.param(vorn.Board.from_bitboards(0, bits("d4", "a2"), bits("d4", "e5"), 0), False,
                 ["a white and a black piece share d4"], id="both-colours"),
    pytest.param(vorn.Board.from_bitboards(1, bits("a2"), bits("a7"), bits("a2", "c5", "h8")),
                 False, ["a king mark without a piece on c5, h8"], id="lone-kings"),
    pytest.param(vorn.Board.from_bitboards(0, START_WHITE | bits("a4"), START_BLACK, 0), True,
                 ["White has 17 pieces, more than the 16 a side starts with"], id="seventeen"),
    pytest.param(vorn.Board.from_fen("W:Wa8,b2:Bc1,d1"), True,
                 ["White man on a8 stands on the rank where it would have been crowned",
                  "Black men on c1, d1 stand on the rank where they would have been crowned"],
                 id="uncrowned-men"),
    pytest.param(vorn.Board.from_fen("W:Wa1,h1,b2:Bd8,e7"), True,
                 ["White men on a1, h1 stand behind the ranks White starts on",
                  "Black man on d8 stands behind the ranks Black starts on"], id="men-behind"),
    pytest.param(vorn.Board.from_bitboards(0, bits("d4", "a8"), bits("d4"), bits("h5")), False,
                 ["a white and a black piece share d4", "a king mark without a piece on h5",
                  "White man on a8 stands on the rank where it would have been crowned"],
                 id="broken-invariants-first"),
])
def test_cases(board, well_formed, problems):
    assert board.is_well_formed() is well_formed
    assert board.problems() == problems
    assert board.could_arise_in_play() is (problems == [])


@st.composite
def any_bitboards(draw):
    """Boards the constructors accept, overlapping colours and stray king bits included."""
    white = draw(st.integers(0, 2**64 - 1)) & draw(st.integers(0, 2**64 - 1))
    black = draw(st.integers(0, 2**64 - 1)) & draw(st.integers(0, 2**64 - 1))
    if draw(st.booleans()):
        black &= ~white
    kings = draw(st.integers(0, 2**64 - 1)) & draw(st.integers(0, 2**64 - 1))
    if draw(st.booleans()):
        kings &= white | black
    return vorn.Board.from_bitboards(draw(st.integers(0, 1)), white, black, kings)


def fen_writes(board):
    try:
        return vorn.Board.from_fen(board.fen()) == board
    except ValueError:
        return False


@given(any_bitboards())
def test_well_formed_boards_are_the_ones_fen_writes(board):
    assert board.is_well_formed() == fen_writes(board)
    assert board.could_arise_in_play() == (board.problems() == [])
    if board.could_arise_in_play():
        assert board.is_well_formed()
    if not board.is_well_formed():
        assert board.problems()[0].startswith(("a white and a black", "a king mark"))


@given(any_bitboards())
def test_checks_leave_the_board_alone(board):
    before = board.bitboards()
    board.is_well_formed(), board.could_arise_in_play(), board.problems()
    assert board.bitboards() == before


@pytest.mark.parametrize("seed", range(4))
def test_every_position_of_play_could_arise_in_play(seed):
    for board in random_line(vorn.Board(), random.Random(seed), 200):
        assert board.could_arise_in_play(), board.fen()
        assert board.rotate().could_arise_in_play(), board.fen()
