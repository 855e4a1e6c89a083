"""Plays one complete game of Dama between two simple players and prints it.

White is greedy: it takes the action that captures the most pieces, preferring promotions,
and otherwise plays at random. Black plays at random. Both draw from one seeded generator,
so every run plays the same game.
"""

import random
import sys

import vorn


def greedy(actions, rng):
    best = max((a.capture_count(), a.is_promotion()) for a in actions)
    return rng.choice([a for a in actions if (a.capture_count(), a.is_promotion()) == best])


def randomly(actions, rng):
    return rng.choice(actions)


def reason(game):
    """Why the game ended, in words."""
    status = game.status()
    board = game.board()
    if status.is_won():
        loser = status.winner().opponent()
        pieces = board.white_pieces() if loser == vorn.Team.White else board.black_pieces()
        return "no pieces left" if not pieces else "cannot move"
    if len(board.white_pieces()) == 1 and len(board.black_pieces()) == 1:
        return "one piece against one"
    if game.is_threefold_repetition():
        return "threefold repetition"
    return "150 actions without a capture"


def play(seed=7, out=sys.stdout):
    rng = random.Random(seed)
    players = {vorn.Team.White: greedy, vorn.Team.Black: randomly}
    game = vorn.Game()
    ply = 0
    while not game.status().is_over():
        action = players[game.turn](game.actions(), rng)
        ply += 1
        prefix = f"{(ply + 1) // 2:3}." if game.turn == vorn.Team.White else "    ..."
        print(f"{prefix} {action.notation()}", file=out)
        game.make_move(action)
    print(file=out)
    print(game, file=out)
    print(file=out)
    print(f"Result: {game.status()} ({reason(game)}) after {game.move_count} actions", file=out)
    return game


if __name__ == "__main__":
    play(int(sys.argv[1]) if len(sys.argv) > 1 else 7)
