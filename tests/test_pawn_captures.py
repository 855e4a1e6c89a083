import pytest
from conftest import bits, notations, position


@pytest.mark.parametrize(
    ("white", "black", "expected"),
    [
        pytest.param(["c3"], ["b3"], ["c3xa3"], id="left"),
        pytest.param(["c3"], ["b3", "d3"], ["c3xa3", "c3xe3"], id="left-before-right"),
        pytest.param(["c3"], ["b3", "d3", "c4"], ["c3xa3", "c3xe3", "c3xc5"],
                     id="left-right-forward"),
        pytest.param(["a3"], ["a4", "b5"], ["a3xa5xc5"], id="longest-only"),
        pytest.param(["d2"], ["d3", "c4", "e4", "d5"], ["d2xd4xb4", "d2xd4xf4", "d2xd4xd6"],
                     id="after-forward-left-right-forward"),
        pytest.param(["e3"], ["d3", "b3", "c4"], ["e3xc3xa3", "e3xc3xc5"],
                     id="after-left-left-forward"),
        pytest.param(["c3"], ["d3", "f3", "e4"], ["c3xe3xg3", "c3xe3xe5"],
                     id="after-right-right-forward"),
        pytest.param(["d3"], ["c3", "e3", "g3"], ["d3xf3xh3"], id="longer-right-drops-left"),
        pytest.param(["d3"], ["c3", "b4", "e3"], ["d3xb3xb5"], id="shorter-right-dropped"),
        pytest.param(["b3", "e3"], ["b4", "e4"], ["b3xb5", "e3xe5"], id="men-ascending"),
        pytest.param(["d6"], ["d7", "e8"], ["d6xd8xf8=K"], id="sideways-on-row-8-crowned-once"),
        pytest.param(["c6"], ["c7", "d8", "f8"], ["c6xc8xe8xg8=K"], id="runs-along-row-8"),
        pytest.param(["c6"], ["c7", "e8"], ["c6xc8=K"], id="crowned-man-does-not-fly"),
    ],
)
def test_white_man_captures(white, black, expected):
    assert notations(position(white=white, black=black)) == expected


def test_captured_king_counts_as_one_piece():
    board = position(white=["d3"], black=["c3", "b4", "e3", "f4"], kings=["b4"])
    assert notations(board) == ["d3xb3xb5", "d3xf3xf5"]


@pytest.mark.parametrize(
    ("white", "black", "expected"),
    [
        pytest.param(["d5"], ["d6"], ["d6xd4"], id="forward-is-down"),
        pytest.param(["e5", "d4", "f4"], ["e6"], ["e6xe4xc4", "e6xe4xg4"],
                     id="after-forward-left-then-right"),
        pytest.param(["d2"], ["d3"], ["d3xd1=K"], id="crowned-on-row-1"),
    ],
)
def test_black_man_captures(white, black, expected):
    assert notations(position(white=white, black=black, turn="black")) == expected


@pytest.mark.parametrize(
    ("white", "black", "turn", "expected"),
    [
        pytest.param(["b3"], ["a3"], "white", ["b3-c3", "b3-b4"],
                     id="no-left-jump-from-column-b-into-row-2"),
        pytest.param(["g3"], ["h3"], "white", ["g3-f3", "g3-g4"],
                     id="no-right-jump-from-column-g-into-row-4"),
        pytest.param(["c3"], ["d3", "e3"], "white", ["c3-b3", "c3-c4"], id="not-over-two-pieces"),
        pytest.param(["c3", "e3", "c4"], ["d3"], "white",
                     ["c3-b3", "e3-f3", "e3-e4", "c4-b4", "c4-d4", "c4-c5"],
                     id="not-onto-occupied-or-over-own"),
        pytest.param(["d7"], ["d8"], "white", ["d7-c7", "d7-e7"], id="no-forward-jump-from-row-7"),
        pytest.param(["d8"], ["c8", "b8"], "white", ["d8-e8=K"], id="not-onto-a-piece-on-row-8"),
        pytest.param(["d4"], ["d3", "d2"], "white", ["d4-c4", "d4-e4", "d4-d5"],
                     id="never-backward"),
        pytest.param(["d1"], ["d2"], "black", ["d2-c2", "d2-e2"],
                     id="no-forward-jump-from-row-2-for-black"),
    ],
)
def test_no_man_capture(white, black, turn, expected):
    assert notations(position(white=white, black=black, turn=turn)) == expected


@pytest.mark.parametrize(
    ("board", "expected"),
    [
        pytest.param(position(white=["c3"], black=["b3"], kings=["b3"]),
                     [(bits("c3", "a3"), bits("b3"), bits("b3"))], id="captured-king-bit"),
        pytest.param(position(white=["c3"], black=["b3"]),
                     [(bits("c3", "a3"), bits("b3"), 0)], id="captured-man-no-king-bit"),
        pytest.param(position(white=["a3"], black=["a4", "b5"]),
                     [(bits("a3", "c5"), bits("a4", "b5"), 0)], id="first-and-last-square"),
        pytest.param(position(white=["d6"], black=["d7", "e8"], kings=["e8"]),
                     [(bits("d6", "f8"), bits("d7", "e8"), bits("e8", "f8"))],
                     id="crowned-after-taking-a-king"),
        pytest.param(position(white=["d2"], black=["d3"], turn="black"),
                     [(bits("d2"), bits("d3", "d1"), bits("d1"))], id="black-crowned"),
    ],
)
def test_man_capture_deltas(board, expected):
    assert [a.delta() for a in board.actions()] == expected
