"""Several threads on shared Board objects and one Game: boards answer as they do on one
thread; the game refuses what the access rule refuses and is never seen half changed."""

import gc
import sys
import threading
import time

import pytest
from conftest import position

import vorn

ACCESS_ERRORS = {"Already borrowed", "Already mutably borrowed"}
THREADS = 4
# Long enough for any thread to get through its calls; reaching it fails the test.
PATIENCE = 30

BOARDS = [
    vorn.Board(),
    position(white=["a1"], black=["a2", "a3", "b1", "c1"]),
    position(white=["b2"], black=["d2", "f4", "d6", "b4"], kings=["b2"]),
    position(white=["d4", "e2", "g3"], black=["d5", "f6", "h7"], kings=["d4", "h7"],
             turn="black"),
]


@pytest.fixture(autouse=True)
def switch_often():
    """Switches threads after nearly every bytecode, so their calls interleave closely."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def in_threads(*targets):
    """Runs each target on its own thread and re-raises the first failure."""
    failures = []

    def guarded(target):
        try:
            target()
        except BaseException as error:  # handed to the main thread
            failures.append(error)

    threads = [threading.Thread(target=guarded, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(PATIENCE)
        assert not t.is_alive(), "a thread did not finish"
    if failures:
        raise failures[0]


def observe(board):
    return ([a.notation() for a in board.actions()], board.perft(3), repr(board.status()),
            hash(board), board.bitboards())


class Sleepy:
    """A perft depth whose conversion lets other threads run while the call holds access."""

    def __init__(self, depth):
        self.depth = depth

    def __index__(self):
        time.sleep(0.001)
        return self.depth


def test_shared_boards_answer_as_on_one_thread():
    expected = [observe(b) for b in BOARDS]

    def hammer():
        for _ in range(25):
            assert [observe(b) for b in BOARDS] == expected
            # A perft that holds its board while other threads read the same board.
            assert [b.perft(Sleepy(2)) for b in BOARDS] == [b.perft(2) for b in BOARDS]

    in_threads(*[hammer] * THREADS)
    assert [observe(b) for b in BOARDS] == expected


REFUSED = object()


def test_one_game_refuses_or_answers_and_ends_as_it_began():
    game = vorn.Game()
    start = vorn.Board()
    first, second = start.actions()[0], start.actions()[5]
    # Two players each make their action and take one back, so at any time the game holds
    # none, one or both of them, in either order, or one twice (which is the start again).
    possible = [start, start.apply(first), start.apply(second), start.apply(first).apply(second)]
    # The second action in is White's on Black's turn: its white delta counts as a capture.
    reprs = {f"Game(turn=Team.{t}, moves={n}, halfmove_clock={c})"
             for t, n, c in [("White", 0, 0), ("Black", 1, 1), ("White", 2, 0)]}
    counts = {b.perft(1) for b in possible}
    refusals = []

    def attempt(call):
        """The call's result, or REFUSED when the access rule turned it away."""
        try:
            return call()
        except RuntimeError as error:
            assert str(error) in ACCESS_ERRORS
            refusals.append(str(error))
            return REFUSED

    counted = threading.Event()

    def player(action):
        def play():
            while not counted.is_set():
                if attempt(lambda: game.make_move(action)) is None:
                    # Whoever's action is last comes out, but never from an empty history.
                    while (undone := attempt(game.undo_move)) is REFUSED:
                        pass
                    assert undone is True
        return play

    def reader():
        while not counted.is_set():
            assert attempt(game.board) in [*possible, REFUSED]
            assert attempt(lambda: repr(game)) in {*reprs, REFUSED}
            assert attempt(game.position_count) in (1, 2, REFUSED)
            attempt(game.status)

    def counter():
        for _ in range(50):
            assert attempt(lambda: game.perft(Sleepy(1))) in {*counts, REFUSED}
        counted.set()

    in_threads(player(first), player(second), reader, counter)
    assert game.board() == start
    assert (game.move_count, game.halfmove_clock, game.position_count()) == (0, 0, 1)
    assert set(refusals) <= ACCESS_ERRORS


# Each call while another thread's perft holds the game for as long as its depth takes to
# convert, and the error it meets.
@pytest.mark.parametrize(("call", "message"), [
    pytest.param(lambda g: g.make_move(vorn.Board().actions()[0]), "Already borrowed",
                 id="make_move"),
    pytest.param(lambda g: g.undo_move(), "Already borrowed", id="undo_move"),
    pytest.param(lambda g: g.clear_history(), "Already borrowed", id="clear_history"),
    pytest.param(lambda g: g.perft(1), "Already borrowed", id="perft"),
    pytest.param(lambda g: g.board(), "Already mutably borrowed", id="board"),
    pytest.param(lambda g: g.actions(), "Already mutably borrowed", id="actions"),
    pytest.param(lambda g: g.status(), "Already mutably borrowed", id="status"),
    pytest.param(lambda g: g.move_count, "Already mutably borrowed", id="move_count"),
    pytest.param(lambda g: str(g), "Already mutably borrowed", id="str"),
])
def test_game_held_by_another_threads_perft_refuses(call, message):
    game = vorn.Game()
    game.make_move(game.actions()[2])
    before = (repr(game), game.board(), game.position_count())
    entered, tried = threading.Event(), threading.Event()
    outcome = {}

    class Waiting:
        def __index__(self):
            entered.set()
            assert tried.wait(PATIENCE)
            return 2

    def hold():
        outcome["perft"] = game.perft(Waiting())

    def intrude():
        assert entered.wait(PATIENCE)
        try:
            with pytest.raises(RuntimeError) as info:
                call(game)
            outcome["error"] = str(info.value)
        finally:
            tried.set()

    in_threads(hold, intrude)
    assert outcome == {"perft": game.board().perft(2), "error": message}
    assert (repr(game), game.board(), game.position_count()) == before


def test_boards_read_by_another_thread_during_perft_answer():
    board = BOARDS[3]
    expected = observe(board)
    entered, read = threading.Event(), threading.Event()
    seen = {}

    class Waiting:
        def __index__(self):
            entered.set()
            assert read.wait(PATIENCE)
            return 3

    def hold():
        seen["perft"] = board.perft(Waiting())

    def read_meanwhile():
        assert entered.wait(PATIENCE)
        try:
            seen["observed"] = observe(board)
            seen["copied"] = vorn.Game.from_board(board).board() == board
        finally:
            read.set()

    in_threads(hold, read_meanwhile)
    assert seen == {"perft": expected[1], "observed": expected, "copied": True}


def test_listing_inside_a_listing_on_one_thread():
    """Building the list of actions can collect garbage, and a finalizer can then list the
    actions of another board before the first list is done: both lists come out whole."""

    def listed(board):
        return [(a.notation(), a.delta()) for a in board.actions()]

    expected = {board: listed(board) for board in BOARDS}
    checked = []

    class Lister:
        def __init__(self, board):
            self.board = board
            self.cycle = self  # freed only by the collector, at some allocation

        def __del__(self):
            checked.append(listed(self.board) == expected[self.board])

    threshold = gc.get_threshold()
    gc.set_threshold(1)
    try:
        for outer, inner in zip(BOARDS, BOARDS[1:] + BOARDS[:1]):
            # Lists kept alive empty the interpreter's cache of freed lists, so the listing's
            # own list is a new tracked object; a few more or fewer move the collection onto
            # each allocation in turn, that one among them.
            for extra in range(6):
                kept = [[] for _ in range(100 + extra)]
                Lister(inner)
                actions = outer.actions()
                del kept
                assert [(a.notation(), a.delta()) for a in actions] == expected[outer]
    finally:
        gc.set_threshold(*threshold)
        gc.collect()
    assert checked and all(checked)
