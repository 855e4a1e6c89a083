"""What the page asks of the engine: moves at a strength level, pictures and game records."""

from __future__ import annotations

import datetime
import queue

import vorn
from vorn_tools.pdn import PdnGame

# The engine's own named levels, weakest first.
LEVELS = tuple(vorn.Engine.LEVELS)
DEFAULT_LEVEL = "easy"

# Searches run in the request's thread with the interpreter lock released; a few engines are
# shared by every tab, so memory stays bounded however many games are open, and a tab waits
# for a free engine instead of starting one more.
ENGINES = 4
TABLE_MB = 8
_engines: queue.Queue[vorn.Engine] = queue.Queue()
for _ in range(ENGINES):
    _engines.put(vorn.Engine(threads=1, table_mb=TABLE_MB))


def distinct_actions(game: vorn.Game) -> list[vorn.Action]:
    """One entry per distinct action, in the order the position lists them."""
    return game.distinct_actions()


def engine_move(game: vorn.Game, level: str, seconds: float) -> vorn.Action:
    """The engine's choice for the side to move at `level`, never thinking past `seconds`."""
    engine = _engines.get()
    try:
        result = engine.search(game, level=level, time=seconds)
    finally:
        _engines.put(engine)
    assert result.action is not None  # the game is in progress, so it has an action
    return result.action


def board_svg(board: vorn.Board, flipped: bool) -> str:
    return board.svg(bottom=vorn.Team.Black if flipped else vorn.Team.White)


def play_problem(board: vorn.Board) -> str | None:
    """Why a set-up position cannot start a game, or None."""
    if not board.status().is_in_progress():
        return "the game is already decided there"
    return None


def game_pdn(game: vorn.Game, human: vorn.Team) -> str:
    you, engine = ("You", "vorn") if human == vorn.Team.White else ("vorn", "You")
    tags = {"Event": "Casual game", "Site": "vorn-web", "Date": datetime.date.today().strftime("%Y.%m.%d"),
            "White": you, "Black": engine}
    return PdnGame.from_game(game, tags=tags).pdn()
