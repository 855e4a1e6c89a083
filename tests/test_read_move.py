import itertools
import random

import pytest

import naive
import vorn
from conftest import as_tuple, position
from test_parse_action import AMBIGUOUS, MALFORMED, NO_LEGAL, seeded_boards

# A king on d1 that takes four men: d1xd6xg6xg3xa3, landing on d4 or d5 first as well as d6.
KING_RUN = vorn.Board.from_fen("W:WKd1:Bb3,d3,g4,f6")
# Two different captures go from h5 to g2 (over c5 and c2, or over a5 and a2).
TWO_ROUTES = vorn.Board.from_fen("W:WKh5:Bf2,a3,c4,f5")
# White's man takes d5 and d7 and is crowned on d8.
CROWNING = vorn.Board.from_fen("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,e3,f3,g3,h3,d4:"
                               "Ba6,b6,c6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7,d5")


@pytest.mark.parametrize(("board", "text", "expected"), [
    pytest.param(vorn.Board(), "d3-d4", "d3-d4", id="notation"),
    pytest.param(vorn.Board(), "  D3-D4\t", "d3-d4", id="spaces-upper-case"),
    pytest.param(vorn.Board(), "d3:d4", "d3-d4", id="colon-for-a-step"),
    pytest.param(KING_RUN, "d1xd6xg6xg3xa3", "d1xd6xg6xg3xa3", id="whole-path"),
    pytest.param(KING_RUN, "d1xa3", "d1xd6xg6xg3xa3", id="two-ends"),
    pytest.param(KING_RUN, "D1:A3", "d1xd6xg6xg3xa3", id="colon-upper-case"),
    pytest.param(KING_RUN, "d1xd6xa3", "d1xd6xg6xg3xa3", id="some-landings"),
    pytest.param(KING_RUN, "d1xg6xa3", "d1xd6xg6xg3xa3", id="later-landing"),
    pytest.param(vorn.Board.from_fen("B:Wc4,Kc7:BKc2"), "c2xc6xc8", "c2xc5xc8",
                 id="king-lands-further-between-captures"),
    pytest.param(KING_RUN, "d1Xd6Xg6Xg3Xa3", "d1xd6xg6xg3xa3", id="upper-x"),
    pytest.param(CROWNING, "d4xd6xd8", "d4xd6xd8=K", id="crowning-unmarked"),
    pytest.param(CROWNING, "d4xd8=K", "d4xd6xd8=K", id="crowning-short-marked"),
    pytest.param(CROWNING, "d4xd8=k", "d4xd6xd8=K", id="crowning-lower-k"),
    pytest.param(TWO_ROUTES, "h5xc5xg2", "h5xc5xc2xg2", id="landing-picks-the-route"),
    pytest.param(TWO_ROUTES, "h5xa2xg2", "h5xa5xa2xg2", id="landing-picks-the-other"),
])
def test_forms_read_as_the_action(board, text, expected):
    assert board.read_move(text).notation() == expected


@pytest.mark.parametrize(("board", "text", "message"), [
    pytest.param(vorn.Board(), "d3d4", "malformed move 'd3d4' in position {} (expected squares "
                 "joined by 'x', ':' or '-', such as 'd3-d4' or 'd4xd6xf6')", id="no-separator"),
    pytest.param(vorn.Board(), "d3", "malformed move 'd3' in position {} (expected squares "
                 "joined by 'x', ':' or '-', such as 'd3-d4' or 'd4xd6xf6')", id="one-square"),
    pytest.param(vorn.Board(), "d3-d5", "no legal move 'd3-d5' in position {}", id="too-far"),
    pytest.param(vorn.Board(), "d3-d4=K", "no legal move 'd3-d4=K' in position {}",
                 id="crown-mark-on-a-step"),
    pytest.param(KING_RUN, "d1xd5xa3", "no legal move 'd1xd5xa3' in position {}",
                 id="landing-off-every-walk"),
    pytest.param(KING_RUN, "d1xa3=K", "no legal move 'd1xa3=K' in position {}",
                 id="king-does-not-crown"),
    pytest.param(TWO_ROUTES, "h5xg2", "ambiguous move 'h5xg2' in position {}: several distinct "
                 "actions walk those squares, name more of the landing squares", id="two-routes"),
])
def test_refusals_name_the_move_and_the_position(board, text, message):
    with pytest.raises(ValueError) as caught:
        board.read_move(text)
    assert str(caught.value) == message.format(board.fen())


def test_parse_action_keeps_its_own_reading():
    with pytest.raises(ValueError, match=r"^" + AMBIGUOUS.format("h5xg2") + "$"):
        TWO_ROUTES.parse_action("h5xg2")
    with pytest.raises(ValueError, match=r"^" + NO_LEGAL.format("d1xd6xa3") + "$"):
        KING_RUN.parse_action("d1xd6xa3")
    with pytest.raises(ValueError, match=r"^" + MALFORMED.format(" d3-d4").replace("(", r"\(")
                       .replace(")", r"\)") + "$"):
        vorn.Board().parse_action(" d3-d4")


def walks(board):
    """Every maximal capture walk of the side to move as (landing squares, delta), found by a
    plain square-by-square search that keeps every landing choice."""
    turn, white, black, kings = as_tuple(board)
    grid = naive.grid_of(white, black, kings)
    found = []

    def search(board_now, start, at, arrived, captured, landings, king):
        directions = naive.KING_SEARCH_ORDER if king else (naive.LEFT, naive.RIGHT,
                                                           naive.forward(turn))
        for direction in directions:
            if arrived is not None and direction == naive.reverse(arrived):
                continue
            square, victim = naive.step(at, direction), None
            while naive.on_board(square):
                if square in board_now:
                    if board_now[square][0] == turn or victim is not None:
                        break
                    victim = square
                elif victim is not None:
                    after = dict(board_now)
                    del after[victim]
                    search(after, start, square, direction, captured + [victim],
                           landings + [square], king)
                    if not king:
                        break
                elif not king:
                    break
                square = naive.step(square, direction)
        if captured:
            found.append((start, landings, captured, king))

    for start, (team, king) in grid.items():
        if team == turn:
            after = dict(grid)
            del after[start]
            search(after, start, start, None, [], [], king)
    most = max((len(c) for _, _, c, _ in found), default=0)
    return [([start] + landings,
             naive.capture_delta(grid, turn, start, landings[-1], captured, king))
            for start, landings, captured, king in found if most and len(captured) == most]


def is_subsequence(short, long):
    rest = iter(long)
    return all(any(x == y for y in rest) for x in short)


CAPTURE_BOARDS = [b for b in seeded_boards(400, 11) if b.actions()[0].is_capture()]


def test_every_subset_of_a_walks_landings_names_what_the_walks_say():
    rng = random.Random(5)
    checked = 0
    for board in [KING_RUN, TWO_ROUTES, CROWNING] + CAPTURE_BOARDS:
        every = walks(board)
        assert {d for _, d in every} == {a.delta() for a in board.actions()}, board.fen()
        for path, delta in rng.sample(every, min(len(every), 6)):
            inner = path[1:-1]
            for r in range(len(inner) + 1):
                for kept in list(itertools.combinations(inner, r))[:4]:
                    wanted = [path[0], *kept, path[-1]]
                    fitting = {d for p, d in every if p[0] == path[0] and p[-1] == path[-1]
                               and is_subsequence(kept, p[1:-1])}
                    text = "x".join(naive.name(sq) for sq in wanted)
                    if len(fitting) == 1:
                        assert board.read_move(text).delta() == delta, (board.fen(), text)
                    else:
                        with pytest.raises(ValueError, match="^ambiguous move"):
                            board.read_move(text)
                    checked += 1
    assert checked > 500


def test_game_line_replays_to_the_board():
    rng = random.Random(3)
    game = vorn.Game.from_board(position(white=["d2", "e3"], black=["d7", "a6"], turn="black"))
    played = []
    for _ in range(12):
        actions = game.actions()
        if not actions:
            break
        played.append(rng.choice(actions))
        game.make_move(played[-1])
    start = game.start_board()
    assert start == position(white=["d2", "e3"], black=["d7", "a6"], turn="black")
    line = game.line()
    assert line == played
    assert [a.notation() for a in line] == [a.notation() for a in played]
    board = start
    for action in line:
        board = board.apply(action)
    assert board == game.board()
    game.clear_history()
    assert game.line() == [] and game.start_board() == game.board()


def test_game_line_of_a_new_game_is_empty_and_a_copy():
    game = vorn.Game()
    assert game.line() == [] and game.start_board() == vorn.Board()
    game.make_move(game.read_move("d3-d4"))
    line = game.line()
    game.undo_move()
    assert [a.notation() for a in line] == ["d3-d4"] and game.line() == []
