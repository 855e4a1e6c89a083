"""Every Board member on any four integers from_bitboards accepts, malformed boards included."""

import functools
import operator
import pickle
import re

import pytest
from conftest import as_tuple
from hypothesis import currently_in_test_context, event, given, settings
from hypothesis import strategies as st

import vorn

U64 = 2**64 - 1
# Longer lists (lattices of pieces with gaps give hundreds of thousands of sequences) are left
# to the fixed cases of test_fuzz_captures.py: checking each action in Python costs too much.
MAX_LISTED = 1500
SQUARES = st.integers(0, 63)
ROWS = [0xFF << 8 * r for r in range(8)]
COLUMNS = [0x0101010101010101 << c for c in range(8)]
# Shapes where the masks of the generator and of the blocked test can go wrong: board edges,
# alternating squares (a lattice of pieces with gaps), the starting ranks, corners.
PATTERNS = [0, U64, 0x5555555555555555, 0xAAAAAAAAAAAAAAAA, 0xAA55AA55AA55AA55,
            0x55AA55AA55AA55AA, 0x00FF00FF00FF00FF, 0x8181818181818181, 0xFF000000000000FF,
            0x8100000000000081, 0xFFFF00, 0xFFFF0000000000, 0x7E7E7E7E7E7E00]


def scaled(factor):
    """The loaded profile's example budget times `factor`, for tests whose examples are cheap."""
    return settings(max_examples=factor * settings.default.max_examples)


def mask(squares):
    return functools.reduce(operator.or_, (1 << s for s in squares), 0)


# A u64 of any density: uniform, nearly empty, nearly full, unions of rows, columns and
# patterns, and random parts of a pattern.
bitboards = st.one_of(
    st.integers(0, U64),
    st.sets(SQUARES, max_size=6).map(mask),
    st.sets(SQUARES, max_size=6).map(lambda s: U64 ^ mask(s)),
    st.lists(st.sampled_from(ROWS + COLUMNS + PATTERNS), min_size=1, max_size=3).map(
        lambda parts: functools.reduce(operator.or_, parts)),
    st.tuples(st.sampled_from(PATTERNS + ROWS + COLUMNS), st.integers(0, U64)).map(
        lambda t: t[0] & t[1]),
)

# (turn, white, black, kings) exactly as from_bitboards takes them, overlaps and stray kings
# included.
raw_tuples = st.tuples(st.integers(0, 1), bitboards, bitboards, bitboards)


def well_formed(t):
    turn, white, black, kings = t
    black &= ~white
    return (turn, white, black, kings & (white | black))


# Disjoint colours and kings only on pieces: from arbitrary integers, and square by square
# with a drawn density so sparse endgames and crowded boards both come up.
@st.composite
def square_by_square(draw):
    empty = draw(st.integers(1, 8))
    cells = draw(st.lists(st.sampled_from("." * empty + "wbWB"), min_size=64, max_size=64))
    white = mask(i for i, c in enumerate(cells) if c in "wW")
    black = mask(i for i, c in enumerate(cells) if c in "bB")
    kings = mask(i for i, c in enumerate(cells) if c in "WB")
    return (draw(st.integers(0, 1)), white, black, kings)


well_formed_tuples = st.one_of(raw_tuples.map(well_formed), square_by_square())


def board_of(t):
    return vorn.Board.from_bitboards(*t)


def describe(t):
    return "Board.from_bitboards({}, {:#x}, {:#x}, {:#x})".format(*t)


def square_indices(squares):
    return [int(s) for s in squares]


def reverse_bits(b):
    return int(f"{b:064b}"[::-1], 2)


def well_formed_bits(t):
    _, white, black, kings = t
    return white & black == 0 and kings & ~(white | black) == 0


def detail(action):
    """Everything an action reports, for comparing copies."""
    return (action.delta(), square_indices(action.path()), action.notation(),
            action.is_capture(), action.is_promotion(), action.capture_count())


def check_action_squares(action):
    """Every square an action reports is a real one, and its parts agree with each other."""
    path = square_indices(action.path())
    assert 1 <= len(path) and all(0 <= s < 64 for s in path)
    assert int(action.source()) == path[0] and int(action.destination()) == path[-1]
    captured = action.captured_bitboard()
    assert square_indices(action.captured_pieces()) == [s for s in range(64) if captured >> s & 1]
    assert action.is_capture() == (captured != 0)
    assert action.capture_count() == (len(path) - 1 if action.is_capture() else 0)
    assert action.delta_array() == list(action.delta())
    notation = action.notation()
    assert str(action) == notation and repr(action) == f"Action('{notation}')"
    assert notation.removesuffix("=K").replace("x", "-").split("-")[0] == \
        "abcdefgh"[path[0] % 8] + str(path[0] // 8 + 1)
    hash(action)


def check_members(t):
    """Runs every member of the board built from t and checks what must hold on any board."""
    turn, white, black, kings = t
    board = board_of(t)
    where = describe(t)
    assert board.bitboards() == (white, black, kings, turn), where
    assert board.to_array() == [white, black, kings, turn]
    assert (board.white_bitboard(), board.black_bitboard(), board.kings_bitboard()) == \
        (white, black, kings)
    assert board.turn == turn
    assert square_indices(board.white_pieces()) == [s for s in range(64) if white >> s & 1]
    assert square_indices(board.black_pieces()) == [s for s in range(64) if black >> s & 1]
    assert square_indices(board.kings()) == [s for s in range(64) if kings >> s & 1]
    sides = [board.white_pieces(), board.black_pieces()]
    assert board.friendly_pieces() == sides[turn] and board.hostile_pieces() == sides[turn ^ 1]
    assert repr(board) == (f"Board(turn={repr(board.turn)}, white={white.bit_count()}, "
                           f"black={black.bit_count()}, kings={kings.bit_count()})")
    text = str(board).split("\n")
    assert len(text) == 12 and text[0] == f"Status: {board.status()}", where
    assert text[1] == f"Turn: {board.turn}"

    copy = vorn.Board.from_squares(board.turn, board.white_pieces(), board.black_pieces(),
                                   board.kings())
    assert copy == board and not copy != board and hash(copy) == hash(board)
    rotated = board.rotate()
    assert as_tuple(rotated) == (turn, reverse_bits(black), reverse_bits(white),
                                 reverse_bits(kings)), where
    assert rotated.rotate() == board, where
    assert vorn.Game.from_board(board).board() == board
    assert pickle.loads(pickle.dumps(board)) == board
    assert board._repr_svg_().startswith("<svg")
    if well_formed_bits(t):
        assert vorn.Board.from_fen(board.fen()) == board, where
    else:
        with pytest.raises(ValueError, match="^cannot write FEN for this board: "):
            board.fen()

    assert board.perft(0) == 1
    count = board.perft(1)
    assert vorn.Game.from_board(board).perft(1) == count
    if count > MAX_LISTED:
        if currently_in_test_context():
            event("list too long to check action by action")
        return board, None
    actions = board.actions()
    assert count == max(1, len(actions)), where
    children = [board.apply(a) for a in actions]
    for action, child in zip(actions, children):
        check_action_squares(action)
        dw, db, dk = action.delta()
        assert as_tuple(child) == (turn ^ 1, white ^ dw, black ^ db, kings ^ dk), where
        assert child.apply(action) == board, where
        assert detail(pickle.loads(pickle.dumps(action))) == detail(action)
    assert board.actions() == actions  # a second call lists equal actions in the same order
    assert as_tuple(board) == t  # nothing above changed the board
    return board, actions


@scaled(8)
@given(raw_tuples)
def test_every_member_on_any_bitboards(t):
    check_members(t)


def expected_status(board, actions):
    """The board rule, deciding "blocked" by whether actions() is empty for either side."""
    turn, white, black, _ = as_tuple(board)
    own, opp = (white, black) if turn == 0 else (black, white)
    me, other = board.turn, board.turn.opponent()
    if own == 0:
        return f"Won by {other}"
    if opp == 0:
        return f"Won by {me}"
    if own.bit_count() == 1 and opp.bit_count() == 1:
        return "Draw"
    if not actions:
        return f"Won by {other}"
    if not board.rotate().actions():
        return f"Won by {me}"
    return "In Progress"


@scaled(8)
@given(well_formed_tuples)
def test_status_agrees_with_the_action_lists(t):
    board, actions = check_members(t)
    if actions is None:
        return
    status = board.status()
    assert str(status) == expected_status(board, actions), describe(t)
    assert status == vorn.Game.from_board(board).status()
    assert status.is_over() == (status.is_won() or status.is_draw())
    assert status.is_over() != status.is_in_progress()
    assert (status.winner() is not None) == status.is_won()
    turn, white, black, _ = t
    own, occupied = (white, black)[turn], white | black
    for action in actions:
        path = square_indices(action.path())
        if not action.is_capture():
            assert len(path) == 2 and own >> path[0] & 1 and not occupied >> path[1] & 1
        # The notation names the action again, in either case of letter; equal notations mean
        # equal deltas. The parsed action is expanded on its own, so its path is the one a
        # search for that action alone finds, which the listing must report too.
        notation = action.notation()
        for text in (notation, re.sub("[a-h]", lambda m: m[0].upper(), notation)):
            parsed = board.parse_action(text)
            assert parsed == action, f"{text} on {describe(t)}"
            assert parsed.path() == action.path(), f"{text} on {describe(t)}"
