import contextlib
import io
import random
import re

import pytest

import vorn
from conftest import position

MALFORMED = ("malformed move notation: {!r} (expected a form such as 'd3-d4', 'd4xd6xf6' or "
             "'d7-d8=K')")
NO_LEGAL = "no legal action {!r} in this position"
AMBIGUOUS = ("ambiguous action {!r} in this position: several captures go from that source to "
             "that destination, write the whole path")

# After d3-d4 d6-d5 White's man must take d5 and d7 and is crowned on d8.
CROWNING = vorn.Board.from_fen("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,e3,f3,g3,h3,d4:"
                               "Ba6,b6,c6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7,d5")
# A king on d4 that takes four men; two of its sequences come back to d4 with equal deltas.
KING_LOOP = position(white=["d4"], black=["d5", "f6", "g5", "f4"], kings=["d4"])
# Two different captures go from h5 to g2 (over c5 and c2, or over a5 and a2).
TWO_ROUTES = vorn.Board.from_fen("W:WKh5:Bf2,a3,c4,f5")


def facts(action):
    return (action.notation(), action.delta(), action.path(), action.captured_pieces(),
            action.is_capture(), action.is_promotion(), action.capture_count())


def seeded_boards(count, seed):
    """Random positions of up to four kings or men a side, either side to move."""
    rng = random.Random(seed)
    boards = []
    while len(boards) < count:
        squares = rng.sample(range(64), rng.randint(2, 9))
        split = rng.randint(1, len(squares) - 1)
        kings = sum(1 << s for s in squares if rng.random() < 0.4)
        board = vorn.Board.from_bitboards(rng.randint(0, 1), sum(1 << s for s in squares[:split]),
                                          sum(1 << s for s in squares[split:]), kings)
        if board.actions():
            boards.append(board)
    return boards


BOARDS = [vorn.Board(), CROWNING, KING_LOOP, TWO_ROUTES, KING_LOOP.rotate()] + seeded_boards(300, 7)


def upper_squares(notation):
    return re.sub(r"[a-h](?=[1-8])", lambda m: m.group().upper(), notation)


def test_every_legal_action_is_found_by_its_notation_in_either_case():
    for board in BOARDS:
        for action in board.actions():
            for text in (action.notation(), upper_squares(action.notation())):
                found = board.parse_action(text)
                assert type(found) is vorn.Action
                assert found == action and facts(found) == facts(action), (board.fen(), text)


@pytest.mark.parametrize(("board", "text", "notation"), [
    pytest.param(vorn.Board(), "d3-d4", "d3-d4", id="quiet"),
    pytest.param(vorn.Board(), "D3-D4", "d3-d4", id="upper-case"),
    pytest.param(vorn.Board(), "d3-D4", "d3-d4", id="mixed-case"),
    pytest.param(CROWNING, "d4xd6xd8=K", "d4xd6xd8=K", id="crowning-path"),
    pytest.param(CROWNING, "d4xd8=K", "d4xd6xd8=K", id="crowning-short"),
    pytest.param(KING_LOOP, "d4xg4xg6xd6xd4", "d4xg4xg6xd6xd4", id="back-home-path"),
    pytest.param(KING_LOOP, "d4xd4", "d4xg4xg6xd6xd4", id="back-home-short"),
    pytest.param(KING_LOOP, "D4xD3", "d4xg4xg6xd6xd3", id="short-upper"),
    pytest.param(TWO_ROUTES, "h5xc5xc2xg2", "h5xc5xc2xg2", id="one-route-of-two"),
    pytest.param(position(white=["c3"], black=["c4"]), "c3xc5", "c3xc5", id="single-capture"),
])
def test_parse_action(board, text, notation):
    found = board.parse_action(text)
    assert found.notation() == notation
    assert found in board.actions()


@pytest.mark.parametrize(("board", "text", "message"), [
    pytest.param(vorn.Board(), "zz", MALFORMED, id="letters"),
    pytest.param(vorn.Board(), "", MALFORMED, id="empty"),
    pytest.param(vorn.Board(), "d3", MALFORMED, id="one-square"),
    pytest.param(vorn.Board(), "d3d4", MALFORMED, id="no-separator"),
    pytest.param(vorn.Board(), "d3-d4-d5", MALFORMED, id="quiet-with-three-squares"),
    pytest.param(vorn.Board(), "d3xd4-d5", MALFORMED, id="mixed-separators"),
    pytest.param(vorn.Board(), "d3-d4=k", MALFORMED, id="lower-case-crown"),
    pytest.param(vorn.Board(), "d3-d4=K=K", MALFORMED, id="two-crowns"),
    pytest.param(vorn.Board(), " d3-d4", MALFORMED, id="leading-space"),
    pytest.param(vorn.Board(), "d3-d4\n", MALFORMED, id="trailing-newline"),
    pytest.param(vorn.Board(), "d3X", MALFORMED, id="dangling-separator"),
    pytest.param(vorn.Board(), "d3Xd5", MALFORMED, id="upper-case-separator"),
    pytest.param(vorn.Board(), "i3-i4", MALFORMED, id="file-i"),
    pytest.param(vorn.Board(), "d0-d1", MALFORMED, id="rank-0"),
    pytest.param(vorn.Board(), "d3–d4", MALFORMED, id="en-dash"),
    pytest.param(vorn.Board(), "d3-d5", NO_LEGAL, id="too-far"),
    pytest.param(vorn.Board(), "d3xd4", NO_LEGAL, id="quiet-written-as-capture"),
    pytest.param(vorn.Board(), "d3-d4=K", NO_LEGAL, id="crown-that-is-not"),
    pytest.param(vorn.Board(), "d6-d5", NO_LEGAL, id="other-side"),
    pytest.param(CROWNING, "d4xd6", NO_LEGAL, id="capture-stopped-early"),
    pytest.param(CROWNING, "d4xd8", NO_LEGAL, id="short-without-crown"),
    pytest.param(CROWNING, "d4-d5", NO_LEGAL, id="quiet-while-capture-is-due"),
    pytest.param(KING_LOOP, "d4xd6xg6xg4xd4", NO_LEGAL, id="other-order-of-a-loop"),
    pytest.param(TWO_ROUTES, "h5xg2", AMBIGUOUS, id="two-routes"),
    pytest.param(TWO_ROUTES, "H5xH2", AMBIGUOUS, id="two-routes-upper"),
])
def test_parse_action_errors(board, text, message):
    with pytest.raises(ValueError) as info:
        board.parse_action(text)
    assert str(info.value) == message.format(text)


def test_game_parse_action_reads_the_current_position():
    game = vorn.Game()
    action = game.parse_action("d3-d4")
    assert action == vorn.Board().parse_action("d3-d4")
    game.make_move(action)
    with pytest.raises(ValueError) as info:
        game.parse_action("d3-d4")
    assert str(info.value) == NO_LEGAL.format("d3-d4")
    game.make_move(game.parse_action("D6-D5"))
    assert game.parse_action("d4xd8=K").notation() == "d4xd6xd8=K"
    assert repr(game) == "Game(turn=Team.White, moves=2, halfmove_clock=2)"


@pytest.mark.parametrize("member", [vorn.Board().parse_action, vorn.Game().parse_action],
                         ids=["Board", "Game"])
def test_parse_action_binds_and_converts_like_every_member(member):
    name = type(member.__self__).__name__
    assert member(text="a3-a4").notation() == "a3-a4"
    with pytest.raises(TypeError) as info:
        member(3)
    assert str(info.value) == "argument 'text': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        member()
    assert str(info.value) == (f"{name}.parse_action() missing 1 required positional argument: "
                               "'text'")
    with pytest.raises(TypeError) as info:
        member("a3-a4", notation="a3-a4")
    assert str(info.value) == f"{name}.parse_action() got an unexpected keyword argument 'notation'"


def run_examples(doc):
    """Runs the docstring's python blocks; returns what they print and the names they leave."""
    blocks = re.findall(r"```python\n(.*?)```", doc, re.S)
    assert blocks
    namespace = {}
    with contextlib.redirect_stdout(io.StringIO()) as out:
        for block in blocks:
            exec(block, namespace)
    return out.getvalue(), namespace


def test_docstrings_and_their_examples():
    board_doc = vorn.Board.parse_action.__doc__
    game_doc = vorn.Game.parse_action.__doc__
    assert vorn.Board.parse_action.__text_signature__ == "($self, text)"
    assert vorn.Game.parse_action.__text_signature__ == "($self, text)"
    assert board_doc.startswith(
        "Returns the legal action whose notation is `text`, as actions() lists it.\n\n"
        'Square letters may be upper or lower case ("D3-D4" is "d3-d4"). A capture\n'
        'may also be written as its source and destination alone ("d1xa3", ending in\n'
        '"=K" when it crowns) if exactly one legal capture goes from that square to\n'
        "that one.")
    assert game_doc.startswith(
        "Returns the legal action of the current position whose notation is `text`.\n\n")
    printed, names = run_examples(board_doc)
    assert (printed, repr(names["reply"])) == ("", "Action('e6-e5')")
    printed, names = run_examples(game_doc)
    assert (printed, names["game"].board().kings()) == ("3\n", [vorn.Square.D8])
