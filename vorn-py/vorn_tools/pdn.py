"""Game files: PDN for Turkish draughts (GameType 30), read and written by the engine.

`read_pdn` streams the games of a text, a file or a path one at a time (the engine parses and
replays them with the interpreter lock released, a piece of text at a time, so memory stays
at one piece and one game however many games a file holds). `PdnGame` is one game as a plain
record; `PdnGame.pdn()` and `write_pdn` write games back as PDN text, which reads back as the
same records.
"""

from __future__ import annotations

import codecs
import dataclasses
import os
import re
from collections.abc import Callable, Iterable, Iterator, Mapping
from typing import IO, Union

import vorn

__all__ = ["PdnError", "PdnGame", "read_pdn", "write_pdn"]

# How much text goes to the engine per call: large enough that calls cost nothing, small enough
# that the games one call completes stay a few hundred.
PIECE = 1 << 18

Source = Union[str, bytes, bytearray, "os.PathLike[str]", IO[str], IO[bytes]]

# The white space a comment is read with: each run of it is one space.
_SPACES = re.compile(r"[ \t\r\n]+")


class PdnError(ValueError):
    """A game that could not be read: where (its number in the file, line and column from 1,
    columns in characters), the offending token, why, and for a move its ply (from 1) and the
    FEN of the position it was played in; for a result that contradicts the final position,
    that position's FEN."""

    def __init__(self, game: int, line: int, column: int, token: str, reason: str,
                 ply: int | None, fen: str) -> None:
        where = f"game {game}, line {line}, column {column}"
        text = f"{where}: {reason}: {token!r}"
        if ply is not None:
            text += f" at ply {ply} in position {fen}"
        elif fen:
            text += f" (final position {fen})"
        super().__init__(text)
        self.game = game
        self.line = line
        self.column = column
        self.token = token
        self.reason = reason
        self.ply = ply
        self.fen = fen or None

    def __reduce__(self) -> tuple[type[PdnError], tuple[int, int, int, str, str, int | None, str]]:
        return (PdnError, (self.game, self.line, self.column, self.token, self.reason, self.ply,
                           self.fen or ""))


@dataclasses.dataclass(frozen=True, slots=True)
class PdnGame:
    """One game of a game file.

    `tags` are the (name, value) pairs in file order; `start` is the board the game starts
    from (the FEN tag's, else the standard start); `actions` are its moves as legal actions in
    order; `comments` and `annotations` ("!", "?!", "$3") are (ply, text) pairs, ply 0 before
    the first move and ply k after the k-th action; `result` is "1-0", "0-1", "1/2-1/2",
    "0-0" or "*" (or "2-0", "0-2", "1-1", which some programs write).
    """

    tags: tuple[tuple[str, str], ...] = ()
    start: vorn.Board = dataclasses.field(default_factory=vorn.Board)
    actions: tuple[vorn.Action, ...] = ()
    comments: tuple[tuple[int, str], ...] = ()
    annotations: tuple[tuple[int, str], ...] = ()
    result: str = "*"

    @classmethod
    def from_game(
        cls,
        game: vorn.Game,
        *,
        tags: Mapping[str, str] | Iterable[tuple[str, str]] = (),
        result: str | None = None,
        comments: Iterable[tuple[int, str]] = (),
        annotations: Iterable[tuple[int, str]] = (),
    ) -> PdnGame:
        """The record of a game's line (`game.start_board()` and `game.line()`), with its tags
        in the order the writer puts them and each run of spaces in a comment one space, as
        the reader gives them, so that reading its text gives it back equal. The result
        defaults to what the rules decided: "1-0", "0-1", "1/2-1/2", else "*"."""
        if result is None:
            status = game.status()
            winner = status.winner()
            result = ("1/2-1/2" if status.is_draw() else "*" if winner is None
                      else "1-0" if winner == vorn.Team.White else "0-1")
        start = game.start_board()
        pairs = list(tags.items()) if isinstance(tags, Mapping) else list(tags)
        return cls(tags=vorn._pdn_tags(pairs, start, result), start=start,
                   actions=tuple(game.line()),
                   comments=tuple((ply, _SPACES.sub(" ", text).strip(" "))
                                  for ply, text in comments),
                   annotations=tuple(annotations), result=result)

    def tag(self, name: str, default: str | None = None) -> str | None:
        """The value of the first tag called `name`, or `default`."""
        for key, value in self.tags:
            if key == name:
                return value
        return default

    def game(self) -> vorn.Game:
        """A new `vorn.Game` with the actions played from the start board."""
        game = vorn.Game.from_board(self.start)
        for action in self.actions:
            game.make_move(action)
        return game

    def pdn(self, *, full_notation: bool = False) -> str:
        """The game as PDN text, ending in a line break: the seven-tag roster, GameType "30",
        SetUp and FEN for a set-up start, the other tags; then numbered moves in lines of at
        most 80 characters, each capture by its two end squares unless more are needed to
        name it, and the result. `full_notation` writes vorn's notation ("d4xd6xf6",
        "d7-d8=K") instead. Raises ValueError for an action that is not legal where it is
        played, a result the final position contradicts, and text no reader could read back
        (a comment holding "}", a tag value with a line break)."""
        written = vorn._pdn_write(self.tags, self.start, self.actions, self.comments,
                                  self.annotations, self.result, full_notation)
        if isinstance(written, str):
            return written
        message, ply, fen = written
        where = f" at ply {ply} in position {fen}" if ply is not None else ""
        raise ValueError(f"cannot write game: {message}{where}")


def _pieces(source: Source, encoding: str) -> Iterator[str]:
    if isinstance(source, str):
        for at in range(0, len(source), PIECE):
            yield source[at:at + PIECE]
        return
    if isinstance(source, (bytes, bytearray)):
        decoder = codecs.getincrementaldecoder(encoding)()
        for at in range(0, len(source), PIECE):
            yield decoder.decode(source[at:at + PIECE])
        yield decoder.decode(b"", final=True)
        return
    if isinstance(source, os.PathLike):
        with open(source, "rb") as file:
            yield from _pieces(file, encoding)
        return
    binary: codecs.IncrementalDecoder | None = None
    while piece := source.read(PIECE):
        if isinstance(piece, str):
            yield piece
            continue
        if binary is None:
            binary = codecs.getincrementaldecoder(encoding)()
        yield binary.decode(piece)
    if binary is not None:
        yield binary.decode(b"", final=True)


def read_pdn(
    source: Source,
    *,
    encoding: str = "utf-8",
    on_error: Callable[[PdnError], object] | None = None,
    cancel: vorn.Cancel | None = None,
) -> Iterator[PdnGame]:
    """The games of a PDN text, one at a time, in file order.

    `source` is the text itself (a str), bytes, a path, or a file opened in text or binary
    mode; bytes are decoded with `encoding` (UTF-8 by default; a byte-order mark at the start
    is skipped). Each game's moves are replayed as legal actions, read as other programs write
    them (move numbers with "." or "...", "x" or ":", upper-case squares, "=K" or not, a
    capture by its end squares or through any of its landing squares). Variations in
    parentheses are skipped, with the comments inside them. A FEN tag sets the start with or
    without SetUp; a GameType other than "30" or "30,W,8,8,A0,0" is refused.

    A game that cannot be read raises `PdnError` (a ValueError) naming the game, line, column
    and token, and for a move its ply and position. With `on_error`, such a game is skipped
    instead and `on_error` is called with its error; reading goes on with the next game.
    No game is ever returned half read.

    The engine reads with the interpreter lock released, a piece of text at a time: Ctrl-C
    raises KeyboardInterrupt, and `cancel` (a `vorn.Cancel`, set from any thread) stops the
    reading with `vorn.Cancelled`.
    """
    if isinstance(source, str) and "\n" not in source and len(source) < 4096 and (
            os.path.isfile(source)):
        raise TypeError(f"read_pdn reads a str as PDN text, and {source!r} names a file: pass "
                        f"pathlib.Path({source!r}) or an open file to read the file")
    reader = vorn._pdn_reader()
    pieces = _pieces(source, encoding)
    last = False
    while not last:
        text = next(pieces, None)
        last = text is None
        for is_error, fields in vorn._pdn_feed(reader, text or "", last, cancel=cancel):
            if is_error:
                error = PdnError(*fields)
                if on_error is None:
                    raise error
                on_error(error)
            else:
                yield PdnGame(*fields)


def write_pdn(games: Iterable[PdnGame], file: IO[str] | None = None, *,
              full_notation: bool = False) -> str | None:
    """The games as one PDN text, a blank line between games, as `PdnGame.pdn()` writes each.
    With `file`, each game is written to it as it is made, followed by a blank line (so that
    later calls can append more games), and None is returned."""
    texts = (game.pdn(full_notation=full_notation) for game in games)
    if file is None:
        return "\n".join(texts)
    for text in texts:
        file.write(text)
        file.write("\n")
    return None
