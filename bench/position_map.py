"""What a game's position map costs when its positions are chosen to collide.

    python bench/position_map.py [--positions N] [--repeat R]

Restores a pickled game whose line holds N positions (default 20,000), then undoes every
action, for two lines: positions whose position keys (white ^ black*K1 ^ kings*K2 ^ turn*K3,
modulo 2^64) are all one value, and random positions. Prints the median time of each over R
repetitions (default 7), taken in turns, and the median of the paired ratios colliding/random.
Measures the importable vorn.
"""

import argparse
import random
import statistics
import time

import vorn

MASK = (1 << 64) - 1
K1 = 0x9E3779B97F4A7C15
K3 = 0x2545F4914F6CDD1D
KEY = 0x0123456789ABCDEF


def colliding(rng, n):
    """n positions with turns alternating from White, each of key KEY and no kings."""
    boards = []
    for i in range(n):
        turn = i % 2
        black = rng.getrandbits(64)
        white = KEY ^ ((black * K1) & MASK) ^ (turn * K3)
        boards.append((turn, white, black, 0))
    return boards


def scattered(rng, n):
    return [(i % 2, rng.getrandbits(64), rng.getrandbits(64), rng.getrandbits(64))
            for i in range(n)]


def line(boards):
    """The arguments of vorn._restore_game for a line through the boards in order."""
    history = bytearray()
    for before, after in zip(boards, boards[1:]):
        for word in range(1, 4):
            history += (before[word] ^ after[word]).to_bytes(8, "little")
    return (*boards[0], bytes(history))


def restore_and_undo(args):
    start = time.perf_counter()
    game = vorn._restore_game(*args)
    while game.undo_move():
        pass
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--positions", type=int, default=20_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(2026)
    lines = {"colliding": line(colliding(rng, args.positions)),
             "random": line(scattered(rng, args.positions))}
    times = {name: [] for name in lines}
    for _ in range(args.repeat):
        for name, restored in lines.items():
            times[name].append(restore_and_undo(restored))
    ratios = [c / r for c, r in zip(times["colliding"], times["random"])]
    print(f"restore and undo {args.positions} positions, median of {args.repeat}:")
    for name, values in times.items():
        print(f"  {name:9} {statistics.median(values) * 1e3:8.2f} ms")
    print(f"  colliding/random {statistics.median(ratios):.2f}x")


if __name__ == "__main__":
    main()
