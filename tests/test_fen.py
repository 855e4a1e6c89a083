import contextlib
import io
import re

import pytest
from hypothesis import given
from hypothesis import strategies as st

import vorn
from conftest import position

START = ("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,d3,e3,f3,g3,h3:"
         "Ba6,b6,c6,d6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7")


@pytest.mark.parametrize(("board", "text"), [
    pytest.param(vorn.Board(), START, id="start"),
    pytest.param(position(white=["a3", "b3", "d4"], black=["d6", "e7"], kings=["d4"]),
                 "W:Wa3,b3,Kd4:Bd6,e7", id="docstring-example"),
    pytest.param(position(turn="black"), "B:W:B", id="empty-board"),
    pytest.param(position(white=["h8", "a1"], black=["h1", "a8"], kings=["a8", "a1"]),
                 "W:WKa1,h8:Bh1,Ka8", id="corners-ascending"),
    pytest.param(position(black=["d6"], turn="black"), "B:W:Bd6", id="white-list-empty"),
])
def test_fen_writes_white_first_in_ascending_order_and_reads_back(board, text):
    assert board.fen() == text
    assert vorn.Board.from_fen(text) == board


def well_formed_boards():
    """Any position without overlaps or lone king bits, either side to move."""
    contents = st.lists(st.sampled_from(["", "w", "W", "b", "B"]), min_size=64, max_size=64)

    def build(turn, squares):
        def bits(kinds):
            return sum(1 << i for i, c in enumerate(squares) if c in kinds)
        return vorn.Board.from_bitboards(turn, bits({"w", "W"}), bits({"b", "B"}), bits({"W", "B"}))

    return st.builds(build, st.integers(0, 1), contents)


@given(well_formed_boards())
def test_every_well_formed_board_round_trips_exactly(board):
    text = board.fen()
    again = vorn.Board.from_fen(text)
    assert again == board and again.bitboards() == board.bitboards()
    assert again.fen() == text


def test_lists_may_come_in_either_order():
    assert vorn.Board.from_fen("B:Bd6,Ke7:Wa3") == vorn.Board.from_fen("B:Wa3:Bd6,Ke7")
    assert vorn.Board.from_fen("B:Bd6,Ke7:Wa3").fen() == "B:Wa3:Bd6,Ke7"


@pytest.mark.parametrize(("text", "message"), [
    pytest.param("", "empty text, expected the side to move (W or B)", id="empty"),
    pytest.param("X:W:B", "side to move must be W or B, found 'X'", id="bad-side"),
    pytest.param("w:W:B", "side to move must be W or B, found 'w'", id="lower-side"),
    pytest.param("é:W:B", "side to move must be W or B, found 'é'", id="non-ascii-side"),
    pytest.param("W", "missing the White and Black piece lists", id="no-lists"),
    pytest.param("W:", "missing the White and Black piece lists", id="colon-only"),
    pytest.param("WW:B", "expected ':' after the side to move, found 'W'", id="no-colon"),
    pytest.param("W:Wa3", "missing the Black piece list", id="one-list"),
    pytest.param("W:Bd6:", "missing the White piece list", id="empty-second-list"),
    pytest.param("W::B", "piece list must start with W or B, found nothing", id="no-letter"),
    pytest.param("W:Xa3:B", "piece list must start with W or B, found 'X'", id="bad-letter"),
    pytest.param("W:Wa3:Wb3", "the White piece list appears twice", id="list-twice"),
    pytest.param("W:Wz9:B", "unknown square 'z9' in the White list, expected a1 to h8, "
                 "a king prefixed by K", id="unknown-square"),
    pytest.param("W:W:Ba9", "unknown square 'a9' in the Black list, expected a1 to h8, "
                 "a king prefixed by K", id="rank-9"),
    pytest.param("W:WA3:B", "unknown square 'A3' in the White list, expected a1 to h8, "
                 "a king prefixed by K", id="upper-case-square"),
    pytest.param("W:Wkd4:B", "unknown square 'kd4' in the White list, expected a1 to h8, "
                 "a king prefixed by K", id="lower-case-king"),
    pytest.param("W:WK:B", "unknown square 'K' in the White list, expected a1 to h8, "
                 "a king prefixed by K", id="king-without-square"),
    pytest.param("W:Wa3 :B", "unknown square 'a3 ' in the White list, expected a1 to h8, "
                 "a king prefixed by K", id="space"),
    pytest.param("W:Wa3,:B", "empty entry in the White list", id="trailing-comma"),
    pytest.param("W:W:B,d6", "empty entry in the Black list", id="leading-comma"),
    pytest.param("W:Wa3,a3:B", "square a3 is listed twice in the White list", id="twice"),
    pytest.param("W:Wa3,Ka3:B", "square a3 is listed twice in the White list",
                 id="twice-as-man-and-king"),
    pytest.param("W:Wa3:Bd6,Ka3", "square a3 is listed for both White and Black", id="both"),
    pytest.param("W:W:B:", "trailing text after the piece lists: ':'", id="trailing-colon"),
    pytest.param("W:Wa3:Bb4:Wc5", "trailing text after the piece lists: ':Wc5'",
                 id="third-list"),
])
def test_malformed_text_names_what_is_wrong(text, message):
    with pytest.raises(ValueError) as info:
        vorn.Board.from_fen(text)
    assert str(info.value) == message


def test_from_fen_binds_and_converts_like_every_member():
    assert vorn.Board.from_fen(text="W:W:B") == position()
    with pytest.raises(TypeError) as info:
        vorn.Board.from_fen(b"W:W:B")
    assert str(info.value) == "argument 'text': 'bytes' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        vorn.Board.from_fen()
    assert str(info.value) == "Board.from_fen() missing 1 required positional argument: 'text'"


@pytest.mark.parametrize(("board", "message"), [
    pytest.param(vorn.Board.from_bitboards(0, 0b101, 0b100 | 1 << 63, 0),
                 "cannot write FEN for this board: square c1 holds both a white and a black piece",
                 id="overlap"),
    pytest.param(vorn.Board.from_squares(vorn.Team.Black, [], [], [vorn.Square.H8]),
                 "cannot write FEN for this board: square h8 is marked as a king but holds no "
                 "piece", id="lone-king"),
    pytest.param(vorn.Board.from_bitboards(0, 1 << 40, 1 << 40, 1 << 3),
                 "cannot write FEN for this board: square a6 holds both a white and a black piece",
                 id="overlap-reported-first"),
])
def test_fen_refuses_boards_no_text_describes(board, message):
    with pytest.raises(ValueError) as info:
        board.fen()
    assert str(info.value) == message


def run_examples(doc):
    """Runs the docstring's python blocks; returns what they print."""
    blocks = re.findall(r"```python\n(.*?)```", doc, re.S)
    assert blocks
    with contextlib.redirect_stdout(io.StringIO()) as out:
        namespace = {}
        for block in blocks:
            exec(block, namespace)
    return out.getvalue()


def test_docstrings():
    assert vorn.Board.from_fen.__text_signature__ == "(text)"
    assert vorn.Board.fen.__text_signature__ == "($self)"
    assert vorn.Board.from_fen.__doc__.startswith(
        'Creates a board from a FEN text such as "W:Wa3,b3,Kd4:Bd6,e7".\n\n')
    assert vorn.Board.fen.__doc__ == (
        "Returns the position as a FEN text, which from_fen reads back into an equal board.\n\n"
        "The White list comes first and each list is in ascending square order\n"
        "(a1, b1, ..., h8), so equal boards give equal texts. Raises ValueError for a\n"
        "board that no FEN text describes: one with a square in both piece sets or a\n"
        "king bit on an empty square.")
    assert run_examples(vorn.Board.from_fen.__doc__) == "[Square.D4]\nW:Wa3,b3,Kd4:Bd6,e7\n"
