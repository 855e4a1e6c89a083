"""Speed of game files: vorn reading and writing PDN against python-chess reading and writing PGN.

    python bench/bench_pdn.py [--games N] [--repeat N] [--seed N]

Plays N random games with vorn (from the start, to their end or 200 plies), writes them as one
PDN text and times, in plies per second, `read_pdn` on that text (every move read and replayed
as a legal action into `PdnGame` records) and `write_pdn` of the records. python-chess, the
field's reference for game files, is installed into a virtual environment of the bench's own
(build/bench-pdn/venv, made on the first run; python-chess is never a dependency of vorn) and
times, in a process of its own, reading PGN with `chess.pgn.read_game` and writing it with
`str(game)`, over random chess games of the same lengths. The two are timed in turns, one
repetition of each at a time, so both see the same load; every figure is the median of
--repeat repetitions and each ratio (vorn's plies per second over python-chess's) the median
of the pairs.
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
# to one PGN text; then, for each line "read" or "write" on standard input, one timed run,
# its seconds on standard output.
CHESS_SIDE = r"""
import io, json, random, sys, time
import chess, chess.pgn

lengths, seed = json.loads(sys.argv[1])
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

print(json.dumps({"version": chess.__version__, "plies": plies, "bytes": len(text)}), flush=True)
for line in sys.stdin:
    t = time.perf_counter()
    {"read": read, "write": write}[line.strip()]()
    print(time.perf_counter() - t, flush=True)
"""


def chess_python():
    python = VENV / "bin" / "python"
    if not python.exists():
        venv.create(VENV, with_pip=True)
        subprocess.run([python, "-m", "pip", "install", "-q", "chess"], check=True)
    return python


def timed(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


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

    chess_side = subprocess.Popen([chess_python(), "-c", CHESS_SIDE,
                                   json.dumps([lengths, args.seed])],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    chess = json.loads(chess_side.stdout.readline())

    def chess_timed(what):
        chess_side.stdin.write(what + "\n")
        chess_side.stdin.flush()
        return float(chess_side.stdout.readline())

    ours = {"read": lambda: list(read_pdn(text)), "write": lambda: write_pdn(records)}
    rates = {(side, what): [] for side in ("vorn", "chess") for what in ours}
    for _ in range(args.repeat):
        for what, run in ours.items():
            rates["vorn", what].append(plies / timed(run))
            rates["chess", what].append(chess["plies"] / chess_timed(what))
    chess_side.stdin.close()
    chess_side.wait()

    print(f"{args.games} games, {plies} plies of Dama ({len(text)} bytes of PDN); "
          f"python-chess {chess['version']}: {chess['plies']} plies of chess "
          f"({chess['bytes']} bytes of PGN); medians of {args.repeat} runs in turns")
    print(f"{'':8} {'vorn plies/s':>14} {'python-chess plies/s':>22} {'ratio':>8}")
    for what in ours:
        mine, theirs = rates["vorn", what], rates["chess", what]
        ratio = statistics.median(a / b for a, b in zip(mine, theirs))
        print(f"{what:8} {statistics.median(mine):14,.0f} {statistics.median(theirs):22,.0f} "
              f"{ratio:7.1f}x")

if __name__ == "__main__":
    sys.exit(main())
