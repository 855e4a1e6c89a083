import naive
import pytest
from conftest import as_tuple, position

import vorn

# Leaf counts of the start position, frozen once the engine and tests/naive.py agreed on them.
START_PERFT = [1, 8, 64, 708, 7538, 85090, 931312, 10782382, 123290300]

BLOCKED = position(white=["a1"], black=["a2", "a3", "b1", "c1"])
KINGS_AND_MEN = [
    pytest.param(position(white=["d4", "c3", "f2"], black=["d6", "b7", "g5", "e7"],
                          kings=["d4", "g5"]), id="kings-of-both-sides"),
    pytest.param(position(white=["a1", "e3"], black=["a3", "e4", "h8"], kings=["a1", "h8"],
                          turn="black"), id="black-to-move"),
    pytest.param(position(white=["c6", "h2"], black=["c7", "d8", "f8", "a5"], kings=["a5"]),
                 id="man-runs-along-row-8"),
]


@pytest.mark.parametrize(("depth", "expected"), list(enumerate(START_PERFT)))
def test_start_position(depth, expected):
    assert vorn.Board().perft(depth) == expected


@pytest.mark.parametrize("depth", [1, 2, 3, 4])
def test_start_position_against_naive(depth):
    assert vorn.Board().perft(depth) == naive.perft(as_tuple(vorn.Board()), depth)


@pytest.mark.parametrize("board", KINGS_AND_MEN)
def test_custom_positions_against_naive(board):
    assert [board.perft(d) for d in range(4)] == [naive.perft(as_tuple(board), d) for d in range(4)]


def python_perft(board, depth):
    if depth == 0:
        return 1
    actions = board.actions()
    if not actions:
        return 1
    return sum(python_perft(board.apply(a), depth - 1) for a in actions)


@pytest.mark.parametrize("board", [pytest.param(vorn.Board(), id="start"), *KINGS_AND_MEN])
def test_equals_a_perft_over_actions(board):
    assert board.perft(3) == python_perft(board, 3)


@pytest.mark.parametrize(
    "board",
    [
        pytest.param(position(black=["d5"]), id="side-without-pieces"),
        pytest.param(position(), id="empty-board"),
        pytest.param(BLOCKED, id="blocked"),
    ],
)
def test_position_without_actions_is_one_leaf_at_every_depth(board):
    assert [board.perft(d) for d in (0, 1, 2, 7, 4096)] == [1, 1, 1, 1, 1]


def test_single_forced_capture_is_one_leaf():
    board = position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1"])
    assert len(board.actions()) == 1
    assert board.perft(1) == 1


@pytest.mark.parametrize(
    "board",
    [
        pytest.param(vorn.Board(), id="start"),
        pytest.param(position(white=["a1"], black=["c1", "e3", "c5", "a3"], kings=["a1"]),
                     id="duplicate-captures"),
        pytest.param(position(white=["d4", "h1"], black=["a8"], kings=["d4"]), id="quiet-kings"),
        pytest.param(position(white=["d8", "a2"], black=["h7"]), id="sideways-promotion"),
        *KINGS_AND_MEN,
    ],
)
def test_depth_1_counts_the_actions(board):
    assert board.perft(1) == len(board.actions())


@pytest.mark.parametrize(
    "owner",
    [pytest.param(BLOCKED, id="board"), pytest.param(vorn.Game.from_board(BLOCKED), id="game")],
)
def test_depth_above_4096_is_refused(owner):
    with pytest.raises(RecursionError, match=r"^perft depth must be at most 4096$"):
        owner.perft(4097)


# Perft keeps its lists between calls; a call after a deeper one, after a huge list or after a
# board with nothing to count must count exactly as a first call would.
def test_counts_stay_exact_whatever_came_before():
    lattice = vorn.Board.from_bitboards(0, 1 << 63, 0x0588542251A2412A, 1 << 63)
    kings = KINGS_AND_MEN[0].values[0]
    calls = [(vorn.Board(), 4, 7538), (lattice, 1, 5929), (vorn.Board(), 2, 64),
             (BLOCKED, 4096, 1), (kings, 3, python_perft(kings, 3)), (vorn.Board(), 1, 8),
             (lattice, 2, lattice.perft(2))]
    for order in (calls, calls[::-1], calls * 2):
        assert [board.perft(depth) for board, depth, _ in order] == [n for _, _, n in order]
