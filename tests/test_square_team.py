import pytest

import vorn

Square, Team = vorn.Square, vorn.Team
NAMES = [f + r for r in "12345678" for f in "ABCDEFGH"]


def test_square_attributes_are_the_64_squares_in_index_order():
    assert [int(getattr(Square, name)) for name in NAMES] == list(range(64))
    assert Square.A1 is Square.A1
    assert Square.from_row_col(0, 0) is not Square.A1
    assert Square.from_row_col(0, 0) == Square.A1


def test_team_attributes_are_shared_objects():
    assert Team.White is Team.White
    assert (int(Team.White), int(Team.Black)) == (0, 1)


def test_d4_members():
    d4 = Square.D4
    assert (d4.row(), d4.col(), d4.notation(), d4.to_mask(), int(d4)) == (3, 3, "D4", 134217728, 27)
    assert (repr(d4), str(d4)) == ("Square.D4", "D4")
    assert Square.from_mask(134217728) == d4


@pytest.mark.parametrize("index", [0, 7, 8, 36, 63])
def test_square_members_agree_with_the_index(index):
    sq = getattr(Square, NAMES[index])
    assert (sq.row(), sq.col()) == (index // 8, index % 8)
    assert sq.to_mask() == 1 << index
    assert Square.from_row_col(sq.row(), sq.col()) == sq
    assert Square.from_notation(sq.notation().lower()) == sq
    assert repr(sq) == "Square." + NAMES[index]


@pytest.mark.parametrize(("text", "expected"), [
    ("d4", Square.D4), ("D4", Square.D4), ("a1", Square.A1), ("H8", Square.H8),
])
def test_from_notation(text, expected):
    assert Square.from_notation(text) == expected
    assert Square.from_notation(notation=text) == expected


@pytest.mark.parametrize(("text", "message"), [
    ("d9", "invalid rank, expected 1-8"),
    ("d0", "invalid rank, expected 1-8"),
    ("i4", "invalid file, expected A-H or a-h"),
    ("4d", "invalid file, expected A-H or a-h"),
    ("z9", "invalid file, expected A-H or a-h"),
    ("", "invalid length, expected 2 characters"),
    ("d10", "invalid length, expected 2 characters"),
    pytest.param("\xe9", "invalid file, expected A-H or a-h", id="one-character-two-bytes"),
    pytest.param("\xe94", "invalid length, expected 2 characters",
                 id="two-characters-three-bytes"),
])
def test_from_notation_errors(text, message):
    with pytest.raises(ValueError) as info:
        Square.from_notation(text)
    assert str(info.value) == message


@pytest.mark.parametrize(("row", "col", "message"), [
    (8, 0, "row and col must be in range 0-7"),
    (0, 8, "row and col must be in range 0-7"),
    (255, 255, "row and col must be in range 0-7"),
])
def test_from_row_col_range(row, col, message):
    with pytest.raises(ValueError) as info:
        Square.from_row_col(row, col)
    assert str(info.value) == message


def test_from_row_col_corner():
    assert Square.from_row_col(7, 7) == Square.H8


@pytest.mark.parametrize("mask", [0, 3, 2**63 + 1])
def test_from_mask_needs_one_bit(mask):
    with pytest.raises(ValueError) as info:
        Square.from_mask(mask)
    assert str(info.value) == "mask must have exactly one bit set"


def test_from_mask_top_bit():
    assert Square.from_mask(2**63) == Square.H8


@pytest.mark.parametrize(("a", "b", "distance"), [
    (Square.D4, Square.H8, 8), (Square.A1, Square.H8, 14), (Square.E5, Square.E5, 0),
])
def test_manhattan(a, b, distance):
    assert a.manhattan(b) == distance
    assert b.manhattan(other=a) == distance


def test_square_errors():
    with pytest.raises(TypeError) as info:
        Square.from_notation(4)
    assert str(info.value) == "argument 'notation': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        Square.D4.manhattan(27)
    assert str(info.value) == "argument 'other': 'int' object cannot be cast as 'Square'"


@pytest.mark.parametrize(("method", "args"), [
    (Square.D4.row, (1,)), (Square.D4.notation, (None,)), (Team.White.opponent, (0,)),
])
def test_no_argument_methods_refuse_arguments(method, args):
    with pytest.raises(TypeError):
        method(*args)


def test_opponent_is_a_new_object():
    black = Team.White.opponent()
    assert black == Team.Black and black is not Team.Black
    assert (repr(black), str(black), int(black)) == ("Team.Black", "Black", 1)
    assert Team.Black.opponent() == Team.White
    assert (repr(Team.White), str(Team.White)) == ("Team.White", "White")


@pytest.mark.parametrize(("left", "right", "equal"), [
    pytest.param(Square.D4, 27, True, id="square-int"),
    pytest.param(27, Square.D4, True, id="int-square"),
    pytest.param(Square.D4, Square.from_row_col(3, 3), True, id="square-square"),
    pytest.param(Square.D4, 28, False, id="square-other-int"),
    pytest.param(Square.B1, True, True, id="square-bool"),
    pytest.param(Square.B1, Team.Black, False, id="square-team"),
    pytest.param(Square.D4, 27.0, False, id="square-float"),
    pytest.param(Square.D4, 2**100, False, id="square-huge-int"),
    pytest.param(Team.White, 0, True, id="team-int"),
    pytest.param(Team.White, "White", False, id="team-str"),
    pytest.param(Team.Black, Team.White.opponent(), True, id="team-team"),
])
def test_enumeration_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal


@pytest.mark.parametrize("op", ["__lt__", "__le__", "__gt__", "__ge__"])
@pytest.mark.parametrize(("left", "right"), [(Square.A1, Square.B1), (Team.White, Team.Black)])
def test_orderings_are_not_supported(left, right, op):
    assert getattr(left, op)(right) is NotImplemented
    with pytest.raises(TypeError):
        left < right


def test_squares_are_truthy_and_not_indices():
    assert bool(Square.A1) and bool(Team.White)
    with pytest.raises(TypeError):
        [0][Square.A1]


def test_squares_and_teams_as_keys():
    assert hash(Square.A1) == hash(Team.White)
    assert hash(Square.D4) != hash(27)
    assert {Square.D4, Square.from_row_col(3, 3), Square.A1} == {Square.A1, Square.D4}
    assert {Team.White: 1}[Team.Black.opponent()] == 1


def test_docstrings_and_signatures():
    assert Square.from_row_col.__text_signature__ == "(row, col)"
    assert Square.manhattan.__text_signature__ == "($self, other)"
    assert Square.row.__text_signature__ == "($self)"
    assert Square.from_notation.__doc__ == (
        'Creates a square from algebraic notation (e.g., "d4", "H8").')
    assert Square.manhattan.__doc__ == (
        "Returns the Manhattan distance to another square.\n\n"
        "Useful for heuristics (e.g., distance to promotion row).")
    assert Square.from_mask.__doc__ == (
        "Creates a square from a bitboard mask.\n\nThe mask must have exactly one bit set.")
    assert Team.opponent.__doc__ == "Returns the opponent team."
    assert Square.__text_signature__ is None and Team.__text_signature__ is None
    assert Square.__doc__.startswith("A square on the 8x8 board.\n\n")
    assert Team.__doc__.splitlines()[:4] == [
        "A player in the game.", "",
        "Dama (Turkish draughts) is played between two players, White and Black.",
        "White always moves first in the standard starting position.",
    ]
