import copy
import pickle
import subprocess
import sys

import pytest

import vorn
from conftest import position

PROTOCOLS = list(range(pickle.HIGHEST_PROTOCOL + 1))
S = vorn.Square


def first(board, notation):
    return next(a for a in board.actions() if a.notation() == notation)


# A king on d4 that takes four men and may come back to d4: that action has no mover delta.
KING_LOOP = position(white=["d4"], black=["d5", "f6", "g5", "f4"], kings=["d4"])
# White to move after d3-d4 d6-d5: the man takes two and is crowned.
CROWNING = vorn.Board.from_fen("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,e3,f3,g3,h3,d4:"
                               "Ba6,b6,c6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7,d5")

VALUES = [
    pytest.param(vorn.Team.White, id="team-white"),
    pytest.param(vorn.Team.Black, id="team-black"),
    pytest.param(S.A1, id="square-a1"),
    pytest.param(S.H8, id="square-h8"),
    pytest.param(vorn.Board(), id="start"),
    pytest.param(vorn.Board.from_bitboards(1, 0x8000000000000001, 0x1, 0x8000000000000000 | 2),
                 id="malformed-board"),
    pytest.param(vorn.Board().actions()[0], id="quiet-action"),
    pytest.param(first(CROWNING, "d4xd6xd8=K"), id="crowning-capture"),
    pytest.param(first(KING_LOOP, "d4xg4xg6xd6xd4"), id="king-back-home"),
    pytest.param(first(vorn.Board.from_fen("B:Wc3,b4,c5,e4:BKe5"), "e5xb5xb3xe3xe5"),
                 id="black-king-back-home"),
    pytest.param(vorn.Board().status(), id="in-progress"),
    pytest.param(position(white=["d4"], black=["e5"]).status(), id="draw"),
    pytest.param(position(white=["d4"]).status(), id="won-white"),
    pytest.param(position(black=["d4"]).status(), id="won-black"),
]


def facts(value):
    """Everything a value shows, beyond equality: the path and team of an action included."""
    if isinstance(value, vorn.Action):
        return (repr(value), value.path(), value.is_capture(), value.is_promotion(),
                value.capture_count(), value.captured_pieces(), value.delta())
    if isinstance(value, vorn.Board):
        return (repr(value), str(value), value.bitboards())
    return (repr(value), str(value))


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("value", VALUES)
def test_pickle_round_trip_gives_an_equal_value(value, protocol):
    loaded = pickle.loads(pickle.dumps(value, protocol))
    assert type(loaded) is type(value)
    assert loaded == value and hash(loaded) == hash(value)
    assert facts(loaded) == facts(value)


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
@pytest.mark.parametrize("value", VALUES)
def test_copy_gives_an_equal_value(value, copier):
    copied = copier(value)
    assert type(copied) is type(value)
    assert copied == value and hash(copied) == hash(value)
    assert facts(copied) == facts(value)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_squares_and_teams_come_back_as_the_class_attributes(protocol):
    shared = [getattr(S, f"{f}{r}") for r in "12345678" for f in "ABCDEFGH"]
    shared += [vorn.Team.White, vorn.Team.Black]
    assert all(pickle.loads(pickle.dumps(v, protocol)) is v for v in shared)
    assert all(copy.copy(v) is v and copy.deepcopy(v) is v for v in shared)
    # A square made by a constructor is a new object; it comes back as the shared one.
    assert pickle.loads(pickle.dumps(S.from_row_col(3, 3), protocol)) is S.D4
    assert pickle.loads(pickle.dumps(vorn.Team.White.opponent(), protocol)) is vorn.Team.Black


def test_a_fresh_interpreter_loads_what_this_one_pickled():
    values = [v.values[0] for v in VALUES]
    script = ("import pickle, sys\n"
              "for v in pickle.loads(sys.stdin.buffer.read()):\n"
              "    print(repr(v))\n")
    out = subprocess.run([sys.executable, "-c", script], input=pickle.dumps(values),
                         capture_output=True, check=True).stdout.decode()
    assert out.splitlines() == [repr(v) for v in values]


# Games: rebuilt by replaying their history.

def repeating_game():
    """Two kings shuffle until the start position has occurred three times (a draw)."""
    game = vorn.Game.from_board(vorn.Board.from_fen("W:Wc2,Ka1:Bf7,Kh8"))
    for text in ["a1-b1", "h8-g8", "b1-a1", "g8-h8"] * 2:
        game.make_move(game.parse_action(text))
    return game


def capturing_game():
    """A capture mid-game, then quiet moves: the clock restarts at the capture."""
    game = vorn.Game()
    for text in ["d3-d4", "d6-d5", "d4xd8=K", "a6-a5", "d8-d6"]:
        game.make_move(game.parse_action(text))
    return game


def cleared_game():
    """History cleared after two moves: the line starts at the cleared position."""
    game = vorn.Game()
    for text in ["a3-a4", "h6-h5"]:
        game.make_move(game.parse_action(text))
    game.clear_history()
    game.make_move(game.parse_action("b3-b4"))
    return game


def foreign_game():
    """An action of another position, applied as make_move applies anything."""
    game = vorn.Game()
    game.make_move(first(KING_LOOP, "d4xg4xg6xd6xd3"))
    return game


def black_first_game():
    """Black moves first, so the line's first position has Black to move."""
    game = vorn.Game.from_board(vorn.Board.from_fen("B:Wa3:Bb6,Kh8"))
    for text in ["h8-h1", "a3-a4", "h1-h8"]:
        game.make_move(game.parse_action(text))
    return game


GAMES = [
    pytest.param(vorn.Game, id="new"),
    pytest.param(black_first_game, id="black-first"),
    pytest.param(repeating_game, id="threefold"),
    pytest.param(capturing_game, id="capture"),
    pytest.param(cleared_game, id="cleared"),
    pytest.param(foreign_game, id="foreign-action"),
]


def snapshot(game):
    return (repr(game), str(game), game.board(), game.move_count, game.halfmove_clock,
            game.position_count(), game.is_threefold_repetition(), game.status())


def assert_same_line(restored, game):
    """Equal now and after every undo, down to the start of the line."""
    assert snapshot(restored) == snapshot(game)
    while game.undo_move():
        assert restored.undo_move()
        assert snapshot(restored) == snapshot(game)
    assert not restored.undo_move()


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("make", GAMES)
def test_game_pickle_replays_history_counts_and_clock(make, protocol):
    game = make()
    assert_same_line(pickle.loads(pickle.dumps(game, protocol)), game)


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
@pytest.mark.parametrize("make", GAMES)
def test_game_copy_is_an_independent_game(make, copier):
    game = make()
    before = snapshot(game)
    copied = copier(game)
    assert copied is not game
    for action in copied.actions()[:1]:
        copied.make_move(action)
    copied.clear_history()
    assert snapshot(game) == before
    assert_same_line(copier(game), game)


def test_a_game_drawn_by_repetition_stays_drawn():
    loaded = pickle.loads(pickle.dumps(repeating_game()))
    assert (loaded.position_count(), repr(loaded.status())) == (3, "GameStatus.Draw")
    assert loaded.board().status().is_in_progress()


# Crafted pickles: the restore functions check what they are given.

class Crafted:
    """Pickles as a call of `function` with `args`, as a hand-made pickle could."""

    def __init__(self, function, *args):
        self.reduced = (function, args)

    def __reduce__(self):
        return self.reduced


@pytest.mark.parametrize(("function", "args", "error", "message"), [
    pytest.param(vorn._restore_team, (2,), ValueError, "team must be 0 (White) or 1 (Black)",
                 id="team"),
    pytest.param(vorn._restore_square, (64,), ValueError, "square index must be in range 0-63",
                 id="square"),
    pytest.param(vorn._restore_square, (-1,), OverflowError,
                 "out of range integral type conversion attempted", id="square-negative"),
    pytest.param(vorn._restore_status, (3, 0), ValueError,
                 "status tag must be 0 (InProgress), 1 (Draw) or 2 (Won)", id="status-tag"),
    pytest.param(vorn._restore_status, (2, 2), ValueError, "team must be 0 (White) or 1 (Black)",
                 id="status-winner"),
    pytest.param(vorn._restore_status, (1, 1), ValueError,
                 "team must be 0 unless the status is Won", id="draw-with-team"),
    pytest.param(vorn._restore_board, (2, 0, 0, 0), ValueError,
                 "turn must be 0 (White) or 1 (Black)", id="board-turn"),
    pytest.param(vorn._restore_board, (0, 2**64, 0, 0), OverflowError, None, id="board-bits"),
    pytest.param(vorn._restore_action, (2, 0, 0, 0, False, b"\x00\x01"), ValueError,
                 "team must be 0 (White) or 1 (Black)", id="action-team"),
    pytest.param(vorn._restore_action, (0, 0, 0, 0, False, b""), ValueError,
                 "path must hold 1 to 65 squares, got 0", id="empty-path"),
    pytest.param(vorn._restore_action, (0, 0, 0, 0, False, bytes(66)), ValueError,
                 "path must hold 1 to 65 squares, got 66", id="long-path"),
    pytest.param(vorn._restore_action, (0, 0, 0, 0, False, b"\x00\x40"), ValueError,
                 "square index must be in range 0-63", id="path-square"),
    pytest.param(vorn._restore_action, (0, 0, 0, 0, 1, b"\x00\x01"), TypeError,
                 "argument 'is_promotion': 'int' object cannot be cast as 'bool'", id="flag"),
    pytest.param(vorn._restore_action, (0, 0, 0, 0, False, [0, 1]), TypeError,
                 "argument 'path': 'list' object cannot be cast as 'bytes'", id="path-list"),
    pytest.param(vorn._restore_game, (2, 0, 0, 0, b""), ValueError,
                 "turn must be 0 (White) or 1 (Black)", id="game-turn"),
    pytest.param(vorn._restore_game, (0, 0, 0, 0, bytes(25)), ValueError,
                 "history must hold 24 bytes per action: its white, black and kings deltas, "
                 "little-endian", id="game-history"),
])
def test_crafted_pickles_are_refused(function, args, error, message):
    data = pickle.dumps(Crafted(function, *args))
    with pytest.raises(error) as info:
        pickle.loads(data)
    if message is not None:
        assert str(info.value) == message


def test_restore_functions_bind_like_every_member():
    with pytest.raises(TypeError) as info:
        vorn._restore_board(1)
    assert str(info.value) == ("vorn._restore_board() missing 3 required positional arguments: "
                               "'white', 'black', and 'kings'")
    assert vorn._restore_board(turn=1, white=2, black=4, kings=0) == vorn.Board.from_bitboards(
        1, 2, 4, 0)


def test_a_restored_action_takes_its_capture_flag_from_the_deltas():
    quiet = vorn._restore_action(0, 0b11, 0, 0, False, b"\x00\x01")
    capture = vorn._restore_action(0, 0b101, 0b10, 0, False, b"\x00\x02")
    assert (quiet.notation(), capture.notation()) == ("a1-b1", "a1xc1")
    assert capture.captured_pieces() == [S.B1]


@pytest.mark.parametrize("cls", [vorn.Team, S, vorn.GameStatus, vorn.Action, vorn.Board,
                                 vorn.Game])
def test_reduce_is_documented(cls):
    assert cls.__reduce__.__text_signature__ == "($self)"
    assert cls.__reduce__.__doc__.startswith("Supports pickle and copy: ")
