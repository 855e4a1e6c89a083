import pytest
from conftest import bits, position

import vorn

S = vorn.Square


def test_first_action_of_the_start_position():
    action = vorn.Board().actions()[0]
    assert action.notation() == "a3-a4"
    assert repr(action) == "Action('a3-a4')"
    assert (action.source(), action.destination()) == (S.A3, S.A4)
    assert action.path() == [S.A3, S.A4]
    assert not action.is_capture() and not action.is_promotion()
    assert action.capture_count() == 0
    assert (action.captured_pieces(), action.captured_bitboard()) == ([], 0)


# (board, index of the action in the list, notation, promotion)
DETAILS = [
    pytest.param(position(white=["d7"]), 2, "d7-d8=K", True, id="man-steps-onto-row-8"),
    pytest.param(position(white=["d8"]), 0, "d8-c8=K", True, id="man-on-row-8-steps-sideways"),
    pytest.param(position(black=["d2"], turn="black"), 0, "d2-d1=K", True, id="black-man-row-1"),
    pytest.param(position(white=["d7"], kings=["d7"]), 13, "d7-d8", False, id="king-onto-row-8"),
    pytest.param(position(black=["d2"], kings=["d2"], turn="black"), 0, "d2-d1", False,
                 id="black-king-onto-row-1"),
    pytest.param(position(white=["c6"], black=["c7"]), 0, "c6xc8=K", True,
                 id="man-captures-onto-row-8"),
    pytest.param(position(white=["d6"], black=["d7", "e8"]), 0, "d6xd8xf8=K", True,
                 id="crowned-once-after-running-along-row-8"),
    pytest.param(position(white=["d2"], black=["d3"], turn="black"), 0, "d3xd1=K", True,
                 id="black-man-captures-onto-row-1"),
    pytest.param(position(white=["d4"], black=["d6"], kings=["d4"]), 1, "d4xd8", False,
                 id="king-captures-onto-row-8"),
    pytest.param(position(white=["a1"], black=["b1"], kings=["a1"]), 5, "a1xh1", False,
                 id="king-single-capture-far-landing"),
    pytest.param(position(white=["a1"], black=["a3", "a5"], kings=["a1"]), 0, "a1xa4xa6", False,
                 id="king-jumps-twice-along-a-file"),
    pytest.param(position(white=["e3"], black=["d3", "b3", "c4"]), 1, "e3xc3xc5", False,
                 id="man-turns-forward"),
]


@pytest.mark.parametrize(("board", "at", "notation", "promotion"), DETAILS)
def test_notation_and_promotion(board, at, notation, promotion):
    action = board.actions()[at]
    assert (action.notation(), action.is_promotion()) == (notation, promotion)


@pytest.mark.parametrize(("board", "at", "notation", "promotion"), DETAILS)
def test_path_source_and_destination_spell_the_notation(board, at, notation, promotion):
    action = board.actions()[at]
    names = notation.removesuffix("=K").replace("x", "-").split("-")
    assert action.path() == [S.from_notation(n) for n in names]
    assert (action.source(), action.destination()) == (action.path()[0], action.path()[-1])
    assert action.is_capture() == ("x" in notation)
    assert action.capture_count() == (len(names) - 1 if action.is_capture() else 0)


def test_capture_of_four_lists_its_pieces_in_square_order():
    action = position(white=["d1"], black=["d3", "f6", "g4", "b3"], kings=["d1"]).actions()[0]
    assert action.path() == [S.D1, S.D6, S.G6, S.G3, S.A3]
    assert action.capture_count() == 4
    assert action.captured_pieces() == [S.B3, S.D3, S.G4, S.F6]
    assert action.captured_bitboard() == bits("b3", "d3", "g4", "f6")


def test_equal_landings_give_the_nearest_path_first():
    board = position(white=["a1"], black=["c1", "f1"], kings=["a1"])
    assert [a.notation() for a in board.actions()] == [
        "a1xd1xg1", "a1xd1xh1", "a1xd1xg1", "a1xd1xh1",
    ]


def test_path_is_found_again_right_first_whatever_sequence_made_it():
    # The first five sequences go round to the left, the rest to the right; a path that
    # fits the captured pieces and the destination going right is the one shown.
    board = position(white=["d1"], black=["b1", "f1", "a3", "h3", "d5"], kings=["d1"])
    assert [a.notation() for a in board.actions()] == [
        "d1xh1xh5xa5xa1xe1",
        "d1xh1xh5xa5xa1xd1",
        "d1xh1xh5xa5xa1xc1",
        "d1xa1xa5xh5xh1xb1",
        "d1xa1xa5xh5xh1xa1",
        "d1xh1xh5xa5xa1xc1",
        "d1xh1xh5xa5xa1xd1",
        "d1xh1xh5xa5xa1xe1",
        "d1xh1xh5xa5xa1xf1",
        "d1xh1xh5xa5xa1xg1",
        "d1xh1xh5xa5xa1xh1",
    ]


def test_king_back_on_its_start_square_reports_it_first_and_last():
    action = position(white=["a1"], black=["c1", "e3", "c5", "a3"], kings=["a1"]).actions()[1]
    assert action.delta() == (0, bits("c1", "a3", "e3", "c5"), 0)
    assert action.path() == [S.A1, S.E1, S.E5, S.A5, S.A1]
    assert (action.source(), action.destination()) == (S.A1, S.A1)
    assert action.is_capture() and not action.is_promotion()
    assert action.capture_count() == 4
    assert action.captured_pieces() == [S.C1, S.A3, S.E3, S.C5]


def test_king_back_on_its_start_square_names_the_king_that_moved():
    # The king on a1 comes first in square order but has nothing to capture.
    board = position(white=["a1", "h8"], black=["f8", "d6", "f4", "h6"], kings=["a1", "h8"])
    returning = [a for a in board.actions() if a.delta()[0] == 0]
    assert [a.notation() for a in returning] == ["h8xd8xd4xh4xh8", "h8xd8xd4xh4xh8"]


def walk_errors(board, action):
    """Why the path of a capture cannot be walked on `board`: one text per bad hop."""
    white, black, kings, turn = board.bitboards()
    occupied = white | black
    start = int(action.source())
    captured = action.captured_bitboard()
    gone = 1 << start
    errors = []
    path = [int(s) for s in action.path()]
    for frm, to in zip(path, path[1:]):
        (fr, fc), (tr, tc) = divmod(frm, 8), divmod(to, 8)
        if fr != tr and fc != tc or frm == to:
            errors.append(f"{frm}->{to} is not a straight hop")
            continue
        stride = (1 if to > frm else -1) * (1 if fr == tr else 8)
        between = range(frm + stride, to, stride)
        pieces = [sq for sq in between if (occupied & ~gone) >> sq & 1]
        if len(pieces) != 1 or not captured >> pieces[0] & 1:
            errors.append(f"{frm}->{to} crosses {pieces}")
            continue
        if (occupied & ~gone) >> to & 1:
            errors.append(f"{frm}->{to} lands on a piece")
        gone |= 1 << pieces[0]
    if gone != captured | 1 << start:
        errors.append("the path does not jump exactly the captured pieces")
    return errors


def test_regression_return_path_hop_crossed_two_captured_pieces():
    # The path used to be rebuilt as g1xa1xa5xg5xg3xa3xa5: its hop a1-a5 crosses a2 and a4.
    board = vorn.Board.from_bitboards(0, 0x40, 0x2041080102, 0x42)
    actions = board.actions()
    assert [walk_errors(board, a) for a in actions] == [[]] * len(actions)
    assert [a.notation() for a in actions] == [
        "g1xa1xa3xg3xg5xa5xa3",
        "g1xa1xa3xg3xg5xa5xa2",
        "g1xa1xa3xg3xg5xa5xa1",
        "g1xa1xa3xa5xg5xg3xc3",
        "g1xa1xa3xa5xg5xg3xb3",
        "g1xa1xa3xg3xg5xa5xa3",
        "g1xg5xd5xd1xa1xa3xa5",
        "g1xg5xd5xd1xa1xa3xa6",
        "g1xg5xd5xd1xa1xa3xa7",
        "g1xg5xd5xd1xa1xa3xa8",
        "g1xg5xa5xa3xa1xd1xd4",
        "g1xg5xa5xa3xa1xd1xd5",
        "g1xg5xa5xa3xa1xd1xd6",
        "g1xg5xa5xa3xa1xd1xd7",
        "g1xg5xa5xa3xa1xd1xd8",
    ]
