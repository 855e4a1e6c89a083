"""Perft beside Python, measured in one run: interrupts, threads, repeated actions, long lists,
and the peer library timed side by side.

    python bench/bench_perft.py [--quick] [--repeat N] [--installed] [--against DIR] [--no-peer]

Builds the module and vorn-perft from this checkout into build/bench first (--installed
measures the importable vorn instead). Then it measures

- short counts: Board.perft and Game.perft at depths 1 and 2, which look at signals as they go;
  with --against DIR (a directory holding another build's module, and its vorn-perft directly
  in it or in DIR/bin) the same calls of that build, timed in turns in separate processes, and
  the median ratio of the pairs;
- Ctrl-C: the time from SIGINT, sent by another process, to KeyboardInterrupt in a long
  Board.perft, Game.perft and vorn.perft;
- threads: T Python threads each running vorn.perft on its own board and on one shared board,
  and one vorn.perft with threads=T, as speed-ups over one thread (T up to 8 or the cores);
  Board.perft in T threads, which keeps the lock, for contrast; and a ticker thread's ticks
  during a long vorn.perft;
- repeated actions: vorn-perft on one thread on two positions whose kings reach one outcome by
  many sequences, and on the start position (against DIR's vorn-perft with --against);
- long lists: Board.actions() and Board.perft(1) on a board of 4,205 actions, in time and in
  minor page faults per call;
- the peer: pydraughts 0.6.7, a pure-Python draughts library, installed by this script into its
  own environment under the build directory (never a dependency of vorn) and driven through
  its public interface on its Turkish variant: listing the moves of positions where both list
  the same moves, random games, and perft to the depth it reaches in about 30 s.

Every time is the median of --repeat repetitions (default 5, 3 with --quick).
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import run  # the shared build and timing helpers of bench/run.py

ROOT = Path(__file__).resolve().parent.parent
PEER = "pydraughts==0.6.7"
PEER_SECONDS = 30
# The peer plays about 65 plies a second; its random games are cut here.
MAX_PEER_PLIES = 400
THREAD_COUNTS = [t for t in (1, 2, 4, 8) if t <= len(os.sched_getaffinity(0))]
# Kings that reach one outcome by many sequences (the first two), and the start.
REPEAT_POSITIONS = [
    ("white king lattice", ["--bitboards", "0", "0x558208", "0x1044aa0000000000",
                            "0x1000000000000008"], 10),
    ("kings of both sides", ["--bitboards", "1", "0x8008114408802200", "0x2400000000000041",
                             "0xa000000008000001"], 9),
    ("start", [], 9),
]
LONG_LIST = (0, 0x2000000000002, 0x4281040812088420, 0x2000000000002)

# Times statements in a fresh interpreter that imports vorn from argv[1]; prints seconds per
# call, and for the ones marked faults, minor page faults per call.
TIMER = textwrap.dedent(
    """
    import json, math, resource, sys, timeit
    sys.path.insert(0, sys.argv[1])
    import vorn
    setup = json.loads(sys.argv[2])
    names = {"vorn": vorn}
    exec(setup["setup"], names)
    out = {}
    for stmt in setup["stmts"]:
        timer = timeit.Timer(stmt, globals=names)
        number = max(1, math.ceil(0.2 / max(timer.timeit(1), 1e-9)))
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        seconds = min(timer.repeat(repeat=3, number=number)) / number
        faults = (resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults) / (3 * number)
        out[stmt] = [seconds, faults]
    print(json.dumps(out))
    """
)


def time_in_process(module_dir, setup, stmts):
    done = subprocess.run([sys.executable, "-c", TIMER, str(module_dir),
                           json.dumps({"setup": setup, "stmts": stmts})],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def paired(module_dir, against, setup, stmts, repeat):
    """Per statement: median seconds and faults here, and there, and the median ratio of pairs
    timed in turns (None without --against)."""
    mine, theirs = [], []
    for _ in range(repeat):
        mine.append(time_in_process(module_dir, setup, stmts))
        if against:
            theirs.append(time_in_process(against, setup, stmts))
    rows = {}
    for s in stmts:
        here = statistics.median(r[s][0] for r in mine)
        faults = statistics.median(r[s][1] for r in mine)
        if against:
            there = statistics.median(r[s][0] for r in theirs)
            there_faults = statistics.median(r[s][1] for r in theirs)
            ratio = statistics.median(a[s][0] / b[s][0] for a, b in zip(mine, theirs))
            rows[s] = (here, faults, there, there_faults, ratio)
        else:
            rows[s] = (here, faults, None, None, None)
    return rows


def show_pairs(title, rows, against, faults=False):
    headers = ["call", "this build"] + (["faults/call"] if faults else [])
    if against:
        headers += ["--against"] + (["faults/call"] if faults else []) + ["ratio"]
    out = []
    for stmt, (here, f, there, tf, ratio) in rows.items():
        row = [stmt, run.show_time(here)] + ([f"{f:.1f}"] if faults else [])
        if against:
            row += [run.show_time(there)] + ([f"{tf:.1f}"] if faults else []) + [f"{ratio:.3f}"]
        out.append(row)
    run.table(title, headers, out)


def bench_short_counts(module_dir, against, repeat):
    setup = ("board = vorn.Board()\n"
             "kings = vorn.Board.from_bitboards(1, 0x80102800, 0x8024400000000000, "
             "0x8000000080000000)\n"
             "game = vorn.Game()\n"
             "king_takes = vorn.Board.from_bitboards(1, 0x0000400042292500, "
             "0x4000000000000000, 0x4000400000000000)\n"
             "four_men = vorn.Board.from_fen('B:Wd2,f2,e3,Kh4:Bg6,c7,f7,Kh8')\n")
    stmts = ["board.perft(1)", "board.perft(2)", "kings.perft(1)", "kings.perft(2)",
             "king_takes.perft(1)", "four_men.perft(1)", "four_men.perft(2)",
             "game.perft(1)", "game.perft(2)"]
    show_pairs("Short counts (this build against --against: ratio below 1 is faster)",
               paired(module_dir, against, setup, stmts, repeat), against)


INTERRUPT = textwrap.dedent(
    """
    import os, signal, subprocess, sys, time
    sys.path.insert(0, sys.argv[1])
    import vorn
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started in background
    board, game = vorn.Board(), vorn.Game()
    count = eval(sys.argv[2])
    killer = subprocess.Popen([sys.executable, "-c",
        "import os, signal, sys, time; time.sleep(0.3); print(time.monotonic(), flush=True); "
        "os.kill(%d, signal.SIGINT)" % os.getpid()], stdout=subprocess.PIPE, text=True)
    try:
        count()
    except KeyboardInterrupt:
        caught = time.monotonic()
        print(caught - float(killer.stdout.readline()))
    """
)


def bench_interrupts(module_dir, repeat):
    calls = ["lambda: board.perft(14)", "lambda: game.perft(14)",
             "lambda: vorn.perft(board, 14)",
             "lambda: vorn.perft(board, 16, threads=4, table_mb=64)"]
    rows = []
    for call in calls:
        delays = []
        for _ in range(repeat):
            done = subprocess.run([sys.executable, "-c", INTERRUPT, str(module_dir), call],
                                  capture_output=True, text=True, timeout=120)
            delays.append(float(done.stdout))
        rows.append([call.removeprefix("lambda: "), run.show_time(statistics.median(delays)),
                     run.show_time(max(delays))])
    run.table("Ctrl-C: from SIGINT to KeyboardInterrupt", ["call", "median", "slowest"], rows)


def wall(targets):
    """Wall seconds of running the targets on threads of their own, and the CPU seconds the
    process spent meanwhile."""
    threads = [threading.Thread(target=t) for t in targets]
    cpu, start = time.process_time(), time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start, time.process_time() - cpu


def bench_threads(vorn, depth, repeat):
    """Speed-ups in wall time, which a loaded machine bends (it lends fewer cores than asked),
    and the two figures it bends least: the cores kept busy (CPU over wall seconds: a call that
    holds the lock keeps one, whatever the threads) and the CPU efficiency (T times the CPU of
    one count over the CPU of T counts: 1 when nothing is spent on contention)."""
    boards = [vorn.Board.from_bitboards(*run.positions.START) for _ in range(max(THREAD_COUNTS))]
    shared = boards[0]

    def timed(make):
        runs = [wall(make()) for _ in range(repeat + 1)][1:]
        return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)

    one, one_cpu = timed(lambda: [lambda: vorn.perft(shared, depth)])
    held, _ = timed(lambda: [lambda: shared.perft(depth)])
    rows = []
    for t in THREAD_COUNTS:
        separate, separate_cpu = timed(lambda: [lambda b=b: vorn.perft(b, depth)
                                                for b in boards[:t]])
        same, same_cpu = timed(lambda: [lambda: vorn.perft(shared, depth)] * t)
        split, split_cpu = timed(lambda: [lambda: vorn.perft(shared, depth, threads=t)])
        locked, locked_cpu = timed(lambda: [lambda: shared.perft(depth)] * t)
        rows.append([t, f"{t * one / separate:.2f}", f"{separate_cpu / separate:.1f}",
                     f"{t * one_cpu / separate_cpu:.2f}", f"{t * one / same:.2f}",
                     f"{t * one_cpu / same_cpu:.2f}", f"{one / split:.2f}",
                     f"{split_cpu / split:.1f}", f"{one_cpu / split_cpu:.2f}",
                     f"{t * held / locked:.2f}", f"{locked_cpu / locked:.1f}"])
    run.table(f"Threads: speed-up over one thread, start position depth {depth} "
              f"(one vorn.perft {run.show_time(one)}); cores kept busy; CPU efficiency",
              ["T", "own boards", "cores", "cpu eff", "one board", "cpu eff", "threads=T",
               "cores", "cpu eff", "Board.perft", "cores"], rows)
    load = os.getloadavg()[0]
    print(f"  load average while measuring: {load:.1f} on {len(os.sched_getaffinity(0))} cores")

    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            time.sleep(0.01)
            ticks.append(time.perf_counter())

    thread = threading.Thread(target=ticker)
    thread.start()
    start = time.perf_counter()
    vorn.perft(shared, depth + 1)
    seconds = time.perf_counter() - start
    stop.set()
    thread.join()
    during = [t for t in ticks if t <= start + seconds]
    print(f"  a 10 ms ticker ticked {len(during)} times during a {seconds:.2f} s vorn.perft "
          f"(about {seconds / 0.0101:.0f} possible)")


def tool_seconds(tool, args, depth):
    done = subprocess.run([str(tool), str(depth), *args], capture_output=True, text=True,
                          check=True)
    last = done.stdout.strip().splitlines()[-1].split()
    return int(last[1]), float(last[2])


def bench_repeats(tool, against_tool, repeat, quick):
    rows = []
    for name, args, depth in REPEAT_POSITIONS:
        depth -= 2 if quick else 0
        mine, theirs = [], []
        for _ in range(repeat):
            leaves, seconds = tool_seconds(tool, args, depth)
            mine.append(seconds)
            if against_tool:
                theirs.append(tool_seconds(against_tool, args, depth)[1])
        row = [name, depth, f"{leaves:,}", run.show_time(statistics.median(mine)),
               f"{leaves / statistics.median(mine):,.0f}"]
        if against_tool:
            row += [run.show_time(statistics.median(theirs)),
                    f"{statistics.median(b / a for a, b in zip(mine, theirs)):.2f}"]
        rows.append(row)
    headers = ["position", "depth", "leaves", "vorn-perft", "leaves/s"]
    if against_tool:
        headers += ["--against", "speed-up"]
    run.table("Repeated actions: vorn-perft on one thread, the subtree below a repeated action "
              "counted once", headers, rows)


def bench_long_lists(module_dir, against, repeat):
    setup = f"board = vorn.Board.from_bitboards(*{LONG_LIST!r})\nassert len(board.actions()) > 4096\n"
    stmts = ["board.actions()", "board.perft(1)"]
    show_pairs("Long lists: a board of 4,205 actions", paired(module_dir, against, setup, stmts,
                                                              repeat), against, faults=True)


PEER_SCRIPT = textwrap.dedent(
    """
    import json, random, sys, time
    from draughts import Board

    job = json.loads(sys.argv[1])
    MAX_PEER_PLIES = job["max_plies"]

    def moves_of(board):
        # (source, destination, captured squares), squares numbered 0 to 63 from a1.
        return sorted((m.steps_move[0] - 1, m.steps_move[-1] - 1,
                       tuple(sorted(c - 1 for c in (m.captures or []))))
                      for m in board.legal_moves())

    def per_call(f):
        f()
        n, start = 0, time.perf_counter()
        while time.perf_counter() - start < 0.2:
            f()
            n += 1
        return (time.perf_counter() - start) / n

    out = {"moves": [], "listing": [], "perft": []}
    for fen in job["fens"]:
        board = Board(variant="turkish", fen=fen)
        out["moves"].append(moves_of(board))
    for fen in job["listing"]:
        board = Board(variant="turkish", fen=fen)
        out["listing"].append(per_call(board.legal_moves))

    rng = random.Random(0)
    plies, start = 0, time.perf_counter()
    for _ in range(job["games"]):
        board = Board(variant="turkish", fen="startpos")
        while not board.is_over() and len(board.move_stack) < MAX_PEER_PLIES:
            board.push(rng.choice(board.legal_moves()))
            plies += 1
    out["playout"] = [plies, time.perf_counter() - start]

    def perft(board, depth):
        if depth == 0:
            return 1
        moves = board.legal_moves()
        if not moves:
            return 1
        total = 0
        for m in moves:
            board.push(m)
            total += perft(board, depth - 1)
            board.pop()
        return total

    depth, spent = 1, 0.0
    while spent * 12 < job["seconds"] and depth <= 8:
        board = Board(variant="turkish", fen="startpos")
        start = time.perf_counter()
        leaves = perft(board, depth)
        spent = time.perf_counter() - start
        out["perft"].append([depth, leaves, spent])
        depth += 1
    print(json.dumps(out))
    """
)


def peer_python(build_dir):
    venv = build_dir / "peer-venv"
    python = venv / "bin" / "python"
    if not python.exists():
        subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    has = subprocess.run([str(python), "-c", "import draughts"], capture_output=True)
    if has.returncode != 0:
        subprocess.run([str(python), "-m", "pip", "install", "-q", PEER], check=True)
    return python


def vorn_moves(board):
    return sorted((int(a.source()), int(a.destination()),
                   tuple(sorted(int(s) for s in a.captured_pieces()))) for a in board.actions())


def bench_peer(vorn, build_dir, repeat):
    python = peer_python(build_dir)
    rng = random.Random(7)
    boards = []
    for _ in range(60):
        board = vorn.Board()
        for _ in range(rng.randrange(0, 40)):
            actions = board.actions()
            if not actions or board.status().is_over():
                break
            board = board.apply(rng.choice(actions))
        boards.append(board)
    fens = [b.fen() for b in boards]
    first = subprocess.run([str(python), "-c", PEER_SCRIPT,
                            json.dumps({"fens": fens, "listing": [], "games": 0, "seconds": 0,
                                       "max_plies": 0})],
                           capture_output=True, text=True, check=True)
    theirs = json.loads(first.stdout)["moves"]
    # The peer lets kings pass over pieces on quiet moves; positions where that shows are left
    # out, and so are positions without moves.
    same = [b for b, m in zip(boards, theirs)
            if m and [[s, d, list(c)] for s, d, c in vorn_moves(b)] == m]
    games = 4
    done = subprocess.run([str(python), "-c", PEER_SCRIPT,
                           json.dumps({"fens": [], "listing": [b.fen() for b in same],
                                       "games": games, "seconds": PEER_SECONDS,
                                       "max_plies": MAX_PEER_PLIES})],
                          capture_output=True, text=True, check=True)
    peer = json.loads(done.stdout)

    mine = [run.seconds_per_call("board.actions()", {"board": b}, repeat) for b in same]
    theirs_listing = statistics.median(peer["listing"])
    ratios = [t / m for t, m in zip(peer["listing"], mine)]
    rows = [["listing the moves (median position)", run.show_time(theirs_listing),
             run.show_time(statistics.median(mine)), f"{statistics.median(ratios):,.0f}x"]]

    plies, seconds = peer["playout"]
    mine_plies = run.board_games(vorn)[0]
    start = time.perf_counter()
    run.board_games(vorn)
    mine_rate = mine_plies / (time.perf_counter() - start)
    rows.append([f"random games, plies/s ({games} games there, at most {MAX_PEER_PLIES} "
                 f"plies each; {run.PLAYOUT_GAMES} here)", f"{plies / seconds:,.0f}", f"{mine_rate:,.0f}",
                 f"{mine_rate / (plies / seconds):,.0f}x"])
    depth, leaves, spent = peer["perft"][-1]
    board = vorn.Board()
    assert board.perft(depth) == leaves, "the peer counts differently"
    mine_perft = run.seconds_per_call(f"board.perft({depth})", {"board": board}, repeat)
    rows.append([f"perft {depth} from the start ({leaves:,} leaves), leaves/s",
                 f"{leaves / spent:,.0f}", f"{leaves / mine_perft:,.0f}",
                 f"{spent / mine_perft:,.0f}x"])
    run.table(f"The peer, {PEER} (Turkish variant, its own environment), side by side; "
              f"{len(same)} of {len(boards)} positions list the same moves in both",
              ["measure", "pydraughts", "vorn", "vorn speed-up"], rows)
    return {"listing_speedup": statistics.median(ratios),
            "playout_speedup": mine_rate / (plies / seconds),
            "perft_depth": depth, "perft_speedup": spent / mine_perft}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--repeat", type=int)
    parser.add_argument("--installed", action="store_true")
    parser.add_argument("--against", type=Path, help="another build's module directory")
    parser.add_argument("--no-peer", action="store_true", help="leave out the peer library")
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build" / "bench")
    args = parser.parse_args()
    repeat = args.repeat or (3 if args.quick else 5)

    if args.installed:
        import vorn
        module_dir = Path(vorn.__file__).parent
        tool = Path(sys.executable).parent / "vorn-perft"
    else:
        run.build_vorn(args.build_dir)
        sys.path.insert(0, str(args.build_dir))
        module_dir, tool = args.build_dir, args.build_dir / "vorn-perft"
    import vorn

    against_tool = None
    if args.against:
        for candidate in (args.against / "vorn-perft", args.against / "bin" / "vorn-perft"):
            if candidate.exists():
                against_tool = candidate
    print(f"vorn from {vorn.__file__}" + (f", against {args.against}" if args.against else ""))
    print(f"Python {sys.version.split()[0]}, {len(os.sched_getaffinity(0))} cores; medians of "
          f"{repeat} repetitions")

    bench_short_counts(module_dir, args.against, repeat)
    bench_interrupts(module_dir, repeat)
    bench_threads(vorn, 7 if args.quick else 8, repeat)
    if tool.exists():
        bench_repeats(tool, against_tool, repeat, args.quick)
    bench_long_lists(module_dir, args.against, repeat)
    if not args.no_peer:
        bench_peer(vorn, args.build_dir, repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
