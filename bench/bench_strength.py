"""The engine's strength, measured in matches (one command; not part of the test suite):

    python bench/bench_strength.py [--games 200] [--workers 6] [--only random,twoply,...]

  random     engine at 0.1 s a move against random play: at least 99 %
  twoply     engine at 0.1 s a move against the two-ply player: at least 99 %
  pysearch   engine at 0.1 s a move against bench/pysearch.py at 0.5 s a move: at least 75 %
  depth      depth d against depth d - 1 for d = 2 to 8: Elo interval above zero each
  fitted     the default (fitted) weights against material only at fixed nodes, over at
             least 1,000 games (--fitted-games): at least +50 Elo, interval above zero

Every match plays the balanced openings of vorn_tools.match with both colours, and prints
wins, draws and losses, the score and the Elo difference with its 95 % interval.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vorn  # noqa: E402
from vorn_tools.match import MAX_WORKERS, EnginePlayer, play_match  # noqa: E402

from pysearch import PySearch  # noqa: E402


class PySearchPlayer:
    """The plain Python alpha-beta with a fixed time a move; its dict kept through a game."""

    def __init__(self, seconds: float) -> None:
        self.seconds = seconds
        self.name = f"pysearch(time={seconds})"
        self.searcher = PySearch()

    def new_game(self, seed: int) -> None:
        self.searcher.clear()

    def choose(self, game: vorn.Game) -> vorn.Action:
        return self.searcher.search(game, time=self.seconds).action


def run(label, first, second, games, workers, check):
    started = time.perf_counter()
    result = play_match(first, second, games, workers=workers)
    elapsed = time.perf_counter() - started
    verdict = "pass" if check(result) else "FAIL"
    print(f"{label:<10} {result}  ({elapsed:.0f} s) {verdict}", flush=True)
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=200, help="games a match (default 200)")
    parser.add_argument("--fitted-games", type=int, default=1000,
                        help="games of the fitted-against-material match (default 1000)")
    parser.add_argument("--fitted-nodes", type=int, default=5000,
                        help="nodes a move in the fitted-against-material match")
    parser.add_argument("--fitted-weights", default="default",
                        help="the fitted weights: a preset or a JSON file from tools/fit_eval.py")
    parser.add_argument("--depth-games", type=int, default=None,
                        help="games of each depth match (default --games)")
    parser.add_argument("--workers", type=int, default=MAX_WORKERS)
    parser.add_argument("--only", default="random,twoply,pysearch,depth,fitted",
                        help="comma-separated sections to run")
    args = parser.parse_args()
    sections = set(args.only.split(","))
    games, workers = args.games, args.workers
    engine = EnginePlayer(time=0.1)
    print(f"{games} games a match, {workers} worker processes, engine at 0.1 s a move",
          flush=True)
    ok = True
    if "random" in sections:
        r = run("random", engine, "random", games, workers, lambda r: r.score >= 0.99)
        ok &= r.score >= 0.99
    if "twoply" in sections:
        r = run("twoply", engine, "twoply", games, workers, lambda r: r.score >= 0.99)
        ok &= r.score >= 0.99
    if "pysearch" in sections:
        r = run("pysearch", engine, PySearchPlayer(0.5), games, workers,
                lambda r: r.score >= 0.75)
        ok &= r.score >= 0.75
    if "depth" in sections:
        for depth in range(2, 9):
            r = run(f"depth {depth}", EnginePlayer(depth=depth), EnginePlayer(depth=depth - 1),
                    args.depth_games or games, workers, lambda r: r.elo_low > 0)
            ok &= r.elo_low > 0
    if "fitted" in sections:
        n = args.fitted_nodes
        weights = args.fitted_weights
        if weights not in vorn.Engine.PRESETS:
            with open(weights, encoding="utf-8") as file:
                weights = json.load(file)["weights"]
        r = run("fitted", EnginePlayer(nodes=n, weights=weights, name="fitted"),
                EnginePlayer(nodes=n, weights="material"),
                args.fitted_games, workers, lambda r: r.elo >= 50 and r.elo_low > 0)
        ok &= r.elo >= 50 and r.elo_low > 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
