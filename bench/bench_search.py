"""The search engine's speed, in one run: nodes per second on one thread from two positions,
the same kind of search written in Python over `Board` (bench/pysearch.py) from the same
positions, and the time to depth 12 from the start on 4 threads against 1, with the nodes the
threads searched in all to get there (the work sharing them costs).

    python bench/bench_search.py            # about a minute and a half
    python bench/bench_search.py --quick    # a few seconds, for a smoke test
    python bench/bench_search.py --separate --threads-only --runs 15

Every figure is the median of its repetitions; the ratios are medians of pairs timed in turns.
A node is a position the search moves into, in both searches. --separate times the threads
again with each search in a process of its own, as a user who starts the engine once for one
search meets it: nothing an earlier search in the process warmed (the allocator's arenas, the
module's pages, the processor's caches) helps it there.
"""

import argparse
import json
import os
import statistics
import subprocess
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


def time_to_depth_apart(threads, depth):
    """time_to_depth in a fresh interpreter, the engine made and searched once there."""
    code = (
        "import json, sys; sys.path.insert(0, sys.argv[1]); import bench_search; "
        "print(json.dumps(bench_search.time_to_depth(int(sys.argv[2]), int(sys.argv[3]))))"
    )
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run(
        [sys.executable, "-c", code, here, str(threads), str(depth)],
        check=True, capture_output=True, text=True,
    ).stdout
    return tuple(json.loads(out.strip().splitlines()[-1]))


def report_threads(pairs, label):
    one = statistics.median(p[0][0] for p in pairs)
    four = statistics.median(p[1][0] for p in pairs)
    ratio = statistics.median(p[0][0] / p[1][0] for p in pairs)
    low = min(p[0][0] / p[1][0] for p in pairs)
    high = max(p[0][0] / p[1][0] for p in pairs)
    one_nodes = statistics.median(p[0][1] for p in pairs)
    four_nodes = statistics.median(p[1][1] for p in pairs)
    print(f"{label}: 1 thread {one:.3f} s, 4 threads {four:.3f} s, speed-up {ratio:.2f}x "
          f"({low:.2f}x to {high:.2f}x)")
    print(f"nodes: 1 thread {one_nodes / 1e6:.2f} M, 4 threads {four_nodes / 1e6:.2f} M in all "
          f"({min(p[1][1] for p in pairs) / 1e6:.2f} M to {max(p[1][1] for p in pairs) / 1e6:.2f} M)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="short runs, fewer repetitions")
    parser.add_argument("--runs", type=int, default=None, help="repetitions of each figure")
    parser.add_argument("--separate", action="store_true",
                        help="also time the threads with each search in a process of its own")
    parser.add_argument("--threads-only", action="store_true",
                        help="only the time to depth on 4 threads against 1")
    args = parser.parse_args()
    runs = args.runs or (1 if args.quick else 5)
    seconds = 0.3 if args.quick else 2.0
    depth = 9 if args.quick else 12

    if not args.threads_only:
        speeds(runs, seconds)
        print()
    print(f"time to depth {depth} from the start (median of {runs}):")
    report_threads([(time_to_depth(1, depth), time_to_depth(4, depth)) for _ in range(runs)],
                   "one process")
    if args.separate:
        # In turns, so that the machine's drift falls on both alike.
        pairs = [(time_to_depth_apart(1, depth), time_to_depth_apart(4, depth))
                 for _ in range(runs)]
        report_threads(pairs, "a process each")


def speeds(runs, seconds):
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


if __name__ == "__main__":
    main()
