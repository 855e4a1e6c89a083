"""Board.distinct_actions() where kings take the same pieces along many walks, and on boards
from play, where they seldom do.

    python bench/bench_distinct.py            # about five seconds
    python bench/bench_distinct.py --json     # one line of JSON, for runs of two builds in turns

Three groups: the position of legal material whose 215,132 sequences make 62 actions; twelve
boards climbed, one piece moved at a time, towards 20,000 sequences or more (seeded, so every
build times the same boards); and 300 positions of seeded random games. Each figure is the
median over rounds of the time of one call (for a group, of one pass over its boards). The
times swing with the machine's load: compare two builds by running this with each in turns.
"""

import argparse
import json
import random
import statistics
import sys
import time

import vorn

LEGAL_MATERIAL = "W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8"


def climbed_board(rng, sequences):
    # A king or two and 10 to 16 opponent pieces, one piece moved at a time towards more
    # sequences, as tests/test_distinct_actions.py climbs them.
    order = rng.sample(range(64), 64)
    n_kings, n_own, n_opponent = rng.randint(1, 2), rng.randint(0, 2), rng.randint(10, 16)
    kings = order[:n_kings]
    own = set(kings + order[n_kings : n_kings + n_own])
    opponent = set(order[n_kings + n_own : n_kings + n_own + n_opponent])
    crowned = {sq for sq in opponent if rng.random() < 0.2}
    turn = rng.randint(0, 1)

    def make(opp):
        mine, theirs = sum(1 << sq for sq in own), sum(1 << sq for sq in opp)
        white, black = (mine, theirs) if turn == 0 else (theirs, mine)
        return vorn.Board.from_bitboards(
            turn, white, black, sum(1 << sq for sq in (crowned & opp) | set(kings)))

    board = make(opponent)
    count = board.perft(1)
    for _ in range(600):
        if count >= sequences:
            break
        moved = (opponent - {rng.choice(sorted(opponent))}) | {
            rng.choice([sq for sq in range(64) if sq not in opponent and sq not in own])}
        candidate = make(moved)
        if candidate.perft(1) >= count:
            opponent, board, count = moved, candidate, candidate.perft(1)
    return board, count


def climbed_boards(count, seed, sequences=20_000):
    rng = random.Random(seed)
    found = []
    while len(found) < count:
        board, n = climbed_board(rng, sequences)
        if n >= sequences:
            found.append(board.fen())
    return found


def played_boards(count, seed):
    rng = random.Random(seed)
    found = []
    while len(found) < count:
        board = vorn.Board()
        for _ in range(rng.randrange(10, 80)):
            actions = board.actions()
            if not actions:
                break
            board = board.apply(rng.choice(actions))
            found.append(board)
    return found[:count]


def pass_seconds(boards, calls):
    start = time.perf_counter()
    for _ in range(calls):
        for board in boards:
            board.distinct_actions()
    return (time.perf_counter() - start) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    groups = {
        "legal material": [vorn.Board.from_fen(LEGAL_MATERIAL)],
        "12 climbed boards": [vorn.Board.from_fen(f) for f in climbed_boards(12, 29)],
        "300 boards from play": played_boards(300, 5),
    }
    calls = {"legal material": 20, "12 climbed boards": 5, "300 boards from play": 5}
    results = {}
    for name, boards in groups.items():
        pass_seconds(boards, 1)
        results[name] = statistics.median(
            pass_seconds(boards, calls[name]) for _ in range(args.rounds))
    if args.json:
        json.dump({name: seconds * 1e3 for name, seconds in results.items()}, sys.stdout)
        print()
        return
    for name, seconds in results.items():
        print(f"{name:>22}: {seconds * 1e3:8.3f} ms a pass over {len(groups[name])} board(s)")


if __name__ == "__main__":
    main()
