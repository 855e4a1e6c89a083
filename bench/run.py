"""Speed of vorn from Python, measured in one run and printed as tables.

    python bench/run.py [--quick] [--repeat N] [--installed] [--deep DEPTH] [--json FILE]

Builds what it measures first: the module and vorn-perft from this checkout with CMake (into
build/bench; --installed measures the importable vorn instead), and the floor extension
bench/floor/bench_floor.c with the interpreter's own C compiler. Then it measures

- Board.perft from the start position at depths 1 to 9, and on four fixed positions with kings
  of both sides and long captures, with leaves per second; every count is checked;
- Board.actions() in nanoseconds per returned action on quiet positions, man captures and long
  king captures, next to the floor: a list of as many new objects of Action's size; and
  Board.perft(1) on the same boards, the same actions only counted, against the same floor;
- white_bitboard(), bitboards(), status(), apply(action) and apply(action=a) next to the floor's
  method of the same calling convention, and the floor's own keyword call next to its call by
  position;
- random games played to their end through Board and through Game, in plies per second;
- vorn-perft, the engine without Python, at depth 9 on one thread and on every core, and with
  --deep DEPTH its counts up to DEPTH (10 to 14) on every core with a table;

and, unless --no-peer, the same listing, random games and perft measured side by side in the
peer library pydraughts (see bench/bench_perft.py, which installs it into an environment of
its own under the build directory). Every time is the median of --repeat repetitions (default 5), each one at least
0.2 s of calls long; a figure and its floor are timed in turns, a repetition of each at a time,
and the ratio printed is the median of those pairs, so ratios stay meaningful on a loaded
machine. --quick stops the start position at depth 7, the fixed positions one ply
earlier and repeats three times. Exits with status 1 if a count differs from its frozen value.
"""

import argparse
import importlib.util
import json
import math
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import sysconfig
import time
import timeit
from pathlib import Path

import positions

ROOT = Path(__file__).resolve().parent.parent
MIN_REPETITION_SECONDS = 0.2
PLAYOUT_GAMES = 200
# A game of random moves through Board ends long before this; the cap only bounds a surprise.
MAX_PLAYOUT_PLIES = 10_000
# Enough for depth 12 in seconds; deeper counts gain from more.
DEEP_TABLE_MB = 2048



def build_vorn(build_dir):
    """Configures and builds the module and vorn-perft; returns the directory holding both."""
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("bench: cmake is not on PATH; install vorn and pass --installed")
    steps = [
        [cmake, "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
         f"-DPython_EXECUTABLE={sys.executable}"],
        [cmake, "--build", str(build_dir), "-j", str(os.cpu_count() or 1)],
    ]
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"bench: {shlex.join(step)} failed:\n{done.stdout}{done.stderr}")
    return build_dir


def build_floor(build_dir):
    """Compiles bench_floor.c against the running interpreter and imports it."""
    source = ROOT / "bench" / "floor" / "bench_floor.c"
    target = build_dir / ("bench_floor" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not target.exists() or target.stat().st_mtime < source.stat().st_mtime:
        build_dir.mkdir(parents=True, exist_ok=True)
        compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
        command = [*compiler, "-O2", "-fPIC", "-shared", "-I", sysconfig.get_paths()["include"],
                   str(source), "-o", str(target)]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"bench: {shlex.join(command)} failed:\n{done.stdout}{done.stderr}")
    found = importlib.util.spec_from_file_location("bench_floor", target)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def seconds_per_call(stmt, namespace, repeat):
    """Median seconds of one execution of `stmt`, over `repeat` timed repetitions."""
    timer = timeit.Timer(stmt, globals=namespace)
    once = timer.timeit(1)  # also the warm-up
    number = max(1, math.ceil(MIN_REPETITION_SECONDS / max(once, 1e-9)))
    return statistics.median(timer.repeat(repeat=repeat, number=number)) / number


def paired_seconds(stmt, namespace, floor_stmt, floor_namespace, repeat):
    """Median seconds of one execution of `stmt` and of `floor_stmt`, and the median of their
    ratio, timed in turns (one repetition of each, then the next pair), so that a burst of load
    on a shared machine lands on both sides of a ratio rather than on one."""
    timers = [timeit.Timer(stmt, globals=namespace), timeit.Timer(floor_stmt, globals=floor_namespace)]
    numbers = [max(1, math.ceil(MIN_REPETITION_SECONDS / 2 / max(t.timeit(1), 1e-9)))
               for t in timers]
    pairs = [[t.timeit(n) / n for t, n in zip(timers, numbers)] for _ in range(repeat)]
    return (statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs),
            statistics.median(p[0] / p[1] for p in pairs))


def median_of(run, repeat):
    """Median of `repeat` results of run(), after one warm-up call."""
    run()
    return statistics.median(run() for _ in range(repeat))


def show_time(seconds):
    """Three significant digits in the largest unit that keeps the number at 1 or more."""
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            value = seconds / scale
            return f"{value:.3g} {unit}" if value < 100 else f"{value:.0f} {unit}"


def table(title, headers, rows):
    print(f"\n{title}")
    cells = [headers, *[[str(c) for c in row] for row in rows]]
    widths = [max(len(r[i]) for r in cells) for i in range(len(headers))]
    for k, row in enumerate(cells):
        first = row[0].ljust(widths[0])
        rest = [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        print("  " + "  ".join([first, *rest]))
        if k == 0:
            print("  " + "  ".join("-" * w for w in widths))


def bench_perft(vorn, depths, quick, repeat, results):
    mismatches = []
    rows = []
    for depth in depths:
        board = vorn.Board()
        leaves = board.perft(depth)
        expected = positions.START_PERFT[depth]
        check = "ok" if leaves == expected else f"MISMATCH, frozen {expected}"
        if leaves != expected:
            mismatches.append(f"start position, depth {depth}")
        seconds = seconds_per_call(f"board.perft({depth})", {"board": board}, repeat)
        rows.append([depth, f"{leaves:,}", check, show_time(seconds), f"{leaves / seconds:,.0f}"])
        results["perft_start"].append({"depth": depth, "leaves": leaves, "seconds": seconds})
    table("Board.perft from the start position",
          ["depth", "leaves", "count", "median time", "leaves/s"], rows)

    rows = []
    for p in positions.PERFT_POSITIONS:
        board = vorn.Board.from_bitboards(*p.bitboards)
        depth = min(p.perft) if quick else max(p.perft)
        leaves = board.perft(depth)
        check = "ok" if leaves == p.perft[depth] else f"MISMATCH, frozen {p.perft[depth]}"
        if leaves != p.perft[depth]:
            mismatches.append(f"{p.name}, depth {depth}")
        seconds = seconds_per_call(f"board.perft({depth})", {"board": board}, repeat)
        rows.append([p.name, depth, f"{leaves:,}", check, show_time(seconds),
                     f"{leaves / seconds:,.0f}"])
        results["perft_fixed"].append({"name": p.name, "fen": p.fen, "depth": depth,
                                       "leaves": leaves, "seconds": seconds})
    table("Board.perft on positions with kings of both sides and long captures",
          ["position", "depth", "leaves", "count", "median time", "leaves/s"], rows)
    return mismatches


def bench_actions(vorn, floor, repeat, results):
    size = vorn.Action.__basicsize__
    rows = []
    listing = []
    for name, group in (("quiet moves", positions.QUIET),
                        ("man captures", positions.MAN_CAPTURES),
                        ("long king captures", positions.KING_CAPTURES)):
        vorn_seconds = floor_seconds = ratio = counting_ratio = counting_floor = 0.0
        count = 0
        for bitboards in group:
            board = vorn.Board.from_bitboards(*bitboards)
            n = len(board.actions())
            same = floor.Floor(size, n)
            namespace = {"board": board, "same": same}
            call, floor_call, pair_ratio = paired_seconds(
                "board.actions()", namespace, "same.items()", namespace, repeat)
            listing.append(call)
            vorn_seconds += call
            floor_seconds += floor_call
            # Each board weighs by its share of the floor's time, as in the plain sum.
            ratio += pair_ratio * floor_call
            # perft(1) generates the same actions and only counts them: what a list costs
            # before any object is made.
            _, floor_call, pair_ratio = paired_seconds(
                "board.perft(1)", namespace, "same.items()", namespace, repeat)
            counting_ratio += pair_ratio * floor_call
            counting_floor += floor_call
            count += n
        per_action = vorn_seconds / count
        per_object = floor_seconds / count
        ratio /= floor_seconds
        counting_ratio /= counting_floor
        rows.append([name, len(group), count, f"{per_action * 1e9:.1f}", f"{per_object * 1e9:.1f}",
                     f"{ratio:.2f}", f"{counting_ratio:.2f}"])
        results["actions"].append({"kind": name, "positions": len(group), "actions": count,
                                   "ns_per_action": per_action * 1e9,
                                   "floor_ns_per_object": per_object * 1e9, "ratio": ratio,
                                   "perft1_ratio": counting_ratio})
    table(f"Board.actions(), against a list of as many new {size}-byte objects (the floor); "
          "then perft(1), which generates the same actions without making objects, against "
          "the same floor",
          ["positions", "boards", "actions", "ns/action", "floor ns/object", "ratio",
           "perft(1) ratio"], rows)
    return statistics.mean(listing)


# Positions whose lists repeat actions: a king that takes the same pieces along several walks.
DISTINCT_POSITIONS = [
    ("from play, 20 entries", "W:WKh1,b2,g2,b3:Bc5,h5,a6,b6,b7,g7"),
    ("lattice, 5,929 entries", (0, 1 << 63, 0x0588542251A2412A, 1 << 63)),
    ("legal material, 215,132 entries",
     "W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8"),
]


def bench_distinct(vorn, repeat, results):
    rows = []
    for name, where in DISTINCT_POSITIONS:
        board = (vorn.Board.from_fen(where) if isinstance(where, str)
                 else vorn.Board.from_bitboards(*where))
        namespace = {"board": board}
        distinct, listing, ratio = paired_seconds(
            "board.distinct_actions()", namespace, "board.actions()", namespace, repeat)
        n, total = len(board.distinct_actions()), board.perft(1)
        rows.append([name, f"{total:,}", n, show_time(distinct), show_time(listing),
                     f"{ratio:.3f}"])
        results["distinct"].append({"position": name, "entries": total, "distinct": n,
                                    "seconds": distinct, "actions_seconds": listing,
                                    "ratio": ratio})
    table("Board.distinct_actions(), one entry per distinct action, against Board.actions()",
          ["position", "entries", "distinct", "distinct_actions()", "actions()", "ratio"], rows)


def bench_calls(vorn, floor, repeat, results):
    board = vorn.Board()
    action = board.actions()[0]
    same = floor.Floor(vorn.Action.__basicsize__, 0)
    namespace = {"board": board, "action": action, "same": same}
    pairs = [
        # Each call against the floor's method of the same calling convention.
        ("board.white_bitboard()", "same.noargs()"),
        ("board.bitboards()", "same.noargs()"),
        ("board.status()", "same.noargs()"),
        ("board.apply(action)", "same.onearg(action)"),
        ("board.apply(action=action)", "same.onearg(action=action)"),
        # A keyword call against the same call with its argument by position, then the same
        # for the floor's method: what the interpreter itself adds for a keyword.
        ("board.apply(action=action)", "board.apply(action)"),
        ("same.onearg(action=action)", "same.onearg(action)"),
        # The results themselves cost something the small-int floor does not pay: the same
        # new objects, built by the floor extension, show how much of a call's time they take.
        ("board.white_bitboard()", "same.newint()"),
        ("board.bitboards()", "same.newtuple()"),
        ("board.status()", "same.newobject()"),
        ("board.apply(action)", "same.oneobject(action)"),
    ]
    rows = []
    for stmt, floor_stmt in pairs:
        seconds, floor_seconds, ratio = paired_seconds(stmt, namespace, floor_stmt, namespace,
                                                       repeat)
        shown = floor_stmt.removeprefix("same.")
        rows.append([stmt.removeprefix("same."), f"{seconds * 1e9:.1f}", shown,
                     f"{floor_seconds * 1e9:.1f}", f"{ratio:.2f}"])
        results["calls"].append({"call": stmt, "ns": seconds * 1e9, "floor": shown,
                                 "floor_ns": floor_seconds * 1e9, "ratio": ratio})
    table("Calls, against the floor's method of the same calling convention (then: a keyword "
          "call against the same call by position, in vorn and in the floor; then each call "
          "against a floor that builds the same kind of new result)",
          ["call", "ns", "floor", "floor ns", "ratio"], rows)


def board_games(vorn):
    plies = capped = 0
    for seed in range(PLAYOUT_GAMES):
        rng = random.Random(seed)
        board = vorn.Board()
        n = 0
        while not board.status().is_over():
            if n == MAX_PLAYOUT_PLIES:
                capped += 1
                break
            board = board.apply(rng.choice(board.actions()))
            n += 1
        plies += n
    return plies, capped


def game_games(vorn):
    plies = 0
    for seed in range(PLAYOUT_GAMES):
        rng = random.Random(seed)
        game = vorn.Game()
        while not game.status().is_over():
            game.make_move(rng.choice(game.actions()))
        plies += game.move_count
    return plies, 0


def bench_playouts(vorn, repeat, results):
    rows = []
    rates = {}
    for name, play in (("Board: actions, apply, status", board_games),
                       ("Game: actions, make_move, status", game_games)):
        plies, capped = play(vorn)

        def rate():
            start = time.perf_counter()
            play(vorn)
            return plies / (time.perf_counter() - start)

        rates[name] = median_of(rate, repeat)
        note = f", {capped} stopped at {MAX_PLAYOUT_PLIES} plies" if capped else ""
        rows.append([name, PLAYOUT_GAMES, f"{plies}{note}", f"{rates[name]:,.0f}"])
    board_rate, game_rate = rates.values()
    table(f"Random games to the end (seeds 0 to {PLAYOUT_GAMES - 1}, random.Random.choice)",
          ["through", "games", "plies", "plies/s"], rows)
    print(f"  Game/Board: {game_rate / board_rate:.2f}")
    results["playouts"] = {"board_plies_per_second": board_rate,
                           "game_plies_per_second": game_rate}


def bench_tool(tool, repeat, results):
    """vorn-perft at depth 9 from the start, as a whole process, on one thread and on all."""
    rows = []
    for threads in sorted({1, len(os.sched_getaffinity(0))}):
        command = [str(tool), "9", "--threads", str(threads)]

        def run():
            done = subprocess.run(command, capture_output=True, text=True, check=True)
            last = done.stdout.strip().splitlines()[-1].split()
            return int(last[1]), float(last[2])

        leaves, _ = run()  # also the warm-up
        seconds = statistics.median(run()[1] for _ in range(repeat))
        rows.append([threads, f"{leaves:,}", show_time(seconds), f"{leaves / seconds:,.0f}"])
        results["tool"].append({"threads": threads, "leaves": leaves, "seconds": seconds})
    table("vorn-perft 9 from the start (the engine without Python; its own depth-9 time)",
          ["threads", "leaves", "median time", "leaves/s"], rows)


def bench_deep(tool, depth, results):
    """One vorn-perft run to `depth` on every core with a table; every depth's count is checked,
    from 9 on they are shown."""
    threads = len(os.sched_getaffinity(0))
    command = [str(tool), str(depth), "--threads", str(threads), "--hash", str(DEEP_TABLE_MB)]
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    rows = []
    mismatches = []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) != 4 or not fields[0].isdigit():
            continue
        d, leaves, seconds = int(fields[0]), int(fields[1]), float(fields[2])
        expected = positions.START_PERFT.get(d)
        check = "ok" if leaves == expected else f"MISMATCH, frozen {expected}"
        if leaves != expected:
            mismatches.append(f"vorn-perft, start position, depth {d}")
        if d >= 9:
            rows.append([d, f"{leaves:,}", check, show_time(seconds)])
        results["deep"].append({"depth": d, "leaves": leaves, "seconds": seconds})
    table(f"{shlex.join(['vorn-perft', *command[1:]])} (one run)",
          ["depth", "leaves", "count", "time"], rows)
    return mismatches


def check_fens(tool):
    """The position texts of positions.py name the same boards as their integers."""
    wrong = []
    for p in positions.PERFT_POSITIONS:
        done = subprocess.run([str(tool), "1", "--bitboards", *map(str, p.bitboards)],
                              capture_output=True, text=True, check=True)
        if done.stdout.splitlines()[0] != f"position {p.fen}":
            wrong.append(f"text of {p.bitboards}")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="shallower perft, 3 repetitions")
    parser.add_argument("--repeat", type=int,
                        help="repetitions per figure (default 5, 3 with --quick)")
    parser.add_argument("--installed", action="store_true", help="measure the importable vorn")
    parser.add_argument("--deep", type=int, choices=range(10, max(positions.START_PERFT) + 1),
                        metavar="DEPTH", help="also check vorn-perft's counts up to DEPTH (10-14)")
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--json", type=Path, help="also write every figure to this file")
    parser.add_argument("--no-peer", action="store_true",
                        help="leave out the peer library (it is installed from PyPI)")
    args = parser.parse_args()
    repeat = args.repeat or (3 if args.quick else 5)

    tool = None
    if not args.installed:
        build_vorn(args.build_dir)
        sys.path.insert(0, str(args.build_dir))
        tool = args.build_dir / "vorn-perft"
    else:
        scripts = os.path.join(sysconfig.get_path("scripts"), "vorn-perft")
        found = shutil.which("vorn-perft") or scripts
        tool = Path(found) if os.access(found, os.X_OK) else None
    import vorn

    floor = build_floor(args.build_dir / "floor")
    print(f"vorn from {vorn.__file__}")
    cores = len(os.sched_getaffinity(0))
    print(f"Python {sys.version.split()[0]}, {cores} cores; medians of {repeat} repetitions")

    results = {"repeat": repeat, "perft_start": [], "perft_fixed": [], "actions": [],
               "calls": [], "tool": [], "deep": [], "distinct": []}
    depths = range(1, 8 if args.quick else 10)
    mismatches = bench_perft(vorn, depths, args.quick, repeat, results)
    bench_actions(vorn, floor, repeat, results)
    bench_distinct(vorn, repeat, results)
    bench_calls(vorn, floor, repeat, results)
    bench_playouts(vorn, repeat, results)
    if tool is not None:
        mismatches += check_fens(tool)
        if not args.quick:
            bench_tool(tool, repeat, results)
        if args.deep:
            mismatches += bench_deep(tool, args.deep, results)

    if not args.no_peer:
        from bench_perft import bench_peer  # imports this module: only once it is loaded

        results["peer"] = bench_peer(vorn, args.build_dir, repeat)

    if args.json:
        args.json.write_text(json.dumps(results, indent=2) + "\n")
    if mismatches:
        print("\nbench: counts differ from their frozen values: " + "; ".join(mismatches))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
