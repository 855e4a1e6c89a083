import pytest
from conftest import bits, notations, position

import vorn

START_MOVES = ["a3-a4", "b3-b4", "c3-c4", "d3-d4", "e3-e4", "f3-f4", "g3-g4", "h3-h4"]


def test_start_position_moves_in_square_order():
    assert notations(vorn.Board()) == START_MOVES


@pytest.mark.parametrize(
    ("white", "black", "kings", "turn", "expected"),
    [
        pytest.param(
            ["d4"], [], ["d4"], "white",
            ["d4-d1", "d4-d2", "d4-d3", "d4-a4", "d4-b4", "d4-c4", "d4-e4", "d4-f4", "d4-g4",
             "d4-h4", "d4-d5", "d4-d6", "d4-d7", "d4-d8"],
            id="king-targets-by-square-index-not-by-ray",
        ),
        pytest.param(
            ["d4", "d6", "b4"], [], ["d4"], "white",
            ["d4-d1", "d4-d2", "d4-d3", "d4-c4", "d4-e4", "d4-f4", "d4-g4", "d4-h4", "d4-d5",
             "b4-a4", "b4-c4", "b4-b5", "d6-c6", "d6-e6", "d6-d7"],
            id="king-stops-before-own-pieces-then-men",
        ),
        pytest.param(
            ["a2", "h1"], [], ["h1"], "white",
            ["h1-a1", "h1-b1", "h1-c1", "h1-d1", "h1-e1", "h1-f1", "h1-g1", "h1-h2", "h1-h3",
             "h1-h4", "h1-h5", "h1-h6", "h1-h7", "h1-h8", "a2-b2", "a2-a3"],
            id="kings-before-men-whatever-their-squares",
        ),
        pytest.param(
            ["d7"], ["d8"], ["d7"], "white",
            ["d7-d1", "d7-d2", "d7-d3", "d7-d4", "d7-d5", "d7-d6", "d7-a7", "d7-b7", "d7-c7",
             "d7-e7", "d7-f7", "d7-g7", "d7-h7"],
            id="king-next-to-a-piece-on-the-edge-has-no-capture",
        ),
        pytest.param(["a4", "h4"], [], [], "white", ["a4-b4", "a4-a5", "h4-g4", "h4-h5"],
                     id="men-on-the-edge-do-not-wrap"),
        pytest.param([], ["d5"], [], "black", ["d5-d4", "d5-c5", "d5-e5"],
                     id="black-man-forward-left-right"),
        pytest.param(["d7"], [], [], "white", ["d7-c7", "d7-e7", "d7-d8=K"],
                     id="white-man-crowned-on-row-8"),
        pytest.param(["d8"], [], [], "white", ["d8-c8=K", "d8-e8=K"],
                     id="man-on-row-8-crowned-by-a-sideways-step"),
        pytest.param([], ["d2"], [], "black", ["d2-d1=K", "d2-c2", "d2-e2"],
                     id="black-man-crowned-on-row-1"),
        pytest.param(["d7"], [], ["d7"], "white",
                     ["d7-d1", "d7-d2", "d7-d3", "d7-d4", "d7-d5", "d7-d6", "d7-a7", "d7-b7",
                      "d7-c7", "d7-e7", "d7-f7", "d7-g7", "d7-h7", "d7-d8"],
                     id="king-onto-row-8-is-no-promotion"),
        pytest.param(["a1"], ["a2", "a3", "b1", "c1"], [], "white", [], id="hemmed-in"),
        pytest.param([], ["a7"], [], "white", [], id="side-without-pieces"),
    ],
)
def test_quiet_moves(white, black, kings, turn, expected):
    assert notations(position(white=white, black=black, kings=kings, turn=turn)) == expected


def test_a_capture_anywhere_removes_every_quiet_move():
    board = position(white=["c3", "h2"], black=["b3", "a8"], kings=["h2"])
    assert notations(board) == ["c3xa3"]


@pytest.mark.parametrize(
    ("board", "expected"),
    [
        pytest.param(vorn.Board(), (bits("a3", "a4"), 0, 0), id="man"),
        pytest.param(position(white=["d7"]), (bits("d7", "c7"), 0, 0), id="man-sideways"),
        pytest.param(position(white=["d8"]), (bits("d8", "c8"), 0, bits("c8")),
                     id="crowned-sideways-on-row-8"),
        pytest.param(position(black=["d2"], turn="black"), (0, bits("d2", "d1"), bits("d1")),
                     id="black-man-crowned"),
        pytest.param(position(white=["d4"], kings=["d4"]), (bits("d4", "d1"), 0, bits("d4", "d1")),
                     id="king"),
        pytest.param(position(black=["e5"], kings=["e5"], turn="black"),
                     (0, bits("e5", "e1"), bits("e5", "e1")), id="black-king"),
    ],
)
def test_first_quiet_action_deltas(board, expected):
    assert board.actions()[0].delta() == expected


def test_man_crowned_on_row_8_has_its_destination_in_the_kings_delta():
    deltas = [a.delta() for a in position(white=["d7"]).actions()]
    assert deltas == [
        (bits("d7", "c7"), 0, 0),
        (bits("d7", "e7"), 0, 0),
        (bits("d7", "d8"), 0, bits("d8")),
    ]
