"""Fits the evaluation's weights to game outcomes (needs numpy).

    python tools/fit_eval.py [--games 4000] [--nodes 2000] [--workers 6] [--rounds 1]
        [--weights default] [--out fitted.json] [--header include/vorn/search.hpp]
        [--drop first_king,...] [--data positions.npz [--refit]]

The engine plays itself (both sides with the same weights and a node limit a move) from the
balanced openings of vorn_tools.match, each game opened further by a few random plies so no
two games repeat. Every quiet position after the opening (one without a capture to make) is
kept with the game's outcome for its side to move: 1 won, 1/2 drawn, 0 lost. A logistic
regression of that outcome on the position's feature counts (`vorn.Engine.features`, each the
side to move's count less the opponent's) gives one weight per feature: the weights under
which the evaluation best predicts who wins. The evaluation's scale is free (the search only
compares scores), so the weights are scaled to make a man 100, as the engine counts. Each
further round plays with the weights the last fit gave. Features the games cannot tell apart
(a first king and the kings beyond it, when few games see several kings a side) can be left
out with --drop.

The weights are printed, written as JSON to --out (what `vorn-match engine:weights=FILE` and
`vorn.Engine(weights=...)` take) and, with --header, written into the engine's default
weights (DEFAULT_WEIGHTS in include/vorn/search.hpp; rebuild the module afterwards).
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import multiprocessing
import random
import re
import sys
import time

import numpy as np

import vorn
from vorn_tools.match import MAX_WORKERS, OPENINGS

# Plies of random play after the opening, drawn per game from this range.
RANDOM_PLIES = (2, 6)
MAX_PLIES = 400


def self_play(job: tuple[int, int, object, int]) -> tuple[list[tuple[int, ...]], list[float]]:
    """One game of the engine against itself; the quiet positions' features and outcomes."""
    index, nodes, weights, seed = job
    rng = random.Random(seed * 1_000_003 + index)
    engine = vorn.Engine(weights=weights)
    game = vorn.Game()
    for text in OPENINGS[index % len(OPENINGS)]:
        game.make_move(game.read_move(text))
    for _ in range(rng.randrange(*RANDOM_PLIES)):
        if not game.status().is_in_progress():
            break
        game.make_move(rng.choice(game.distinct_actions()))
    kept: list[tuple[tuple[int, ...], vorn.Team]] = []
    while game.status().is_in_progress() and game.move_count < MAX_PLIES:
        board = game.board()
        if not board.actions()[0].is_capture():
            kept.append((vorn.Engine.features(board), board.turn))
        game.make_move(engine.search(game, nodes=nodes).action)
    winner = game.status().winner()
    outcomes = [0.5 if winner is None else float(winner == turn) for _, turn in kept]
    return [f for f, _ in kept], outcomes


def play(games: int, nodes: int, weights: object, workers: int,
         seed: int) -> tuple[np.ndarray, np.ndarray]:
    jobs = [(i, nodes, weights, seed) for i in range(games)]
    features: list[tuple[int, ...]] = []
    outcomes: list[float] = []
    if workers == 1:
        results = map(self_play, jobs)
    else:
        pool = concurrent.futures.ProcessPoolExecutor(
            workers, mp_context=multiprocessing.get_context("spawn"))
        results = pool.map(self_play, jobs, chunksize=8)
    for f, o in results:
        features.extend(f)
        outcomes.extend(o)
    if workers != 1:
        pool.shutdown()
    return np.array(features, dtype=np.float64), np.array(outcomes, dtype=np.float64)


def fit(x: np.ndarray, y: np.ndarray, ridge: float = 1e-3, steps: int = 50) -> np.ndarray:
    """Weights w minimising the cross-entropy of y against sigmoid(x @ w), by Newton's method
    with a small ridge (features that never vary would otherwise leave it singular). No
    intercept: the features are differences, so a position and its mirror must score as
    opposites."""
    scale = x.std(axis=0)
    scale[scale == 0] = 1.0
    z = x / scale
    w = np.zeros(x.shape[1])
    for _ in range(steps):
        p = 1.0 / (1.0 + np.exp(-(z @ w)))
        gradient = z.T @ (p - y) / len(y) + ridge * w
        hessian = (z * (p * (1 - p))[:, None]).T @ z / len(y) + ridge * np.eye(len(w))
        step = np.linalg.solve(hessian, gradient)
        w -= step
        if np.abs(step).max() < 1e-9:
            break
    return w / scale


def cross_entropy(x: np.ndarray, y: np.ndarray, w: np.ndarray) -> float:
    p = np.clip(1.0 / (1.0 + np.exp(-(x @ w))), 1e-12, 1 - 1e-12)
    return float(-(y * np.log(p) + (1 - y) * np.log(1 - p)).mean())


def in_men(w: np.ndarray) -> dict[str, int]:
    """The weights scaled so that a man is 100, rounded to whole hundredths of a man."""
    men = w[vorn.Engine.FEATURES.index("men")]
    if men <= 0:
        raise ValueError("the fit does not value a man: play more games")
    return {name: int(round(100 * value / men)) for name, value in zip(vorn.Engine.FEATURES, w)}


def write_header(path: str, weights: dict[str, int]) -> None:
    with open(path, encoding="utf-8") as file:
        text = file.read()
    values = ", ".join(str(weights[name]) for name in vorn.Engine.FEATURES)
    pattern = re.compile(r"(inline constexpr EvalWeights DEFAULT_WEIGHTS\{\{)[^}]*(\}\};)")
    if not pattern.search(text):
        raise ValueError(f"no DEFAULT_WEIGHTS initializer in {path}")
    with open(path, "w", encoding="utf-8") as file:
        file.write(pattern.sub(rf"\g<1>{values}\g<2>", text))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--games", type=int, default=4000, help="self-play games a round")
    parser.add_argument("--nodes", type=int, default=2000, help="nodes a move")
    parser.add_argument("--workers", type=int, default=MAX_WORKERS,
                        help=f"processes, 1 to {MAX_WORKERS}")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--weights", default="default",
                        help="weights the first round plays with: a preset or a JSON file")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--out", default="fitted.json", help="where the weights go, as JSON")
    parser.add_argument("--header", help="also write them as the engine's default weights")
    parser.add_argument("--drop", default="",
                        help="comma-separated features to leave out of the fit (weight 0)")
    parser.add_argument("--data", help="also save each round's positions and outcomes here "
                        "(.npz), or with --refit read them from here instead of playing")
    parser.add_argument("--refit", action="store_true",
                        help="fit the positions saved in --data without playing")
    args = parser.parse_args()
    names = vorn.Engine.FEATURES
    dropped = [name for name in args.drop.split(",") if name]
    for name in dropped:
        if name not in names:
            parser.error(f"unknown feature {name!r}: one of {', '.join(names)}")
    kept = np.array([name not in dropped for name in names])
    if args.refit and not args.data:
        parser.error("--refit needs --data")
    if not 1 <= args.workers <= MAX_WORKERS:
        parser.error(f"--workers must be 1 to {MAX_WORKERS}")
    weights: object = args.weights
    if weights not in vorn.Engine.PRESETS:
        with open(args.weights, encoding="utf-8") as file:
            weights = json.load(file)["weights"]
    fitted: dict[str, int] = {}
    for round_number in range(1, args.rounds + 1):
        started = time.perf_counter()
        if args.refit:
            with np.load(args.data) as saved:
                x, y = saved["features"], saved["outcomes"]
        else:
            x, y = play(args.games, args.nodes, weights, args.workers,
                        args.seed + 7919 * round_number)
            if args.data:
                np.savez_compressed(args.data, features=x, outcomes=y)
        w = np.zeros(x.shape[1])
        w[kept] = fit(x[:, kept], y)
        fitted = in_men(w)
        # The same fit on men and kings alone, for how much the other features add.
        material = fit(x[:, :2], y) @ np.eye(2, x.shape[1])
        print(f"round {round_number}: {args.games} games, {len(y)} positions, "
              f"{time.perf_counter() - started:.0f} s; cross-entropy "
              f"{cross_entropy(x, y, w):.4f} (men and kings alone "
              f"{cross_entropy(x, y, material):.4f})", flush=True)
        print("  " + ", ".join(f"{k} {v}" for k, v in fitted.items()), flush=True)
        weights = fitted
        # Written after every round, so a long fit stopped early keeps what it has.
        with open(args.out, "w", encoding="utf-8") as file:
            json.dump({"weights": fitted, "games": args.games, "nodes": args.nodes,
                       "rounds": round_number}, file, indent=1)
            file.write("\n")
    if args.header:
        write_header(args.header, fitted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
