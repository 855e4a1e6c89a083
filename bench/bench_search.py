"""The search engine's speed, in one run: nodes per second on one thread from two positions,
the same kind of search written in Python over `Board` (bench/pysearch.py) from the same
positions, and the time to depth 12 from the start on 4 threads against 1, with the nodes the
threads searched in all to get there (the work sharing them costs).

    python bench/bench_search.py            # about a minute and a half
    python bench/bench_search.py --quick    # a few seconds, for a smoke test

Every figure is the median of its repetitions; the ratios are medians of pairs timed in turns.
A node is a position the search moves into, in both searches.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vorn  # noqa: E402
from pysearch import PySearch  # noqa: E402

POSITIONS = {
    "start": vorn.Board(),
    "kings": vorn.Board.from_fen("W:WKd1,b2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,c7,g7,Ke8"),
}


def engine_nps(board, seconds, table_mb=64):
    engine = vorn.Engine(table_mb=table_mb)
    result = engine.search(board, time=seconds)
    return result.nodes / result.time, result.depth


def python_nps(board, seconds):
    result = PySearch().search(board, time=seconds)
    return result.nodes / result.time, result.depth


def time_to_depth(threads, depth):
    engine = vorn.Engine(threads=threads, table_mb=256)
    result = engine.search(vorn.Board(), depth=depth)
    return result.time, result.nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="short runs, fewer repetitions")
    parser.add_argument("--runs", type=int, default=None, help="repetitions of each figure")
    args = parser.parse_args()
    runs = args.runs or (1 if args.quick else 5)
    seconds = 0.3 if args.quick else 2.0
    depth = 9 if args.quick else 12

    print(f"search speed, {runs} run(s) each, {seconds} s a search, one thread unless said")
    print(f"{'position':<8} {'engine nps':>12} {'depth':>5} {'python nps':>12} {'depth':>5} {'ratio':>7}")
    for name, board in POSITIONS.items():
        pairs = [(engine_nps(board, seconds), python_nps(board, seconds)) for _ in range(runs)]
        engine = statistics.median(e[0] for e, _ in pairs)
        python = statistics.median(p[0] for _, p in pairs)
        ratio = statistics.median(e[0] / p[0] for e, p in pairs)
        e_depth = statistics.median(e[1] for e, _ in pairs)
        p_depth = statistics.median(p[1] for _, p in pairs)
        print(f"{name:<8} {engine / 1e6:>10.2f} M {e_depth:>5.0f} {python / 1e3:>10.1f} k {p_depth:>5.0f} {ratio:>6.1f}x")

    print(f"\ntime to depth {depth} from the start (median of {runs}):")
    pairs = [(time_to_depth(1, depth), time_to_depth(4, depth)) for _ in range(runs)]
    one = statistics.median(p[0][0] for p in pairs)
    four = statistics.median(p[1][0] for p in pairs)
    ratio = statistics.median(p[0][0] / p[1][0] for p in pairs)
    one_nodes = statistics.median(p[0][1] for p in pairs)
    four_nodes = statistics.median(p[1][1] for p in pairs)
    print(f"1 thread {one:.3f} s, 4 threads {four:.3f} s, speed-up {ratio:.2f}x")
    print(f"nodes: 1 thread {one_nodes / 1e6:.2f} M, 4 threads {four_nodes / 1e6:.2f} M in all")


if __name__ == "__main__":
    main()
