"""Nothing leaks per call: every member, the raising paths included, many times over."""

import gc
import os
import pickle
import sys
import tracemalloc

import pytest
from conftest import bits, position

import vorn

A1, D4, H8 = vorn.Square.A1, vorn.Square.D4, vorn.Square.H8
CLASSES = [vorn.Team, vorn.Square, vorn.GameStatus, vorn.Action, vorn.Board, vorn.Game]
# The single shared objects and the classes: every instance made and dropped takes and gives
# back a reference to its class.
SHARED = [A1, H8, vorn.Team.White, vorn.Team.Black, *CLASSES]

# Long king sequences, their paths all found again by the search over the captured pieces.
LATTICE = vorn.Board.from_bitboards(
    0, bits("a1"), sum(1 << s for s in range(40) if (s // 8 + s % 8) % 2), bits("a1"))
CAPTURE = position(white=["d4"], black=["d5", "d7"], kings=["d4"])
CAUSE = KeyError("cause")
BLOCKED = position(white=["a1"], black=["a2", "a3", "b1", "c1"])
# Both kings shuffle between two squares: a long game with nothing but quiet moves.
SHUFFLE = position(white=["a1", "c2"], black=["h8", "f7"], kings=["a1", "h8"])


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingIndex:
    """Raises a new TypeError caused by CAUSE: the binding layer wraps it and keeps the cause."""

    def __index__(self):
        error = TypeError("no index")
        error.__cause__ = CAUSE
        raise error


class CallingIndex:
    def __init__(self, call):
        self.call = call

    def __index__(self):
        self.call()
        return 1


class BrokenSquares:
    def __len__(self):
        raise LookupError("no length")

    def __getitem__(self, i):
        if i > 0:
            raise LookupError("no more")
        return D4


class BrokenList(list):
    """A list subclass: converted by iteration rather than through the list's storage."""


def calls(pickling=True):
    """One call of every member; a call that must raise is paired with its exception. With
    `pickling`, the reductions of one object of each class and a whole pickle round trip come
    too. (They fill interpreter caches for a long while, which tracing would count.)"""
    board = vorn.Board()
    game = vorn.Game()
    quiet = board.actions()[0]
    capture = CAPTURE.actions()[0]
    status = board.status()
    won = position(white=["a1"]).status()
    cycle = shuffle_cycle()
    played = vorn.Game.from_board(SHUFFLE)
    for action in cycle * 10:
        played.make_move(action)
    values = (A1, vorn.Team.Black, won, quiet, capture, board, game, played)
    ok = [
        lambda: vorn.Square.from_notation("d4"), lambda: vorn.Square.from_row_col(3, col=3),
        D4.row, D4.col, D4.notation, lambda: D4.manhattan(H8), D4.to_mask,
        lambda: vorn.Square.from_mask(Index(1 << 27)), lambda: repr(D4), lambda: str(D4),
        lambda: int(D4), lambda: hash(D4), lambda: D4 == 27, lambda: D4 != H8,
        lambda: D4 == "x", vorn.Team.White.opponent, lambda: repr(vorn.Team.Black),
        lambda: str(vorn.Team.White), lambda: hash(vorn.Team.White), lambda: vorn.Team.White == 0,
        status.is_in_progress, status.is_draw, won.is_won, won.is_over, won.winner,
        status.winner, lambda: repr(won), lambda: str(won), lambda: hash(won),
        lambda: won == status, lambda: won != status,
        *[getattr(a, m) for a in (quiet, capture) for m in (
            "source", "destination", "is_capture", "is_promotion", "capture_count", "path",
            "notation", "captured_pieces", "captured_bitboard", "delta", "delta_array")],
        lambda: repr(capture), lambda: str(capture), lambda: hash(capture),
        lambda: capture == quiet, lambda: capture != "x",
        vorn.Board, lambda: vorn.Board.from_squares(vorn.Team.White, [D4], (H8,), BrokenList()),
        lambda: vorn.Board.from_bitboards(turn=1, white=2**64 - 1, black=0, kings=Index(1)),
        lambda: board.turn, board.actions, lambda: board.apply(action=quiet), board.status,
        board.white_pieces, board.black_pieces, board.kings, board.friendly_pieces,
        board.hostile_pieces, board.rotate, lambda: board.perft(2), board.white_bitboard,
        board.black_bitboard, board.kings_bitboard, board.bitboards, board.to_array,
        lambda: repr(board), lambda: str(board), lambda: hash(board), lambda: board == board,
        lambda: board != 5, LATTICE.actions, CAPTURE.actions,
        vorn.Game, lambda: vorn.Game.from_board(board=CAPTURE), game.board, lambda: game.turn,
        game.actions, game.status, lambda: game.make_move(quiet), game.undo_move,
        game.undo_move, lambda: game.make_move(action=capture), lambda: game.halfmove_clock,
        lambda: game.move_count, game.is_threefold_repetition, game.position_count,
        lambda: game.perft(2), lambda: repr(game), lambda: str(game), game.clear_history,
        lambda: board.perft(CallingIndex(game.board)), lambda: BLOCKED.perft(4096),
        lambda: vorn.Game.from_board(BLOCKED).perft(4096), lambda: long_game(2000, cycle),
        board.fen, lambda: vorn.Board.from_fen("W:Wa3,b3,Kd4:Bd6,e7"),
        lambda: board.parse_action("A3-A4"), lambda: CAPTURE.parse_action(text="d4xd8"),
        lambda: vorn.Game().parse_action("a3-a4"), board._repr_svg_, game._repr_svg_,
    ]
    failing = [
        (lambda: vorn.Square.from_notation("d9"), ValueError),
        (lambda: vorn.Square.from_notation(4), TypeError),
        (lambda: vorn.Square.from_notation("\ud800"), UnicodeEncodeError),
        (lambda: vorn.Square.from_row_col(8, 0), ValueError),
        (lambda: vorn.Square.from_row_col(-1, 0), OverflowError),
        (lambda: vorn.Square.from_row_col(3), TypeError),
        (lambda: vorn.Square.from_row_col(3, row=3), TypeError),
        (lambda: vorn.Square.from_row_col(x=1, y=2), TypeError),
        (lambda: vorn.Square.from_mask(3), ValueError),
        (lambda: vorn.Square.from_mask(2**64), OverflowError),
        (lambda: vorn.Square.from_mask(RaisingIndex()), TypeError),
        (lambda: D4.manhattan(5), TypeError), (lambda: D4 < H8, TypeError),
        (lambda: D4.row(1), TypeError), (vorn.Square, TypeError), (vorn.Action, TypeError),
        (lambda: vorn.Board(1), TypeError), (lambda: vorn.Board(x=1), TypeError),
        (lambda: vorn.Board.from_bitboards(2, 0, 0, 0), ValueError),
        (lambda: vorn.Board.from_bitboards(256, 0, 0, 0), OverflowError),
        (lambda: vorn.Board.from_bitboards(0, -1, 0, 0), OverflowError),
        (lambda: vorn.Board.from_bitboards(0, 0, 0, "x"), TypeError),
        (lambda: vorn.Board.from_squares(0, [], [], []), TypeError),
        (lambda: vorn.Board.from_squares(vorn.Team.White, "a1", [], []), TypeError),
        (lambda: vorn.Board.from_squares(vorn.Team.White, [], {A1}, []), TypeError),
        (lambda: vorn.Board.from_squares(vorn.Team.White, [A1, 5], [], []), TypeError),
        (lambda: vorn.Board.from_squares(vorn.Team.White, BrokenSquares(), [], []), LookupError),
        (lambda: board.apply(5), TypeError), (lambda: board.perft(4097), RecursionError),
        (lambda: board.perft(-1), OverflowError), (lambda: board.perft(None), TypeError),
        (lambda: board.perft(RaisingIndex()), TypeError), (lambda: board < board, TypeError),
        (lambda: vorn.Game(1), TypeError), (lambda: vorn.Game.from_board(5), TypeError),
        (lambda: game.make_move(board), TypeError), (lambda: game.perft(2**64 - 1), RecursionError),
        (lambda: game.perft(CallingIndex(lambda: game.make_move(quiet))), RuntimeError),
        (lambda: game.perft(CallingIndex(game.board)), RuntimeError),
        (lambda: game.perft(CallingIndex(lambda: repr(game))), RuntimeError),
        (lambda: vorn.Board.from_fen("W:Wz9:B"), ValueError),
        (lambda: vorn.Board.from_bitboards(0, 1, 1, 0).fen(), ValueError),
        (lambda: board.parse_action("a3-a5"), ValueError),
        (lambda: board.parse_action(5), TypeError), (lambda: game.parse_action(""), ValueError),
        (lambda: vorn._restore_action(0, 0, 0, 0, False, b""), ValueError),
        (lambda: vorn._restore_action(0, 0, 0, 0, False, b"\x40"), ValueError),
        (lambda: vorn._restore_game(0, 0, 0, 0, bytes(23)), ValueError),
        (lambda: vorn._restore_status(3, 0), ValueError),
        (lambda: vorn._restore_square(64), ValueError),
    ]
    if pickling:
        ok += [lambda o=o: restored(o) for o in values]
        ok.append(lambda: pickle.loads(pickle.dumps(values)))
    return ok, failing


def shuffle_cycle():
    game = vorn.Game.from_board(SHUFFLE)
    cycle = []
    for move in ["a1-b1", "h8-g8", "b1-a1", "g8-h8"]:
        cycle.append(next(a for a in game.actions() if a.notation() == move))
        game.make_move(cycle[-1])
    return cycle


def restored(obj):
    """The object rebuilt from its reduction, as unpickling does."""
    function, args = obj.__reduce__()
    return function(*args)


def long_game(plies, cycle):
    """A game with a long history, dropped at once."""
    game = vorn.Game.from_board(SHUFFLE)
    for i in range(plies):
        game.make_move(cycle[i % 4])
    return game.move_count


def run(ok, failing):
    for call in ok:
        call()
    for call, error in failing:
        try:
            call()
        except error:
            pass
        else:
            raise AssertionError(f"{call} did not raise {error.__name__}")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measure(rounds, ok, failing):
    run(ok, failing)  # warm-up: free lists, interned keyword names, caches
    gc.collect()
    references = [sys.getrefcount(o) for o in SHARED + [CAUSE]]
    for _ in range(rounds):
        run(ok, failing)
    gc.collect()
    return [sys.getrefcount(o) for o in SHARED + [CAUSE]], references


def test_every_member_gives_back_every_reference():
    ok, failing = calls()
    after, before = measure(20, ok, failing)
    names = [repr(o) for o in SHARED] + ["the cause of a wrapped TypeError"]
    assert dict(zip(names, after)) == dict(zip(names, before))


def test_python_allocations_do_not_grow():
    ok, failing = calls(pickling=False)
    run(ok, failing)
    tracemalloc.start()
    try:
        run(ok, failing)
        gc.collect()
        start = tracemalloc.get_traced_memory()[0]
        for _ in range(30):
            run(ok, failing)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - start
    finally:
        tracemalloc.stop()
    # One object of 48 bytes lost per round would already come to 1440 bytes.
    assert grown < 1024


def address_sanitizer_loaded():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc/self/statm")
@pytest.mark.skipif(os.path.exists("/proc/self/maps") and address_sanitizer_loaded(),
                    reason="AddressSanitizer keeps freed memory resident in its quarantine")
def test_resident_memory_does_not_grow():
    ok, failing = calls()
    for _ in range(20):
        run(ok, failing)
    gc.collect()
    start = resident_bytes()
    for _ in range(100):
        run(ok, failing)
    gc.collect()
    # A round allocates megabytes in engine vectors (perft's per-depth lists, a long game's
    # 64 KiB history); losing any of them every round would pass the bound.
    assert resident_bytes() - start < 2 * 2**20
