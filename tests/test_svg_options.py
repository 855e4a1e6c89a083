"""Pictures drawn as asked: size, orientation, labels, highlights and an action's whole path."""

import xml.etree.ElementTree as ET

import pytest
from hypothesis import given
from test_against_naive import boards
from test_svg import SVG, elements, highlighted, parse, pieces

import vorn

S = vorn.Square
KING_RUN = vorn.Board.from_fen("W:WKd1,a2,h3:Bb3,d3,g4,f6,Ke7")


def squares_at(root):
    """{square name: (x, y, width)} of the 64 squares."""
    return {e.get("id").removeprefix("square-"): tuple(float(e.get(k)) for k in ("x", "y", "width"))
            for e in root.iter(SVG + "rect") if e.get("id", "").startswith("square-")}


def centre(root, name):
    x, y, size = squares_at(root)[name]
    return (x + size / 2, y + size / 2)


def test_default_options_are_the_notebook_picture():
    game = vorn.Game()
    game.play("d3-d4")
    for shown in (vorn.Board(), KING_RUN, game.board()):
        assert shown.svg() == shown._repr_svg_()
    assert game.svg() == game._repr_svg_()
    assert highlighted(parse(game.svg())) == ["d3", "d4"]
    assert highlighted(parse(game.svg(highlight=[]))) == []
    assert highlighted(parse(game.svg(highlight=[S.A1]))) == ["a1"]


@pytest.mark.parametrize("size", [1, 200, 600, 10000])
def test_size_sets_the_pixels_and_keeps_the_drawing(size):
    root = parse(vorn.Board().svg(size=size))
    assert (root.get("width"), root.get("height")) == (str(size), str(size))
    plain = parse(vorn.Board().svg())
    root.attrib.update(width=plain.get("width"), height=plain.get("height"))
    assert ET.tostring(root) == ET.tostring(plain)


def test_black_at_the_bottom_turns_the_board_round():
    white_view = parse(KING_RUN.svg())
    black_view = parse(KING_RUN.svg(bottom=vorn.Team.Black))
    at = squares_at(black_view)
    assert at["a1"][:2] == squares_at(white_view)["h8"][:2]
    assert at["h8"][:2] == squares_at(white_view)["a1"][:2]
    assert at["a8"][1] > at["a1"][1] and at["a1"][0] > at["h1"][0]
    assert pieces(black_view) == pieces(white_view)
    for group in black_view.iter(SVG + "g"):
        if group.get("class", "").startswith("piece"):
            circle = group.find(SVG + "circle")
            name = group.get("id").removeprefix("piece-")
            assert (float(circle.get("cx")), float(circle.get("cy"))) == centre(black_view, name)
    # Labels keep their order in the text and stand by their files and ranks.
    assert [t.text for t in elements(black_view, "file")] == list("abcdefgh")
    for label in elements(black_view, "file"):
        x, _, size = at[label.text + "1"]
        assert x < float(label.get("x")) < x + size
    for label in elements(black_view, "rank"):
        _, y, size = at["a" + label.text]
        assert y < float(label.get("y")) < y + size
    assert vorn.Board().svg(bottom=vorn.Team.White) == vorn.Board().svg()


def test_without_coordinates_only_the_board_shows():
    root = parse(vorn.Board().svg(coordinates=False, size=300))
    assert elements(root, "file") == elements(root, "rank") == []
    xs = [v[0] for v in squares_at(root).values()]
    ys = [v[1] for v in squares_at(root).values()]
    left, top, width, height = (float(v) for v in root.get("viewBox").split())
    assert (left, top, width, height) == (min(xs), min(ys), max(xs) + 40 - min(xs),
                                          max(ys) + 40 - min(ys))


@pytest.mark.parametrize("highlight", [[], [S.D4], [S.H8, S.A1, S.A1], (S.C3, S.C4)])
def test_highlight_tints_exactly_the_squares_given(highlight):
    root = parse(vorn.Board().svg(highlight=highlight))
    assert highlighted(root) == sorted({sq.notation().lower() for sq in highlight})


def hops(root):
    return [e for e in root.iter(SVG + "line") if e.get("class") == "hop"]


def check_drawn_action(board, action, **options):
    root = parse(board.svg(action=action, **options))
    path = [sq.notation().lower() for sq in action.path()]
    lines = hops(root)
    assert [e.get("id") for e in lines] == [f"hop-{i}" for i in range(1, len(path))]
    for e, (start, end) in zip(lines, zip(path, path[1:])):
        (x1, y1), (x2, y2) = centre(root, start), centre(root, end)
        assert (float(e.get("x1")), float(e.get("y1"))) == (x1, y1)
        # Each hop runs from its square's centre toward the next one's (the last one stops
        # where the arrowhead begins).
        dx, dy = float(e.get("x2")) - x1, float(e.get("y2")) - y1
        assert (dx == 0) == (x2 == x1) and (dy == 0) == (y2 == y1)
        assert dx * (x2 - x1) >= 0 and dy * (y2 - y1) >= 0
    (head,) = elements(root, "arrowhead")
    tip = tuple(float(v) for v in head.get("points").split()[0].split(","))
    assert tip == centre(root, path[-1])
    marked = sorted(e.get("id").removeprefix("captured-") for e in elements(root, "captured"))
    assert marked == sorted(sq.notation().lower() for sq in action.captured_pieces())
    return root


@pytest.mark.parametrize("bottom", [vorn.Team.White, vorn.Team.Black])
def test_an_action_is_drawn_hop_by_hop_with_its_captures_marked(bottom):
    action = KING_RUN.actions()[0]
    assert action.notation() == "d1xd6xg6xg3xa3"
    root = check_drawn_action(KING_RUN, action, bottom=bottom, size=600)
    assert len(hops(root)) == 4
    check_drawn_action(vorn.Board(), vorn.Board().actions()[3], bottom=bottom)


@given(boards())
def test_every_listed_action_draws(board):
    for action in board.distinct_actions()[:8]:
        check_drawn_action(board, action)


@pytest.mark.parametrize(("options", "error", "message"), [
    pytest.param({"size": 0}, ValueError, "size must be a number of pixels from 1 to 10000",
                 id="size-zero"),
    pytest.param({"size": 10001}, ValueError, "size must be a number of pixels from 1 to 10000",
                 id="size-large"),
    pytest.param({"size": -1}, OverflowError, None, id="size-negative"),
    pytest.param({"size": "200"}, TypeError, "argument 'size': ", id="size-str"),
    pytest.param({"bottom": 1}, TypeError, "argument 'bottom': ", id="bottom-int"),
    pytest.param({"highlight": "d4"}, TypeError, "argument 'highlight': ", id="highlight-str"),
    pytest.param({"highlight": [1]}, TypeError, "argument 'highlight': ", id="highlight-int"),
    pytest.param({"action": vorn.Board()}, TypeError, "argument 'action': ", id="action-board"),
    pytest.param({"colour": "red"}, TypeError, None, id="unknown-keyword"),
])
def test_bad_options_are_refused(options, error, message):
    for picture in (vorn.Board().svg, vorn.Game().svg):
        with pytest.raises(error) as raised:
            picture(**options)
        if message:
            assert str(raised.value).startswith(message)


def test_options_are_keyword_only():
    with pytest.raises(TypeError):
        vorn.Board().svg(200)
