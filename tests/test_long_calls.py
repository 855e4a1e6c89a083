"""Long calls share the interpreter: Ctrl-C stops the counts and leaves every object as it was,
other Python threads run beside vorn.perft, and a vorn.Cancel stops it from another thread."""

import pickle
import subprocess
import sys
import textwrap
import threading
import time

import pytest
from conftest import position

import vorn

# Runs in a fresh interpreter: a helper process sends SIGINT to it once the count is under
# way; the script prints whether the count was interrupted and the objects were unchanged.
INTERRUPTED = textwrap.dedent(
    """
    import os, pickle, signal, subprocess, sys
    import vorn

    # A suite started in the background may inherit SIGINT ignored: Python's own handler is
    # what a user has at an interactive prompt.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    # A shell that starts the suite in the background leaves SIGINT ignored; Ctrl-C is meant.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    game = vorn.Game()
    for _ in range(3):
        game.make_move(game.actions()[-1])
    board = game.board()
    before = (pickle.dumps(game), board.bitboards(), game.move_count, game.halfmove_clock,
              game.position_count())
    count = {count}
    subprocess.Popen([sys.executable, "-c",
                      "import os, signal, time; time.sleep(0.3); "
                      "os.kill(%d, signal.SIGINT)" % os.getpid()])
    try:
        count(game, board)
    except KeyboardInterrupt:
        after = (pickle.dumps(game), board.bitboards(), game.move_count, game.halfmove_clock,
                 game.position_count())
        print("interrupted", after == before)
    else:
        print("finished")
    """
)

# Counts that would run for many minutes.
COUNTS = {
    "Board.perft": "lambda game, board: board.perft(14)",
    "Game.perft": "lambda game, board: game.perft(14)",
    "vorn.perft": "lambda game, board: vorn.perft(board, 14)",
    "vorn.perft-threads": "lambda game, board: vorn.perft(board, 16, threads=3, table_mb=8)",
    "vorn.perft-divide": "lambda game, board: vorn.perft(board, 14, divide=True)",
}


@pytest.mark.parametrize("name", list(COUNTS))
def test_sigint_stops_a_long_count_and_changes_nothing(name):
    script = INTERRUPTED.format(count=COUNTS[name])
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120
    )
    assert (result.stdout, result.returncode) == ("interrupted True\n", 0), result.stderr


def test_python_thread_runs_during_a_long_count_and_cancels_it():
    # The ticker can only tick while the count has the lock released; after its ticks it
    # stops the count, which would otherwise run for hours.
    cancel = vorn.Cancel()
    ticks = []

    def ticker():
        for _ in range(20):
            time.sleep(0.005)
            ticks.append(time.monotonic())
        cancel.cancel()

    thread = threading.Thread(target=ticker)
    thread.start()
    with pytest.raises(vorn.Cancelled, match="^the call was cancelled by its vorn.Cancel$"):
        vorn.perft(vorn.Board(), 30, cancel=cancel)
    thread.join()
    assert len(ticks) == 20
    assert cancel.cancelled


@pytest.mark.parametrize("options", [{}, {"threads": 4}, {"threads": 2, "table_mb": 4},
                                     {"divide": True}])
def test_cancel_from_another_thread_stops_every_form(options):
    cancel = vorn.Cancel()
    threading.Timer(0.05, cancel.cancel).start()
    with pytest.raises(vorn.Cancelled):
        vorn.perft(vorn.Board(), 30, cancel=cancel, **options)


def test_cancel_stays_cancelled_until_reset():
    cancel = vorn.Cancel()
    assert (cancel.cancelled, repr(cancel)) == (False, "Cancel(cancelled=False)")
    cancel.cancel()
    cancel.cancel()
    assert (cancel.cancelled, repr(cancel)) == (True, "Cancel(cancelled=True)")
    with pytest.raises(vorn.Cancelled):
        vorn.perft(vorn.Board(), 1, cancel=cancel)
    cancel.reset()
    assert not cancel.cancelled
    assert vorn.perft(vorn.Board(), 3, cancel=cancel) == 708


def test_one_cancel_stops_calls_on_several_threads():
    cancel = vorn.Cancel()
    outcomes = []

    def count():
        try:
            vorn.perft(vorn.Board(), 30, cancel=cancel)
        except vorn.Cancelled:
            outcomes.append("cancelled")

    threads = [threading.Thread(target=count) for _ in range(3)]
    for t in threads:
        t.start()
    time.sleep(0.05)
    cancel.cancel()
    for t in threads:
        t.join(30)
    assert outcomes == ["cancelled"] * 3


def test_cancel_and_cancelled_are_beside_all():
    assert issubclass(vorn.Cancelled, Exception)
    assert vorn.__all__ == ["Team", "Square", "GameStatus", "Action", "Board", "Game"]
    assert vorn.Cancel.__module__ == "vorn"
    with pytest.raises(AttributeError):
        vorn.Cancel().cancelled = True  # type: ignore[misc]
    with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
        vorn.Cancel(1)  # type: ignore[call-arg]


ACCESS_ERRORS = {"Already borrowed", "Already mutably borrowed"}


class Sleepy:
    """A depth whose conversion lets other threads run while the call holds its access."""

    def __init__(self, depth):
        self.depth = depth

    def __index__(self):
        time.sleep(0.001)
        return self.depth


def test_access_errors_still_come_out_under_contention():
    game = vorn.Game()
    board = position(white=["d4", "e2", "g3"], black=["d5", "f6", "h7"], kings=["d4", "h7"])
    expected = (board.perft(4), game.perft(3))
    errors = []

    def counts():
        for _ in range(20):
            assert vorn.perft(board, 4, threads=2) == expected[0]
            try:
                seen = game.board()
            except RuntimeError as error:
                errors.append(str(error))
            else:
                assert vorn.perft(seen, 3) == seen.perft(3)

    def plays():
        for _ in range(40):
            try:
                assert game.perft(Sleepy(3)) == expected[1]
                game.make_move(game.actions()[0])
                assert game.undo_move()
            except RuntimeError as error:
                errors.append(str(error))

    threads = [threading.Thread(target=f) for f in (counts, counts, plays, plays)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert set(errors) <= ACCESS_ERRORS
    assert errors, "the two players never met"
    assert (game.move_count, game.perft(3)) == (0, expected[1])
    assert pickle.loads(pickle.dumps(game)).perft(2) == game.perft(2)
