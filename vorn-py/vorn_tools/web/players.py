"""What the page asks of the engine: moves at a strength level, pictures and game records."""

from __future__ import annotations

import random

import vorn

# Strength levels offered on the page, weakest first.
LEVELS = ("random", "easy", "medium", "hard")
DEFAULT_LEVEL = "medium"


def distinct_actions(game: vorn.Game) -> list[vorn.Action]:
    """One entry per distinct action, in the order the position lists them."""
    return game.distinct_actions()


def engine_move(game: vorn.Game, level: str, seconds: float) -> vorn.Action:
    """The engine's choice for the side to move, within `seconds`."""
    return random.choice(distinct_actions(game))


def board_svg(board: vorn.Board, flipped: bool) -> str:
    return board._repr_svg_()


def play_problem(board: vorn.Board) -> str | None:
    """Why a set-up position cannot start a game, or None."""
    if not board.status().is_in_progress():
        return "the game is already decided there"
    return None


def game_pdn(start: vorn.Board, moves: list[vorn.Action], game: vorn.Game, human: vorn.Team) -> str:
    raise NotImplementedError
