import operator

import pytest

import vorn

A1, B1, D4, H8 = vorn.Square.A1, vorn.Square.B1, vorn.Square.D4, vorn.Square.H8


class Holder:
    class Item:
        pass


class Index:
    """An integer-like object: the interpreter converts it through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raising:
    """An object whose __index__ raises the given exception."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class Reentering:
    """An __index__ that calls back into the object being called, then gives 1."""

    def __init__(self, call):
        self.call = call

    def __index__(self):
        self.call()
        return 1


def first_action():
    return vorn.Board().actions()[0]


def message_of(call):
    with pytest.raises(Exception) as info:
        call()
    return type(info.value), str(info.value)


@pytest.mark.parametrize(("call", "message"), [
    pytest.param(lambda: vorn.Board(1),
                 "Board.__new__() takes 0 positional arguments but 1 was given", id="new-was"),
    pytest.param(lambda: vorn.Game(1, 2),
                 "Game.__new__() takes 0 positional arguments but 2 were given", id="new-were"),
    pytest.param(lambda: D4.manhattan(A1, B1),
                 "Square.manhattan() takes 1 positional arguments but 2 were given",
                 id="plural-arguments-for-one"),
    pytest.param(lambda: vorn.Board.from_bitboards(0, 0, 0, 0, 0, kings=0),
                 "Board.from_bitboards() takes 4 positional arguments but 5 were given",
                 id="count-before-keywords"),
    pytest.param(lambda: vorn.Board(x=1),
                 "Board.__new__() got an unexpected keyword argument 'x'", id="new-keyword"),
    pytest.param(lambda: vorn.Board().apply(move=first_action()),
                 "Board.apply() got an unexpected keyword argument 'move'", id="unexpected"),
    pytest.param(lambda: vorn.Square.from_row_col(col=1, column=2),
                 "Square.from_row_col() got an unexpected keyword argument 'column'",
                 id="unexpected-before-missing"),
    pytest.param(lambda: vorn.Square.from_row_col(3, row=3),
                 "Square.from_row_col() got multiple values for argument 'row'", id="multiple"),
    pytest.param(lambda: vorn.Square.from_row_col(3),
                 "Square.from_row_col() missing 1 required positional argument: 'col'",
                 id="missing-one"),
    pytest.param(lambda: vorn.Board.from_bitboards(turn=0, kings=0),
                 "Board.from_bitboards() missing 2 required positional arguments: "
                 "'white' and 'black'", id="missing-two"),
    pytest.param(lambda: vorn.Board.from_bitboards(0),
                 "Board.from_bitboards() missing 3 required positional arguments: "
                 "'white', 'black', and 'kings'", id="missing-three"),
    pytest.param(lambda: vorn.Board.from_squares(),
                 "Board.from_squares() missing 4 required positional arguments: "
                 "'turn', 'white_squares', 'black_squares', and 'king_squares'",
                 id="missing-four"),
])
def test_binding_errors(call, message):
    assert message_of(call) == (TypeError, message)


def test_keywords_bind_in_any_order():
    board = vorn.Board.from_bitboards(kings=0, black=0xffff0000000000, white=0xffff00, turn=0)
    assert board == vorn.Board()
    assert vorn.Square.from_row_col(col=3, row=3) == D4
    assert vorn.Board().apply(action=first_action()) == vorn.Board().apply(first_action())


def test_keyword_names_built_at_run_time_match_by_equality():
    name = "".join(["ro", "w"])  # equal to "row" but not the interned object
    assert vorn.Square.from_row_col(**{name: 3, "col": 3}) == D4


@pytest.mark.parametrize(("call", "message"), [
    pytest.param(lambda: vorn.Board().apply(5),
                 "argument 'action': 'int' object cannot be cast as 'Action'", id="action"),
    pytest.param(lambda: vorn.Game().make_move(vorn.Board()),
                 "argument 'action': 'Board' object cannot be cast as 'Action'", id="make-move"),
    pytest.param(lambda: vorn.Game.from_board(vorn.Game()),
                 "argument 'board': 'Game' object cannot be cast as 'Board'", id="board"),
    pytest.param(lambda: vorn.Board.from_squares(0, [], [], []),
                 "argument 'turn': 'int' object cannot be cast as 'Team'", id="int-not-team"),
    pytest.param(lambda: D4.manhattan(Holder.Item()),
                 "argument 'other': 'Holder.Item' object cannot be cast as 'Square'",
                 id="qualified-type-name"),
    pytest.param(lambda: vorn.Square.from_notation(b"d4"),
                 "argument 'notation': 'bytes' object cannot be cast as 'str'", id="str"),
    pytest.param(lambda: vorn.Board.from_squares(vorn.Team.White, "a1", [], []),
                 "argument 'white_squares': 'str' object cannot be extracted into a list of "
                 "squares", id="str-not-iterated"),
    pytest.param(lambda: vorn.Board.from_squares(vorn.Team.White, [], {A1}, []),
                 "argument 'black_squares': 'set' object cannot be cast as 'Sequence'",
                 id="set"),
    pytest.param(lambda: vorn.Board.from_squares(vorn.Team.White, 5, [], []),
                 "argument 'white_squares': 'int' object cannot be cast as 'Sequence'",
                 id="int-not-sequence"),
    pytest.param(lambda: vorn.Board.from_squares(vorn.Team.White, [], [], (A1, 5, "x")),
                 "argument 'king_squares': 'int' object cannot be cast as 'Square'",
                 id="first-bad-item"),
    pytest.param(lambda: vorn.Board.from_squares(vorn.Team.White, range(3), [], []),
                 "argument 'white_squares': 'int' object cannot be cast as 'Square'",
                 id="range-of-ints"),
])
def test_conversion_errors_name_the_argument(call, message):
    assert message_of(call) == (TypeError, message)


@pytest.mark.parametrize(("call", "parameter", "reference"), [
    pytest.param(lambda: vorn.Square.from_row_col(1.5, 0), "row", lambda: operator.index(1.5),
                 id="u8-float"),
    pytest.param(lambda: vorn.Square.from_row_col(0, "3"), "col", lambda: operator.index("3"),
                 id="u8-str"),
    pytest.param(lambda: vorn.Square.from_mask(2.0), "mask", lambda: operator.index(2.0),
                 id="u64-float"),
    pytest.param(lambda: vorn.Board().perft(None), "depth", lambda: operator.index(None),
                 id="u64-none"),
])
def test_integer_type_errors_wrap_the_interpreters_message(call, parameter, reference):
    with pytest.raises(TypeError) as expected:
        reference()
    assert message_of(call) == (TypeError, f"argument '{parameter}': {expected.value}")


@pytest.mark.parametrize("call", [
    pytest.param(lambda: vorn.Square.from_row_col(-1, 0), id="u8-negative"),
    pytest.param(lambda: vorn.Square.from_row_col(0, 256), id="u8-above-255"),
    pytest.param(lambda: vorn.Board.from_bitboards(Index(1000), 0, 0, 0), id="u8-index"),
])
def test_u8_out_of_range_is_an_unnamed_overflow(call):
    assert message_of(call) == (OverflowError, "out of range integral type conversion attempted")


@pytest.mark.parametrize("call", [
    pytest.param(lambda: vorn.Square.from_row_col(2**64, 0), id="u8-past-c-long"),
    pytest.param(lambda: vorn.Square.from_mask(-1), id="u64-negative"),
    pytest.param(lambda: vorn.Square.from_mask(2**64), id="u64-too-big"),
    pytest.param(lambda: vorn.Board().perft(Index(-1)), id="u64-index-negative"),
])
def test_interpreter_overflow_errors_pass_unchanged(call):
    error, message = message_of(call)
    assert error is OverflowError
    assert not message.startswith("argument")


def test_integers_convert_through_index():
    assert vorn.Square.from_row_col(Index(3), True) == vorn.Square.B4
    assert vorn.Square.from_mask(Index(2**63)) == H8
    assert vorn.Board.from_bitboards(True, 0, 0, 0).turn == vorn.Team.Black
    assert vorn.Board().perft(depth=Index(1)) == 8


def test_type_error_from_index_is_named_and_keeps_its_cause():
    root = KeyError("root")
    error = TypeError("no index here")
    error.__cause__ = root
    with pytest.raises(TypeError) as info:
        vorn.Board().perft(Raising(error))
    assert type(info.value) is TypeError
    assert str(info.value) == "argument 'depth': no index here"
    assert info.value.__cause__ is root


def test_type_error_without_cause_is_named_without_cause():
    with pytest.raises(TypeError) as info:
        vorn.Board().perft(Raising(TypeError("plain")))
    assert str(info.value) == "argument 'depth': plain"
    assert info.value.__cause__ is None


class NarrowTypeError(TypeError):
    pass


@pytest.mark.parametrize("error", [
    pytest.param(NarrowTypeError("subclass"), id="type-error-subclass"),
    pytest.param(ValueError("value"), id="value-error"),
])
def test_other_errors_from_conversion_pass_unchanged(error):
    with pytest.raises(type(error)) as info:
        vorn.Square.from_mask(Raising(error))
    assert info.value is error


def test_encoding_error_passes_unchanged():
    with pytest.raises(UnicodeEncodeError) as expected:
        "\ud800".encode()
    assert message_of(lambda: vorn.Square.from_notation("\ud800")) == (
        UnicodeEncodeError, str(expected.value))


@pytest.mark.parametrize(("call", "error", "message"), [
    pytest.param(lambda: vorn.Square.from_row_col("a", "b"), TypeError,
                 "argument 'row': 'str' object cannot be interpreted as an integer",
                 id="row-first"),
    pytest.param(lambda: vorn.Square.from_row_col(300, "b"), OverflowError,
                 "out of range integral type conversion attempted", id="row-overflow-first"),
    pytest.param(lambda: vorn.Square.from_row_col(8, "b"), TypeError,
                 "argument 'col': 'str' object cannot be interpreted as an integer",
                 id="col-error-before-range-check"),
    pytest.param(lambda: vorn.Board.from_squares(0, "x", [], []), TypeError,
                 "argument 'turn': 'int' object cannot be cast as 'Team'", id="turn-first"),
    pytest.param(lambda: vorn.Board.from_bitboards(2, 0, 0, "x"), TypeError,
                 "argument 'kings': 'str' object cannot be interpreted as an integer",
                 id="all-converted-before-turn-check"),
])
def test_conversion_runs_in_parameter_order(call, error, message):
    assert message_of(call) == (error, message)


class Squares:
    """A sequence known only through __getitem__ (and a __len__ that may fail)."""

    def __init__(self, items, length=None):
        self.items = items
        self.length = length

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length")
        return self.length


@pytest.mark.parametrize("squares", [
    pytest.param([D4, D4, H8], id="list-with-duplicates"),
    pytest.param((H8, D4), id="tuple"),
    pytest.param(Squares([D4, H8]), id="failing-length-ignored"),
    pytest.param(Squares([D4, H8], length=10**18), id="wrong-length-ignored"),
])
def test_any_sequence_of_squares_converts(squares):
    board = vorn.Board.from_squares(vorn.Team.White, squares, [], [])
    assert board.white_pieces() == [D4, H8]


def test_error_while_iterating_squares_propagates():
    class Failing(Squares):
        def __iter__(self):
            yield D4
            raise LookupError("broken iterator")

    with pytest.raises(LookupError, match="^broken iterator$"):
        vorn.Board.from_squares(vorn.Team.White, Failing([]), [], [])


@pytest.mark.parametrize(("call", "message"), [
    pytest.param(lambda game: game.make_move(first_action()), "Already borrowed",
                 id="exclusive-while-exclusive"),
    pytest.param(lambda game: game.undo_move(), "Already borrowed", id="undo-while-exclusive"),
    pytest.param(lambda game: game.board(), "Already mutably borrowed",
                 id="shared-while-exclusive"),
    pytest.param(lambda game: game.turn, "Already mutably borrowed",
                 id="property-while-exclusive"),
    pytest.param(lambda game: repr(game), "Already mutably borrowed",
                 id="repr-while-exclusive"),
])
def test_reentering_a_game_during_perft_is_refused(call, message):
    game = vorn.Game()
    game.make_move(first_action())
    before = (repr(game), game.board(), game.position_count())
    with pytest.raises(RuntimeError) as info:
        game.perft(Reentering(lambda: call(game)))
    assert str(info.value) == message
    assert (repr(game), game.board(), game.position_count()) == before
    assert game.perft(depth=1) == 8  # access was released
    assert game.undo_move() is True


def test_reading_a_board_during_its_own_call_is_allowed():
    board = vorn.Board()
    assert board.perft(Reentering(lambda: board.actions())) == 8
