"""Matches between players: engines, random play, the two-ply player or any Python function.

`play_match(first, second, games)` plays games from a fixed list of balanced openings, each
opening once with either colour, in up to six worker processes, and returns a `MatchResult`:
the first player's wins, draws and losses, its score, the Elo difference with a 95 % interval
and, if asked for, a sequential probability ratio test that ends the match once its result is
clear. The games can be written as PDN as they end. `vorn-match` is the same from the shell.

    from vorn_tools.match import play_match
    result = play_match("engine:nodes=2000", "twoply", 20, workers=2)
    print(result)
"""

from __future__ import annotations

import argparse
import dataclasses
import importlib
import json
import math
import multiprocessing
import os
import random
import signal
import sys
from collections.abc import Callable, Iterator, Sequence
from typing import IO, Any, Protocol, Union

import vorn

from .pdn import PdnGame, write_pdn

__all__ = [
    "MAX_WORKERS", "OPENINGS", "EnginePlayer", "FunctionPlayer", "MatchResult", "Player",
    "RandomPlayer", "TwoPlyPlayer", "elo", "elo_interval", "main", "make_player", "material",
    "play_game", "play_match", "sprt_llr", "two_ply_choice",
]

# The machine a match runs on is usually shared; more processes than this buy little anyway.
MAX_WORKERS = 6

# The openings: every line of four plies from the start (one per position reached) that a
# material-only search to depth 9 scores level, of those the 500 a search to depth 8 with the
# default weights scores closest to level, in alphabetical order. Game k of a match plays
# opening k // 2 (the list repeats past its end), the first player white in even games.


class Player(Protocol):
    """What a match asks of a player, in the worker process that plays its games."""

    name: str

    def new_game(self, seed: int) -> None:
        """Called before each game with a seed for any randomness of its own."""

    def choose(self, game: vorn.Game) -> vorn.Action:
        """The action to make in a game in progress."""


def material(board: vorn.Board) -> int:
    """Material for the side to move less the opponent's: a man 1, a king 3."""
    white, black, kings, turn = board.bitboards()
    own, other = (white, black) if turn == 0 else (black, white)
    return ((own & ~kings).bit_count() + 3 * (own & kings).bit_count()
            - (other & ~kings).bit_count() - 3 * (other & kings).bit_count())


# Beyond any material difference, so a won or lost game outranks every material count.
_DECIDED = 1000


def _after_reply(board: vorn.Board) -> int:
    """The mover's material once the opponent (to move on `board`) has made its best reply."""
    status = board.status()
    if status.is_over():
        winner = status.winner()
        return 0 if winner is None else (-_DECIDED if winner == board.turn else _DECIDED)
    worst = None
    for reply in board.distinct_actions():
        after = board.apply(reply)
        status = after.status()
        if status.is_over():
            winner = status.winner()
            value = 0 if winner is None else (_DECIDED if winner == after.turn else -_DECIDED)
        else:
            value = material(after)
        if worst is None or value < worst:
            worst = value
    return 0 if worst is None else worst


def two_ply_choice(board: vorn.Board, rng: random.Random) -> vorn.Action:
    """The action that leaves the most material after the opponent's best reply (a win counts
    above any material, a loss below, a draw as level); ties drawn with `rng`."""
    best: list[vorn.Action] = []
    best_value = None
    for action in board.distinct_actions():
        value = _after_reply(board.apply(action))
        if best_value is None or value > best_value:
            best, best_value = [action], value
        elif value == best_value:
            best.append(action)
    if not best:
        raise ValueError("the position has no action")
    return best[0] if len(best) == 1 else rng.choice(best)


@dataclasses.dataclass
class RandomPlayer:
    """A distinct legal action drawn uniformly at random."""

    name: str = "random"

    def new_game(self, seed: int) -> None:
        self._rng = random.Random(seed)

    def choose(self, game: vorn.Game) -> vorn.Action:
        return self._rng.choice(game.distinct_actions())


@dataclasses.dataclass
class TwoPlyPlayer:
    """The two-ply player: most material after the opponent's best reply, ties at random."""

    name: str = "twoply"

    def new_game(self, seed: int) -> None:
        self._rng = random.Random(seed)

    def choose(self, game: vorn.Game) -> vorn.Action:
        return two_ply_choice(game.board(), self._rng)


@dataclasses.dataclass
class EnginePlayer:
    """`vorn.Engine` with the given settings and one limit a move (depth, nodes, time in
    seconds or a level). Its table is cleared before each game, so games at a node or depth
    limit replay exactly."""

    depth: int | None = None
    nodes: int | None = None
    time: float | None = None
    level: str | None = None
    weights: Union[str, dict[str, int], tuple[int, ...]] = "default"
    threads: int = 1
    table_mb: int = 16
    name: str = ""

    def __post_init__(self) -> None:
        if not self.name:
            limits = [f"{key}={value}" for key, value in
                      (("depth", self.depth), ("nodes", self.nodes), ("time", self.time),
                       ("level", self.level)) if value is not None]
            weights = self.weights if isinstance(self.weights, str) else "custom"
            if weights != "default":
                limits.append(f"weights={weights}")
            self.name = "engine" + (f"({', '.join(limits)})" if limits else "")
        # Checks the settings here, in the caller's process, rather than in every worker.
        self._engine: vorn.Engine | None = None
        self._make()

    def _make(self) -> vorn.Engine:
        if self._engine is None:
            self._engine = vorn.Engine(threads=self.threads, table_mb=self.table_mb,
                                       weights=self.weights)
        return self._engine

    def __getstate__(self) -> dict[str, Any]:
        state = dict(self.__dict__)
        state["_engine"] = None
        return state

    def new_game(self, seed: int) -> None:
        self._make().clear()

    def choose(self, game: vorn.Game) -> vorn.Action:
        result = self._make().search(game, depth=self.depth, nodes=self.nodes, time=self.time,
                                     level=self.level)
        if result.action is None:
            raise ValueError("the engine found no action")
        return result.action


@dataclasses.dataclass
class FunctionPlayer:
    """A Python callable taking a `vorn.Game` and returning one of its actions. It runs in
    the worker processes, so with more than one worker it must be importable (a module-level
    function or an instance of a module-level class)."""

    function: Callable[[vorn.Game], vorn.Action]
    name: str = ""

    def __post_init__(self) -> None:
        if not self.name:
            self.name = getattr(self.function, "__name__", type(self.function).__name__)

    def new_game(self, seed: int) -> None:
        reset = getattr(self.function, "new_game", None)
        if callable(reset):
            reset(seed)

    def choose(self, game: vorn.Game) -> vorn.Action:
        return self.function(game)


PlayerLike = Union[str, Player, Callable[[vorn.Game], vorn.Action]]


def _number(text: str) -> int | float:
    try:
        return int(text)
    except ValueError:
        return float(text)


def make_player(described: PlayerLike) -> Player:
    """A player from what a match accepts: a `Player`, a callable (see `FunctionPlayer`) or
    a text: "random", "twoply", "engine" or "engine:KEY=VALUE,..." (keys depth, nodes, time,
    level, weights ("default", "material" or a JSON file of weights), threads, table_mb,
    name), or "python:MODULE:NAME" for a function importable as MODULE.NAME."""
    if not isinstance(described, str):
        if hasattr(described, "choose") and hasattr(described, "new_game"):
            return described  # type: ignore[return-value]
        if callable(described):
            return FunctionPlayer(described)
        raise TypeError(f"not a player: {described!r}")
    kind, _, rest = described.partition(":")
    if kind == "random" and not rest:
        return RandomPlayer()
    if kind == "twoply" and not rest:
        return TwoPlyPlayer()
    if kind == "python":
        module, _, attribute = rest.rpartition(":")
        if not module or not attribute:
            raise ValueError(f"expected python:MODULE:NAME, got {described!r}")
        return FunctionPlayer(getattr(importlib.import_module(module), attribute))
    if kind == "engine":
        settings: dict[str, Any] = {}
        for item in filter(None, rest.split(",")):
            key, equals, value = item.partition("=")
            if not equals:
                raise ValueError(f"expected KEY=VALUE in {described!r}, got {item!r}")
            if key in ("depth", "nodes", "threads", "table_mb"):
                settings[key] = int(value)
            elif key == "time":
                settings[key] = float(value)
            elif key in ("level", "name"):
                settings[key] = value
            elif key == "weights":
                if value in vorn.Engine.PRESETS:
                    settings[key] = value
                else:
                    with open(value, encoding="utf-8") as file:
                        loaded = json.load(file)
                    settings[key] = loaded.get("weights", loaded)
            else:
                raise ValueError(f"unknown engine setting {key!r} in {described!r}")
        return EnginePlayer(**settings)
    raise ValueError(f"unknown player {described!r}: expected random, twoply, engine[:KEY=VALUE,...] "
                     "or python:MODULE:NAME")


def opening(index: int) -> tuple[str, ...]:
    """The moves of opening `index` (taken modulo the list's length)."""
    return OPENINGS[index % len(OPENINGS)]


def play_game(white: Player, black: Player, moves: Sequence[str] = (), *, seed: int = 0,
              max_plies: int = 1000) -> vorn.Game:
    """One game from the start, the `moves` played first; it ends as the rules end it, or is
    left in progress after `max_plies` actions."""
    game = vorn.Game()
    for text in moves:
        game.make_move(game.read_move(text))
    white.new_game(seed)
    black.new_game(seed + 1)
    while game.status().is_in_progress() and game.move_count < max_plies:
        player = white if game.turn == vorn.Team.White else black
        action = player.choose(game)
        if action not in game.actions():
            raise ValueError(f"{player.name} chose {action} in {game.board().fen()}, which is "
                             "not legal there")
        game.make_move(action)
    return game


@dataclasses.dataclass(frozen=True)
class GameOutcome:
    index: int
    score: float  # for the first player: 1, 0.5 or 0
    record: PdnGame


_players: tuple[Player, Player] | None = None


def _init_worker(first: Player, second: Player) -> None:
    global _players
    _players = (first, second)


def _init_process(first: Player, second: Player) -> None:
    # Ctrl-C is the match's to handle: it ends the workers, which must not stop on it first.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _init_worker(first, second)


def _play_job(job: tuple[int, int, int, str]) -> GameOutcome:
    return _play_indexed(*job)


def _play_indexed(index: int, seed: int, max_plies: int, event: str) -> GameOutcome:
    assert _players is not None
    first, second = _players
    first_white = index % 2 == 0
    white, black = (first, second) if first_white else (second, first)
    moves = opening(index // 2)
    game = play_game(white, black, moves, seed=seed * 1_000_003 + 2 * index,
                     max_plies=max_plies)
    status = game.status()
    winner = status.winner()
    if winner is None:
        score = 0.5
        result = "1/2-1/2" if status.is_draw() or status.is_in_progress() else "*"
    else:
        score = 1.0 if (winner == vorn.Team.White) == first_white else 0.0
        result = "1-0" if winner == vorn.Team.White else "0-1"
    record = PdnGame.from_game(game, result=result, tags={
        "Event": event, "Round": str(index + 1), "White": white.name, "Black": black.name,
        "Opening": " ".join(moves)})
    return GameOutcome(index, score, record)


def elo(score: float) -> float:
    """The Elo difference a mean score (0 to 1) stands for; infinite at 0 and 1."""
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def elo_interval(wins: int, draws: int, losses: int,
                 confidence: float = 0.95) -> tuple[float, float, float]:
    """The Elo difference of a result and its interval: the mean score with the normal
    approximation of its error (from the games' own spread of scores), mapped to Elo. When
    every game ended alike there is no spread to go by: for all wins or all losses the
    interval is Wilson's for a proportion of that many games (so 200 wins of 200 bound the
    difference below), for all draws that of a spread of a quarter game over them all."""
    games = wins + draws + losses
    if games == 0:
        return 0.0, -math.inf, math.inf
    mean = (wins + 0.5 * draws) / games
    spread = (wins * (1.0 - mean) ** 2 + draws * (0.5 - mean) ** 2
              + losses * mean ** 2) / games
    z = _normal_quantile(0.5 + confidence / 2.0)
    if spread == 0.0 and mean == 0.5:
        spread = 0.25 / games
    if spread == 0.0:
        centre = (mean + z * z / (2 * games)) / (1 + z * z / games)
        half = z * math.sqrt(mean * (1 - mean) / games + z * z / (4 * games * games)) / (
            1 + z * z / games)
        return elo(mean), elo(centre - half), elo(centre + half)
    half = z * math.sqrt(spread / games)
    return elo(mean), elo(mean - half), elo(mean + half)


def _normal_quantile(p: float) -> float:
    # Bisection on the error function: exact enough and needs nothing beyond math.
    low, high = -10.0, 10.0
    for _ in range(100):
        middle = (low + high) / 2.0
        if 0.5 * math.erfc(-middle / math.sqrt(2.0)) < p:
            low = middle
        else:
            high = middle
    return (low + high) / 2.0


def _expected(elo_difference: float) -> float:
    return 1.0 / (1.0 + math.pow(10.0, -elo_difference / 400.0))


def sprt_llr(wins: int, draws: int, losses: int, elo0: float, elo1: float) -> float:
    """The log-likelihood ratio of "the first player is elo1 stronger" against "elo0
    stronger", in the normal approximation of the mean score (as in a generalised SPRT)."""
    games = wins + draws + losses
    if games == 0:
        return 0.0
    mean = (wins + 0.5 * draws) / games
    spread = (wins * (1.0 - mean) ** 2 + draws * (0.5 - mean) ** 2
              + losses * mean ** 2) / games
    # A run of equal results has no spread to go by; that of a game won or lost at even odds
    # makes the ratio of n straight wins close to the exact one for games without draws.
    if spread == 0.0:
        spread = 0.25
    s0, s1 = _expected(elo0), _expected(elo1)
    return games * (s1 - s0) * (2.0 * mean - s0 - s1) / (2.0 * spread)


@dataclasses.dataclass(frozen=True)
class MatchResult:
    """A match's result from the first player's point of view."""

    first: str
    second: str
    wins: int
    draws: int
    losses: int
    elo: float
    elo_low: float
    elo_high: float
    # The sequential test, when asked for: its bounds, the ratio at the end and its verdict
    # ("H1" the first player is elo1 stronger, "H0" elo0, None if the games ran out first).
    sprt: tuple[float, float] | None = None
    llr: float | None = None
    verdict: str | None = None

    @property
    def games(self) -> int:
        return self.wins + self.draws + self.losses

    @property
    def score(self) -> float:
        """The first player's mean score, a win 1 and a draw 1/2."""
        return (self.wins + 0.5 * self.draws) / self.games if self.games else 0.5

    def __str__(self) -> str:
        text = (f"{self.first} vs {self.second}: {self.games} games, +{self.wins} "
                f"={self.draws} -{self.losses}, score {100 * self.score:.1f} %, Elo "
                f"{self.elo:+.1f} [{self.elo_low:+.1f}, {self.elo_high:+.1f}]")
        if self.sprt is not None:
            text += (f", SPRT({self.sprt[0]:g}, {self.sprt[1]:g}) llr {self.llr:.2f}: "
                     + (f"{self.verdict} accepted" if self.verdict else "undecided"))
        return text


def _result(first: str, second: str, scores: Sequence[float],
            sprt: tuple[float, float] | None, llr: float | None,
            verdict: str | None) -> MatchResult:
    wins = sum(1 for s in scores if s == 1.0)
    losses = sum(1 for s in scores if s == 0.0)
    draws = len(scores) - wins - losses
    value, low, high = elo_interval(wins, draws, losses)
    return MatchResult(first, second, wins, draws, losses, value, low, high, sprt, llr, verdict)


def play_match(
    first: PlayerLike,
    second: PlayerLike,
    games: int = 100,
    *,
    workers: int = 1,
    seed: int = 0,
    sprt: tuple[float, float] | None = None,
    alpha: float = 0.05,
    beta: float = 0.05,
    pdn: Union[str, "os.PathLike[str]", IO[str], None] = None,
    event: str | None = None,
    max_plies: int = 1000,
    progress: Callable[[MatchResult], object] | None = None,
) -> MatchResult:
    """Plays `games` games between two players and returns the first player's result.

    Game k starts from opening k // 2 of `OPENINGS`, the first player white when k is even,
    so each opening is played with both colours. `workers` processes (at most `MAX_WORKERS`)
    play the games; `seed` seeds the random players' choices, game by game, so a match
    replays whatever the number of workers. With `sprt=(elo0, elo1)` the match ends as soon
    as the sequential test accepts one of the two hypotheses at error rates `alpha` and
    `beta`. `pdn` (a path, which is overwritten, or an open text file) receives each game as
    it is counted, in the order games end. A game still going after `max_plies` actions is
    counted a draw. `progress(result)` is called after each counted game."""
    if games < 0:
        raise ValueError("games must be at least 0")
    if not 1 <= workers <= MAX_WORKERS:
        raise ValueError(f"workers must be 1 to {MAX_WORKERS}")
    if sprt is not None and not sprt[0] < sprt[1]:
        raise ValueError("sprt needs elo0 < elo1")
    players = (make_player(first), make_player(second))
    event = event or f"{players[0].name} vs {players[1].name}"
    lower, upper = math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)
    scores: list[float] = []
    llr: float | None = None
    verdict: str | None = None

    file: IO[str] | None = None
    close = False
    if pdn is not None:
        if hasattr(pdn, "write"):
            file = pdn  # type: ignore[assignment]
        else:
            file = open(pdn, "w", encoding="utf-8")  # noqa: SIM115 (closed below)
            close = True

    def outcomes() -> Iterator[GameOutcome]:
        if workers == 1:
            _init_worker(*players)
            for index in range(games):
                yield _play_indexed(index, seed, max_plies, event)
            return
        # Games go out one at a time and come back as they end; once the match is decided,
        # interrupted or failed, the games still running are ended at once.
        pool = multiprocessing.get_context("spawn").Pool(
            workers, initializer=_init_process, initargs=players)
        try:
            jobs = ((index, seed, max_plies, event) for index in range(games))
            yield from pool.imap_unordered(_play_job, jobs)
            pool.close()
        finally:
            pool.terminate()
            pool.join()

    try:
        for outcome in outcomes():
            scores.append(outcome.score)
            if file is not None:
                write_pdn([outcome.record], file)
                file.flush()
            if sprt is not None:
                wins = scores.count(1.0)
                losses = scores.count(0.0)
                llr = sprt_llr(wins, len(scores) - wins - losses, losses, *sprt)
                if llr >= upper:
                    verdict = "H1"
                elif llr <= lower:
                    verdict = "H0"
            if progress is not None:
                progress(_result(players[0].name, players[1].name, scores, sprt, llr, verdict))
            if verdict is not None:
                break
    finally:
        if close and file is not None:
            file.close()
    return _result(players[0].name, players[1].name, scores, sprt, llr, verdict)


def _arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="vorn-match",
        description="Play a match between two players from balanced openings, each played "
                    "with both colours, and print the first player's wins, draws and losses "
                    "and the Elo difference with its 95 %% interval.",
        epilog="Players: random, twoply (most material after the best reply), engine or "
               "engine:KEY=VALUE,... (depth, nodes, time in seconds, level, weights = "
               "default, material or a JSON file, threads, table_mb, name), "
               "python:MODULE:NAME (a function taking a vorn.Game, returning an action).")
    parser.add_argument("first", help="the player whose result is reported")
    parser.add_argument("second", help="its opponent")
    parser.add_argument("-n", "--games", type=int, default=100, help="games (default 100)")
    parser.add_argument("-j", "--workers", type=int, default=1,
                        help=f"worker processes, 1 to {MAX_WORKERS} (default 1)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the random choices")
    parser.add_argument("--sprt", type=float, nargs=2, metavar=("ELO0", "ELO1"),
                        help="stop once a sequential test decides between the two")
    parser.add_argument("--pdn", metavar="FILE", help="write the games to FILE as PDN")
    parser.add_argument("--max-plies", type=int, default=1000,
                        help="count a game still going after this many actions a draw")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="print the result only, not a line per game")
    return parser.parse_args(argv)


def main(argv: Sequence[str] | None = None) -> int:
    """The `vorn-match` command."""
    args = _arguments(argv)
    try:
        progress = None if args.quiet else (lambda r: print(r, flush=True))
        result = play_match(args.first, args.second, args.games, workers=args.workers,
                            seed=args.seed, sprt=tuple(args.sprt) if args.sprt else None,
                            pdn=args.pdn, max_plies=args.max_plies, progress=progress)
    except (ValueError, TypeError, OSError, ImportError, AttributeError) as error:
        print(f"vorn-match: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    print(result)
    return 0


_OPENING_TEXT = """
a3-a4 b6-b5 a2-a3 a6-b6
a3-a4 b6-b5 a2-a3 b7-b6
a3-a4 b6-b5 a2-a3 c6-c5
a3-a4 b6-b5 a2-a3 d6-d5
a3-a4 b6-b5 a2-a3 g6-g5
a3-a4 b6-b5 a2-a3 h6-h5
a3-a4 b6-b5 a4-b4 a6-b6
a3-a4 b6-b5 a4-b4 b5-c5
a3-a4 b6-b5 b3-a3 a6-b6
a3-a4 b6-b5 b3-a3 b5-c5
a3-a4 b6-b5 c3-c4 b5-c5
a3-a4 b6-b5 c3-c4 d6-d5
a3-a4 b6-b5 c3-c4 e6-e5
a3-a4 b6-b5 c3-c4 f6-f5
a3-a4 b6-b5 f3-f4 e6-e5
a3-a4 b6-b5 g3-g4 a6-b6
a3-a4 b6-b5 g3-g4 e6-e5
a3-a4 b6-b5 g3-g4 f6-f5
a3-a4 b6-b5 h3-h4 c6-c5
a3-a4 b6-b5 h3-h4 d6-d5
a3-a4 b6-b5 h3-h4 e6-e5
a3-a4 c6-c5 a2-a3 d6-c6
a3-a4 c6-c5 a2-a3 g6-g5
a3-a4 c6-c5 a2-a3 h6-h5
a3-a4 c6-c5 a4-b4 c5-d5
a3-a4 c6-c5 a4-b4 c7-c6
a3-a4 c6-c5 a4-b4 d6-c6
a3-a4 c6-c5 a4-b4 e6-e5
a3-a4 c6-c5 a4-b4 g6-g5
a3-a4 c6-c5 a4-b4 h6-h5
a3-a4 c6-c5 b3-a3 c5-d5
a3-a4 c6-c5 b3-b4 c5-b5
a3-a4 c6-c5 b3-b4 c7-c6
a3-a4 c6-c5 b3-b4 e6-e5
a3-a4 c6-c5 b3-b4 f6-f5
a3-a4 c6-c5 d3-d4 c7-c6
a3-a4 c6-c5 d3-d4 e6-e5
a3-a4 c6-c5 d3-d4 f6-f5
a3-a4 c6-c5 e3-e4 d6-d5
a3-a4 c6-c5 f3-f4 d6-d5
a3-a4 c6-c5 f3-f4 e6-e5
a3-a4 c6-c5 f3-f4 g6-g5
a3-a4 c6-c5 g3-g4 c7-c6
a3-a4 c6-c5 g3-g4 d6-d5
a3-a4 c6-c5 g3-g4 e6-e5
a3-a4 c6-c5 g3-g4 f6-f5
a3-a4 c6-c5 h3-h4 c7-c6
a3-a4 d6-d5 a2-a3 d5-e5
a3-a4 d6-d5 a2-a3 d7-d6
a3-a4 d6-d5 a2-a3 e6-e5
a3-a4 d6-d5 a2-a3 h6-h5
a3-a4 d6-d5 a4-a5 a6xa4
a3-a4 d6-d5 a4-b4 a6-a5
a3-a4 d6-d5 a4-b4 d5-e5
a3-a4 d6-d5 a4-b4 d7-d6
a3-a4 d6-d5 a4-b4 e6-d6
a3-a4 d6-d5 a4-b4 f6-f5
a3-a4 d6-d5 a4-b4 g6-g5
a3-a4 d6-d5 a4-b4 h6-h5
a3-a4 d6-d5 b3-a3 d5-e5
a3-a4 d6-d5 b3-a3 d7-d6
a3-a4 d6-d5 b3-a3 e6-d6
a3-a4 d6-d5 b3-b4 d7-d6
a3-a4 d6-d5 b3-b4 e6-e5
a3-a4 d6-d5 b3-b4 g6-g5
a3-a4 d6-d5 b3-b4 h6-h5
a3-a4 d6-d5 c3-c4 c6-d6
a3-a4 d6-d5 c3-c4 d5-c5
a3-a4 d6-d5 c3-c4 e6-e5
a3-a4 d6-d5 c3-c4 f6-f5
a3-a4 d6-d5 c3-c4 g6-g5
a3-a4 d6-d5 c3-c4 h6-h5
a3-a4 d6-d5 e3-e4 d7-d6
a3-a4 d6-d5 e3-e4 g6-g5
a3-a4 d6-d5 f3-f4 d5-e5
a3-a4 d6-d5 f3-f4 d7-d6
a3-a4 d6-d5 f3-f4 e6-e5
a3-a4 d6-d5 f3-f4 g6-g5
a3-a4 d6-d5 g3-g4 d7-d6
a3-a4 d6-d5 g3-g4 e6-e5
a3-a4 d6-d5 g3-g4 h6-h5
a3-a4 d6-d5 h3-h4 d7-d6
a3-a4 d6-d5 h3-h4 g6-g5
a3-a4 e6-e5 a2-a3 e7-e6
a3-a4 e6-e5 a2-a3 h6-h5
a3-a4 e6-e5 a4-b4 a6-a5
a3-a4 e6-e5 a4-b4 e7-e6
a3-a4 e6-e5 a4-b4 f6-e6
a3-a4 e6-e5 a4-b4 h6-h5
a3-a4 e6-e5 b3-a3 e5-f5
a3-a4 e6-e5 b3-a3 f6-e6
a3-a4 e6-e5 b3-b4 e7-e6
a3-a4 e6-e5 b3-b4 f6-e6
a3-a4 e6-e5 b3-b4 h6-h5
a3-a4 e6-e5 c3-c4 e7-e6
a3-a4 e6-e5 c3-c4 f6-f5
a3-a4 e6-e5 c3-c4 h6-h5
a3-a4 e6-e5 d3-d4 f6-f5
a3-a4 e6-e5 d3-d4 h6-h5
a3-a4 e6-e5 f3-f4 e7-e6
a3-a4 e6-e5 f3-f4 f6-e6
a3-a4 e6-e5 f3-f4 g6-g5
a3-a4 e6-e5 f3-f4 h6-h5
a3-a4 e6-e5 g3-g4 e7-e6
a3-a4 e6-e5 g3-g4 h6-h5
a3-a4 e6-e5 h3-h4 e7-e6
a3-a4 e6-e5 h3-h4 g6-g5
a3-a4 f6-f5 a2-a3 g6-f6
a3-a4 f6-f5 a2-a3 h6-h5
a3-a4 f6-f5 a4-b4 a6-a5
a3-a4 f6-f5 a4-b4 f7-f6
a3-a4 f6-f5 a4-b4 g6-g5
a3-a4 f6-f5 a4-b4 h6-h5
a3-a4 f6-f5 b3-a3 f5-g5
a3-a4 f6-f5 b3-a3 g6-f6
a3-a4 f6-f5 b3-b4 f7-f6
a3-a4 f6-f5 b3-b4 g6-g5
a3-a4 f6-f5 b3-b4 h6-h5
a3-a4 f6-f5 c3-c4 f7-f6
a3-a4 f6-f5 d3-d4 g6-g5
a3-a4 f6-f5 g3-g4 f7-f6
a3-a4 f6-f5 g3-g4 g6-f6
a3-a4 f6-f5 g3-g4 h6-h5
a3-a4 f6-f5 h3-h4 g6-g5
a3-a4 g6-g5 b3-a3 h6-h5
a3-a4 g6-g5 b3-b4 h6-h5
a3-a4 h6-h5 a2-a3 h7-h6
b3-b4 a6-a5 b2-b3 c6-c5
b3-b4 a6-a5 b2-b3 d6-d5
b3-b4 a6-a5 b2-b3 e6-e5
b3-b4 a6-a5 b2-b3 f6-f5
b3-b4 a6-a5 b2-b3 h6-h5
b3-b4 a6-a5 b4-a4 a7-a6
b3-b4 a6-a5 b4-c4 d6-d5
b3-b4 a6-a5 b4-c4 e6-e5
b3-b4 a6-a5 c3-b3 a5-b5
b3-b4 a6-a5 c3-b3 b6-a6
b3-b4 a6-a5 c3-b3 f6-f5
b3-b4 a6-a5 c3-b3 g6-g5
b3-b4 a6-a5 c3-b3 h6-h5
b3-b4 a6-a5 f3-f4 c6-c5
b3-b4 a6-a5 g3-g4 c6-c5
b3-b4 a6-a5 g3-g4 d6-d5
b3-b4 a6-a5 h3-h4 c6-c5
b3-b4 a6-a5 h3-h4 d6-d5
b3-b4 a6-a5 h3-h4 e6-e5
b3-b4 c6-c5 b2-b3 c7-c6
b3-b4 c6-c5 b2-b3 d6-c6
b3-b4 c6-c5 b2-b3 d6-d5
b3-b4 c6-c5 b2-b3 g6-g5
b3-b4 c6-c5 b2-b3 h6-h5
b3-b4 c6-c5 b4-c4 c5-d5
b3-b4 c6-c5 b4-c4 c7-c6
b3-b4 c6-c5 c3-b3 b6-c6
b3-b4 c6-c5 c3-b3 c5-d5
b3-b4 c6-c5 c3-b3 d6-c6
b3-b4 c6-c5 d3-d4 d6-c6
b3-b4 c6-c5 e3-e4 d6-d5
b3-b4 c6-c5 f3-f4 c7-c6
b3-b4 c6-c5 f3-f4 d6-d5
b3-b4 c6-c5 f3-f4 e6-e5
b3-b4 c6-c5 f3-f4 g6-g5
b3-b4 c6-c5 g3-g4 b6-c6
b3-b4 c6-c5 g3-g4 c7-c6
b3-b4 c6-c5 g3-g4 d6-d5
b3-b4 c6-c5 g3-g4 e6-e5
b3-b4 c6-c5 h3-h4 c7-c6
b3-b4 c6-c5 h3-h4 d6-d5
b3-b4 d6-d5 b2-b3 d7-d6
b3-b4 d6-d5 b2-b3 f6-f5
b3-b4 d6-d5 b2-b3 g6-g5
b3-b4 d6-d5 b4-c4 d5-e5
b3-b4 d6-d5 b4-c4 d7-d6
b3-b4 d6-d5 b4-c4 f6-f5
b3-b4 d6-d5 b4-c4 g6-g5
b3-b4 d6-d5 b4-c4 h6-h5
b3-b4 d6-d5 c3-b3 d5-e5
b3-b4 d6-d5 c3-c4 f6-f5
b3-b4 d6-d5 c3-c4 h6-h5
b3-b4 d6-d5 e3-e4 f6-f5
b3-b4 d6-d5 e3-e4 g6-g5
b3-b4 d6-d5 f3-f4 e6-e5
b3-b4 d6-d5 f3-f4 g6-g5
b3-b4 d6-d5 g3-g4 d7-d6
b3-b4 d6-d5 g3-g4 e6-e5
b3-b4 d6-d5 g3-g4 f6-f5
b3-b4 d6-d5 h3-h4 d7-d6
b3-b4 d6-d5 h3-h4 e6-e5
b3-b4 d6-d5 h3-h4 f6-f5
b3-b4 d6-d5 h3-h4 g6-g5
b3-b4 e6-e5 b2-b3 e7-e6
b3-b4 e6-e5 b2-b3 g6-g5
b3-b4 e6-e5 b2-b3 h6-h5
b3-b4 e6-e5 b4-c4 e7-e6
b3-b4 e6-e5 b4-c4 f6-f5
b3-b4 e6-e5 b4-c4 g6-g5
b3-b4 e6-e5 b4-c4 h6-h5
b3-b4 e6-e5 c3-b3 e5-f5
b3-b4 e6-e5 c3-b3 f6-e6
b3-b4 e6-e5 c3-b3 h6-h5
b3-b4 e6-e5 c3-c4 f6-f5
b3-b4 e6-e5 d3-d4 e7-e6
b3-b4 e6-e5 d3-d4 f6-f5
b3-b4 e6-e5 d3-d4 g6-g5
b3-b4 e6-e5 h3-h4 e7-e6
b3-b4 f6-f5 b2-b3 f7-f6
b3-b4 f6-f5 b2-b3 g6-g5
b3-b4 f6-f5 b2-b3 h6-h5
b3-b4 f6-f5 b4-c4 g6-g5
b3-b4 f6-f5 b4-c4 h6-h5
b3-b4 f6-f5 c3-c4 f7-f6
b3-b4 f6-f5 c3-c4 h6-h5
b3-b4 f6-f5 g3-g4 f7-f6
b3-b4 f6-f5 g3-g4 h6-h5
b3-b4 f6-f5 h3-h4 f7-f6
b3-b4 f6-f5 h3-h4 g6-g5
b3-b4 g6-g5 c3-b3 g7-g6
b3-b4 g6-g5 c3-b3 h6-g6
b3-b4 g6-g5 c3-b3 h6-h5
b3-b4 g6-g5 h3-h4 h6-g6
b3-b4 h6-h5 c3-b3 h7-h6
b3-b4 h6-h5 g3-g4 h5-g5
c3-c4 a6-a5 c4-d4 a5-b5
c3-c4 a6-a5 c4-d4 b6-b5
c3-c4 a6-a5 c4-d4 f6-f5
c3-c4 a6-a5 c4-d4 g6-g5
c3-c4 a6-a5 c4-d4 h6-h5
c3-c4 a6-a5 d3-c3 d6-d5
c3-c4 a6-a5 d3-c3 e6-e5
c3-c4 a6-a5 d3-c3 f6-f5
c3-c4 a6-a5 d3-c3 h6-h5
c3-c4 a6-a5 g3-g4 d6-d5
c3-c4 b6-b5 c2-c3 e6-e5
c3-c4 b6-b5 c2-c3 f6-f5
c3-c4 b6-b5 c4-d4 b7-b6
c3-c4 b6-b5 c4-d4 c6-c5
c3-c4 b6-b5 c4-d4 e6-e5
c3-c4 b6-b5 c4-d4 f6-f5
c3-c4 b6-b5 c4-d4 g6-g5
c3-c4 b6-b5 d3-c3 b5-c5
c3-c4 b6-b5 d3-c3 e6-e5
c3-c4 b6-b5 d3-c3 f6-f5
c3-c4 b6-b5 d3-c3 g6-g5
c3-c4 b6-b5 d3-c3 h6-h5
c3-c4 b6-b5 g3-g4 e6-e5
c3-c4 b6-b5 h3-h4 e6-e5
c3-c4 d6-d5 c2-c3 d7-d6
c3-c4 d6-d5 c2-c3 f6-f5
c3-c4 d6-d5 c2-c3 h6-h5
c3-c4 d6-d5 c4-d4 d5-e5
c3-c4 d6-d5 c4-d4 d7-d6
c3-c4 d6-d5 c4-d4 e6-d6
c3-c4 d6-d5 d3-c3 c6-d6
c3-c4 d6-d5 d3-c3 d7-d6
c3-c4 d6-d5 d3-c3 e6-e5
c3-c4 d6-d5 d3-c3 g6-g5
c3-c4 d6-d5 e3-e4 e6-d6
c3-c4 d6-d5 e3-e4 f6-f5
c3-c4 d6-d5 g3-g4 f6-f5
c3-c4 d6-d5 h3-h4 d7-d6
c3-c4 d6-d5 h3-h4 e6-d6
c3-c4 d6-d5 h3-h4 e6-e5
c3-c4 d6-d5 h3-h4 f6-f5
c3-c4 d6-d5 h3-h4 g6-g5
c3-c4 e6-e5 c2-c3 g6-g5
c3-c4 e6-e5 c4-d4 e5-f5
c3-c4 e6-e5 c4-d4 e7-e6
c3-c4 e6-e5 c4-d4 f6-f5
c3-c4 e6-e5 c4-d4 g6-g5
c3-c4 e6-e5 c4-d4 h6-h5
c3-c4 e6-e5 d3-c3 e7-e6
c3-c4 e6-e5 d3-c3 g6-g5
c3-c4 e6-e5 h3-h4 e7-e6
c3-c4 e6-e5 h3-h4 f6-f5
c3-c4 e6-e5 h3-h4 g6-g5
c3-c4 f6-f5 c2-c3 f7-f6
c3-c4 f6-f5 c2-c3 g6-g5
c3-c4 f6-f5 c4-d4 c6-c5
c3-c4 f6-f5 c4-d4 f7-f6
c3-c4 f6-f5 c4-d4 g6-g5
c3-c4 f6-f5 c4-d4 h6-h5
c3-c4 f6-f5 d3-c3 f7-f6
c3-c4 f6-f5 d3-c3 g6-f6
c3-c4 f6-f5 d3-c3 g6-g5
c3-c4 f6-f5 d3-c3 h6-h5
c3-c4 f6-f5 g3-g4 f7-f6
c3-c4 g6-g5 c4-d4 c6-c5
c3-c4 g6-g5 c4-d4 h6-g6
c3-c4 g6-g5 d3-c3 g7-g6
c3-c4 g6-g5 d3-c3 h6-g6
c3-c4 h6-h5 c4-d4 c6-c5
d3-d4 a6-a5 d2-d3 f6-f5
d3-d4 a6-a5 d4-e4 c6-c5
d3-d4 a6-a5 d4-e4 d6-d5
d3-d4 a6-a5 d4-e4 f6-f5
d3-d4 a6-a5 d4-e4 h6-h5
d3-d4 a6-a5 e3-d3 a5-b5
d3-d4 a6-a5 e3-d3 g6-g5
d3-d4 a6-a5 e3-d3 h6-h5
d3-d4 b6-b5 d2-d3 c6-c5
d3-d4 b6-b5 d2-d3 e6-e5
d3-d4 b6-b5 d2-d3 f6-f5
d3-d4 b6-b5 d4-e4 b5-b4
d3-d4 b6-b5 d4-e4 b5-c5
d3-d4 b6-b5 d4-e4 b7-b6
d3-d4 b6-b5 d4-e4 c6-c5
d3-d4 b6-b5 d4-e4 f6-f5
d3-d4 b6-b5 d4-e4 g6-g5
d3-d4 b6-b5 d4-e4 h6-h5
d3-d4 b6-b5 e3-d3 b7-b6
d3-d4 b6-b5 e3-d3 c6-c5
d3-d4 b6-b5 e3-d3 f6-f5
d3-d4 b6-b5 e3-d3 g6-g5
d3-d4 b6-b5 e3-d3 h6-h5
d3-d4 b6-b5 g3-g4 e6-e5
d3-d4 b6-b5 h3-h4 e6-e5
d3-d4 c6-c5 c3-d3 c7-c6
d3-d4 c6-c5 d2-d3 e6-e5
d3-d4 c6-c5 d2-d3 f6-f5
d3-d4 c6-c5 d4-c4 c7-c6
d3-d4 c6-c5 d4-e4 d6-c6
d3-d4 c6-c5 d4-e4 f6-f5
d3-d4 c6-c5 d4-e4 h6-h5
d3-d4 c6-c5 e3-d3 c7-c6
d3-d4 c6-c5 e3-d3 d6-c6
d3-d4 c6-c5 e3-d3 f6-f5
d3-d4 c6-c5 e3-d3 g6-g5
d3-d4 c6-c5 e3-d3 h6-h5
d3-d4 c6-c5 g3-g4 c7-c6
d3-d4 c6-c5 g3-g4 e6-e5
d3-d4 c6-c5 g3-g4 f6-f5
d3-d4 e6-e5 d2-d3 e7-e6
d3-d4 e6-e5 d2-d3 f6-f5
d3-d4 e6-e5 d4-e4 d6-e6
d3-d4 e6-e5 d4-e4 e5-d5
d3-d4 e6-e5 d4-e4 e5-f5
d3-d4 e6-e5 d4-e4 e7-e6
d3-d4 e6-e5 d4-e4 f6-e6
d3-d4 e6-e5 e3-d3 d6-e6
d3-d4 e6-e5 e3-d3 e5-d5
d3-d4 e6-e5 e3-d3 e7-e6
d3-d4 e6-e5 e3-d3 h6-h5
d3-d4 e6-e5 f3-f4 f6-e6
d3-d4 e6-e5 g3-g4 f6-f5
d3-d4 e6-e5 h3-h4 f6-f5
d3-d4 f6-f5 d4-e4 f7-f6
d3-d4 f6-f5 d4-e4 g6-g5
d3-d4 f6-f5 d4-e4 h6-h5
d3-d4 f6-f5 e3-d3 g6-f6
d3-d4 f6-f5 e3-d3 g6-g5
d3-d4 f6-f5 e3-d3 h6-h5
d3-d4 g6-g5 d4-e4 d6-d5
d3-d4 g6-g5 d4-e4 g7-g6
d3-d4 g6-g5 d4-e4 h6-g6
d3-d4 g6-g5 e3-d3 g5-g4
d3-d4 h6-h5 d4-e4 h5-h4
e3-e4 a6-a5 e4-f4 a5-b5
e3-e4 a6-a5 e4-f4 c6-c5
e3-e4 a6-a5 e4-f4 d6-d5
e3-e4 a6-a5 e4-f4 e6-e5
e3-e4 a6-a5 e4-f4 g6-g5
e3-e4 a6-a5 e4-f4 h6-h5
e3-e4 a6-a5 f3-e3 c6-c5
e3-e4 a6-a5 f3-e3 d6-d5
e3-e4 a6-a5 f3-e3 g6-g5
e3-e4 b6-b5 e2-e3 d6-d5
e3-e4 b6-b5 e4-f4 b7-b6
e3-e4 b6-b5 e4-f4 c6-c5
e3-e4 b6-b5 e4-f4 d6-d5
e3-e4 b6-b5 e4-f4 e6-e5
e3-e4 b6-b5 e4-f4 g6-g5
e3-e4 b6-b5 e4-f4 h6-h5
e3-e4 b6-b5 f3-e3 c6-c5
e3-e4 b6-b5 f3-e3 d6-d5
e3-e4 b6-b5 f3-e3 f6-f5
e3-e4 b6-b5 f3-e3 g6-g5
e3-e4 b6-b5 f3-e3 h6-h5
e3-e4 b6-b5 h3-h4 d6-d5
e3-e4 c6-c5 e2-e3 c7-c6
e3-e4 c6-c5 e2-e3 d6-d5
e3-e4 c6-c5 e2-e3 f6-f5
e3-e4 c6-c5 e4-f4 d6-c6
e3-e4 c6-c5 e4-f4 e6-e5
e3-e4 c6-c5 e4-f4 g6-g5
e3-e4 c6-c5 e4-f4 h6-h5
e3-e4 c6-c5 f3-e3 c7-c6
e3-e4 c6-c5 f3-e3 d6-c6
e3-e4 c6-c5 f3-e3 d6-d5
e3-e4 c6-c5 f3-e3 f6-f5
e3-e4 c6-c5 f3-e3 g6-g5
e3-e4 c6-c5 f3-e3 h6-h5
e3-e4 c6-c5 g3-g4 d6-d5
e3-e4 c6-c5 g3-g4 f6-f5
e3-e4 c6-c5 h3-h4 c7-c6
e3-e4 c6-c5 h3-h4 f6-f5
e3-e4 d6-d5 d3-e3 d7-d6
e3-e4 d6-d5 e2-e3 g6-g5
e3-e4 d6-d5 e2-e3 h6-h5
e3-e4 d6-d5 e4-d4 d7-d6
e3-e4 d6-d5 e4-f4 d7-d6
e3-e4 d6-d5 e4-f4 e6-e5
e3-e4 d6-d5 e4-f4 g6-g5
e3-e4 d6-d5 e4-f4 h6-h5
e3-e4 d6-d5 f3-e3 d5-e5
e3-e4 d6-d5 f3-e3 d7-d6
e3-e4 d6-d5 f3-e3 e6-d6
e3-e4 d6-d5 f3-e3 g6-g5
e3-e4 d6-d5 g3-g4 d7-d6
e3-e4 d6-d5 g3-g4 f6-f5
e3-e4 d6-d5 h3-h4 d7-d6
e3-e4 d6-d5 h3-h4 f6-f5
e3-e4 f6-f5 e2-e3 f7-f6
e3-e4 f6-f5 e2-e3 g6-g5
e3-e4 f6-f5 e4-f4 f7-f6
e3-e4 f6-f5 e4-f4 g6-f6
e3-e4 f6-f5 f3-e3 e6-f6
e3-e4 f6-f5 f3-e3 f7-f6
e3-e4 f6-f5 f3-e3 g6-g5
e3-e4 f6-f5 f3-e3 h6-h5
e3-e4 f6-f5 g3-g4 e6-f6
e3-e4 f6-f5 g3-g4 g6-f6
e3-e4 f6-f5 g3-g4 h6-h5
e3-e4 f6-f5 h3-h4 f7-f6
e3-e4 g6-g5 f3-e3 g7-g6
e3-e4 g6-g5 f3-e3 h6-g6
e3-e4 h6-h5 e4-f4 e6-e5
f3-f4 a6-a5 f2-f3 e6-e5
f3-f4 a6-a5 f4-g4 a5-b5
f3-f4 a6-a5 f4-g4 a7-a6
f3-f4 a6-a5 f4-g4 b6-b5
f3-f4 a6-a5 f4-g4 f6-f5
f3-f4 a6-a5 f4-g4 h6-h5
f3-f4 a6-a5 g3-f3 b6-b5
f3-f4 a6-a5 g3-f3 c6-c5
f3-f4 a6-a5 g3-f3 d6-d5
f3-f4 a6-a5 g3-g4 c6-c5
f3-f4 a6-a5 h3-h4 c6-c5
f3-f4 a6-a5 h3-h4 d6-d5
f3-f4 a6-a5 h3-h4 e6-e5
f3-f4 b6-b5 f2-f3 c6-c5
f3-f4 b6-b5 f4-g4 b7-b6
f3-f4 b6-b5 f4-g4 h6-h5
f3-f4 b6-b5 g3-f3 c6-c5
f3-f4 b6-b5 g3-f3 d6-d5
f3-f4 b6-b5 g3-f3 e6-e5
f3-f4 b6-b5 g3-g4 c6-c5
f3-f4 b6-b5 h3-h4 e6-e5
f3-f4 c6-c5 f2-f3 c7-c6
f3-f4 c6-c5 f2-f3 d6-d5
f3-f4 c6-c5 f2-f3 e6-e5
f3-f4 c6-c5 f2-f3 g6-g5
f3-f4 c6-c5 f4-g4 c5-d5
f3-f4 c6-c5 f4-g4 d6-c6
f3-f4 c6-c5 f4-g4 h6-h5
f3-f4 c6-c5 g3-f3 d6-d5
f3-f4 c6-c5 g3-f3 e6-e5
f3-f4 c6-c5 g3-g4 d6-d5
f3-f4 c6-c5 h3-h4 d6-d5
f3-f4 d6-d5 f2-f3 e6-e5
f3-f4 d6-d5 f2-f3 g6-g5
f3-f4 d6-d5 f4-g4 d5-e5
f3-f4 d6-d5 g3-f3 e6-d6
f3-f4 d6-d5 g3-f3 h6-h5
f3-f4 d6-d5 h3-h4 e6-e5
f3-f4 e6-e5 f4-g4 e5-f5
f3-f4 e6-e5 f4-g4 h6-h5
f3-f4 e6-e5 g3-f3 e7-e6
f3-f4 g6-g5 f4-g4 g5-f5
f3-f4 g6-g5 f4-g4 g7-g6
f3-f4 g6-g5 f4-g4 h6-g6
g3-g4 a6-a5 g2-g3 f6-f5
g3-g4 a6-a5 g4-h4 b6-a6
g3-g4 a6-a5 h3-g3 c6-c5
g3-g4 a6-a5 h3-g3 d6-d5
g3-g4 a6-a5 h3-g3 e6-e5
g3-g4 a6-a5 h3-g3 f6-f5
g3-g4 a6-a5 h3-h4 e6-e5
g3-g4 b6-b5 g2-g3 d6-d5
g3-g4 b6-b5 g4-h4 b5-c5
g3-g4 b6-b5 g4-h4 b7-b6
g3-g4 c6-c5 g2-g3 h6-h5
g3-g4 c6-c5 g4-h4 c5-d5
g3-g4 c6-c5 h3-g3 c7-c6
g3-g4 c6-c5 h3-g3 e6-e5
g3-g4 c6-c5 h3-g3 f6-f5
g3-g4 c6-c5 h3-g3 h6-h5
g3-g4 d6-d5 g2-g3 d7-d6
g3-g4 d6-d5 h3-g3 e6-e5
g3-g4 e6-e5 g4-h4 e5-f5
g3-g4 e6-e5 g4-h4 f6-e6
g3-g4 e6-e5 h3-g3 h6-h5
g3-g4 f6-f5 h3-h4 f7-f6
g3-g4 h6-h5 g4-h4 h7-h6
h3-h4 a6-a5 h2-h3 f6-f5
h3-h4 a6-a5 h2-h3 g6-g5
h3-h4 c6-c5 h2-h3 g6-g5
h3-h4 e6-e5 h2-h3 e5-f5
h3-h4 e6-e5 h2-h3 e7-e6
h3-h4 e6-e5 h2-h3 g6-g5
h3-h4 f6-f5 h2-h3 g6-g5
"""

OPENINGS: tuple[tuple[str, ...], ...] = tuple(
    tuple(line.split()) for line in _OPENING_TEXT.strip().splitlines())

if __name__ == "__main__":
    sys.exit(main())
