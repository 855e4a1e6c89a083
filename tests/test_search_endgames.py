"""Small endgames: where a plain exhaustive search finds a forced win, the engine finds it and
wins the game against a random defender within the 150-action rule."""

import functools
import random

import vorn


@functools.lru_cache(maxsize=None)
def wins_within(board, plies):
    """Whether the side to move can force the bare-board rules to declare it the winner
    within `plies` plies; every defence is tried, nothing is pruned but by the answer."""
    status = board.status()
    if status.is_over():
        return status.winner() == board.turn
    if plies < 1:
        return False
    return any(loses_within(board.apply(a), plies - 1) for a in board.actions())


@functools.lru_cache(maxsize=None)
def loses_within(board, plies):
    status = board.status()
    if status.is_over():
        return status.winner() == board.turn.opponent()
    if plies < 1:
        return False
    return all(wins_within(board.apply(a), plies - 1) for a in board.actions())


def shortest_win(board, most):
    for plies in range(1, most + 1, 2):
        if wins_within(board, plies):
            return plies
    return None


def small_endgames(count, seed):
    """White to move with two or three pieces against one or two, some of them kings, and a
    forced win in five to nine plies; the first `count` found."""
    rng = random.Random(seed)
    found = []
    while len(found) < count:
        cells = rng.sample(range(64), rng.randrange(3, 5))
        split = rng.randrange(2, len(cells)) if len(cells) > 3 else 2
        white, black = cells[:split], cells[split:]
        kings = [c for c in cells if rng.random() < 0.4]
        board = vorn.Board.from_bitboards(
            0, sum(1 << c for c in white), sum(1 << c for c in black), sum(1 << c for c in kings)
        )
        if not board.status().is_in_progress():
            continue
        plies = shortest_win(board, 9)
        if plies is not None and plies >= 5:
            found.append((board, plies))
    return found


def test_forced_wins_are_found_and_converted():
    rng = random.Random(7)
    engine = vorn.Engine()
    for board, plies in small_endgames(12, seed=11):
        engine.clear()
        result = engine.search(board, depth=plies + 2)
        assert result.win_in is not None and 0 < result.win_in <= plies, board.fen()
        game = vorn.Game.from_board(board)
        while game.status().is_in_progress():
            if game.turn == vorn.Team.White:
                engine.play(game, nodes=20000)
            else:
                game.make_move(rng.choice(game.actions()))
        assert game.status().winner() == vorn.Team.White, board.fen()
        assert game.move_count <= 150
