import pytest
from conftest import bits, notations, position

CROSS = ["d4xa4", "d4xg4", "d4xh4", "d4xd7", "d4xd8", "d4xd1"]


@pytest.mark.parametrize(
    ("white", "black", "kings", "turn", "expected"),
    [
        pytest.param(["d4"], ["b4", "f4", "d6", "d2"], ["d4"], "white", CROSS,
                     id="left-right-up-down-nearest-landing-first"),
        pytest.param(["b4", "f4", "d6", "d2"], ["d4"], ["d4"], "black", CROSS,
                     id="directions-do-not-depend-on-the-side"),
        pytest.param(["d4", "d7"], ["d5"], ["d4"], "white", ["d4xd6"],
                     id="landings-end-before-an-own-piece"),
        pytest.param(["d4"], ["d5", "d8"], ["d4"], "white", ["d4xd6", "d4xd7"],
                     id="landings-end-before-an-opponent-piece"),
        pytest.param(["a1"], ["b1"], ["a1"], "white",
                     ["a1xc1", "a1xd1", "a1xe1", "a1xf1", "a1xg1", "a1xh1"],
                     id="six-landings"),
        pytest.param(["d4"], ["d6", "d2"], ["d4"], "white", ["d4xd7", "d4xd8", "d4xd1"],
                     id="no-180-degree-turn"),
        pytest.param(["d1"], ["d3", "f6", "g4", "b3"], ["d1"], "white", ["d1xd6xg6xg3xa3"],
                     id="captured-piece-leaves-at-once"),
        pytest.param(["a1"], ["c1", "e3", "c5", "a3"], ["a1"], "white",
                     ["a1xe1xe5xa5xa2", "a1xe1xe5xa5xa1", "a1xa5xe5xe1xb1", "a1xe1xe5xa5xa1"],
                     id="back-to-the-start-square"),
        pytest.param(["b2", "g7"], ["b5", "e7"], ["b2", "g7"], "white",
                     ["b2xb7xf7", "g7xb7xb4", "g7xb7xb3"], id="two-kings-ascending"),
        pytest.param(["b4", "d6"], ["d4"], ["d4", "b4"], "black", ["d4xa4", "d4xd7", "d4xd8"],
                     id="a-king-is-captured-like-a-man"),
        pytest.param(["a1"], ["c1", "f1"], ["a1"], "white",
                     ["a1xd1xg1", "a1xd1xh1", "a1xd1xg1", "a1xd1xh1"],
                     id="equal-sequences-are-all-kept"),
        pytest.param(["c4"], ["a4", "d4"], ["c4"], "white", ["c4xe4", "c4xf4", "c4xg4", "c4xh4"],
                     id="no-landing-off-the-edge"),
    ],
)
def test_king_captures(white, black, kings, turn, expected):
    assert notations(position(white=white, black=black, kings=kings, turn=turn)) == expected


@pytest.mark.parametrize(
    ("white", "black", "kings", "expected"),
    [
        pytest.param(["d4"], ["d5", "d6"], ["d4"],
                     ["d4-d1", "d4-d2", "d4-d3", "d4-a4", "d4-b4", "d4-c4", "d4-e4", "d4-f4",
                      "d4-g4", "d4-h4"], id="not-over-two-pieces-in-a-row"),
        pytest.param(["d4", "d2"], ["d3"], ["d4"],
                     ["d4-a4", "d4-b4", "d4-c4", "d4-e4", "d4-f4", "d4-g4", "d4-h4", "d4-d5",
                      "d4-d6", "d4-d7", "d4-d8", "d2-c2", "d2-e2"], id="no-landing-on-own-piece"),
        pytest.param(["d4", "d5"], ["d7"], ["d4"],
                     ["d4-d1", "d4-d2", "d4-d3", "d4-a4", "d4-b4", "d4-c4", "d4-e4", "d4-f4",
                      "d4-g4", "d4-h4", "d5-c5", "d5-e5", "d5-d6"], id="not-over-own-piece"),
    ],
)
def test_no_king_capture(white, black, kings, expected):
    assert notations(position(white=white, black=black, kings=kings)) == expected


@pytest.mark.parametrize(
    ("board", "expected"),
    [
        pytest.param(
            position(white=["d4"], black=["b4", "f4", "d6", "d2"], kings=["d4"]),
            (bits("a4", "d4"), bits("b4"), bits("a4", "d4")),
            id="one-hop",
        ),
        pytest.param(
            position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1"]),
            (bits("d1", "a3"), bits("b3", "d3", "g4", "f6"), bits("d1", "a3")),
            id="four-hops",
        ),
        pytest.param(
            position(black=["d4"], white=["b4", "d6"], kings=["d4", "b4"], turn="black"),
            (bits("b4"), bits("a4", "d4"), bits("a4", "b4", "d4")),
            id="captured-king-leaves-the-kings",
        ),
    ],
)
def test_first_king_capture_delta(board, expected):
    assert board.actions()[0].delta() == expected


def test_capturing_kings_delta_per_landing():
    board = position(black=["d4"], white=["b4", "d6"], kings=["d4", "b4"], turn="black")
    assert [a.delta()[2] for a in board.actions()] == [
        bits("a4", "b4", "d4"),
        bits("d4", "d7"),
        bits("d4", "d8"),
    ]


def test_sequence_back_to_its_start_square_moves_nothing_but_the_captured():
    board = position(white=["a1"], black=["c1", "e3", "c5", "a3"], kings=["a1"])
    captured = bits("c1", "a3", "e3", "c5")
    assert [a.delta() for a in board.actions()] == [
        (bits("a1", "a2"), captured, bits("a1", "a2")),
        (0, captured, 0),
        (bits("a1", "b1"), captured, bits("a1", "b1")),
        (0, captured, 0),
    ]


@pytest.mark.parametrize(
    ("white", "black", "kings", "expected"),
    [
        pytest.param(["a1", "e3"], ["a3", "e4"], ["a1"], ["a1xa4xf4", "a1xa4xg4", "a1xa4xh4"],
                     id="king-two-drops-man-one"),
        pytest.param(["h1", "a2"], ["h3", "g5", "a3", "a5", "a7"], ["h1"], ["a2xa4xa6xa8=K"],
                     id="man-three-drops-king-two"),
        pytest.param(["a1", "h3"], ["a3", "h4"], ["a1"],
                     ["a1xa4", "a1xa5", "a1xa6", "a1xa7", "a1xa8", "h3xh5"],
                     id="equal-counts-king-first"),
    ],
)
def test_kings_and_men_share_the_maximum(white, black, kings, expected):
    assert notations(position(white=white, black=black, kings=kings)) == expected
