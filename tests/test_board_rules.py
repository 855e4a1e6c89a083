import pytest
from conftest import bits, position

import vorn

S = vorn.Square
START = (0xFFFF00, 0xFFFF0000000000, 0, 0)


def grid(board):
    """The grid lines of the display: everything below the status and turn lines."""
    return str(board).split("\n")[2:]


def test_start_position():
    board = vorn.Board()
    assert board.bitboards() == START
    assert board.turn == vorn.Team.White
    assert board.white_pieces() == [S.from_row_col(r, c) for r in (1, 2) for c in range(8)]
    assert board.black_pieces() == [S.from_row_col(r, c) for r in (5, 6) for c in range(8)]
    assert board.kings() == []
    assert board.rotate() == board


def test_start_grid():
    assert grid(vorn.Board()) == [
        "   A B C D E F G H",
        "8  . . . . . . . .  8",
        "7  b b b b b b b b  7",
        "6  b b b b b b b b  6",
        "5  . . . . . . . .  5",
        "4  . . . . . . . .  4",
        "3  w w w w w w w w  3",
        "2  w w w w w w w w  2",
        "1  . . . . . . . .  1",
        "   A B C D E F G H",
    ]


def test_from_bitboards_of_the_start_is_the_start():
    assert vorn.Board.from_bitboards(0, *START[:3]) == vorn.Board()


def test_turn_other_than_0_or_1_is_refused():
    with pytest.raises(ValueError, match=r"^turn must be 0 \(White\) or 1 \(Black\)$"):
        vorn.Board.from_bitboards(2, 0, 0, 0)


@pytest.mark.parametrize(
    ("bitboards", "rank_1"),
    [
        pytest.param((0, 1, 1, 0), "1  w . . . . . . .  1", id="white-drawn-over-black"),
        pytest.param((0, 1, 1, 1), "1  W . . . . . . .  1", id="white-king-over-black"),
        pytest.param((0, 0, 0, 1), "1  . . . . . . . .  1", id="king-bit-on-empty-square"),
        pytest.param((1, 0x80, 0x1, 0x1), "1  B . . . . . . w  1", id="black-king-white-man"),
    ],
)
def test_grid_characters(bitboards, rank_1):
    assert grid(vorn.Board.from_bitboards(*bitboards))[8] == rank_1


def test_from_squares_and_rotation():
    board = position(white=["d4"], black=["e5"], kings=["d4"])
    assert board.bitboards() == (0x8000000, 0x1000000000, 0x8000000, 0)
    assert board.rotate().bitboards() == (0x8000000, 0x1000000000, 0x1000000000, 0)
    assert grid(board)[4:6] == ["5  . . . . b . . .  5", "4  . . . W . . . .  4"]
    assert grid(board.rotate())[4:6] == ["5  . . . . B . . .  5", "4  . . . w . . . .  4"]


def test_from_squares_ignores_repeats():
    board = vorn.Board.from_squares(vorn.Team.Black, [S.A1, S.A1], [S.H8], [S.H8, S.H8])
    assert board.bitboards() == (1, 1 << 63, 1 << 63, 1)


def test_rotation_keeps_the_turn_and_maps_each_square_to_its_opposite():
    board = position(white=["a1", "b2"], black=["h7"], kings=["b2", "h7"], turn="black")
    assert board.rotate() == position(white=["a2"], black=["h8", "g7"], kings=["g7", "a2"],
                                      turn="black")
    assert board.rotate().rotate() == board


def test_friendly_and_hostile_follow_the_turn():
    board = position(white=["a1"], black=["h8", "c5"], turn="black")
    assert board.friendly_pieces() == [S.C5, S.H8]
    assert board.hostile_pieces() == [S.A1]


@pytest.mark.parametrize(
    "board",
    [
        pytest.param(vorn.Board(), id="quiet"),
        pytest.param(position(white=["d7"]), id="promotion"),
        pytest.param(position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1"]),
                     id="capture"),
        pytest.param(position(white=["a1"], black=["c1", "e3", "c5", "a3"], kings=["a1"]),
                     id="king-back-on-its-square"),
    ],
)
def test_apply_twice_restores_the_pieces(board):
    for action in board.actions():
        once = board.apply(action)
        assert once.turn != board.turn
        assert once.apply(action) == board


def test_apply_xors_the_deltas_and_leaves_the_board_alone():
    board = position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1", "g4"])
    (action,) = board.actions()
    after = board.apply(action)
    assert after.bitboards() == (bits("a3"), bits(), bits("a3"), 1)
    assert board == position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1", "g4"])
