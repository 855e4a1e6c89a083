"""Long and looping capture sequences: the detailed form replays exactly what the deltas take."""

import pytest
from conftest import as_tuple, bits
from hypothesis import currently_in_test_context, event, given, target
from hypothesis import strategies as st
from test_fuzz_board import MAX_LISTED, describe, mask, reverse_bits, scaled, well_formed_tuples

import vorn


def squares_between(a, b):
    step = (1 if b > a else -1) * (1 if a // 8 == b // 8 else 8)
    return range(a + step, b, step)


def check_replay(t, action):
    """Walks the path of one capture on the board t (before the action): each hop runs along a
    row or column over exactly one captured piece not jumped yet and otherwise over empty
    squares, where the mover's start square and the pieces already jumped count as empty; the
    pieces jumped are exactly the captured ones."""
    turn, white, black, kings = t
    where = f"{action.notation()} on {describe(t)}"
    path = [int(s) for s in action.path()]
    captured = action.captured_bitboard()
    assert len(path) == action.capture_count() + 1 == len(action.captured_pieces()) + 1, where
    assert int(action.source()) == path[0] and int(action.destination()) == path[-1], where
    assert all(0 <= s < 64 for s in path), where
    start, occupied = path[0], white | black
    assert (white, black)[turn] >> start & 1, where
    king = kings >> start & 1
    forward = 8 if turn == 0 else -8
    jumped, previous = 0, None

    def empty(sq):
        return not occupied >> sq & 1 or sq == start or jumped >> sq & 1

    for a, b in zip(path, path[1:]):
        assert a != b and (a // 8 == b // 8 or a % 8 == b % 8), where
        direction = (b > a) - (b < a), a // 8 == b // 8
        assert previous is None or direction != (-previous[0], previous[1]), f"reversal: {where}"
        crossed = [s for s in squares_between(a, b) if not empty(s)]
        assert len(crossed) == 1 and captured >> crossed[0] & 1, where
        assert empty(b), where
        if not king:
            assert abs(b - a) in (2, 16) and b - a != -2 * forward, f"man hop: {where}"
        jumped |= 1 << crossed[0]
        previous = direction
    assert jumped == captured, where


def note(score=None, label=None, text=None):
    """Steers and reports the search when running under hypothesis; the table cases run bare."""
    if currently_in_test_context():
        if text is not None:
            event(text)
        if score is not None:
            target(float(score), label=label)


def check_captures(t):
    """The replay of every capture of t, and of its mirror image with the colours exchanged."""
    board = vorn.Board.from_bitboards(*t)
    count = board.perft(1)
    if count > MAX_LISTED:
        note(text="list too long to replay")
        return []
    actions = board.actions()
    captures = [a for a in actions if a.is_capture()]
    assert len(captures) in (0, len(actions)), describe(t)  # capturing is compulsory
    assert len({a.capture_count() for a in captures}) <= 1, describe(t)  # only the longest
    paths = {}
    for action in captures:
        check_replay(t, action)
        # Sequences with equal deltas are listed once each, all with one path.
        path = paths.setdefault(action.delta(), action.path())
        assert action.path() == path, describe(t)
    # The listing takes each path from the search that made the list; parsing expands the one
    # action it finds by searching again. Both must report the same walk (a spread of actions,
    # as each parse lists the board once more).
    for action in captures[:: max(1, len(captures) // 6)]:
        assert board.parse_action(action.notation()).path() == action.path(), describe(t)
    turn, white, black, kings = t
    # Only a king can reach one outcome by two ways: the pieces a man takes fix its way, and a
    # man's sequence never matches another man's or a king's.
    by_men = [a.delta() for a in captures if not kings >> int(a.source()) & 1]
    by_kings = {a.delta() for a in captures if kings >> int(a.source()) & 1}
    assert len(set(by_men)) == len(by_men) and by_kings.isdisjoint(by_men), describe(t)
    mirror = (turn ^ 1, reverse_bits(black), reverse_bits(white), reverse_bits(kings))
    mirrored = sorted((reverse_bits(b), reverse_bits(w), reverse_bits(k))
                      for w, b, k in (a.delta() for a in actions))
    assert sorted(a.delta() for a in vorn.Board.from_bitboards(*mirror).actions()) == mirrored
    longest = captures[0].capture_count() if captures else 0
    note(longest, "captures", f"{longest // 4 * 4}-{longest // 4 * 4 + 3} captures")
    return captures


def lattice(rows, parity):
    """The squares of `rows` with (row + column) % 2 == parity."""
    return [r * 8 + c for r in rows for c in range(8) if (r + c) % 2 == parity]


# A king or man among opponent pieces on alternate squares of a five-row band: every piece
# has an empty square behind it, so sequences zig-zag through the band and often come back
# to where they began. A few friendly pieces block some of the ways.
@st.composite
def lattice_boards(draw):
    first = draw(st.integers(0, 3))
    rows = range(first, first + 5)
    parity = draw(st.integers(0, 1))
    targets = lattice(rows, parity)
    holes = draw(st.sets(st.sampled_from(targets), max_size=draw(st.sampled_from([4, 8, 16]))))
    opponents = set(targets) - holes
    opponent_kings = draw(st.sets(st.sampled_from(sorted(opponents)), max_size=3))
    mover = draw(st.sampled_from(lattice(rows, parity ^ 1)))
    blockers = draw(st.sets(st.sampled_from(lattice(range(8), parity ^ 1)), max_size=3))
    white = mask(blockers | {mover})
    kings = mask(opponent_kings) | (1 << mover if draw(st.booleans()) else 0)
    return (0, white, mask(opponents), kings)


# A king at one corner of a rectangle with an opponent piece inside each side: going round
# takes all four and may end on the king's own square, which its delta then cannot show.
@st.composite
def ring_boards(draw):
    r0 = draw(st.integers(0, 5))
    r1 = draw(st.integers(r0 + 2, 7))
    c0 = draw(st.integers(0, 5))
    c1 = draw(st.integers(c0 + 2, 7))
    sides = [(r0, draw(st.integers(c0 + 1, c1 - 1))), (draw(st.integers(r0 + 1, r1 - 1)), c1),
             (r1, draw(st.integers(c0 + 1, c1 - 1))), (draw(st.integers(r0 + 1, r1 - 1)), c0)]
    corner = draw(st.sampled_from([(r0, c0), (r0, c1), (r1, c1), (r1, c0)]))
    king = corner[0] * 8 + corner[1]
    extra = draw(st.sets(st.integers(0, 63), max_size=3)) - {king}
    black = mask({r * 8 + c for r, c in sides} | extra)
    return (0, 1 << king, black, 1 << king)


@scaled(4)
@given(lattice_boards())
def test_lattice_sequences_replay(t):
    check_captures(t)


@scaled(4)
@given(ring_boards())
def test_rings_replay(t):
    captures = check_captures(t)
    king = t[1].bit_length() - 1
    for action in captures:
        if action.delta()[0] == 0:  # back on its own square
            note(text="returns home")
            assert [int(action.source()), int(action.destination())] == [king, king]


@scaled(8)
@given(well_formed_tuples)
def test_random_boards_replay(t):
    check_captures(t)


LATTICE_5 = mask(lattice(range(5), 1))
LATTICE_6 = mask(lattice(range(6), 1))
# A king on b2 with a piece inside each side of the rectangle b2-f6: round either way.
RING = (0, bits("b2"), bits("d2", "f4", "d6", "b4"), bits("b2"))


@pytest.mark.parametrize(("t", "longest", "count"), [
    pytest.param((0, bits("a1"), LATTICE_5, bits("a1")), 19, 78, id="five-rows-19-jumps"),
    pytest.param((0, bits("a1"), LATTICE_6, bits("a1")), 23, 110, id="six-rows-23-jumps"),
    pytest.param((1, reverse_bits(LATTICE_6), bits("h8"), bits("h8")), 23, 110,
                 id="six-rows-black-king"),
])
def test_long_sequences(t, longest, count):
    captures = check_captures(t)
    assert len(captures) == count
    assert {a.capture_count() for a in captures} == {longest}


def test_ring_both_ways_round_and_twice_back_home():
    board = vorn.Board.from_bitboards(*RING)
    assert [a.notation() for a in board.actions()] == [
        "b2xf2xf6xb6xb3", "b2xf2xf6xb6xb2", "b2xf2xf6xb6xb1",
        "b2xb6xf6xf2xc2", "b2xf2xf6xb6xb2", "b2xb6xf6xf2xa2"]
    home = board.actions()[1]
    assert home == board.actions()[4] and home.delta() == (0, RING[2], 0)
    assert as_tuple(board.apply(home)) == (1, bits("b2"), 0, bits("b2"))


# Expanding each action searched the whole sequence tree again, so lists of a few thousand
# long sequences took seconds to minutes while perft(1) counted them in milliseconds. Here a
# king on h8 among twenty men on alternate squares has 5929 sequences of 19 captures.
def test_regression_long_lattice_lists_expand_in_one_search():
    t = (0, bits("h8"), 0x0588542251A2412A, bits("h8"))
    board = vorn.Board.from_bitboards(*t)
    actions = board.actions()
    assert len(actions) == board.perft(1) == 5929
    assert {a.capture_count() for a in actions} == {19}
    for action in {a.delta(): a for a in actions}.values():
        check_replay(t, action)
