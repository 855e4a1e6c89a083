"""Python bindings for the vorn engine for Dama (Turkish draughts)."""

import os
from _typeshed import structseq
from collections.abc import Callable, Mapping, Sequence
from typing import Any, ClassVar, Final, Literal, final, overload

from typing_extensions import Buffer

__all__ = ["Team", "Square", "GameStatus", "Action", "Board", "Game"]

__version__: str
"""The package version, as `importlib.metadata.version("vorn")` gives it."""

@final
class Team:
    """A player in the game.

    Dama (Turkish draughts) is played between two players, White and Black.
    White always moves first in the standard starting position.

    # Example
    ```python
    import vorn

    team = vorn.Team.White
    opponent = team.opponent()  # Team.Black
    ```"""
    White: ClassVar[Team]
    """White, who moves first, starting on ranks 2 and 3."""
    Black: ClassVar[Team]
    """Black, who moves second, starting on ranks 6 and 7."""
    def opponent(self) -> Team:
        """Returns the opponent team."""
    def __reduce__(self) -> tuple[Callable[[int], Team], tuple[int]]:
        """Supports pickle and copy: a team comes back as the shared Team.White or Team.Black."""
    def __int__(self) -> int:
        """The team's number: 0 for White, 1 for Black."""
    def __eq__(self, value: object, /) -> bool:
        """Whether `value` is a Team equal to this one; against any other type, False."""
    def __ne__(self, value: object, /) -> bool:
        """The exact negation of `==`."""
    def __hash__(self) -> int:
        """A hash that is the same in every process and agrees with `==`."""

@final
class Square:
    """A square on the 8x8 board.

    Squares are identified using algebraic notation (A1-H8).
    The board is indexed with A1 at bottom-left (bit 0) and H8 at top-right (bit 63).

    # Bitboard Representation
    Each square maps to a single bit in a 64-bit integer:
    - Bit index = row * 8 + column
    - Row 0 = rank 1, Row 7 = rank 8
    - Column 0 = file A, Column 7 = file H

    # Example
    ```python
    import vorn

    # Create from notation
    sq = vorn.Square.from_notation("d4")

    # Create from indices
    sq = vorn.Square.from_row_col(3, 3)  # D4

    # Query properties
    print(sq.row())       # 3
    print(sq.col())       # 3
    print(sq.notation())  # "D4"

    # Bitboard operations
    mask = sq.to_mask()  # 1 << 27
    sq2 = vorn.Square.from_mask(mask)

    # Distance for heuristics
    dist = vorn.Square.D4.manhattan(vorn.Square.H8)  # 8
    ```"""
    A1: ClassVar[Square]
    """A1: index 0, row 0, column 0."""
    B1: ClassVar[Square]
    """B1: index 1, row 0, column 1."""
    C1: ClassVar[Square]
    """C1: index 2, row 0, column 2."""
    D1: ClassVar[Square]
    """D1: index 3, row 0, column 3."""
    E1: ClassVar[Square]
    """E1: index 4, row 0, column 4."""
    F1: ClassVar[Square]
    """F1: index 5, row 0, column 5."""
    G1: ClassVar[Square]
    """G1: index 6, row 0, column 6."""
    H1: ClassVar[Square]
    """H1: index 7, row 0, column 7."""
    A2: ClassVar[Square]
    """A2: index 8, row 1, column 0."""
    B2: ClassVar[Square]
    """B2: index 9, row 1, column 1."""
    C2: ClassVar[Square]
    """C2: index 10, row 1, column 2."""
    D2: ClassVar[Square]
    """D2: index 11, row 1, column 3."""
    E2: ClassVar[Square]
    """E2: index 12, row 1, column 4."""
    F2: ClassVar[Square]
    """F2: index 13, row 1, column 5."""
    G2: ClassVar[Square]
    """G2: index 14, row 1, column 6."""
    H2: ClassVar[Square]
    """H2: index 15, row 1, column 7."""
    A3: ClassVar[Square]
    """A3: index 16, row 2, column 0."""
    B3: ClassVar[Square]
    """B3: index 17, row 2, column 1."""
    C3: ClassVar[Square]
    """C3: index 18, row 2, column 2."""
    D3: ClassVar[Square]
    """D3: index 19, row 2, column 3."""
    E3: ClassVar[Square]
    """E3: index 20, row 2, column 4."""
    F3: ClassVar[Square]
    """F3: index 21, row 2, column 5."""
    G3: ClassVar[Square]
    """G3: index 22, row 2, column 6."""
    H3: ClassVar[Square]
    """H3: index 23, row 2, column 7."""
    A4: ClassVar[Square]
    """A4: index 24, row 3, column 0."""
    B4: ClassVar[Square]
    """B4: index 25, row 3, column 1."""
    C4: ClassVar[Square]
    """C4: index 26, row 3, column 2."""
    D4: ClassVar[Square]
    """D4: index 27, row 3, column 3."""
    E4: ClassVar[Square]
    """E4: index 28, row 3, column 4."""
    F4: ClassVar[Square]
    """F4: index 29, row 3, column 5."""
    G4: ClassVar[Square]
    """G4: index 30, row 3, column 6."""
    H4: ClassVar[Square]
    """H4: index 31, row 3, column 7."""
    A5: ClassVar[Square]
    """A5: index 32, row 4, column 0."""
    B5: ClassVar[Square]
    """B5: index 33, row 4, column 1."""
    C5: ClassVar[Square]
    """C5: index 34, row 4, column 2."""
    D5: ClassVar[Square]
    """D5: index 35, row 4, column 3."""
    E5: ClassVar[Square]
    """E5: index 36, row 4, column 4."""
    F5: ClassVar[Square]
    """F5: index 37, row 4, column 5."""
    G5: ClassVar[Square]
    """G5: index 38, row 4, column 6."""
    H5: ClassVar[Square]
    """H5: index 39, row 4, column 7."""
    A6: ClassVar[Square]
    """A6: index 40, row 5, column 0."""
    B6: ClassVar[Square]
    """B6: index 41, row 5, column 1."""
    C6: ClassVar[Square]
    """C6: index 42, row 5, column 2."""
    D6: ClassVar[Square]
    """D6: index 43, row 5, column 3."""
    E6: ClassVar[Square]
    """E6: index 44, row 5, column 4."""
    F6: ClassVar[Square]
    """F6: index 45, row 5, column 5."""
    G6: ClassVar[Square]
    """G6: index 46, row 5, column 6."""
    H6: ClassVar[Square]
    """H6: index 47, row 5, column 7."""
    A7: ClassVar[Square]
    """A7: index 48, row 6, column 0."""
    B7: ClassVar[Square]
    """B7: index 49, row 6, column 1."""
    C7: ClassVar[Square]
    """C7: index 50, row 6, column 2."""
    D7: ClassVar[Square]
    """D7: index 51, row 6, column 3."""
    E7: ClassVar[Square]
    """E7: index 52, row 6, column 4."""
    F7: ClassVar[Square]
    """F7: index 53, row 6, column 5."""
    G7: ClassVar[Square]
    """G7: index 54, row 6, column 6."""
    H7: ClassVar[Square]
    """H7: index 55, row 6, column 7."""
    A8: ClassVar[Square]
    """A8: index 56, row 7, column 0."""
    B8: ClassVar[Square]
    """B8: index 57, row 7, column 1."""
    C8: ClassVar[Square]
    """C8: index 58, row 7, column 2."""
    D8: ClassVar[Square]
    """D8: index 59, row 7, column 3."""
    E8: ClassVar[Square]
    """E8: index 60, row 7, column 4."""
    F8: ClassVar[Square]
    """F8: index 61, row 7, column 5."""
    G8: ClassVar[Square]
    """G8: index 62, row 7, column 6."""
    H8: ClassVar[Square]
    """H8: index 63, row 7, column 7."""
    @staticmethod
    def from_notation(notation: str) -> Square:
        """Creates a square from algebraic notation (e.g., "d4", "H8")."""
    @staticmethod
    def from_row_col(row: int, col: int) -> Square:
        """Creates a square from row and column indices (0-7 each)."""
    @staticmethod
    def from_mask(mask: int) -> Square:
        """Creates a square from a bitboard mask.

        The mask must have exactly one bit set."""
    def row(self) -> int:
        """Returns the row (rank) of this square (0-7, where 0 is rank 1)."""
    def col(self) -> int:
        """Returns the column (file) of this square (0-7, where 0 is file A)."""
    def notation(self) -> str:
        """Returns the algebraic notation for this square (e.g., "D4")."""
    def manhattan(self, other: Square) -> int:
        """Returns the Manhattan distance to another square.

        Useful for heuristics (e.g., distance to promotion row)."""
    def to_mask(self) -> int:
        """Returns this square as a bitboard mask (u64 with one bit set)."""
    def __reduce__(self) -> tuple[Callable[[int], Square], tuple[int]]:
        """Supports pickle and copy: a square comes back as its shared class attribute, such as Square.D4."""
    def __int__(self) -> int:
        """The square's index: 0 for A1 up to 63 for H8 (row * 8 + column)."""
    def __eq__(self, value: object, /) -> bool:
        """Whether `value` is a Square equal to this one; against any other type, False."""
    def __ne__(self, value: object, /) -> bool:
        """The exact negation of `==`."""
    def __hash__(self) -> int:
        """A hash that is the same in every process and agrees with `==`."""

@final
class GameStatus:
    """The current status of a game.

    A game can be in one of three states:
    - **In Progress**: The game is ongoing
    - **Draw**: The game ended in a draw (1v1, threefold repetition, or 150-move rule)
    - **Won**: A player has won (captured all pieces or blocked opponent)

    # Example
    ```python
    import vorn

    board = vorn.Board()
    status = board.status()
    if status.is_in_progress():
        print("Game continues")
    elif status.is_draw():
        print("Draw!")
    elif status.is_won():
        print(f"Winner: {status.winner()}")
    ```"""
    def is_in_progress(self) -> bool:
        """Returns true if the game is still in progress."""
    def is_draw(self) -> bool:
        """Returns true if the game ended in a draw."""
    def is_won(self) -> bool:
        """Returns true if the game has been won."""
    def is_over(self) -> bool:
        """Returns true if the game is over (draw or won)."""
    def winner(self) -> Team | None:
        """Returns the winning team if the game was won, otherwise None."""
    def __reduce__(self) -> tuple[Callable[[int, int], GameStatus], tuple[int, int]]:
        """Supports pickle and copy: a status comes back with its kind and winner."""
    def __eq__(self, value: object, /) -> bool:
        """Whether `value` is a GameStatus equal to this one; against any other type, False."""
    def __ne__(self, value: object, /) -> bool:
        """The exact negation of `==`."""
    def __hash__(self) -> int:
        """A hash that is the same in every process and agrees with `==`."""

@final
class Action:
    """A move in the game.

    Actions represent legal moves and provide both UI-friendly methods
    (notation, square lists) and ML-friendly methods (bitboard deltas).

    # Notation Format
    - Simple move: `d3-d4`
    - Capture: `d4xd6`
    - Multi-capture: `d4xd6xf6`
    - Promotion: `d7-d8=K`

    # Example
    ```python
    import vorn

    board = vorn.Board()
    for action in board.actions():
        # UI methods
        print(action.notation())     # "a3-a4"
        print(action.source())       # Square.A3
        print(action.destination())  # Square.A4
        print(action.is_capture())   # False

        # ML methods
        w_delta, b_delta, k_delta = action.delta()
        captured_bb = action.captured_bitboard()
    ```"""
    def source(self) -> Square:
        """Returns the source square of this move."""
    def destination(self) -> Square:
        """Returns the destination square of this move."""
    def is_capture(self) -> bool:
        """Returns true if this move is a capture."""
    def is_promotion(self) -> bool:
        """Returns true if this move results in promotion to king."""
    def capture_count(self) -> int:
        """Returns the number of pieces captured (0 for non-captures)."""
    def path(self) -> list[Square]:
        """Returns the full path of squares visited during this move."""
    def notation(self) -> str:
        """Returns the algebraic notation for this move (e.g., "d3-d4", "d4xd6")."""
    def captured_pieces(self) -> list[Square]:
        """Returns the captured pieces as a list of squares.

        Empty list for non-captures."""
    def captured_bitboard(self) -> int:
        """Returns the captured pieces as a bitboard (u64).

        Zero for non-captures."""
    def delta(self) -> tuple[int, int, int]:
        """Returns the action delta as a tuple of bitboards.

        Returns (white_delta, black_delta, kings_delta).
        XOR these with the board state to apply/unapply the action."""
    def delta_array(self) -> list[int]:
        """Returns the action delta as an array [white_delta, black_delta, kings_delta].

        Convenient for numpy: `np.array(action.delta_array(), dtype=np.uint64)`"""
    def __reduce__(
        self,
    ) -> tuple[
        Callable[[int, int, int, int, bool, bytes], Action],
        tuple[int, int, int, int, bool, bytes],
    ]:
        """Supports pickle and copy: an action comes back with its team, deltas and path."""
    def __eq__(self, value: object, /) -> bool:
        """Whether `value` is a Action equal to this one; against any other type, False."""
    def __ne__(self, value: object, /) -> bool:
        """The exact negation of `==`."""
    def __hash__(self) -> int:
        """A hash that is the same in every process and agrees with `==`."""

@final
class Board:
    """An immutable game board with piece positions and current turn.

    `Board` is the core type for game state. It uses **immutable semantics**:
    calling `apply()` returns a new board rather than modifying the original.
    This is ideal for game tree search and functional programming.

    For mutable game state with history tracking, use [`Game`] instead.

    # Creating Boards
    ```python
    import vorn

    # Standard starting position
    board = vorn.Board()

    # Custom position from squares
    board = vorn.Board.from_squares(
        turn=vorn.Team.White,
        white_squares=[vorn.Square.D4],
        black_squares=[vorn.Square.E5],
        king_squares=[vorn.Square.D4],
    )

    # Custom position from bitboards (for ML)
    board = vorn.Board.from_bitboards(turn=0, white=0xFF00, black=0xFF000000, kings=0)
    ```

    # Playing Moves
    ```python
    actions = board.actions()
    new_board = board.apply(actions[0])  # Returns new board
    ```

    # ML Access
    ```python
    white, black, kings, turn = board.bitboards()
    arr = board.to_array()  # For numpy
    ```"""
    def __new__(cls) -> Board:
        """The standard starting position: White to move, men on ranks 2-3 and 6-7."""
    @staticmethod
    def from_squares(
        turn: Team,
        white_squares: Sequence[Square],
        black_squares: Sequence[Square],
        king_squares: Sequence[Square],
    ) -> Board:
        """Creates a board from custom piece positions.

        Args:
            turn: The team to move.
            white_squares: List of squares with white pieces.
            black_squares: List of squares with black pieces.
            king_squares: List of squares that are kings (must be subset of pieces)."""
    @property
    def turn(self) -> Team:
        """Returns the current team's turn."""
    def actions(self) -> list[Action]:
        """Returns all legal actions from the current position."""
    def apply(self, action: Action) -> Board:
        """Applies an action and returns a new board with the turn swapped."""
    def status(self) -> GameStatus:
        """Returns the current game status."""
    def white_pieces(self) -> list[Square]:
        """Returns the squares occupied by white pieces."""
    def black_pieces(self) -> list[Square]:
        """Returns the squares occupied by black pieces."""
    def kings(self) -> list[Square]:
        """Returns the squares occupied by kings."""
    def friendly_pieces(self) -> list[Square]:
        """Returns the squares occupied by the current player's pieces."""
    def hostile_pieces(self) -> list[Square]:
        """Returns the squares occupied by the opponent's pieces."""
    def rotate(self) -> Board:
        """Returns a rotated copy of the board (180 degrees)."""
    def perft(self, depth: int) -> int:
        """Runs a perft (performance test) at the given depth.

        Returns the number of leaf nodes (positions) at that depth."""
    def white_bitboard(self) -> int:
        """Returns the white pieces bitboard as a u64.

        Each bit represents a square (bit 0 = A1, bit 63 = H8).
        A set bit indicates a white piece on that square."""
    def black_bitboard(self) -> int:
        """Returns the black pieces bitboard as a u64."""
    def kings_bitboard(self) -> int:
        """Returns the kings bitboard as a u64.

        This is a subset of white_bitboard | black_bitboard."""
    def bitboards(self) -> tuple[int, int, int, int]:
        """Returns all bitboards as a tuple: (white, black, kings, turn).

        Turn is 0 for White, 1 for Black.
        Useful for ML feature extraction."""
    def to_array(self) -> list[int]:
        """Returns the board state as a flat array of 4 u64 values.

        Order: [white_pieces, black_pieces, kings, turn_as_u64]
        Convenient for numpy: `np.array(board.to_array(), dtype=np.uint64)`"""
    @staticmethod
    def from_bitboards(turn: int, white: int, black: int, kings: int) -> Board:
        """Creates a board from raw bitboards.

        Args:
            turn: The team to move (0 = White, 1 = Black).
            white: White pieces bitboard.
            black: Black pieces bitboard.
            kings: Kings bitboard (must be subset of white | black)."""
    @staticmethod
    def from_fen(text: str) -> Board:
        """Creates a board from a FEN text such as "W:Wa3,b3,Kd4:Bd6,e7".

        The text is the side to move (W or B), then the White and the Black piece
        lists, each after a colon and its letter. A list holds squares a1-h8 in
        lower case, separated by commas, a king prefixed by K; either list may be
        empty ("B:W:Bd6"). Raises ValueError naming what is wrong with a
        malformed text: an unknown square, a square listed twice or for both sides,
        a bad side letter or a missing list.

        # Example
        ```python
        import vorn

        board = vorn.Board.from_fen("W:Wa3,b3,Kd4:Bd6,e7")
        print(board.kings())  # [Square.D4]
        print(board.fen())    # W:Wa3,b3,Kd4:Bd6,e7
        ```"""
    def fen(self) -> str:
        """Returns the position as a FEN text, which from_fen reads back into an equal board.

        The White list comes first and each list is in ascending square order
        (a1, b1, ..., h8), so equal boards give equal texts. Raises ValueError for a
        board that no FEN text describes: one with a square in both piece sets or a
        king bit on an empty square."""
    def parse_action(self, text: str) -> Action:
        """Returns the legal action whose notation is `text`, as actions() lists it.

        Square letters may be upper or lower case ("D3-D4" is "d3-d4"). A capture
        may also be written as its source and destination alone ("d1xa3", ending in
        "=K" when it crowns) if exactly one legal capture goes from that square to
        that one. Raises ValueError for a malformed text, for a text that names no
        legal action and for a short capture that fits several.

        # Example
        ```python
        import vorn

        board = vorn.Board()
        action = board.parse_action("d3-d4")
        board = board.apply(action)
        reply = board.parse_action("E6-E5")  # Action('e6-e5')
        ```"""
    def read_move(self, text: str) -> Action:
        """The distinct legal action that a move text names, read as game files and people
        write moves: spaces around, upper-case squares, ":" for "x", "=K" or not, a capture by
        its two end squares or through any landing squares of a walk that makes it. Raises
        ValueError naming the text and the position."""
    def _repr_svg_(self) -> str:
        """Returns an SVG picture of the board, which Jupyter shows in place of the text.

        Rank 8 is at the top, files a-h and ranks 1-8 are labelled; men are white or
        black discs and kings the same discs with a ring and a K."""
    # Front-end helpers: distinct listing, legality, board checks, pictures.
    def distinct_actions(self) -> list[Action]:
        """The legal actions with one entry per distinct action (equal deltas count as one), in
        the order `actions()` first lists them and with the same paths."""
    def is_legal(self, action: Action) -> bool:
        """Whether `action` is one of this position's legal actions, compared by deltas."""
    def is_well_formed(self) -> bool:
        """Whether no square holds both colours and every king bit is on a piece: the
        invariants the engine relies on, and the boards `fen()` can write."""
    def could_arise_in_play(self) -> bool:
        """Whether the board is well formed with at most 16 pieces a side, no man on its
        crowning rank and none behind its side's starting ranks (necessary, not sufficient)."""
    def problems(self) -> list[str]:
        """What keeps the board from arising in play, one sentence each, broken invariants
        first; empty when `could_arise_in_play()`."""
    def svg(
        self,
        *,
        size: int | None = None,
        bottom: Team | None = None,
        coordinates: bool = True,
        highlight: Sequence[Square] | None = None,
        action: Action | None = None,
    ) -> str:
        """An SVG picture: `size` pixels wide and high (352 when None), `bottom`'s first rank
        at the bottom (White when None), file and rank labels unless `coordinates` is false,
        the `highlight` squares tinted and `action` drawn hop by hop with its captured pieces
        crossed out."""
    def __reduce__(
        self,
    ) -> tuple[Callable[[int, int, int, int], Board], tuple[int, int, int, int]]:
        """Supports pickle and copy: a board comes back from its turn and three bitboards."""
    def __eq__(self, value: object, /) -> bool:
        """Whether `value` is a Board equal to this one; against any other type, False."""
    def __ne__(self, value: object, /) -> bool:
        """The exact negation of `==`."""
    def __hash__(self) -> int:
        """A hash that is the same in every process and agrees with `==`."""

@final
class Game:
    """A mutable game with history tracking for proper draw detection.

    `Game` wraps [`Board`] and adds history tracking for:
    - **Threefold repetition**: Draw when same position occurs 3 times
    - **150-move rule**: Draw after 150 moves without capture
    - **Undo functionality**: Revert to previous positions

    Use `Game` for playing full games. For pure move generation (AI search, perft),
    use [`Board`] directly for better performance.

    # Example
    ```python
    import vorn

    game = vorn.Game()

    # Play moves (mutates game state)
    while not game.status().is_over():
        actions = game.actions()
        game.make_move(actions[0])

        # Check draw conditions
        if game.is_threefold_repetition():
            print("Draw by repetition!")
            break

    # Undo moves
    game.undo_move()

    # Query state
    print(f"Moves: {game.move_count}")
    print(f"Halfmove clock: {game.halfmove_clock}")
    ```"""
    def __new__(cls) -> Game:
        """A new game at the standard starting position."""
    @staticmethod
    def from_board(board: Board) -> Game:
        """Creates a game from an existing board position."""
    def board(self) -> Board:
        """Returns the current board state."""
    @property
    def turn(self) -> Team:
        """Returns the current team's turn."""
    def actions(self) -> list[Action]:
        """Returns all legal actions from the current position."""
    def status(self) -> GameStatus:
        """Returns the current game status (including draw conditions)."""
    def make_move(self, action: Action) -> None:
        """Makes a move and updates the game state."""
    def undo_move(self) -> bool:
        """Undoes the last move. Returns true if a move was undone."""
    @property
    def halfmove_clock(self) -> int:
        """Returns the number of half-moves since the last capture."""
    @property
    def move_count(self) -> int:
        """Returns the number of moves made in this game."""
    def is_threefold_repetition(self) -> bool:
        """Returns true if the current position has occurred 3+ times."""
    def position_count(self) -> int:
        """Returns how many times the current position has occurred."""
    def clear_history(self) -> None:
        """Clears the game history and resets the halfmove clock."""
    def perft(self, depth: int) -> int:
        """Runs a perft (performance test) at the given depth."""
    def parse_action(self, text: str) -> Action:
        """Returns the legal action of the current position whose notation is `text`.

        The text is read as Board.parse_action reads it: square letters in either
        case, and a capture also as its source and destination alone ("d1xa3") if
        exactly one legal capture goes from that square to that one. Raises
        ValueError for a malformed text, for a text that names no legal action and
        for a short capture that fits several.

        # Example
        ```python
        import vorn

        game = vorn.Game()
        for text in ["d3-d4", "d6-d5", "d4xd8=K"]:  # the last is d4xd6xd8=K
            game.make_move(game.parse_action(text))
        print(game.move_count)  # 3
        ```"""
    def read_move(self, text: str) -> Action:
        """The distinct legal action of the current position that a move text names, read as
        `Board.read_move` reads it."""
    def start_board(self) -> Board:
        """The board the line starts from: the first position, or the one of the last
        `clear_history()`."""
    def line(self) -> list[Action]:
        """The actions played since `start_board()`, oldest first; applied in order to it
        they give `board()`."""
    def _repr_svg_(self) -> str:
        """Returns an SVG picture of the current position, which Jupyter shows in place
        of the text, with the last move's source and destination squares tinted."""
    # Front-end helpers: distinct listing, checked play, pictures.
    def distinct_actions(self) -> list[Action]:
        """The current position's legal actions, one entry per distinct action, as
        `Board.distinct_actions()` gives them."""
    def play(self, move: Action | str) -> Action:
        """Plays a legal move given as an action or as text (read as `read_move()` reads it)
        and returns the action played; raises ValueError naming the move and the position for
        anything that is not one of the position's legal actions, leaving the game unchanged."""
    def svg(
        self,
        *,
        size: int | None = None,
        bottom: Team | None = None,
        coordinates: bool = True,
        highlight: Sequence[Square] | None = None,
        action: Action | None = None,
    ) -> str:
        """The current position drawn as `Board.svg()` draws it; a `highlight` of None tints
        the last move's source and destination squares."""
    def __reduce__(
        self,
    ) -> tuple[Callable[[int, int, int, int, bytes], Game], tuple[int, int, int, int, bytes]]:
        """Supports pickle and copy: a game comes back by replaying its moves from the
        position its history starts at, so undo, repetition counts and the halfmove
        clock carry over."""

@final
class Cancel:
    """Stops long calls from another thread."""

    def __new__(cls) -> Cancel:
        """A new request to stop, not yet made."""
    def cancel(self) -> None:
        """Stops every long call running with this object, from any thread.

        It stays cancelled until reset(): a call given it then raises Cancelled at once."""
    def reset(self) -> None:
        """Makes the object usable again for new calls."""
    @property
    def cancelled(self) -> bool:
        """Whether cancel() was called since the last reset()."""

class Cancelled(Exception):
    """Raised by a long count that its vorn.Cancel stopped before it finished."""

@overload
def perft(
    board: Board,
    depth: int,
    *,
    threads: int = 1,
    table_mb: int = 0,
    divide: Literal[False] = False,
    cancel: Cancel | None = None,
) -> int:
    """Counts the leaf positions depth plies below board, as Board.perft does, for long counts.

    The interpreter lock is released while it counts, so other Python threads run; Ctrl-C
    stops it within a tenth of a second (KeyboardInterrupt), and so does cancel() on the
    vorn.Cancel passed as cancel (vorn.Cancelled). threads shares the subtrees among that
    many threads (1 to 1024); table_mb gives them an exact transposition table of that many
    mebibytes (0: none). With divide, returns a dict from the notation of each distinct root
    action to the leaves below it, counting an action made by several capture sequences
    once per sequence; the values sum to the count. OverflowError when a count does not fit
    in 64 bits."""
@overload
def perft(
    board: Board,
    depth: int,
    *,
    threads: int = 1,
    table_mb: int = 0,
    divide: Literal[True],
    cancel: Cancel | None = None,
) -> dict[str, int]:
    """Counts the leaf positions depth plies below board, as Board.perft does, for long counts.

    The interpreter lock is released while it counts, so other Python threads run; Ctrl-C
    stops it within a tenth of a second (KeyboardInterrupt), and so does cancel() on the
    vorn.Cancel passed as cancel (vorn.Cancelled). threads shares the subtrees among that
    many threads (1 to 1024); table_mb gives them an exact transposition table of that many
    mebibytes (0: none). With divide, returns a dict from the notation of each distinct root
    action to the leaves below it, counting an action made by several capture sequences
    once per sequence; the values sum to the count. OverflowError when a count does not fit
    in 64 bits."""
@overload
def perft(
    board: Board,
    depth: int,
    *,
    threads: int = 1,
    table_mb: int = 0,
    divide: bool = False,
    cancel: Cancel | None = None,
) -> int | dict[str, int]:
    """Counts the leaf positions depth plies below board, as Board.perft does, for long counts.

    The interpreter lock is released while it counts, so other Python threads run; Ctrl-C
    stops it within a tenth of a second (KeyboardInterrupt), and so does cancel() on the
    vorn.Cancel passed as cancel (vorn.Cancelled). threads shares the subtrees among that
    many threads (1 to 1024); table_mb gives them an exact transposition table of that many
    mebibytes (0: none). With divide, returns a dict from the notation of each distinct root
    action to the leaves below it, counting an action made by several capture sequences
    once per sequence; the values sum to the count. OverflowError when a count does not fit
    in 64 bits."""

@final
class TableEntry(structseq[Any], tuple[int, int, int | None, Action | None]):
    """What the endgame tables know about one position, for its side to move."""
    __match_args__: Final = ("value", "plies", "capture_plies", "action")
    """The field names, for pattern matching."""
    @property
    def value(self) -> int:
        """1 won, 0 drawn, -1 lost for the side to move (repetition a draw, the 150-action
        rule aside)."""
    @property
    def plies(self) -> int:
        """Plies to the end of the game with best play; 0 for a draw or a finished game."""
    @property
    def capture_plies(self) -> int | None:
        """Plies to the next capture or the end under the 150-action rule, or None when no
        side wins within the rule from a clock of 0."""
    @property
    def action(self) -> Action | None:
        """An action that keeps the value, or None when the game is over."""

@final
class Tables:
    """The endgame tables of a directory, mapped read-only."""
    def __new__(cls, directory: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> Tables:
        """Maps every table file of the directory; FileNotFoundError when it does not
        exist, ValueError naming a damaged file."""
    def probe(self, board: Board) -> TableEntry:
        """The table entry of a board of at most five pieces; ValueError for too many
        pieces, a material without a table in the directory, or a board the tables do not
        cover (a man on rank 1 or 8)."""
    @staticmethod
    def generate(
        directory: str | bytes | os.PathLike[str] | os.PathLike[bytes],
        pieces: int = 3,
        *,
        threads: int = 1,
        cancel: Cancel | None = None,
    ) -> list[dict[str, Any]]:
        """Solves every table of at most `pieces` pieces into the existing directory with
        the interpreter lock released and returns one dict per table; Ctrl-C stops it
        (KeyboardInterrupt), and so does its vorn.Cancel (vorn.Cancelled)."""
    @property
    def materials(self) -> tuple[str, ...]:
        """The mapped tables' materials, such as 'KM-K': the side to move's kings and men,
        then the other side's."""
    @property
    def pieces(self) -> int:
        """The most pieces of any mapped table."""

@final
class SearchLine:
    """One of a search's best lines: its first action, score and pv."""
    @property
    def action(self) -> Action:
        """The line's first action."""
    @property
    def score(self) -> float:
        """The score in men for the side to move; inf or -inf for a won or lost line."""
    @property
    def win_in(self) -> int | None:
        """Plies to the end of a won (positive) or lost (negative) line, else None."""
    @property
    def pv(self) -> tuple[Action, ...]:
        """The principal variation: a tuple of actions, the first action included."""

@final
class SearchResult:
    """What Engine.search returns: the best action, its score and principal variation,
    the depth reached, the nodes searched, the time taken and every line asked for."""
    @property
    def action(self) -> Action | None:
        """The best action, or None when the game has ended."""
    @property
    def score(self) -> float:
        """The best line's score in men for the side to move; inf or -inf when won or lost."""
    @property
    def win_in(self) -> int | None:
        """Plies to the end of a won (positive) or lost (negative) game, else None."""
    @property
    def pv(self) -> tuple[Action, ...]:
        """The principal variation of the best line."""
    @property
    def depth(self) -> int:
        """The deepest depth completed, in plies."""
    @property
    def seldepth(self) -> int:
        """The deepest ply reached, extensions included."""
    @property
    def nodes(self) -> int:
        """Positions the search moved into, over all threads."""
    @property
    def time(self) -> float:
        """Seconds the search took."""
    @property
    def lines(self) -> tuple[SearchLine, ...]:
        """The best lines, best first: a tuple of SearchLine (one unless multipv asked more)."""

@final
class Engine:
    """A search engine: iterative deepening alpha-beta with a transposition table shared
    by `threads` threads. `weights` is "default" (fitted), "material" (a man 1, a
    king 3), a dict from feature names to weights in hundredths of a man (missing
    names weigh 0) or a sequence of one weight per name of Engine.FEATURES."""
    FEATURES: ClassVar[tuple[str, ...]]
    """The names of the evaluation's features, in the order a sequence of weights takes."""
    LEVELS: ClassVar[dict[str, dict[str, int | float]]]
    """The named strength levels, each the search limits it stands for."""
    PRESETS: ClassVar[dict[str, dict[str, int]]]
    """The named weight sets, each a dict from feature names to weights."""
    def __new__(
        cls,
        *,
        threads: int = 1,
        table_mb: int = 16,
        weights: str | Mapping[str, int] | Sequence[int] = "default",
        tables: Tables | None = None,
    ) -> Engine:
        """A new engine with its own transposition table of `table_mb` megabytes,
        searching on `threads` threads with the evaluation `weights`; with `tables`, a root
        the endgame tables hold is answered with their best action and the search scores the
        positions they hold by their value. The helper threads start here and are kept,
        asleep between searches, until the engine is let go of."""
    def search(
        self,
        position: Board | Game,
        /,
        *,
        depth: int | None = None,
        nodes: int | None = None,
        time: float | None = None,
        level: str | None = None,
        multipv: int = 1,
        cancel: Cancel | None = None,
        on_depth: Callable[[SearchResult], object] | None = None,
    ) -> SearchResult:
        """Searches a Board or a Game and returns a SearchResult.

        Limits: `depth` in plies, `nodes` (positions the search moves into), `time` in
        seconds, or a named `level` (explicit limits replace the level's); with none the
        search runs until stopped. A Game's history counts: a position that occurred
        before is a draw, and so is the 150th action without a capture. `multipv` asks
        for that many best lines. `on_depth(result)` is called after each completed
        depth. The interpreter lock is released while searching; `engine.stop()` from
        another thread, or `cancel.cancel()` on the vorn.Cancel given as `cancel`, ends
        the search with the best result so far, and Ctrl-C raises KeyboardInterrupt. A
        finished game gives a result without action."""
    def play(
        self,
        game: Game,
        /,
        *,
        level: str | None = None,
        depth: int | None = None,
        nodes: int | None = None,
        time: float | None = None,
        cancel: Cancel | None = None,
    ) -> SearchResult:
        """Searches the game's position and makes the best action on the game; returns the
        SearchResult. Without limits it plays at level "medium". A finished game is
        left as it is (the result has no action)."""
    def stop(self) -> None:
        """Asks the running search, if any, to stop and return its best result so far.
        Safe from any thread."""
    def clear(self) -> None:
        """Forgets the transposition table and the move-ordering statistics: a search on one
        thread with a node or depth limit then gives the same result every time."""
    @staticmethod
    def features(board: Board, /) -> tuple[int, ...]:
        """Returns the evaluation's feature counts of a board from its side to move's point
        of view, one int per name of Engine.FEATURES."""
    def evaluate(self, board: Board, /) -> float:
        """Returns the static evaluation of a board in men, from its side to move's point of
        view: the engine's weights times Engine.features(board)."""
    @property
    def threads(self) -> int:
        """The number of search threads."""
    @property
    def table_mb(self) -> int:
        """The transposition table's size in MiB."""
    @property
    def weights(self) -> dict[str, int]:
        """The evaluation weights, in hundredths of a man per unit of each feature."""

@final
class Env:
    """A batch of games stepped together by action index; outputs are read-only buffers."""

    ACTION_SPACE: ClassVar[int]
    """The number of action indices: source * 64 + destination, then
    the extra slots for actions that share their ends with an earlier one."""
    ENDS_SLOTS: ClassVar[int]
    """The indices given by ends alone: 64 * 64."""
    MASK_BYTES: ClassVar[int]
    """Bytes of one position's packed mask: ACTION_SPACE / 8."""
    PLANES: ClassVar[int]
    """Piece planes per position: own men, own kings, opponent men, opponent kings."""
    END_REASONS: ClassVar[tuple[str, str, str, str, str, str]]
    """The names of the values of `reason`, indexed by them."""
    def __new__(
        cls,
        games: int,
        *,
        seed: int = 0,
        boards: Sequence[Board] | None = None,
        step_limit: int = 0,
        auto_reset: bool = True,
        planes: bool = True,
        view: str = "mover",
        threads: int = 1,
    ) -> Env:
        """Makes `games` games stepped together: from the start position, or from `boards`
        (one for every game, or one for all); `step_limit` truncates a game after that many
        actions (0 for none), `auto_reset` restarts finished games on the next step, `planes`
        fills the piece planes, seen from the mover (`view="mover"`) or from White
        (`view="white"`), and `threads` workers step the games."""
    def step(self, actions: Buffer | Sequence[int]) -> None:
        """Steps every game with its action index (a buffer or sequence of one int per game); a finished game is reset instead, or left alone without auto_reset, and its index is ignored. Raises ValueError, changing nothing, when an index is not legal."""
    def step_random(self) -> None:
        """Steps every game with an index drawn uniformly from its legal ones by the game's own seeded generator."""
    def reset(self, *, seed: int | None = None) -> None:
        """Starts every game again from its first board; with a seed, the random player's generators are seeded anew."""
    def board(self, game: int) -> Board:
        """The current Board of one game."""
    def position_count(self, game: int) -> int:
        """How many times the game's current position has occurred in it."""
    def halfmove_clock(self, game: int) -> int:
        """Actions since the game's last capture."""
    def legal_indices(self) -> tuple[memoryview, memoryview]:
        """(indices, offsets): the legal indices of game g, ascending, are indices[offsets[g]:offsets[g + 1]]; new uint32 and int64 buffers."""
    def dense_mask(self) -> memoryview:
        """The legal actions as a new (games, ACTION_SPACE) buffer of bools."""
    @staticmethod
    def action_index(board: Board, action: Action) -> int:
        """The index of a legal action of the board; ValueError for any other action."""
    @staticmethod
    def index_action(board: Board, index: int) -> Action:
        """The legal Action of the board that the index stands for (the first of its deltas in actions() order); ValueError for an index no legal action has."""
    @staticmethod
    def random_selfplay(
        games: int,
        *,
        seed: int = 0,
        board: Board | None = None,
        threads: int = 1,
        cancel: Cancel | None = None,
    ) -> dict[str, memoryview]:
        """Plays games of uniformly random actions to their end by the rules and returns a dict of buffers: positions (plies, 4) uint64 before each action, actions (plies,) uint32 indices, offsets (games + 1,) int64, results (games,) int8 (+1 White won, -1 Black won, 0 draw) and reasons (games,) uint8. The same seed gives the same games on any number of threads. Ctrl-C or the vorn.Cancel given as cancel stops it."""
    @property
    def bitboards(self) -> memoryview:
        """(games, 4) uint64: white, black, kings, turn of every game."""
    @property
    def planes(self) -> memoryview:
        """(games, 4, 8, 8) uint8: men and kings of the side to move, then of its opponent (or of White, then Black, with view='white'); row 0 is the viewer's first rank."""
    @property
    def mask(self) -> memoryview:
        """(games, MASK_BYTES) uint8: bit i % 8 of byte i // 8 is set when index i is legal."""
    @property
    def legal_counts(self) -> memoryview:
        """(games,) int32: legal indices per game."""
    @property
    def legal_list(self) -> memoryview:
        """(games * (272 + ACTION_SPACE),) uint32: every game's legal indices, ascending: game g's are legal_list[legal_starts[g]:legal_starts[g] + legal_counts[g]]. Refilled in place by every step and reset from the first read of legal_list, legal_starts or legal_indices() on; entries outside the games' lists mean nothing."""
    @property
    def legal_starts(self) -> memoryview:
        """(games,) int64: where each game's legal indices start in legal_list (272 * g unless they are more than 272)."""
    @property
    def rewards(self) -> memoryview:
        """(games, 2) float32: the last step's reward of White and of Black."""
    @property
    def terminated(self) -> memoryview:
        """(games,) bool: the game ended by the rules."""
    @property
    def truncated(self) -> memoryview:
        """(games,) bool: the game reached the step limit."""
    @property
    def reason(self) -> memoryview:
        """(games,) uint8: why the game ended, see END_REASONS."""
    @property
    def plies(self) -> memoryview:
        """(games,) uint32: actions played in the current game."""
    @property
    def turn(self) -> memoryview:
        """(games,) uint8: the side to move, 0 White, 1 Black."""
    @property
    def games(self) -> int:
        """The number of games."""
    @property
    def threads(self) -> int:
        """Threads a step is split over."""
    @property
    def step_limit(self) -> int:
        """Actions per game before truncation; 0 for none."""

# The functions that pickle calls to rebuild each class; not for direct use.
def _restore_team(number: int) -> Team:
    """Rebuilds a pickled team as the shared Team.White or Team.Black."""
def _restore_square(index: int) -> Square:
    """Rebuilds a pickled square as the shared class attribute Square.A1 to Square.H8."""
def _restore_status(tag: int, team: int) -> GameStatus:
    """Rebuilds a pickled game status from its tag and, when won, its winner."""
def _restore_action(
    team: int, white: int, black: int, kings: int, is_promotion: bool, path: bytes
) -> Action:
    """Rebuilds a pickled action from its team, deltas, promotion flag and path;
    raises ValueError for one that move generation does not make."""
def _restore_board(turn: int, white: int, black: int, kings: int) -> Board:
    """Rebuilds a pickled board from the arguments of Board.from_bitboards."""
def _restore_game(turn: int, white: int, black: int, kings: int, history: bytes) -> Game:
    """Rebuilds a pickled game by replaying its history from the board it started from."""

# The engine's game-file reader and writer behind vorn_tools.pdn; not for direct use.
def _pdn_reader() -> object:
    """A new game-file reader for _pdn_feed; vorn_tools.pdn.read_pdn is the interface."""
def _pdn_feed(
    reader: object, text: str, last: bool, *, cancel: Cancel | None = None
) -> list[tuple[bool, tuple[Any, ...]]]:
    """Feeds game-file text to a reader; returns the games and errors it completes as
    (is_error, fields) pairs. vorn_tools.pdn.read_pdn is the interface."""
def _pdn_write(
    tags: Sequence[tuple[str, str]],
    start: Board,
    actions: Sequence[Action],
    comments: Sequence[tuple[int, str]],
    annotations: Sequence[tuple[int, str]],
    result: str,
    full: bool,
) -> str | tuple[str, int | None, str]:
    """Writes one game as game-file text, or returns (message, ply, fen) when it cannot.
    vorn_tools.pdn.write_pdn is the interface."""
def _pdn_tags(
    tags: Sequence[tuple[str, str]], start: Board, result: str
) -> tuple[tuple[str, str], ...]:
    """The tags as the writer writes them for a game with this start and result.
    vorn_tools.pdn.PdnGame.from_game is the interface."""
