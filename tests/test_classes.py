import contextlib
import io
import re

import pytest
from conftest import bits, position

import vorn

Square, Team = vorn.Square, vorn.Team

START_DISPLAY = "\n".join([
    "Status: In Progress",
    "Turn: White",
    "   A B C D E F G H",
    "8  . . . . . . . .  8",
    "7  b b b b b b b b  7",
    "6  b b b b b b b b  6",
    "5  . . . . . . . .  5",
    "4  . . . . . . . .  4",
    "3  w w w w w w w w  3",
    "2  w w w w w w w w  2",
    "1  . . . . . . . .  1",
    "   A B C D E F G H",
])
START = (16776960, 72056494526300160, 0, 0)


def play(game, *names):
    for name in names:
        [action] = [a for a in game.actions() if a.notation() == name]
        game.make_move(action)


def python_perft(board, depth):
    if depth == 0:
        return 1
    actions = board.actions()
    if not actions:
        return 1
    return sum(python_perft(board.apply(a), depth - 1) for a in actions)


def statuses():
    return {
        "in-progress": vorn.Board().status(),
        "draw": position(white=["d4"], black=["e5"]).status(),
        "won-white": position(white=["d4"]).status(),
        "won-black": position(black=["d4"]).status(),
    }


class Boom:
    def __eq__(self, other):
        raise ZeroDivisionError("no comparing")


# Board

def test_board_repr_and_display():
    assert repr(vorn.Board()) == "Board(turn=Team.White, white=16, black=16, kings=0)"
    assert str(vorn.Board()) == START_DISPLAY
    board = position(white=["d4"], black=["e5"], kings=["d4"], turn="black")
    assert repr(board) == "Board(turn=Team.Black, white=1, black=1, kings=1)"
    lines = str(board).splitlines()
    assert lines[:2] == ["Status: Draw", "Turn: Black"]
    assert lines[6:8] == ["5  . . . . b . . .  5", "4  . . . W . . . .  4"]


def test_board_bitboards():
    board = vorn.Board()
    assert board.bitboards() == START
    assert board.to_array() == list(START)
    assert (board.white_bitboard(), board.black_bitboard(), board.kings_bitboard()) == START[:3]
    assert vorn.Board.from_bitboards(0, 0xffff00, 0xffff0000000000, 0) == board


@pytest.mark.parametrize(("args", "expected"), [
    pytest.param(dict(turn=0, white=0xFF00, black=0xFF000000, kings=0),
                 (0xFF00, 0xFF000000, 0, 0), id="docstring-example"),
    pytest.param(dict(turn=1, white=1, black=1, kings=2**63), (1, 1, 2**63, 1),
                 id="overlap-and-stray-king-accepted"),
    pytest.param(dict(turn=True, white=2**64 - 1, black=0, kings=0), (2**64 - 1, 0, 0, 1),
                 id="bool-turn-full-word"),
])
def test_from_bitboards(args, expected):
    assert vorn.Board.from_bitboards(**args).bitboards() == expected


@pytest.mark.parametrize(("args", "error", "message"), [
    pytest.param((2, 0, 0, 0), ValueError, "turn must be 0 (White) or 1 (Black)", id="turn-2"),
    pytest.param((255, 0, 0, 0), ValueError, "turn must be 0 (White) or 1 (Black)",
                 id="turn-255"),
    pytest.param((256, 0, 0, 0), OverflowError, "out of range integral type conversion attempted",
                 id="turn-256"),
    pytest.param((0, 0, "1", 0), TypeError,
                 "argument 'black': 'str' object cannot be interpreted as an integer",
                 id="black-not-int"),
])
def test_from_bitboards_errors(args, error, message):
    with pytest.raises(error) as info:
        vorn.Board.from_bitboards(*args)
    assert str(info.value) == message


def test_from_bitboards_converts_the_bitboards_before_checking_the_turn():
    with pytest.raises(OverflowError) as info:
        vorn.Board.from_bitboards(2, -1, 0, 0)
    assert "turn" not in str(info.value)


def test_from_squares():
    board = vorn.Board.from_squares(Team.Black, (Square.A1,), [], [Square.H8])
    assert board.bitboards() == (1, 0, 2**63, 1)
    assert str(board).splitlines()[3] == "8  . . . . . . . .  8"
    board = position(white=["d4"], black=["e5"], kings=["d4"])
    assert board.bitboards() == (0x8000000, 0x1000000000, 0x8000000, 0)


def test_square_lists():
    board = vorn.Board()
    white = board.white_pieces()
    assert white == [Square.from_row_col(r, c) for r in (1, 2) for c in range(8)]
    assert board.black_pieces() == [Square.from_row_col(r, c) for r in (5, 6) for c in range(8)]
    assert board.friendly_pieces() == white and board.hostile_pieces() == board.black_pieces()
    assert board.kings() == []
    other = position(white=["h8", "a1"], black=["d4"], kings=["h8", "d4"], turn="black")
    assert other.white_pieces() == [Square.A1, Square.H8]
    assert other.kings() == [Square.D4, Square.H8]
    assert other.friendly_pieces() == [Square.D4]
    assert other.hostile_pieces() == [Square.A1, Square.H8]


def test_rotate():
    assert vorn.Board().rotate() == vorn.Board()
    board = position(white=["d4"], black=["e5"], kings=["d4"])
    assert board.rotate().bitboards() == (0x8000000, 0x1000000000, 0x1000000000, 0)
    assert board.rotate().rotate() == board


def test_apply_returns_a_new_board_and_twice_restores():
    board = vorn.Board()
    action = board.actions()[3]
    after = board.apply(action)
    assert board.bitboards() == START
    assert after.bitboards() == (START[0] ^ bits("d3", "d4"), START[1], 0, 1)
    assert after.apply(action).bitboards() == START[:3] + (0,)


def test_actions_and_perft_of_the_start():
    board = vorn.Board()
    assert len(board.actions()) == 8
    assert [board.perft(d) for d in range(4)] == [1, 8, 64, python_perft(board, 3)]
    assert board.perft(depth=2) == vorn.Game().perft(depth=2)


@pytest.mark.parametrize("board", [
    pytest.param(position(white=["a3", "d4"], black=["a4", "b5", "e4"], kings=["d4"]),
                 id="captures"),
    pytest.param(position(white=["d7", "b2"], black=["h1", "g2"], turn="black"), id="promotion"),
])
def test_perft_agrees_with_python_and_game(board):
    for depth in range(4):
        expected = python_perft(board, depth)
        assert board.perft(depth) == expected
        assert vorn.Game.from_board(board).perft(depth) == expected


def test_perft_of_a_board_without_actions_at_the_deepest_depth():
    assert position(black=["a1"]).perft(4096) == 1


@pytest.mark.parametrize("depth", [4097, 2**64 - 1])
def test_perft_too_deep(depth):
    with pytest.raises(RecursionError) as info:
        vorn.Board().perft(depth)
    assert str(info.value) == "perft depth must be at most 4096"
    assert isinstance(info.value, RuntimeError)


def test_board_comparisons():
    assert vorn.Board() == vorn.Board() and not vorn.Board() != vorn.Board()
    assert vorn.Board() != vorn.Board().rotate().apply(vorn.Board().actions()[0])
    assert (vorn.Board() == "x") is False and (vorn.Board() != "x") is True
    with pytest.raises(TypeError):
        vorn.Board() < vorn.Board()
    with pytest.raises(ZeroDivisionError):
        vorn.Board() != Boom()
    assert {vorn.Board(): 1}[vorn.Board.from_bitboards(0, *START[:3])] == 1


def test_board_turn_is_a_new_read_only_team():
    board = position(turn="black")
    assert board.turn == Team.Black and board.turn is not Team.Black
    with pytest.raises(AttributeError):
        board.turn = Team.White


# Action

def test_first_action_of_the_start():
    action = vorn.Board().actions()[0]
    assert (action.notation(), repr(action), str(action)) == ("a3-a4", "Action('a3-a4')", "a3-a4")
    assert (action.source(), action.destination(), action.path()) == (
        Square.A3, Square.A4, [Square.A3, Square.A4])
    assert (action.is_capture(), action.is_promotion(), action.capture_count()) == (False, False, 0)
    assert (action.captured_pieces(), action.captured_bitboard()) == ([], 0)
    assert action.delta() == (bits("a3", "a4"), 0, 0)
    assert action.delta_array() == [bits("a3", "a4"), 0, 0]


@pytest.mark.parametrize(("board", "notation", "path", "captured"), [
    pytest.param(position(white=["a3"], black=["a4", "b5"]), "a3xa5xc5", ["a3", "a5", "c5"],
                 ["a4", "b5"], id="white-two-captures"),
    pytest.param(position(white=["d4"], black=["d5"], turn="black"), "d5xd3", ["d5", "d3"],
                 ["d4"], id="black-captures-white"),
])
def test_capture_actions(board, notation, path, captured):
    [action] = board.actions()
    assert action.notation() == notation
    assert [str(s).lower() for s in action.path()] == path
    assert (action.source(), action.destination()) == (action.path()[0], action.path()[-1])
    assert action.is_capture() and action.capture_count() == len(captured)
    assert [str(s).lower() for s in action.captured_pieces()] == captured
    assert action.captured_bitboard() == bits(*captured)


def test_promotion_action():
    action = position(white=["d7"], black=["h1"]).actions()[-1]
    assert (action.notation(), action.is_promotion()) == ("d7-d8=K", True)
    assert action.delta() == (bits("d7", "d8"), 0, bits("d8"))


def test_delta_xor_applies_and_unapplies():
    board = position(white=["a3", "d4"], black=["a4", "b5", "e4"], kings=["d4"])
    for action in board.actions():
        before = board.bitboards()[:3]
        after = tuple(b ^ d for b, d in zip(before, action.delta()))
        assert board.apply(action).bitboards()[:3] == after
        assert tuple(b ^ d for b, d in zip(after, action.delta())) == before


def test_action_comparisons():
    first, again = vorn.Board().actions()[0], vorn.Board().actions()[0]
    assert first == again and not first != again and hash(first) == hash(again)
    assert first != vorn.Board().actions()[1]
    for other in ("a3-a4", 0, None):
        assert (first == other) is False and (first != other) is True
    with pytest.raises(TypeError):
        first < again
    with pytest.raises(ZeroDivisionError):
        first != Boom()


# GameStatus

@pytest.mark.parametrize(("name", "text", "shown", "flags", "winner"), [
    ("in-progress", "GameStatus.InProgress", "In Progress", (True, False, False, False), None),
    ("draw", "GameStatus.Draw", "Draw", (False, True, False, True), None),
    ("won-white", "GameStatus.Won(Team.White)", "Won by White", (False, False, True, True),
     Team.White),
    ("won-black", "GameStatus.Won(Team.Black)", "Won by Black", (False, False, True, True),
     Team.Black),
])
def test_status_members(name, text, shown, flags, winner):
    status = statuses()[name]
    assert (repr(status), str(status)) == (text, shown)
    assert (status.is_in_progress(), status.is_draw(), status.is_won(), status.is_over()) == flags
    assert status.winner() == winner
    if winner is not None:
        assert status.winner() is not status.winner()


def test_status_comparisons():
    found = statuses()
    assert vorn.Board().status() == vorn.Game().status()
    assert found["won-white"] != found["won-black"]
    assert len(set(found.values()) | {vorn.Game().status()}) == 4
    assert (found["draw"] == "Draw") is False and (found["draw"] != 1) is True
    with pytest.raises(TypeError):
        found["draw"] < found["draw"]
    assert not hasattr(vorn.GameStatus, "Draw")


# Game

def test_new_game():
    game = vorn.Game()
    assert repr(game) == "Game(turn=Team.White, moves=0, halfmove_clock=0)"
    assert (game.move_count, game.halfmove_clock, game.position_count()) == (0, 0, 1)
    assert not game.is_threefold_repetition() and game.status().is_in_progress()
    assert game.turn == Team.White and game.turn is not Team.White
    assert game.undo_move() is False
    assert str(game) == START_DISPLAY == str(game.board())


def test_moves_clock_and_undo():
    game = vorn.Game.from_board(position(white=["c3", "h2"], black=["c5", "h7"]))
    before = game.board()
    [action] = [a for a in game.actions() if a.notation() == "c3-b3"]
    assert game.make_move(action) is None
    assert repr(game) == "Game(turn=Team.Black, moves=1, halfmove_clock=1)"
    assert before == position(white=["c3", "h2"], black=["c5", "h7"])
    play(game, "c5-c4", "h2-h3", "c4-c3")
    assert game.halfmove_clock == 4
    play(game, "b3xd3")
    assert repr(game) == "Game(turn=Team.Black, moves=5, halfmove_clock=0)"
    assert game.undo_move() is True and game.halfmove_clock == 4
    assert [game.undo_move() for _ in range(5)] == [True] * 4 + [False]
    assert game.board() == before and game.halfmove_clock == 0


def test_from_board_keeps_the_side_to_move():
    game = vorn.Game.from_board(board=position(white=["a2"], black=["h7"], turn="black"))
    assert (game.turn, game.move_count, game.position_count()) == (Team.Black, 0, 1)


def test_repetition_draw_shows_the_bare_board_status():
    game = vorn.Game.from_board(position(white=["a1", "d3"], black=["h8", "e6"],
                                         kings=["a1", "h8"]))
    cycle = ("a1-b1", "h8-g8", "b1-a1", "g8-h8")
    play(game, *cycle)
    assert (game.position_count(), game.is_threefold_repetition()) == (2, False)
    play(game, *cycle)
    assert (game.position_count(), game.is_threefold_repetition()) == (3, True)
    assert game.status() == position(white=["d4"], black=["e5"]).status()
    assert str(game) == str(game.board())
    assert str(game).startswith("Status: In Progress\n")
    game.clear_history()
    assert (game.move_count, game.halfmove_clock, game.position_count()) == (0, 0, 1)
    assert game.undo_move() is False and game.status().is_in_progress()


def test_game_perft_leaves_the_game_unchanged():
    game = vorn.Game()
    play(game, "d3-d4")
    before = (repr(game), game.board(), game.position_count())
    assert game.perft(0) == 1
    assert game.perft(3) == game.board().perft(3)
    assert (repr(game), game.board(), game.position_count()) == before


@pytest.mark.parametrize(("depth", "error", "message"), [
    pytest.param(4097, RecursionError, "perft depth must be at most 4096", id="too-deep"),
    pytest.param("1", TypeError, "argument 'depth': 'str' object cannot be interpreted as an "
                 "integer", id="not-int"),
])
def test_game_perft_errors_leave_the_game_unchanged(depth, error, message):
    game = vorn.Game()
    play(game, "d3-d4")
    before = (repr(game), game.board(), game.position_count())
    with pytest.raises(error) as info:
        game.perft(depth)
    assert str(info.value) == message
    assert (repr(game), game.board(), game.position_count()) == before


def test_game_perft_of_a_game_without_actions_at_the_deepest_depth():
    assert vorn.Game.from_board(position(black=["a1"])).perft(4096) == 1


@pytest.mark.parametrize("name", ["turn", "move_count", "halfmove_clock"])
def test_game_properties_are_read_only(name):
    with pytest.raises(AttributeError):
        setattr(vorn.Game(), name, 0)


def test_game_compares_by_identity():
    game = vorn.Game()
    assert game == game and game != vorn.Game()


# Docstrings

@pytest.mark.parametrize("cls", [Team, Square, vorn.GameStatus, vorn.Action, vorn.Board, vorn.Game])
def test_docstring_examples_run(cls):
    blocks = re.findall(r"```python\n(.*?)```", cls.__doc__, re.S)
    assert blocks
    namespace = {}
    with contextlib.redirect_stdout(io.StringIO()):
        for block in blocks:
            exec(block, namespace)


@pytest.mark.parametrize(("member", "signature", "doc"), [
    pytest.param(vorn.Board.from_squares, "(turn, white_squares, black_squares, king_squares)",
                 "Creates a board from custom piece positions.\n\nArgs:\n"
                 "    turn: The team to move.\n"
                 "    white_squares: List of squares with white pieces.\n"
                 "    black_squares: List of squares with black pieces.\n"
                 "    king_squares: List of squares that are kings (must be subset of pieces).",
                 id="from_squares"),
    pytest.param(vorn.Board.perft, "($self, depth)",
                 "Runs a perft (performance test) at the given depth.\n\n"
                 "Returns the number of leaf nodes (positions) at that depth.", id="perft"),
    pytest.param(vorn.Board.to_array, "($self)",
                 "Returns the board state as a flat array of 4 u64 values.\n\n"
                 "Order: [white_pieces, black_pieces, kings, turn_as_u64]\n"
                 "Convenient for numpy: `np.array(board.to_array(), dtype=np.uint64)`",
                 id="to_array"),
    pytest.param(vorn.Action.notation, "($self)",
                 'Returns the algebraic notation for this move (e.g., "d3-d4", "d4xd6").',
                 id="notation"),
    pytest.param(vorn.Action.delta, "($self)",
                 "Returns the action delta as a tuple of bitboards.\n\n"
                 "Returns (white_delta, black_delta, kings_delta).\n"
                 "XOR these with the board state to apply/unapply the action.", id="delta"),
    pytest.param(vorn.GameStatus.winner, "($self)",
                 "Returns the winning team if the game was won, otherwise None.", id="winner"),
    pytest.param(vorn.Game.make_move, "($self, action)",
                 "Makes a move and updates the game state.", id="make_move"),
    pytest.param(vorn.Game.from_board, "(board)",
                 "Creates a game from an existing board position.", id="from_board"),
])
def test_member_docstrings(member, signature, doc):
    assert (member.__text_signature__, member.__doc__) == (signature, doc)


def test_property_and_class_docstrings():
    assert vorn.Board.turn.__doc__ == "Returns the current team's turn."
    assert vorn.Game.halfmove_clock.__doc__ == (
        "Returns the number of half-moves since the last capture.")
    assert (vorn.Board.__text_signature__, vorn.Game.__text_signature__) == ("()", "()")
    assert vorn.Action.__text_signature__ is None
    assert vorn.GameStatus.__text_signature__ is None
    assert vorn.Board.__doc__.startswith(
        "An immutable game board with piece positions and current turn.\n\n"
        "`Board` is the core type for game state. It uses **immutable semantics**:\n")
    assert vorn.Game.__doc__.startswith(
        "A mutable game with history tracking for proper draw detection.\n\n"
        "`Game` wraps [`Board`] and adds history tracking for:\n")
    assert vorn.Action.__doc__.startswith("A move in the game.\n\n")
    assert vorn.GameStatus.__doc__.startswith(
        "The current status of a game.\n\nA game can be in one of three states:\n")
