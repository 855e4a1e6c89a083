import importlib.util
import pathlib
import xml.etree.ElementTree as ET

import pytest

import vorn
from conftest import position

SVG = "{http://www.w3.org/2000/svg}"
DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs"
FILES = "abcdefgh"


def parse(text):
    root = ET.fromstring(text)
    assert root.tag == SVG + "svg"
    return root


def elements(root, cls):
    return [e for e in root.iter() if e.get("class") == cls]


def pieces(root):
    """{square name: "white man" and so on}, from the piece groups' ids and classes."""
    found = {}
    for group in root.iter(SVG + "g"):
        kind = group.get("class").removeprefix("piece ")
        found[group.get("id").removeprefix("piece-")] = kind
    return found


def highlighted(root):
    return sorted(e.get("id").removeprefix("highlight-") for e in elements(root, "highlight"))


def names(bitboard):
    return {FILES[i % 8] + str(i // 8 + 1) for i in range(64) if bitboard >> i & 1}


@pytest.mark.parametrize("board", [
    pytest.param(vorn.Board(), id="start"),
    pytest.param(position(white=["a1", "d4", "h8"], black=["e5", "a8"], kings=["d4", "a8"],
                          turn="black"), id="kings"),
    pytest.param(position(), id="empty"),
])
def test_pieces_stand_on_their_squares_with_their_kind(board):
    root = parse(board._repr_svg_())
    white, black, kings, _ = board.bitboards()
    expected = {sq: ("white" if sq in names(white) else "black") +
                (" king" if sq in names(kings) else " man") for sq in names(white | black)}
    assert pieces(root) == expected
    squares = {e.get("id"): e for e in root.iter(SVG + "rect") if e.get("id", "").startswith(
        "square-")}
    for group in root.iter(SVG + "g"):
        circle = group.find(SVG + "circle")
        cell = squares["square-" + group.get("id").removeprefix("piece-")]
        x, y, size = (float(cell.get(k)) for k in ("x", "y", "width"))
        assert x < float(circle.get("cx")) < x + size and y < float(circle.get("cy")) < y + size


def test_kings_carry_a_ring_and_a_k_and_men_do_not():
    root = parse(position(white=["a1", "d4"], black=["e5", "h8"], kings=["d4", "h8"])._repr_svg_())
    for group in root.iter(SVG + "g"):
        circles = group.findall(SVG + "circle")
        letters = [t.text for t in group.findall(SVG + "text")]
        if group.get("class").endswith("king"):
            assert (len(circles), letters) == (2, ["K"])
        else:
            assert (len(circles), letters) == (1, [])
    fills = {g.get("class"): g.find(SVG + "circle").get("fill") for g in root.iter(SVG + "g")}
    assert len(set(fills.values())) == 2  # one colour per side
    assert fills["piece white man"] == fills["piece white king"] != fills["piece black man"]


def test_board_is_labelled_with_rank_8_at_the_top():
    root = parse(vorn.Board()._repr_svg_())
    assert [t.text for t in elements(root, "file")] == list(FILES)
    assert [t.text for t in elements(root, "rank")] == list("12345678")
    squares = {e.get("id"): e for e in root.iter(SVG + "rect") if e.get("id", "").startswith(
        "square-")}
    assert len(squares) == 64
    at = {name: (float(e.get("x")), float(e.get("y"))) for name, e in squares.items()}
    assert at["square-a8"][1] < at["square-a1"][1] and at["square-a1"][0] < at["square-h1"][0]
    assert at["square-a1"][1] == at["square-h1"][1] and at["square-a1"][0] == at["square-a8"][0]
    # Each rank label sits beside its rank and each file label below its file.
    for label in elements(root, "rank"):
        y = float(label.get("y"))
        top = at["square-a" + label.text][1]
        assert top < y < top + 40
    for label in elements(root, "file"):
        x = float(label.get("x"))
        left = at["square-" + label.text + "1"][0]
        assert left < x < left + 40
    colours = {name: e.get("class") for name, e in squares.items()}
    assert (colours["square-a1"], colours["square-b1"], colours["square-a2"]) == (
        "square dark", "square light", "square light")


@pytest.mark.parametrize(("bits", "expected"), [
    pytest.param((0, 1 | 2, 2, 0), {"a1": "white man", "b1": "white man"},
                 id="both-colours-show-white"),
    pytest.param((0, 0, 1, 1 << 63), {"a1": "black man"}, id="lone-king-bit-shows-nothing"),
])
def test_malformed_boards_draw_as_the_grid_shows_them(bits, expected):
    assert pieces(parse(vorn.Board.from_bitboards(*bits)._repr_svg_())) == expected


def test_a_board_highlights_nothing():
    assert highlighted(parse(vorn.Board()._repr_svg_())) == []


def test_a_game_highlights_the_source_and_destination_of_its_last_move():
    game = vorn.Game()
    assert highlighted(parse(game._repr_svg_())) == []
    game.make_move(game.parse_action("d3-d4"))
    assert highlighted(parse(game._repr_svg_())) == ["d3", "d4"]
    game.make_move(game.parse_action("d6-d5"))
    assert highlighted(parse(game._repr_svg_())) == ["d5", "d6"]
    game.make_move(game.parse_action("d4xd6xd8=K"))
    root = parse(game._repr_svg_())
    assert highlighted(root) == ["d4", "d8"]  # not the squares passed or captured
    assert pieces(root)["d8"] == "white king"
    game.undo_move()
    assert highlighted(parse(game._repr_svg_())) == ["d5", "d6"]


def test_game_picture_is_the_board_picture_plus_highlights():
    game = vorn.Game.from_board(vorn.Board.from_fen("B:Wa3:Bb6,Kh8"))
    game.make_move(game.parse_action("h8-h1"))
    root = parse(game._repr_svg_())
    assert highlighted(root) == ["h1", "h8"]
    for e in elements(root, "highlight"):
        root.remove(e)
    assert ET.tostring(root) == ET.tostring(parse(game.board()._repr_svg_()))


def test_docstrings():
    assert vorn.Board._repr_svg_.__text_signature__ == "($self)"
    assert vorn.Game._repr_svg_.__text_signature__ == "($self)"
    assert vorn.Board._repr_svg_.__doc__ == (
        "Returns an SVG picture of the board, which Jupyter shows in place of the text.\n\n"
        "Rank 8 is at the top, files a-h and ranks 1-8 are labelled; men are white or\n"
        "black discs and kings the same discs with a ring and a K.")
    assert vorn.Game._repr_svg_.__doc__ == (
        "Returns an SVG picture of the current position, which Jupyter shows in place\n"
        "of the text, with the last move's source and destination squares tinted.")


@pytest.mark.skipif(not (DOCS / "make_pictures.py").exists(), reason="needs the docs folder")
def test_the_pictures_in_docs_are_up_to_date():
    found = importlib.util.spec_from_file_location("make_pictures", DOCS / "make_pictures.py")
    script = importlib.util.module_from_spec(found)
    found.loader.exec_module(script)
    for name, text in script.pictures().items():
        assert (DOCS / name).read_text(encoding="utf-8") == text + "\n", name
    kings = parse((DOCS / "kings.svg").read_text(encoding="utf-8"))
    assert set(pieces(kings).values()) == {"white man", "white king", "black man", "black king"}
    assert highlighted(kings) == ["e1", "e5"]
