"""Speed of game files: vorn reading and writing PDN against python-chess reading and writing PGN.

    python bench/bench_pdn.py [--games N] [--repeat N] [--seed N]

Plays N random games with vorn (from the start, to their end or 200 plies), writes them as one
PDN text and times, in plies per second, `read_pdn` on that text (every move read and replayed
as a legal action into `PdnGame` records) and `write_pdn` of the records. python-chess, the
field's reference for game files, is installed into a virtual environment of the bench's own
(build/bench-pdn/venv, made on the first run; python-chess is never a dependency of vorn) and
times, in a process of its own, reading PGN with `chess.pgn.read_game` and writing it with
`str(game)`, over random chess games of the same lengths. Every figure is the median of
--repeat runs; the ratios are vorn's plies per second over python-chess's.
"""

import argparse
import json
import random
import statistics
import subprocess
import sys
import time
import venv
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
VENV = ROOT / "build" / "bench-pdn" / "venv"

# Runs inside the bench's own environment: random chess games of the given lengths, written
# to one PGN text, then timed reading and writing, as JSON on standard output.
CHESS_SIDE = r"""
import io, json, random, statistics, sys, time
import chess, chess.pgn

lengths, repeat, seed = json.loads(sys.argv[1])
rng = random.Random(seed)
games = []
for length in lengths:
    board = chess.Board()
    game = chess.pgn.Game()
    node = game
    for _ in range(length):
        moves = list(board.legal_moves)
        if not moves:
            break
        move = rng.choice(moves)
        node = node.add_variation(move)
        board.push(move)
    games.append(game)
plies = sum(len(list(g.mainline_moves())) for g in games)
text = "\n\n".join(str(g) for g in games)

def read():
    stream = io.StringIO(text)
    while chess.pgn.read_game(stream) is not None:
        pass

def write():
    return "\n\n".join(str(g) for g in games)

def median(f):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return statistics.median(times)

print(json.dumps({"version": chess.__version__, "plies": plies, "bytes": len(text),
                  "read": median(read), "write": median(write)}))
"""


def chess_python():
    python = VENV / "bin" / "python"
    if not python.exists():
        venv.create(VENV, with_pip=True)
        subprocess.run([python, "-m", "pip", "install", "-q", "chess"], check=True)
    return python


def median_time(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    import vorn
    from vorn_tools.pdn import PdnGame, read_pdn, write_pdn

    rng = random.Random(args.seed)
    records = []
    for _ in range(args.games):
        game = vorn.Game()
        while not game.status().is_over() and game.move_count < 200:
            game.make_move(rng.choice(game.actions()))
        records.append(PdnGame.from_game(game, tags={"Event": "bench"}))
    lengths = [len(r.actions) for r in records]
    plies = sum(lengths)
    text = write_pdn(records)
    assert list(read_pdn(text)) == records

    vorn_read = median_time(lambda: list(read_pdn(text)), args.repeat)
    vorn_write = median_time(lambda: write_pdn(records), args.repeat)
    out = subprocess.run([chess_python(), "-c", CHESS_SIDE,
                          json.dumps([lengths, args.repeat, args.seed])],
                         check=True, capture_output=True, text=True)
    chess = json.loads(out.stdout)

    print(f"{args.games} games, {plies} plies of Dama ({len(text)} bytes of PDN); "
          f"python-chess {chess['version']}: {chess['plies']} plies of chess "
          f"({chess['bytes']} bytes of PGN); medians of {args.repeat} runs")
    print(f"{'':8} {'vorn plies/s':>14} {'python-chess plies/s':>22} {'ratio':>8}")
    for name, ours, theirs in (("read", vorn_read, chess["read"]),
                               ("write", vorn_write, chess["write"])):
        ours_rate = plies / ours
        theirs_rate = chess["plies"] / theirs
        print(f"{name:8} {ours_rate:14,.0f} {theirs_rate:22,.0f} {ours_rate / theirs_rate:7.1f}x")


if __name__ == "__main__":
    sys.exit(main())
