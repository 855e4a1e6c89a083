"""Generates a million self-play positions as arrays for training, on this machine or a cluster.

    python examples/selfplay_arrays.py [POSITIONS] [--out FILE.npz] [--scheduler ADDRESS]

Work is cut into chunks of games, each played in one call of vorn's built-in random player
(vorn.Env.random_selfplay, seeded by the chunk's number), so the arrays depend on the seed and
the chunk size only: the same on one process or on a cluster. With --scheduler, the chunks run
on that Dask distributed cluster (pip install "dask[distributed]"); generate() takes any object
with Dask's client interface (map and gather), or none to run here.

For every position: its bitboards (white, black, kings, turn), the index of the action played
from it and the game's outcome for the side to move (+1 won, -1 lost, 0 drawn), a value target.
"""

import argparse
import time

import numpy as np

import vorn

GAMES_PER_CHUNK = 2000


def play_chunk(chunk, seed=0, games=GAMES_PER_CHUNK, threads=1):
    """The training arrays of one chunk of random games."""
    played = {k: np.asarray(v) for k, v in vorn.Env.random_selfplay(
        games, seed=seed * 1_000_003 + chunk, threads=threads).items()}
    lengths = np.diff(played["offsets"])
    result = np.repeat(played["results"], lengths)
    turn = played["positions"][:, 3]
    outcome = np.where(turn == 0, result, -result).astype(np.int8)
    return {"positions": played["positions"], "actions": played["actions"], "outcome": outcome}


def generate(positions=1_000_000, *, client=None, seed=0, threads=1):
    """At least `positions` positions, whole chunks of games in chunk order; with a Dask client
    the chunks run on its cluster. Chunks are dispatched in waves so that no more are played than
    needed."""
    parts, total, chunk = [], 0, 0
    while total < positions:
        # A random game lasts about 64 plies.
        wave = max(1, -(-(positions - total) // (GAMES_PER_CHUNK * 64)))
        numbers = list(range(chunk, chunk + wave))
        if client is None:
            results = [play_chunk(n, seed, threads=threads) for n in numbers]
        else:
            results = client.gather(client.map(play_chunk, numbers, seed=seed, threads=threads,
                                               pure=False))
        for r in results:
            parts.append(r)
            total += len(r["actions"])
        chunk += wave
    return {k: np.concatenate([p[k] for p in parts]) for k in parts[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("positions", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--out", help="write the arrays to this .npz file")
    parser.add_argument("--scheduler", help="address of a Dask distributed scheduler")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--threads", type=int, default=1, help="threads per chunk")
    args = parser.parse_args()
    client = None
    if args.scheduler:
        from dask.distributed import Client
        client = Client(args.scheduler)
    start = time.perf_counter()
    data = generate(args.positions, client=client, seed=args.seed, threads=args.threads)
    seconds = time.perf_counter() - start
    n = len(data["actions"])
    print(f"{n} positions in {seconds:.2f} s ({n / seconds / 1e6:.2f} M/s)")
    for name, array in data.items():
        print(f"  {name}: {array.shape} {array.dtype}")
    if args.out:
        np.savez(args.out, **data)
        print(f"written to {args.out}")


if __name__ == "__main__":
    main()
