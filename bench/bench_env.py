"""Speed of the batched environment, measured in one run and printed as rows.

    python bench/bench_env.py [--games 1024] [--threads 1,2,4,8] [--repeat 5] [--quick]
                              [--selfplay]

Measures the installed vorn:

- Env.step_random() with G games on one thread: environment steps per second of the step call
  itself (legal actions, observations with planes, rewards and flags; the built-in random player
  chooses, so no caller's sampling is timed);
- the same on T threads, with the scaling against T times the one-thread figure;
- the same with the legal index lists kept (Env.legal_list read once, so that every step
  writes them), on one thread and on the most threads;
- the whole loop with actions sampled in numpy and passed to Env.step, sampled from the packed
  mask (vorn_tools.gym.sample_from_mask), from the index lists of Env.legal_indices()
  (sample_from_lists) and from the lists the environment keeps, Env.legal_list and
  legal_starts (sample_from_env_lists: one draw and one gather per game), next to a Python loop over vorn.Board playing random games the same way
  (actions(), random.choice, apply, status(), a new board when one ends);
- Env.random_selfplay: plies per second of random self-play on one thread and on T threads,
  per thread, and plies per CPU-second of the process: on a machine whose cores are busy with
  other work the wall-clock scaling falls while the work per ply stays the same.

Every figure is the median of --repeat repetitions, each at least 0.2 s long; the numpy loops and
their Python baseline are timed in turns, one repetition of each at a time, and their ratio is the
median of the pairs.
"""

import argparse
import random
import statistics
import time

import numpy as np

import vorn
from vorn_tools.gym import sample_from_env_lists, sample_from_lists, sample_from_mask

MIN_SECONDS = 0.2


def timed(work, unit_count):
    """Units per second of `work` (which does `unit_count` units), repeated to MIN_SECONDS."""
    done, start = 0, time.perf_counter()
    while True:
        work()
        done += unit_count
        elapsed = time.perf_counter() - start
        if elapsed >= MIN_SECONDS:
            return done / elapsed


def step_random_rate(games, threads, lists=False):
    env = vorn.Env(games, seed=1, threads=threads)
    if lists:
        env.legal_list  # from this read on, every step writes the lists too
    for _ in range(50):  # past the opening, into a mix of game stages
        env.step_random()

    def work():
        for _ in range(20):
            env.step_random()

    return lambda: timed(work, 20 * games)


def numpy_loop_rate(games, source, threads=1):
    env = vorn.Env(games, seed=2, threads=threads)
    rng = np.random.default_rng(2)
    mask, counts = np.asarray(env.mask), np.asarray(env.legal_counts)

    def from_mask():
        for _ in range(10):
            env.step(sample_from_mask(mask, counts, rng))

    def from_lists():
        for _ in range(10):
            env.step(sample_from_lists(*env.legal_indices(), rng))

    def from_env_lists():
        flat, starts = np.asarray(env.legal_list), np.asarray(env.legal_starts)
        for _ in range(10):
            env.step(sample_from_env_lists(flat, starts, counts, rng))

    work = {"mask": from_mask, "lists": from_lists, "env lists": from_env_lists}[source]
    return lambda: timed(work, 10 * games)


def board_loop_rate(games):
    rng = random.Random(3)
    boards = [vorn.Board() for _ in range(games)]

    def work():
        for g in range(games):
            board = boards[g].apply(rng.choice(boards[g].actions()))
            boards[g] = vorn.Board() if board.status().is_over() else board

    return lambda: timed(work, games)


def selfplay_rate(threads):
    games = 200 * threads
    counter = iter(range(1 << 62))

    def work():
        played = vorn.Env.random_selfplay(games, seed=next(counter), threads=threads)
        work.plies = len(played["actions"])

    def rate():
        start, cpu, plies = time.perf_counter(), time.process_time(), 0
        while time.perf_counter() - start < MIN_SECONDS:
            work()
            plies += work.plies
        return (plies / (time.perf_counter() - start), plies / (time.process_time() - cpu))

    return rate


def median_of(measure, repeat):
    return statistics.median(measure() for _ in range(repeat))


def row(name, value, unit, note=""):
    print(f"{name:<44} {value:>12.3f} {unit:<10} {note}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=1024)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="three repetitions, T up to 4")
    parser.add_argument("--selfplay", action="store_true", help="the random_selfplay rows alone")
    args = parser.parse_args()
    repeat = 3 if args.quick else args.repeat
    threads = [int(t) for t in args.threads.split(",")]
    if args.quick:
        threads = [t for t in threads if t <= 4]
    g = args.games
    print(f"vorn.Env, G = {g}, medians of {repeat} repetitions")
    if not args.selfplay:
        steps(g, threads, repeat)
    selfplay(threads, repeat)


def steps(g, threads, repeat):
    one = median_of(step_random_rate(g, 1), repeat)
    row("step_random, 1 thread", one / 1e6, "M steps/s", "(target 10)")
    for t in threads:
        if t == 1:
            continue
        rate = median_of(step_random_rate(g, t), repeat)
        row(f"step_random, {t} threads", rate / 1e6, "M steps/s",
            f"scaling {rate / one / t:.2f} of {t}x (target 0.80)")

    most = max(threads)
    if hasattr(vorn.Env, "legal_list"):
        for t in sorted({1, most}):
            rate = median_of(step_random_rate(g, t, lists=True), repeat)
            row(f"step_random, lists kept, {t} thread{'s' if t > 1 else ''}", rate / 1e6,
                "M steps/s")

    loops = [("step(sampled from the packed mask)", numpy_loop_rate(g, "mask")),
             ("step(sampled from the index lists)", numpy_loop_rate(g, "lists"))]
    if most > 1:
        loops += [(f"  the same, {most} threads", numpy_loop_rate(g, "lists", most))]
    if hasattr(vorn.Env, "legal_list"):
        loops += [("step(sampled from legal_list)", numpy_loop_rate(g, "env lists"))]
        if most > 1:
            loops += [(f"  the same, {most} threads", numpy_loop_rate(g, "env lists", most))]
    board_rate = board_loop_rate(g)
    runs = [[rate() for _, rate in loops] + [board_rate()] for _ in range(repeat)]
    row("Python loop over Board, random games", statistics.median(r[-1] for r in runs) / 1e6,
        "M plies/s")
    for i, (name, _) in enumerate(loops):
        row(name, statistics.median(r[i] for r in runs) / 1e6, "M steps/s",
            f"{statistics.median(r[i] / r[-1] for r in runs):.2f}x Board (target 10)")


def selfplay(threads, repeat):
    def selfplay_medians(t):
        runs = [selfplay_rate(t)() for _ in range(repeat)]
        return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)

    single, single_cpu = selfplay_medians(1)
    row("random_selfplay, 1 thread", single / 1e6, "M plies/s",
        f"{single_cpu / 1e6:.2f} M per CPU-second (target 10 per thread)")
    for t in threads:
        if t == 1:
            continue
        rate, cpu = selfplay_medians(t)
        row(f"random_selfplay, {t} threads, per thread", rate / t / 1e6, "M plies/s",
            f"scaling {rate / single / t:.2f}; {cpu / 1e6:.2f} M per CPU-second")


if __name__ == "__main__":
    main()
