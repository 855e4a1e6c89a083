"""A pickle cannot make an action that move generation does not: every restored action is checked
for meaning, and everything the engine makes, on any board, comes back."""

import pickle
import random

import pytest
from conftest import bits, position

import vorn


def first(board, notation):
    return next(a for a in board.actions() if a.notation() == notation)


def rebuilt(action):
    """The arguments a pickled action is rebuilt from, as a list to change."""
    function, args = action.__reduce__()
    assert function is vorn._restore_action
    return list(args)


KING_LOOP = position(white=["d4"], black=["d5", "f6", "g5", "f4"], kings=["d4"])
CROWNING = vorn.Board.from_fen("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,e3,f3,g3,h3,d4:"
                               "Ba6,b6,c6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7,d5")
# The White king on d4 shares its square with a black piece: it goes round and takes that piece
# last, so no walk over the captured pieces from d4 is found and the path is d4 alone.
OVERLAP = vorn.Board.from_bitboards(0, bits("d4"), bits("d4", "d6", "e7", "f5"), bits("d4"))

ACTIONS = {
    "man-step": vorn.Board().actions()[0],                                        # a3-a4
    "man-crowned": first(position(white=["d7"], black=["a1"]), "d7-d8=K"),
    "king-slide": first(position(white=["d4"], black=["a8"], kings=["d4"]), "d4-d8"),
    "black-jump": first(position(white=["d4"], black=["d5"], turn="black"), "d5xd3"),
    "crowning-capture": first(CROWNING, "d4xd6xd8=K"),
    "king-home": first(KING_LOOP, "d4xg4xg6xd6xd4"),
    "no-walk": OVERLAP.actions()[0],                                              # d4
}

TEAM, WHITE, BLACK, KINGS, PROMOTION, PATH = range(6)

LENGTH = ("path must hold 2 squares for a quiet move and one more than the pieces captured for "
          "a capture")
WALK = ("path does not walk: each hop goes along a row or column as the mover's man or king can, "
        "over exactly one captured piece")
MOVER = "the mover's delta must hold the path's source and destination"
KINGS_DELTA = "the kings delta must be the captured kings with the mover's move or a man's crowning"
PROMOTED = "is_promotion must say whether the action crowns a man"


def path(*names):
    return bytes(int(vorn.Square.from_notation(n)) for n in names)


def to(value):
    return lambda old: value


def xor(mask):
    return lambda old: old ^ mask


FORGED = [
    # A quiet man move, a3-a4.
    ("man-step", TEAM, to(1), LENGTH),
    ("man-step", WHITE, xor(bits("a5")), MOVER),
    ("man-step", BLACK, xor(bits("b5")), WALK),
    ("man-step", KINGS, xor(bits("a4")), KINGS_DELTA),
    ("man-step", PROMOTION, to(True), PROMOTED),
    ("man-step", PATH, to(path("a3", "b4")), WALK),
    ("man-step", PATH, to(path("a4", "a3")), KINGS_DELTA),  # backward: only a king does that
    ("man-step", PATH, to(path("a3", "a4", "a5")), LENGTH),
    ("man-step", PATH, to(path("a3", "a5")), MOVER),
    # A man crowned by its step onto the last row.
    ("man-crowned", PROMOTION, to(False), PROMOTED),
    ("man-crowned", KINGS, to(0), KINGS_DELTA),
    ("man-crowned", KINGS, xor(bits("d7")), PROMOTED),  # a king's step is no crowning
    ("man-crowned", TEAM, to(1), LENGTH),
    ("man-crowned", WHITE, xor(bits("d7", "c8")), MOVER),
    ("man-crowned", BLACK, xor(bits("a1")), WALK),
    ("man-crowned", PATH, to(path("d7", "e8")), WALK),
    # A king sliding from d4 to d8.
    ("king-slide", TEAM, to(1), LENGTH),
    ("king-slide", WHITE, xor(bits("d5")), MOVER),
    ("king-slide", KINGS, xor(bits("d4")), KINGS_DELTA),
    ("king-slide", PROMOTION, to(True), PROMOTED),
    ("king-slide", PATH, to(path("d4", "h8")), WALK),
    ("king-slide", BLACK, xor(bits("a8")), WALK),
    # A black man taking d4.
    ("black-jump", TEAM, to(0), LENGTH),
    ("black-jump", WHITE, to(bits("e4")), WALK),
    ("black-jump", BLACK, to(bits("d5", "d2")), MOVER),
    ("black-jump", KINGS, to(bits("d3")), KINGS_DELTA),
    ("black-jump", PROMOTION, to(True), PROMOTED),
    ("black-jump", PATH, to(path("d5", "d4")), WALK),
    # A man that takes two and is crowned.
    ("crowning-capture", TEAM, to(1), WALK),
    ("crowning-capture", WHITE, xor(bits("d6", "d8")), MOVER),
    ("crowning-capture", BLACK, xor(bits("d6")), LENGTH),
    ("crowning-capture", BLACK, to(bits("d5", "e7")), WALK),
    ("crowning-capture", KINGS, to(0), KINGS_DELTA),
    ("crowning-capture", PROMOTION, to(False), PROMOTED),
    ("crowning-capture", PATH, to(path("d4", "d8")), LENGTH),
    ("crowning-capture", PATH, to(path("d4", "d5", "d8")), WALK),
    ("crowning-capture", PATH, to(path("d4", "d6", "d6")), WALK),
    # A king that takes four and comes home: its own delta is 0.
    ("king-home", TEAM, to(1), LENGTH),
    ("king-home", WHITE, to(bits("d4", "g4")), MOVER),
    ("king-home", BLACK, xor(bits("f6", "h6")), WALK),
    ("king-home", KINGS, to(bits("g4")), KINGS_DELTA),
    ("king-home", PROMOTION, to(True), PROMOTED),
    ("king-home", PATH, to(path("d4", "g4", "g6", "d6", "d5")), WALK),
    ("king-home", PATH, to(path("d4", "d6", "g6", "d6", "d4")), WALK),  # runs back d6-g6-d6
    # The one-square form of a capture no walk is found for.
    ("no-walk", TEAM, to(1), MOVER),
    ("no-walk", WHITE, xor(bits("b4")), MOVER),
    ("no-walk", BLACK, xor(bits("d4")), MOVER),  # d4 no longer among the captured
    ("no-walk", BLACK, to(bits("d6")), LENGTH),     # a single capture always has its two squares
    ("no-walk", KINGS, xor(bits("c4")), KINGS_DELTA),
    ("no-walk", PROMOTION, to(True), PROMOTED),
    ("no-walk", PATH, to(path("c4")), MOVER),
    ("no-walk", PATH, to(path("d4", "c4")), LENGTH),
]


FIELDS = ["team", "white", "black", "kings", "is_promotion", "path"]


@pytest.mark.parametrize(("name", "field", "change", "message"), [
    pytest.param(name, field, change, message, id=f"{name}-{FIELDS[field]}-{i}")
    for i, (name, field, change, message) in enumerate(FORGED)
])
def test_a_forged_action_is_refused_naming_what_disagrees(name, field, change, message):
    args = rebuilt(ACTIONS[name])
    args[field] = change(args[field])
    data = pickle.dumps(Crafted(vorn._restore_action, *args))
    with pytest.raises(ValueError) as info:
        pickle.loads(data)
    assert str(info.value) == message


def test_every_field_of_every_action_is_forged():
    fields = {(name, field) for name, field, _, _ in FORGED}
    assert fields == {(name, field) for name in ACTIONS for field in range(6)}


@pytest.mark.parametrize("name", list(ACTIONS))
def test_the_actions_forged_from_come_back_unchanged(name):
    action = ACTIONS[name]
    again = pickle.loads(pickle.dumps(action))
    assert (again, repr(again), again.path(), again.is_promotion()) == (
        action, repr(action), action.path(), action.is_promotion())


# Actions other boards could have made, with the same deltas and another path or mover, are
# not forgeries.
@pytest.mark.parametrize("args", [
    pytest.param((0, bits("d4", "d8"), 0, bits("d4", "d8"), False, path("d8", "d4")),
                 id="king-slides-back"),
    pytest.param((1, bits("d4"), bits("d5", "d3"), bits("d4"), False, path("d5", "d3")),
                 id="takes-a-king"),
    pytest.param((0, bits("d4", "d8"), bits("d5", "d7"), bits("d4", "d8"), False,
                  path("d4", "d6", "d8")), id="a-king-takes-the-same"),
    pytest.param((0, 0, bits("d5", "f6", "g5", "f4"), 0, False, path("h8")),
                 id="no-walk-back-home"),
])
def test_consistent_restores_are_taken(args):
    action = vorn._restore_action(*args)
    assert action.delta() == args[1:4]
    assert bytes(int(s) for s in action.path()) == args[5]


class Crafted:
    """Pickles as a call of `function` with `args`, as a hand-made pickle could."""

    def __init__(self, function, *args):
        self.reduced = (function, args)

    def __reduce__(self):
        return self.reduced


# Everything the engine makes comes back.

def assert_round_trip(action):
    again = pickle.loads(pickle.dumps(action))
    assert (again, hash(again), repr(again), again.path(), again.is_promotion(),
            again.captured_pieces()) == (action, hash(action), repr(action), action.path(),
                                         action.is_promotion(), action.captured_pieces())


def assert_values_round_trip(*values):
    for value in values:
        again = pickle.loads(pickle.dumps(value))
        assert (type(again), again, hash(again), repr(again), str(again)) == (
            type(value), value, hash(value), repr(value), str(value))


def random_bits(rng, density):
    return sum(1 << i for i in range(64) if rng.random() < density)


def test_every_action_of_random_games_comes_back():
    rng = random.Random(15)
    for _ in range(20):
        game = vorn.Game()
        while not game.status().is_over() and game.move_count < 200:
            actions = game.actions()
            for action in actions:
                assert_round_trip(action)
            assert_values_round_trip(game.board(), game.status(), game.turn)
            game.make_move(rng.choice(actions))
        assert_round_trip_game(game)


def test_every_action_of_random_malformed_boards_comes_back():
    """Colours that overlap, king marks on empty squares, and kings in plenty."""
    rng = random.Random(13)
    no_walk = 0
    for _ in range(1500):
        white = random_bits(rng, rng.random() * 0.4)
        black = random_bits(rng, rng.random() * 0.5)
        kings = random_bits(rng, 0.3 + rng.random() * 0.7)
        board = vorn.Board.from_bitboards(rng.randrange(2), white, black, kings)
        assert_values_round_trip(board, board.status())
        for action in board.actions():
            no_walk += len(action.path()) == 1
            assert_round_trip(action)
    assert no_walk > 0  # the one-square form came up too


def assert_round_trip_game(game):
    again = pickle.loads(pickle.dumps(game))
    assert (repr(again), again.board(), again.start_board(), again.position_count(),
            again.halfmove_clock) == (repr(game), game.board(), game.start_board(),
                                      game.position_count(), game.halfmove_clock)
    assert [a.delta() for a in again.line()] == [a.delta() for a in game.line()]


def test_a_game_comes_back_with_whatever_line_it_held():
    """make_move takes any action, so a game's line may hold deltas no generator makes."""
    rng = random.Random(4)
    history = bytes(rng.randrange(256) for _ in range(24 * 50))
    game = vorn._restore_game(1, rng.getrandbits(64), rng.getrandbits(64), rng.getrandbits(64),
                              history)
    assert game.move_count == 50
    assert_round_trip_game(game)
    assert pickle.dumps(game) == pickle.dumps(pickle.loads(pickle.dumps(game)))


# The other classes hold numbers only: each field out of its range is refused.
@pytest.mark.parametrize(("function", "args", "error"), [
    pytest.param(vorn._restore_team, (2,), ValueError, id="team-number"),
    pytest.param(vorn._restore_square, (64,), ValueError, id="square-index"),
    pytest.param(vorn._restore_status, (3, 0), ValueError, id="status-tag"),
    pytest.param(vorn._restore_status, (2, 2), ValueError, id="status-winner"),
    pytest.param(vorn._restore_board, (2, 0, 0, 0), ValueError, id="board-turn"),
    pytest.param(vorn._restore_board, (0, 2**64, 0, 0), OverflowError, id="board-white"),
    pytest.param(vorn._restore_board, (0, 0, -1, 0), OverflowError, id="board-black"),
    pytest.param(vorn._restore_board, (0, 0, 0, 2**64), OverflowError, id="board-kings"),
    pytest.param(vorn._restore_game, (2, 0, 0, 0, b""), ValueError, id="game-turn"),
    pytest.param(vorn._restore_game, (0, -1, 0, 0, b""), OverflowError, id="game-white"),
    pytest.param(vorn._restore_game, (0, 0, 2**64, 0, b""), OverflowError, id="game-black"),
    pytest.param(vorn._restore_game, (0, 0, 0, -1, b""), OverflowError, id="game-kings"),
    pytest.param(vorn._restore_game, (0, 0, 0, 0, bytes(23)), ValueError, id="game-history"),
])
def test_every_field_of_the_other_classes_is_checked(function, args, error):
    with pytest.raises(error):
        pickle.loads(pickle.dumps(Crafted(function, *args)))
