"""vorn.perft counts what Board.perft and a perft over actions() count, on random and dense
boards, with threads and table or without, whole or divided per root action."""

import random
from collections import Counter

import pytest
from conftest import position

import vorn

# Boards where kings reach one outcome by many sequences, so repeated actions abound.
DENSE = [
    pytest.param(vorn.Board.from_bitboards(0, 0x558208, 0x1044AA0000000000, 0x1000000000000008),
                 id="white-king-lattice"),
    pytest.param(vorn.Board.from_bitboards(1, 0x8008114408802200, 0x2400000000000041,
                                           0xA000000008000001), id="kings-both-sides"),
    pytest.param(position(white=["d2", "f2", "e3", "h4"], black=["g6", "c7", "f7", "h8"],
                          kings=["h4", "h8"], turn="black"), id="nine-ways-to-take-three"),
    pytest.param(vorn.Board.from_bitboards(0, 0x8000000000000001, 0x800400110004, 0x800000000001),
                 id="two-kings-against-men"),
]


def playout_boards(seed, count):
    rng = random.Random(seed)
    boards = []
    while len(boards) < count:
        board = vorn.Board()
        for _ in range(rng.randrange(10, 70)):
            actions = board.actions()
            if not actions:
                break
            board = board.apply(rng.choice(actions))
        boards.append(board)
    return boards


RANDOM = [pytest.param(b, id=f"playout-{i}") for i, b in enumerate(playout_boards(14, 6))]
# Colours overlap: the generator still lists actions, and every count must agree on them.
MALFORMED = [pytest.param(vorn.Board.from_bitboards(0, 0xFF00FF, 0xFFFF0000FF00, 0x81),
                          id="overlapping-colours")]

OPTIONS = [
    pytest.param({}, id="plain"),
    pytest.param({"threads": 3}, id="threads"),
    pytest.param({"table_mb": 2}, id="table"),
    pytest.param({"threads": 4, "table_mb": 2}, id="threads-and-table"),
]


def python_perft(board, depth):
    if depth == 0:
        return 1
    actions = board.actions()
    if not actions:
        return 1
    return sum(python_perft(board.apply(a), depth - 1) for a in actions)


def python_divide(board, depth):
    """Each root notation with the leaves below every sequence written so."""
    below = Counter()
    for a in board.actions():
        below[a.notation()] += python_perft(board.apply(a), depth - 1)
    return dict(below)


@pytest.mark.parametrize("board", [*DENSE, *RANDOM, *MALFORMED])
@pytest.mark.parametrize("options", OPTIONS)
def test_equals_board_perft_and_divide_sums_to_it(board, options):
    for depth in range(6):
        expected = board.perft(depth)
        assert vorn.perft(board, depth, **options) == expected
        divided = vorn.perft(board, depth, divide=True, **options)
        roots = list(dict.fromkeys(a.notation() for a in board.actions())) if depth else []
        assert list(divided) == roots
        assert sum(divided.values()) == (expected if roots else 0)


@pytest.mark.parametrize("board", [*DENSE, *RANDOM[:3], *MALFORMED])
def test_counts_equal_a_perft_over_actions(board):
    # Every sequence counts, repeated ones included: the count does not depend on grouping.
    depth = 3
    expected = python_perft(board, depth)
    assert board.perft(depth) == expected
    assert vorn.Game.from_board(board).perft(depth) == expected
    assert vorn.perft(board, depth, threads=2) == expected
    assert vorn.perft(board, depth, divide=True) == python_divide(board, depth)


def test_divide_counts_repeated_actions_with_their_multiplicity():
    board = DENSE[0].values[0]
    actions = board.actions()
    repeats = Counter(a.notation() for a in actions)
    assert max(repeats.values()) > 1, "the board no longer repeats an action"
    assert vorn.perft(board, 1, divide=True) == dict(repeats)


def test_deep_count_with_threads_and_table_equals_board_perft():
    board = vorn.Board()
    assert vorn.perft(board, 8, threads=4, table_mb=8) == board.perft(8) == 123290300


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        pytest.param((), {}, TypeError,
                     "perft() missing 2 required positional arguments: 'board' and 'depth'",
                     id="missing"),
        pytest.param((vorn.Board(), 1, 2), {}, TypeError,
                     "perft() takes 2 positional arguments but 3 were given", id="threads-by-position"),
        pytest.param((vorn.Board(), 1), {"fast": True}, TypeError,
                     "perft() got an unexpected keyword argument 'fast'", id="unknown-keyword"),
        pytest.param((vorn.Board(), 1), {"board": vorn.Board()}, TypeError,
                     "perft() got multiple values for argument 'board'", id="twice"),
        pytest.param((vorn.Game(), 1), {}, TypeError,
                     "argument 'board': 'Game' object cannot be cast as 'Board'", id="not-a-board"),
        pytest.param((vorn.Board(), -1), {}, OverflowError, None, id="negative-depth"),
        pytest.param((vorn.Board(), 4097), {}, RecursionError, "perft depth must be at most 4096",
                     id="too-deep"),
        pytest.param((vorn.Board(), 1), {"threads": 0}, ValueError,
                     "threads must be 1 to 1024, got 0", id="no-threads"),
        pytest.param((vorn.Board(), 1), {"threads": 1025}, ValueError,
                     "threads must be 1 to 1024, got 1025", id="too-many-threads"),
        pytest.param((vorn.Board(), 1), {"threads": 1.5}, TypeError, None, id="float-threads"),
        pytest.param((vorn.Board(), 1), {"table_mb": 1 << 21}, ValueError,
                     "table_mb must be 0 to 1048576, got 2097152", id="huge-table"),
        pytest.param((vorn.Board(), 1), {"divide": 1}, TypeError,
                     "argument 'divide': 'int' object cannot be cast as 'bool'", id="divide-int"),
        pytest.param((vorn.Board(), 1), {"cancel": True}, TypeError,
                     "argument 'cancel': 'bool' object cannot be cast as 'Cancel'", id="cancel-bool"),
    ],
)
def test_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as raised:
        vorn.perft(*args, **kwargs)
    if message is not None:
        assert str(raised.value) == message


def test_keywords_and_defaults():
    board = vorn.Board()
    assert vorn.perft(board=board, depth=3, threads=1, table_mb=0, divide=False, cancel=None) == 708
    assert vorn.perft(board, 0, divide=True) == {}
