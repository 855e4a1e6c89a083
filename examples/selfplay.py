"""Generates self-play training data in parallel worker processes.

Each worker plays random games with its own seed and returns, for every ply, the position
before the move (as its four bitboards), the chosen action and the final result. Boards and
actions pickle, so the worker returns vorn objects and the parent turns them into numpy
arrays.

    python examples/selfplay.py [GAMES] [WORKERS]
"""

import concurrent.futures
import random
import sys

import numpy as np

import vorn


def play(seed):
    """One random game: the (board, action) pairs in order and the final status."""
    rng = random.Random(seed)
    game = vorn.Game()
    plies = []
    while not game.status().is_over():
        board = game.board()
        action = rng.choice(game.actions())
        plies.append((board, action))
        game.make_move(action)
    return plies, game.status()


def outcome(status, turn):
    """+1 when the side to move went on to win, -1 when it lost, 0 for a draw."""
    if not status.is_won():
        return 0
    return 1 if status.winner() == turn else -1


def generate(games=16, workers=4):
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(play, range(games)))
    positions = np.array([b.to_array() for plies, _ in results for b, _ in plies], dtype=np.uint64)
    deltas = np.array([a.delta_array() for plies, _ in results for _, a in plies], dtype=np.uint64)
    values = np.array([outcome(status, b.turn) for plies, status in results for b, _ in plies],
                      dtype=np.int8)
    return positions, deltas, values


if __name__ == "__main__":
    games = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    positions, deltas, values = generate(games, workers)
    print(f"{games} games, {len(positions)} positions: "
          f"positions {positions.shape} {positions.dtype}, deltas {deltas.shape}, "
          f"values {values.shape} (mean {values.mean():+.3f})")
