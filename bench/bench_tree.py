"""The size of the search's tree: nodes and time to a fixed depth on one thread, summed over
positions reached by seeded random play, so that a change to the order or the table is judged
on more than the start position, whose tree at one depth swings by a factor of two with small
changes.

    python bench/bench_tree.py                  # 30 positions to depth 11, about ten seconds
    python bench/bench_tree.py --depth 9 -n 10  # a smoke test

The node totals are the same on every run of one build; the times are not, so compare two
builds' times in runs taken in turns.
"""

import argparse
import random
import sys

import vorn


def positions(count, seed):
    rng = random.Random(seed)
    found = []
    while len(found) < count:
        board = vorn.Board()
        for _ in range(rng.randrange(6, 40)):
            actions = list(board.actions())
            if not actions:
                break
            board = board.apply(rng.choice(actions))
        if list(board.actions()):
            found.append(board)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depth", type=int, default=11, help="the fixed depth")
    parser.add_argument("-n", "--positions", type=int, default=30, help="how many positions")
    parser.add_argument("--seed", type=int, default=7, help="seed of the random play")
    args = parser.parse_args()
    nodes = 0
    seconds = 0.0
    for board in positions(args.positions, args.seed):
        result = vorn.Engine(table_mb=64).search(board, depth=args.depth)
        nodes += result.nodes
        seconds += result.time
    print(
        f"{args.positions} positions to depth {args.depth}: {nodes} nodes, {seconds:.2f} s, "
        f"{nodes / seconds / 1e6:.2f} M nodes/s"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
