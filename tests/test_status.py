import pytest
from conftest import notations, position

import vorn

ROW_1 = [f + "1" for f in "abcdefgh"]
ROW_8 = [f + "8" for f in "abcdefgh"]

START_DISPLAY = """\
Status: In Progress
Turn: White
   A B C D E F G H
8  . . . . . . . .  8
7  b b b b b b b b  7
6  b b b b b b b b  6
5  . . . . . . . .  5
4  . . . . . . . .  4
3  w w w w w w w w  3
2  w w w w w w w w  2
1  . . . . . . . .  1
   A B C D E F G H"""


@pytest.mark.parametrize(
    ("board", "expected"),
    [
        pytest.param(vorn.Board(), "In Progress", id="start"),
        pytest.param(position(white=["a2", "d4"]), "Won by White", id="no-black-pieces"),
        pytest.param(position(white=["a2", "d4"], turn="black"), "Won by White",
                     id="no-black-pieces-black-to-move"),
        pytest.param(position(black=["a7", "d5"]), "Won by Black", id="no-white-pieces"),
        pytest.param(position(), "Won by Black", id="empty-board-side-to-move-loses"),
        pytest.param(position(white=["d4"], black=["d5"], kings=["d4"]), "Draw",
                     id="one-against-one-though-a-capture-is-there"),
        pytest.param(position(white=["d4"], black=["d5"], kings=["d4"], turn="black"), "Draw",
                     id="one-against-one-black-to-move"),
        pytest.param(position(white=["a1"], black=["a2", "a3", "b1", "c1"]), "Won by Black",
                     id="side-to-move-blocked"),
        pytest.param(position(white=["f8", "g8", "h7", "h6"], black=["h8"],
                              kings=["f8", "g8", "h7", "h6"]), "Won by White",
                     id="opponent-blocked-before-its-turn"),
        pytest.param(position(white=ROW_8, black=ROW_1), "Won by Black",
                     id="both-blocked-side-to-move-loses"),
        pytest.param(position(white=["a8"], black=["a7", "b8", "c8", "a5", "a4"], kings=["a8"]),
                     "In Progress", id="only-a-backward-king-capture"),
    ],
)
def test_board_status(board, expected):
    assert str(board.status()) == expected


def test_only_a_backward_king_capture_is_listed():
    board = position(white=["a8"], black=["a7", "b8", "c8", "a5", "a4"], kings=["a8"])
    assert notations(board) == ["a8xa6"]


def test_start_position_display():
    assert str(vorn.Board()) == START_DISPLAY


def test_display_of_king_against_man_shows_the_draw():
    board = position(white=["d4"], black=["e5"], kings=["d4"])
    assert str(board).split("\n") == [
        "Status: Draw",
        "Turn: White",
        "   A B C D E F G H",
        "8  . . . . . . . .  8",
        "7  . . . . . . . .  7",
        "6  . . . . . . . .  6",
        "5  . . . . b . . .  5",
        "4  . . . W . . . .  4",
        "3  . . . . . . . .  3",
        "2  . . . . . . . .  2",
        "1  . . . . . . . .  1",
        "   A B C D E F G H",
    ]


def test_display_status_line_of_a_won_board():
    board = position(white=["f8", "g8", "h7", "h6"], black=["h8"], kings=["f8", "g8", "h7", "h6"],
                     turn="black")
    assert str(board).split("\n")[:3] == ["Status: Won by White", "Turn: Black",
                                          "   A B C D E F G H"]
    assert str(board).split("\n")[3] == "8  . . . . . W W b  8"
