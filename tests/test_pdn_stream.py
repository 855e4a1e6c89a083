"""Game files stream: memory stays flat however many games a file holds, and readers in
several threads at once each get their own games."""

import gc
import os
import pickle
import signal
import subprocess
import sys
import threading
import time

import pytest

import vorn
from test_resources import address_sanitizer_loaded, resident_bytes
from vorn_tools import pdn
from vorn_tools.pdn import PdnError, read_pdn

GAME = ('[Event "Round {n}"]\n[White "a player with a long name"]\n\n'
        "1. d3-d4 {{a comment that makes the game text longer than its record}} d6-d5\n"
        "2. d4xd8 h6-h5 *\n\n")


class Games:
    """A text file of `count` games, made as it is read: no copy of the whole text exists."""

    def __init__(self, count):
        self.count = count
        self.made = 0

    def read(self, size):
        texts = []
        while self.made < self.count and sum(map(len, texts)) < size:
            texts.append(GAME.format(n=self.made))
            self.made += 1
        return "".join(texts)


def count_games(count):
    total = 0
    for game in read_pdn(Games(count)):
        assert len(game.actions) == 4
        total += 1
    return total


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc/self/statm")
@pytest.mark.skipif(os.path.exists("/proc/self/maps") and address_sanitizer_loaded(),
                    reason="AddressSanitizer keeps freed memory resident in its quarantine")
@pytest.mark.heavy
def test_a_hundred_thousand_games_stream_in_flat_memory():
    assert count_games(10_000) == 10_000
    gc.collect()
    start = resident_bytes()
    assert count_games(100_000) == 100_000
    gc.collect()
    # The text alone is 15 MB; one piece of it and one game is well under a megabyte.
    assert len(GAME) * 100_000 > 14 * 2**20
    assert resident_bytes() - start < 4 * 2**20


def test_readers_in_several_threads_read_their_own_games():
    text = "".join(GAME.format(n=n) for n in range(3000))
    expected = list(read_pdn(text))
    results = [None] * 4

    def read(i):
        results[i] = list(read_pdn(text))

    threads = [threading.Thread(target=read, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == expected for r in results)


def test_errors_pickle_with_their_fields():
    with pytest.raises(PdnError) as caught:
        list(read_pdn("1. d3-d5 *"))
    again = pickle.loads(pickle.dumps(caught.value))
    assert str(again) == str(caught.value)
    assert (again.game, again.line, again.column, again.token, again.reason, again.ply,
            again.fen) == (1, 1, 4, "d3-d5", "no legal move", 1, caught.value.fen)


def test_a_cancel_stops_the_reading(monkeypatch):
    monkeypatch.setattr(pdn, "PIECE", len(GAME))
    cancel = vorn.Cancel()
    games = read_pdn(Games(50), cancel=cancel)
    assert len(next(games).actions) == 4
    cancel.cancel()
    with pytest.raises(vorn.Cancelled):
        list(games)
    with pytest.raises(vorn.Cancelled):
        list(read_pdn(GAME.format(n=1), cancel=cancel))
    cancel.reset()
    assert len(list(read_pdn(GAME.format(n=1), cancel=cancel))) == 1


CTRL_C = f"""
import sys
from vorn_tools.pdn import read_pdn
text = "".join({GAME!r}.format(n=n) for n in range(20000))
print("ready", flush=True)
while True:
    for game in read_pdn(text):
        pass
"""


def test_ctrl_c_stops_a_long_read():
    child = subprocess.Popen([sys.executable, "-c", CTRL_C], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert child.returncode != 0 and err.rstrip().endswith("KeyboardInterrupt")
