import dataclasses
import io
import pathlib

import pytest

import vorn
from vorn_tools.pdn import PdnGame, read_pdn, write_pdn

TWO_ROUTES = vorn.Board.from_fen("W:WKh5:Bf2,a3,c4,f5")


def played(texts, start=None):
    game = vorn.Game() if start is None else vorn.Game.from_board(start)
    for text in texts:
        game.make_move(game.read_move(text))
    return game


def moves_part(text):
    return text.split("\n\n", 1)[1]


def test_roster_first_then_game_type_then_setup_and_fen_then_the_rest():
    start = vorn.Board.from_fen("B:Wc4,Kc7:BKc2")
    record = PdnGame.from_game(played(["c2xc8"], start),
                               tags=[("Annotator", "me"), ("White", "Ayşe"), ("Event", "Cup")])
    text = record.pdn()
    assert text.splitlines()[:12] == [
        '[Event "Cup"]', '[Site "?"]', '[Date "????.??.??"]', '[Round "?"]', '[White "Ayşe"]',
        '[Black "?"]', '[Result "0-1"]', '[GameType "30"]', '[SetUp "1"]',
        '[FEN "B:Wc4,Kc7:BKc2"]', '[Annotator "me"]', ""]
    assert moves_part(text) == "1... c2xc8 0-1\n"
    assert [g for g in read_pdn(text)] == [record]


def test_numbers_notes_and_result_as_laid_out():
    record = PdnGame.from_game(played(["d3-d4", "d6-d5", "d4xd6xd8", "e6-e5"]), result="*",
                               comments=[(0, "from   the\nstart"), (1, "a"), (3, "crowned")],
                               annotations=[(1, "!"), (1, "$1"), (2, "?")])
    assert moves_part(record.pdn()) == ("{from the start} 1. d3-d4! $1 {a} 1... d6-d5? 2. d4xd8 "
                                        "{crowned} 2... e6-e5 *\n")
    assert moves_part(record.pdn(full_notation=True)) == (
        "{from the start} 1. d3-d4! $1 {a} 1... d6-d5? 2. d4xd6xd8=K {crowned} 2... e6-e5\n*\n")


def test_a_capture_names_as_few_landing_squares_as_make_it_one():
    both = [a for a in TWO_ROUTES.actions() if a.destination() == vorn.Square.G2]
    assert sorted(a.notation() for a in both) == ["h5xa5xa2xg2", "h5xc5xc2xg2"]
    texts = sorted(moves_part(PdnGame(start=TWO_ROUTES, actions=(a,)).pdn()) for a in both)
    assert texts == ["1. h5xa5xg2 *\n", "1. h5xc5xg2 *\n"]
    for a in both:
        assert TWO_ROUTES.read_move(moves_part(PdnGame(start=TWO_ROUTES, actions=(a,)).pdn())
                                    .split()[1]) == a


def test_lines_stay_within_80_characters():
    game = vorn.Game()
    while not game.status().is_over() and game.move_count < 150:
        game.make_move(game.actions()[game.move_count % len(game.actions())])
    record = PdnGame.from_game(game, comments=[(i, "word " * 9) for i in range(0, game.move_count, 7)])
    text = record.pdn()
    assert max(len(line) for line in text.splitlines()) <= 80
    assert list(read_pdn(text)) == [record]


@pytest.mark.parametrize(("record", "message"), [
    pytest.param(PdnGame(actions=(TWO_ROUTES.actions()[0],)),
                 "cannot write game: the action is not a legal move of its position at ply 1 in "
                 "position W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,d3,e3,f3,g3,h3:Ba6,b6,c6,d6,e6,f6,"
                 "g6,h6,a7,b7,c7,d7,e7,f7,g7,h7", id="foreign-action"),
    pytest.param(PdnGame(start=TWO_ROUTES, actions=tuple(TWO_ROUTES.actions()[:1]),
                         result="0-1"),
                 "cannot write game: result '0-1' contradicts the final position, which is "
                 "drawn", id="result-against-the-rules"),
    pytest.param(PdnGame(comments=((0, "a } b"),)),
                 "cannot write game: comment 'a } b' holds '}', which would end it",
                 id="comment-with-brace"),
    pytest.param(PdnGame(annotations=((0, "+-"),)),
                 "cannot write game: annotation '+-' is none of '!', '?', '!!', '??', '!?', '?!' "
                 "or '$' and a number", id="unknown-annotation"),
    pytest.param(PdnGame(result="1:0"),
                 "cannot write game: result '1:0' is none of '1-0', '0-1', '1/2-1/2', '0-0', "
                 "'*', '2-0', '0-2', '1-1'", id="unknown-result"),
    pytest.param(PdnGame(tags=(("White", "a\nb"),)),
                 "cannot write game: tag White holds a line break", id="line-break-in-tag"),
    pytest.param(PdnGame(comments=((2, "late"),)),
                 "cannot write game: a note follows ply 2 of a game of 0 plies", id="note-past-end"),
])
def test_what_cannot_be_read_back_is_refused(record, message):
    with pytest.raises(ValueError) as caught:
        record.pdn()
    assert str(caught.value) == message


def test_write_pdn_joins_games_and_writes_to_a_file():
    games = [PdnGame.from_game(played(["d3-d4"])), PdnGame.from_game(played(["a3-a4", "a6-a5"]))]
    text = write_pdn(games)
    assert text == games[0].pdn() + "\n" + games[1].pdn()
    out = io.StringIO()
    assert write_pdn(iter(games), out) is None and out.getvalue() == text + "\n"
    assert write_pdn(games[:1], out) is None
    assert list(read_pdn(text)) == games
    assert list(read_pdn(out.getvalue())) == games + games[:1]


def test_games_read_from_a_file_write_back_as_the_same_games():
    path = pathlib.Path(__file__).resolve().parent.parent / "examples" / "games.pdn"
    if not path.exists():
        pytest.skip("examples are not in this copy")
    records = list(read_pdn(path))
    assert len(records) == 2
    for record in records:
        for full in (False, True):
            (again,) = read_pdn(record.pdn(full_notation=full))
            assert again == dataclasses.replace(record, tags=again.tags)
            written = dict(again.tags)
            for name, value in record.tags:
                if name not in ("GameType", "FEN"):
                    assert written[name] == value
            assert written["GameType"] == "30"
