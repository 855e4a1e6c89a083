"""Every member of every class called with random argument counts, keywords and types: only
the documented exceptions come out, and the receiver is as it was after any of them."""

import inspect
import pickle

import pytest
from conftest import as_tuple, position
from hypothesis import event, given
from hypothesis import strategies as st
from test_fuzz_board import bitboards, scaled

import vorn

# What a call may raise: conversion and binding errors, rejected values, access conflicts
# (RecursionError, for a perft depth above 4096, is a RuntimeError), and whatever the
# argument objects of this module raise themselves. Anything else, SystemError and
# MemoryError included, fails the test.
ALLOWED = (TypeError, OverflowError, ValueError, RuntimeError)


class Planted(Exception):
    """Raised by the argument objects below; it must come out unchanged."""


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class RaisingIndex:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class CallingIndex:
    """An __index__ that calls back into some object first (swallowing nothing), then gives
    `value`: calls into a Game it is converted for must be refused."""

    def __init__(self, call, value=1):
        self.call, self.value = call, value

    def __index__(self):
        self.call()
        return self.value


class FloatIndex:
    def __index__(self):
        return 1.5


class SquaresByIndex:
    """A sequence known only through __getitem__, whose __len__ fails."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        raise Planted("length")


class BrokenSquares(SquaresByIndex):
    def __getitem__(self, i):
        if i >= len(self.items):
            raise Planted("item")
        return self.items[i]


class StrSubclass(str):
    pass


# Positions whose game tree ends within two plies, so any accepted perft depth returns at once.
SHALLOW = [
    position(white=["a1"], black=["a2", "a3", "b1", "c1"]),  # White to move is blocked
    position(white=["a7"]),  # after either move of the man Black has no pieces
]
BLOCKED_GAME_BOARD = SHALLOW[0]


def snapshot(obj):
    """What must not change when a call on obj raises."""
    if isinstance(obj, vorn.Board):
        return as_tuple(obj)
    if isinstance(obj, vorn.Game):
        # The reduction holds the starting position and the whole history.
        return (as_tuple(obj.board()), obj.move_count, obj.halfmove_clock, obj.position_count(),
                obj.__reduce__()[1])
    if isinstance(obj, vorn.Action):
        return (obj.delta(), obj.notation())
    if isinstance(obj, (vorn.Square, vorn.Team)):
        return int(obj)
    if obj is vorn:
        return sorted(vars(vorn))
    return repr(obj)


def world():
    """Fresh receivers and argument values for one example; some values call back into the
    receivers."""
    board = vorn.Board()
    game = vorn.Game()
    game.make_move(board.actions()[3])
    history = game.__reduce__()[1][4]
    action = board.actions()[0]
    capture = position(white=["d4"], black=["d5"]).actions()[0]
    receivers = [board, position(white=["d4"], black=["e5"], kings=["d4"], turn="black"),
                 game, vorn.Game.from_board(SHALLOW[1]), action, capture, vorn.Square.D4,
                 vorn.Square.from_row_col(0, 0), vorn.Team.Black, board.status(),
                 SHALLOW[0].status(), vorn]
    shallow = {vorn.Board: SHALLOW,
               vorn.Game: [vorn.Game.from_board(b) for b in SHALLOW]}
    raising = [RaisingIndex(Planted("index")), RaisingIndex(TypeError("index")),
               RaisingIndex(OverflowError("index")), RaisingIndex(RecursionError("index")),
               FloatIndex()]
    calling = [CallingIndex(lambda: game.make_move(action)), CallingIndex(lambda: game.board()),
               CallingIndex(lambda: game.undo_move()), CallingIndex(lambda: board.perft(1))]
    values = [
        None, 0, 1, 2, 3, -1, 7, 8, 63, 64, 255, 256, 4097, 2**63, 2**64 - 1, 2**64, -2**64,
        10**30, True, False, 1.5, float("nan"), "a1", "D4", "", "d9", "\ud800", StrSubclass("h8"),
        b"a1", [], [vorn.Square.A1], (vorn.Square.H8, vorn.Square.H8), [vorn.Square.A1, 5],
        [None, "x", 3], {vorn.Square.A1}, {}, object(), vorn.Square, vorn.Square.A1,
        vorn.Square.H8, vorn.Team.White, vorn.Team.Black, board, game, action, capture,
        board.status(), Index(2), Index(-1), Index(2**64), *raising, *calling,
        SquaresByIndex([vorn.Square.D4]), BrokenSquares([vorn.Square.D4]),
        iter([vorn.Square.A1]), range(2), lambda: None,
    ]
    # Values of the right kind for each parameter, rejected ones and ones that run code among
    # them.
    squares = [[], [vorn.Square.D4], (vorn.Square.A1, vorn.Square.H8), SquaresByIndex([]),
               BrokenSquares([vorn.Square.D4]), [vorn.Square.A1, 5], "a1", {vorn.Square.A1},
               iter([vorn.Square.B2])]
    u8 = [0, 1, 7, 8, 255, 256, -1, Index(3), Index(-1), 2**64, True]
    u64 = [0, 1, 3, 2**63, 2**64 - 1, 2**64, -1, Index(2**64), Index(8), RaisingIndex(Planted())]
    fitting = {
        "action": [action, capture, board], "board": [board, SHALLOW[1], game],
        "other": [vorn.Square.H8, vorn.Square.A1, vorn.Team.White, 27],
        "depth": [0, 1, 2, 3, 4096, 4097, Index(2), True, -1, 2**64, *raising, *calling],
        "turn": [*u8, vorn.Team.White, vorn.Team.Black], "white": u64, "black": u64,
        "kings": u64, "white_squares": squares, "black_squares": squares,
        "king_squares": squares, "notation": ["a1", "H8", "d4", "", "d9", "i1", "abc", "\ud800",
                                              StrSubclass("e5"), b"e5"],
        "row": u8, "col": u8, "mask": u64,
        "text": ["a3-a4", "A3-A4", "d4xd6", "a3xa5", "d3-d4", "", "x", "a1-a1=K", "\ud800",
                 "W:Wa3,b3,Kd4:Bd6,e7", "B:W:Bd6", "W:Wa3:Ba3", "W:Wz9:B", "W:Wa3", b"a3-a4",
                 "W:W" + ",".join(f"{f}{r}" for f in "abcdefgh" for r in "12345678") + ":B"],
        # What a pickle may hold for the restore functions.
        "number": u8, "index": [*u8, 63, 64], "tag": [0, 1, 2, 3, *u8], "team": [0, 1, 2, *u8],
        "is_promotion": [True, False, 1, None],
        "path": [b"\x10\x18", b"\x1b", b"", b"\x40", bytes(range(64)) + b"\x3f",
                 bytes(66), bytearray(b"\x10\x18"), "ab", [16, 24]],
        "history": [b"", bytes(24), bytes(23), history, history[:-1], history * 40, "ab",
                    bytearray(history), b"\xff" * 48],
    }
    return receivers, shallow, values, fitting


PARAMETERS = ["action", "board", "depth", "turn", "white", "black", "kings", "white_squares",
              "black_squares", "king_squares", "notation", "row", "col", "mask", "other", "x"]
PROPERTIES = {"turn", "halfmove_clock", "move_count"}
SPECIAL = ["__repr__", "__str__", "__hash__", "__int__", "__eq__", "__ne__", "__lt__", "__ge__",
           "__reduce__", "_repr_svg_"]
CLASSES = [vorn.Team, vorn.Square, vorn.GameStatus, vorn.Action, vorn.Board, vorn.Game]
# The functions that unpickling calls with whatever a pickle holds.
RESTORERS = sorted(n for n in vars(vorn) if n.startswith("_restore_"))


def members(cls):
    """Methods and properties, without the class attributes (Square.A1, Team.White)."""
    if cls is type(vorn):
        return RESTORERS
    return sorted(n for n, v in vars(cls).items() if not n.startswith("_")
                  and not isinstance(v, cls)) + [n for n in SPECIAL if hasattr(cls, n)]


def exercise(result):
    """Calls every member without arguments of a returned object (a restored one may hold
    anything a pickle can say), and pickles it again."""
    for item in result[:3] if isinstance(result, list) else [result]:
        if type(item) not in CLASSES:
            continue
        for name in members(type(item)):
            if name not in PROPERTIES and name != "perft" and not parameters(
                    getattr(item, name))[0]:
                try:
                    getattr(item, name)()
                except ValueError:  # fen() of a board that no FEN text describes
                    assert name == "fen"
        if isinstance(item, (vorn.Board, vorn.Game)) and item.perft(1) <= 1500:
            item.actions()
        assert repr(pickle.loads(pickle.dumps(item))) == repr(item)


def check_call(call, receiver):
    """Runs call; only ALLOWED or Planted may escape, and then the receiver is unchanged and
    free again. (Argument objects may change other objects on the way: that is their doing.)"""
    before = snapshot(receiver)
    try:
        result = call()
    except Planted:
        event("planted")
    except ALLOWED as error:
        event(type(error).__name__)
    else:
        exercise(result)
        event("returned")
        return
    assert snapshot(receiver) == before
    if isinstance(receiver, (vorn.Board, vorn.Game)):
        assert receiver.perft(0) == 1  # exclusive access on a Game: the counter is back at 0


def parameters(function):
    """The parameter names of a bound or static member, from its text signature, and whether
    they can be given by keyword (the slot wrappers take positional arguments only)."""
    try:
        found = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):
        return [], False
    return [p.name for p in found], all(p.kind is p.POSITIONAL_OR_KEYWORD for p in found)


def plausible(name, values, fitting):
    """A value for the parameter `name`: mostly one of its own type."""
    own = st.sampled_from(fitting.get(name, values))
    return st.one_of(own, own, own, st.sampled_from(values))


@st.composite
def arguments(draw, signature, values, fitting):
    """Positional and keyword arguments, often the right number of them under the right
    names, sometimes one too many or too few, sometimes anything."""
    names, by_keyword = signature
    value = st.sampled_from(values)
    shapes = ["positional", "keywords", "mixed"] * 4 if by_keyword else ["positional"] * 12
    shape = draw(st.sampled_from(shapes + ["off-by-one", "any"]))
    if shape == "any":
        args = draw(st.lists(value, max_size=5))
        return args, draw(st.dictionaries(st.sampled_from(PARAMETERS), value, max_size=3))
    if shape == "off-by-one":
        n = max(0, len(names) + draw(st.sampled_from([-1, 1])))
        return draw(st.lists(value, min_size=n, max_size=n)), {}
    split = {"positional": len(names), "keywords": 0}.get(shape)
    if split is None:
        split = draw(st.integers(0, len(names)))
    args = [draw(plausible(n, values, fitting)) for n in names[:split]]
    keywords = draw(st.permutations(names[split:]))
    return args, {k: draw(plausible(k, values, fitting)) for k in keywords}


@scaled(20)
@given(st.data())
def test_random_calls(data):
    receivers, shallow, values, fitting = world()
    receiver = data.draw(st.sampled_from(receivers), label="receiver")
    cls = type(receiver)
    names = members(cls)
    taking = [n for n in names if n not in PROPERTIES and n not in SPECIAL
              and parameters(getattr(receiver, n))[0]]
    # Members with parameters are where conversion happens: draw them more often.
    choices = st.sampled_from(names)
    name = data.draw(st.sampled_from(taking) | choices if taking else choices, label="member")
    if name == "perft":
        receiver = data.draw(st.sampled_from(shallow[cls]), label="shallow receiver")
        values = [v for v in values if not isinstance(v, (vorn.Board, vorn.Game))]
    if name in PROPERTIES:
        if data.draw(st.booleans(), label="assign"):
            with pytest.raises(AttributeError):
                setattr(receiver, name, data.draw(st.sampled_from(values)))
            return
        check_call(lambda: getattr(receiver, name), receiver)
        return
    member = getattr(receiver, name)
    args, kwargs = data.draw(arguments(parameters(member), values, fitting), label="arguments")
    event(f"{cls.__name__}.{name}")
    if cls in CLASSES and data.draw(st.sampled_from([False] * 9 + [True]), label="unbound"):
        # Through the class, with an arbitrary object as receiver.
        first = data.draw(st.sampled_from(values), label="self")
        check_call(lambda: getattr(cls, name)(first, *args, **kwargs), first)
    else:
        check_call(lambda: member(*args, **kwargs), receiver)


@scaled(3)
@given(st.sampled_from(CLASSES), st.data())
def test_random_constructor_calls(cls, data):
    _, _, values, fitting = world()
    args, kwargs = data.draw(arguments(([], True), values, fitting))
    check_call(lambda: cls(*args, **kwargs), cls)


# Integers and bytes as a crafted pickle could hold them, in and out of every range.
RESTORE_ARGUMENTS = {
    "path": st.binary(max_size=70) | st.lists(st.integers(0, 63), min_size=60, max_size=66).map(
        bytes),
    "history": st.lists(st.binary(min_size=24, max_size=24), max_size=8).map(b"".join)
    | st.binary(max_size=50),
    "is_promotion": st.booleans(),
}
SMALL_OR_ANY = st.one_of(st.integers(0, 3), st.integers(-1, 256), bitboards,
                         st.integers(-2**64, 2**65))


@scaled(10)
@given(st.sampled_from(RESTORERS), st.data())
def test_restore_functions_refuse_or_build_working_objects(name, data):
    function = getattr(vorn, name)
    names, _ = parameters(function)
    args = [data.draw(RESTORE_ARGUMENTS.get(n, SMALL_OR_ANY), label=n) for n in names]
    check_call(lambda: function(*args), vorn)


# A man that snakes up the board taking fifteen pieces and is crowned on the last hop: a long
# path and notation read back from a pickle. A path of all 65 squares is refused: no piece
# walks it.
@pytest.mark.parametrize("turn", ["white", "black"])
def test_long_restored_path_reads_back(turn):
    walk = "a2 c2 e2 g2 g4 e4 c4 a4 a6 c6 e6 g6 g8 e8 c8 a8".split()
    taken = "b2 d2 f2 g3 f4 d4 b4 a5 b6 d6 f6 g7 f8 d8 b8".split()
    board = position(white=walk[:1], black=taken)
    if turn == "black":
        board = board.rotate()
        board = vorn.Board.from_bitboards(1, board.white_bitboard(), board.black_bitboard(), 0)
    [action] = board.actions()
    path = bytes(int(s) for s in action.path())
    restored = vorn._restore_action(int(board.turn), *action.delta(), True, path)
    notation = "x".join("abcdefgh"[s % 8] + "12345678"[s // 8] for s in path) + "=K"
    assert (restored.notation(), str(restored), repr(restored)) == (notation, notation,
                                                                    f"Action('{notation}')")
    assert restored.path() == action.path() and restored.capture_count() == 15
    with pytest.raises(ValueError, match="^path must hold 2 squares for a quiet move"):
        vorn._restore_action(int(board.turn), 0, 0, 0, True, bytes(range(64)) + b"\x3f")
    with pytest.raises(ValueError, match="^path must hold 1 to 65 squares, got 66$"):
        vorn._restore_action(int(board.turn), 0, 0, 0, True, bytes(range(64)) + b"\x3f\x00")


@pytest.mark.parametrize(("depth", "error"), [
    pytest.param(4097, RecursionError, id="4097"),
    pytest.param(10**6, RecursionError, id="million"),
    pytest.param(2**63, RecursionError, id="2^63"),
    pytest.param(2**64 - 1, RecursionError, id="2^64-1"),
    pytest.param(Index(2**64 - 1), RecursionError, id="2^64-1-by-index"),
    pytest.param(2**64, OverflowError, id="2^64"),
])
@pytest.mark.parametrize("owner", ["board", "game"])
def test_huge_perft_depths_are_refused(owner, depth, error):
    game = vorn.Game()
    game.make_move(game.actions()[0])
    target = vorn.Board() if owner == "board" else game
    before = snapshot(game)
    with pytest.raises(error) as info:
        target.perft(depth)
    if error is RecursionError:
        assert str(info.value) == "perft depth must be at most 4096"
    with pytest.raises(error):
        target.perft(depth=depth)
    assert snapshot(game) == before
    assert game.perft(2) == game.board().perft(2)


@pytest.mark.parametrize("owner", [BLOCKED_GAME_BOARD, vorn.Game.from_board(BLOCKED_GAME_BOARD)],
                         ids=["board", "game"])
def test_deepest_accepted_depth_counts(owner):
    assert owner.perft(4096) == 1
