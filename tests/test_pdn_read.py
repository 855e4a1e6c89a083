import io

import pytest

import vorn
from vorn_tools import pdn
from vorn_tools.pdn import PdnError, read_pdn

KING_RUN = "W:WKd1:Bb3,d3,g4,f6"
TWO_ROUTES = "W:WKh5:Bf2,a3,c4,f5"
AFTER_TWO = ("W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,e3,f3,g3,h3,d4:"
             "Bd5,a6,b6,c6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7")


def summary(game):
    return ([a.notation() for a in game.actions], game.comments, game.annotations, game.result)


# Texts in the forms other programs write, and what each reads as.
@pytest.mark.parametrize(("text", "expected"), [
    pytest.param('[Event "x"]\n[GameType "30"]\n\n1. d3-d4 d6-d5 2. d4xd6xd8 *\n',
                 [(["d3-d4", "d6-d5", "d4xd6xd8=K"], (), (), "*")], id="vorn-notation"),
    pytest.param("1.d3-d4 d6-d5 2.d4xd8 1-0", [(["d3-d4", "d6-d5", "d4xd6xd8=K"], (), (), "1-0")],
                 id="numbers-glued-short-capture"),
    pytest.param("1. D3-D4 1... D6-D5 2. D4:D8=K 1-0",
                 [(["d3-d4", "d6-d5", "d4xd6xd8=K"], (), (), "1-0")],
                 id="upper-case-colon-ellipsis-crown-mark"),
    pytest.param('[GameType "30,W,8,8,A0,0"]\n[FEN "' + KING_RUN + '"]\n1. d1xg6xa3 1-0',
                 [(["d1xd6xg6xg3xa3"], (), (), "1-0")], id="long-game-type-fen-without-setup"),
    pytest.param('[SetUp "1"]\n[FEN "W:WKD1:BB3,D3,G4,F6"]\n1. d1xd6xa3 1-0',
                 [(["d1xd6xg6xg3xa3"], (), (), "1-0")], id="upper-case-fen-some-landings"),
    pytest.param('[FEN "B:Wc4,Kc7:BKc2"]\n1... c2xc6xc8 0-1',
                 [(["c2xc5xc8"], (), (), "0-1")], id="king-lands-elsewhere-between-captures"),
    pytest.param("{opening} 1. d3-d4! $3 {good} (1. a3-a4 {a side line} a6-a5) 1... d6-d5?! "
                 "(1... a6-a5 (1... b6-b5)) 2. d4xd8 {wins} *",
                 [(["d3-d4", "d6-d5", "d4xd6xd8=K"], ((0, "opening"), (1, "good"), (3, "wins")),
                   ((1, "!"), (1, "$3"), (2, "?!")), "*")], id="notes-and-nested-variations"),
    pytest.param("; a line comment\n1. d3-d4 ; after\n  d6-d5 {two\n   lines} *",
                 [(["d3-d4", "d6-d5"], ((0, "a line comment"), (1, "after"), (2, "two lines")),
                   (), "*")], id="line-comments-and-wrapped-comment"),
    pytest.param("%an escaped line\n\ufeff1. d3-d4 *", None, id="escape-line-then-stray-bom"),
    pytest.param('[Event "a"]\n1. d3-d4 d6-d5\n\n[Event "b"]\n1. a3-a4 1/2-1/2',
                 [(["d3-d4", "d6-d5"], (), (), "*"), (["a3-a4"], (), (), "1/2-1/2")],
                 id="game-without-result-ends-at-next-tags"),
    pytest.param('[Result "0-0"]\n0-0\n\n[Event "b"]\n*\n', [([], (), (), "0-0"), ([], (), (), "*")],
                 id="games-without-moves"),
    pytest.param('[Result "1-0"]\n1. d3-d4', [(["d3-d4"], (), (), "1-0")],
                 id="result-from-tag-when-the-marker-is-missing"),
    pytest.param("1. d3-d4 2-0 1. d3-d4 0-2 1. d3-d4 1-1",
                 [(["d3-d4"], (), (), "2-0"), (["d3-d4"], (), (), "0-2"),
                  (["d3-d4"], (), (), "1-1")], id="ten-by-ten-results"),
    pytest.param('[FEN "W:WKd4:BKd6"]\n1/2-1/2 1-0', [([], (), (), "1/2-1/2"), ([], (), (), "1-0")],
                 id="text-after-a-result-is-the-next-game"),
    pytest.param('1. d3-d4 1-0 {after the result}\n\n{before the tags} [Event "b"] {among them}'
                 '\n[Round "2"]\n1. a3-a4 * {at the very end}',
                 [(["d3-d4"], (), (), "1-0"),
                  (["a3-a4"], ((0, "after the result"), (0, "before the tags"), (0, "among them")),
                   (), "*")], id="comments-between-games-go-with-the-next"),
    pytest.param('[ Event   "crlf" ]\r\n[Round\t"1"]\r\n\r\n1.\td3-d4\r\n1...\td6-d5 {one\r\ntwo}\r\n*\r\n',
                 [(["d3-d4", "d6-d5"], ((2, "one two"),), (), "*")],
                 id="crlf-tabs-and-spaces-in-tags"),
    pytest.param("   \n\n", [], id="no-games"),
])
def test_forms_other_programs_write(text, expected):
    if expected is None:
        with pytest.raises(PdnError, match="unexpected text"):
            list(read_pdn(text))
        return
    assert [summary(g) for g in read_pdn(text)] == expected


def test_tags_come_in_file_order_with_escapes_undone():
    text = ('[Event "Club \\"open\\""]\n[White "Ayşe"]\n[Black "a\\\\b"]\n[Event "again"]\n'
            '[FEN "W:WKd1:Bb3,d3,g4,f6"]\n\n1. d1xa3 1-0\n')
    (game,) = read_pdn(text)
    assert game.tags == (("Event", 'Club "open"'), ("White", "Ayşe"), ("Black", "a\\b"),
                         ("Event", "again"), ("FEN", "W:WKd1:Bb3,d3,g4,f6"))
    assert game.tag("Event") == 'Club "open"' and game.tag("Round") is None
    assert game.start == vorn.Board.from_fen(KING_RUN)
    replayed = game.game()
    assert replayed.start_board() == game.start and replayed.line() == list(game.actions)
    assert replayed.status().winner() == vorn.Team.White


# Broken texts: the error's line, column, token and reason, and for a move its ply and FEN.
@pytest.mark.parametrize(("text", "line", "column", "token", "reason", "ply", "fen"), [
    pytest.param('[Event "x"]\n\n1. d3-d4 d6-d5\n2. d4-d5 *', 4, 4, "d4-d5", "no legal move", 3,
                 AFTER_TWO, id="illegal-move"),
    pytest.param('[FEN "' + TWO_ROUTES + '"]\n1. h5xg2 *', 2, 4, "h5xg2", "ambiguous move", 1,
                 TWO_ROUTES, id="ambiguous-capture"),
    pytest.param("1. d3-d4 d6d5 *", 1, 10, "d6d5", "malformed move", 2,
                 vorn.Board().apply(vorn.Board().read_move("d3-d4")).fen(), id="malformed-move"),
    pytest.param('[Event "x"]\n[GameType "20"]\n1. 32-28 *', 2, 1, '[GameType "20"]',
                 "GameType '20' is not Turkish draughts (expected '30' or '30,W,8,8,A0,0')",
                 None, None, id="other-game-type"),
    pytest.param('[Event x]\n1. d3-d4 *', 1, 1, "[Event x]",
                 'malformed tag pair (expected [Name "value"])', None, None, id="bad-tag"),
    pytest.param('[Event "x]\n1. d3-d4 *', 1, 1, '[Event "x]',
                 'malformed tag pair (expected [Name "value"])', None, None, id="unclosed-value"),
    pytest.param("1. d3-d4 {never closed\n*\n", 1, 10, "{never closed\n*\n",
                 "a comment opened with '{' is not closed", None, None, id="unclosed-comment"),
    pytest.param("1. d3-d4 (1. a3-a4 *", 1, 10, "(",
                 "a variation opened here is not closed before the end", None, None,
                 id="unclosed-variation"),
    pytest.param("1. d3-d4 ) *", 1, 10, ")", "')' closes no variation", None, None,
                 id="stray-close"),
    pytest.param("1. d3-d4 # *", 1, 10, "#", "unexpected text", None, None, id="junk"),
    pytest.param("1. d3-d4 3-1", 1, 10, "3-1", "unexpected text", None, None, id="bad-result"),
    pytest.param("1. d3-d4 ♔ *", 1, 10, "♔", "unexpected text", None, None,
                 id="column-in-characters"),
    pytest.param('[FEN "W:Wz9"]\n*', 1, 1, '[FEN "W:Wz9"]',
                 "FEN tag 'W:Wz9': unknown square 'z9' in the White list, expected a1 to h8, a "
                 "king prefixed by K", None, None, id="bad-fen"),
    pytest.param('[Result "1-0"]\n1. d3-d4 0-1', 2, 10, "0-1",
                 "result '0-1' differs from the Result tag '1-0'", None, None,
                 id="result-against-tag"),
    pytest.param('[FEN "' + KING_RUN + '"]\n1. d1xa3 0-1', 2, 10, "0-1",
                 "result '0-1' contradicts the final position, which is won by White", None,
                 "B:WKa3:B", id="result-against-the-rules"),
    pytest.param('[FEN "W:WKd4:BKd6"]\n1-0', 2, 1, "1-0",
                 "result '1-0' contradicts the final position, which is drawn", None,
                 "W:WKd4:BKd6", id="win-recorded-in-a-drawn-position"),
])
def test_broken_texts_name_where_and_why(text, line, column, token, reason, ply, fen):
    with pytest.raises(PdnError) as caught:
        list(read_pdn(text))
    e = caught.value
    assert isinstance(e, ValueError)
    found = (e.game, e.line, e.column, e.token, e.reason, e.ply, e.fen)
    assert found == (1, line, column, token, reason, ply, fen)


def test_error_text_names_game_line_column_token_ply_and_position():
    with pytest.raises(PdnError) as caught:
        list(read_pdn('[Event "ok"]\n1. d3-d4 *\n\n[Event "bad"]\n1. d3-d4 d6-d5 2. d4-d5 *'))
    assert str(caught.value) == (f"game 2, line 5, column 19: no legal move: 'd4-d5' at ply 3 "
                                 f"in position {AFTER_TWO}")


def test_skipping_hands_each_error_over_and_returns_only_whole_games():
    text = ("1. d3-d4 *\n\n1. d3-d4 d6-d5 2. d4-d5 d5-d4 *\n\n[GameType \"20\"]\n1. 32-28 *\n\n"
            "1. a3-a4 {fine} *\n\n1. h3-h4 (1. a3-a4")
    errors = []
    games = list(read_pdn(text, on_error=errors.append))
    assert [summary(g) for g in games] == [(["d3-d4"], (), (), "*"),
                                           (["a3-a4"], ((1, "fine"),), (), "*")]
    assert [(e.game, e.line, e.token) for e in errors] == [(2, 3, "d4-d5"), (3, 5, '[GameType "20"]'),
                                                          (5, 10, "(")]


def test_reading_stops_at_the_first_error_after_the_games_before_it():
    games = read_pdn("1. d3-d4 *\n1. d3-d5 *\n1. d3-d4 *")
    assert summary(next(games)) == (["d3-d4"], (), (), "*")
    with pytest.raises(PdnError, match="^game 2, line 2, column 4: no legal move: 'd3-d5'"):
        next(games)


SAMPLE = ('[Event "Şehir \\"kupası\\""]\n[White "Ömer"]\n\n1. d3-d4 d6-d5 {çok iyi}\n'
          '2. d4xd8 1-0\n\n[Event "b"]\n\n1. a3-a4 (1. b3-b4) a6-a5 *\n')


@pytest.mark.parametrize("source", [
    pytest.param(lambda tmp: SAMPLE, id="str"),
    pytest.param(lambda tmp: SAMPLE.encode(), id="bytes"),
    pytest.param(lambda tmp: b"\xef\xbb\xbf" + SAMPLE.encode(), id="bytes-with-bom"),
    pytest.param(lambda tmp: "\ufeff" + SAMPLE, id="str-with-bom"),
    pytest.param(lambda tmp: io.StringIO(SAMPLE), id="text-file"),
    pytest.param(lambda tmp: io.BytesIO(SAMPLE.encode()), id="binary-file"),
    pytest.param(lambda tmp: (tmp / "g.pdn").write_bytes(SAMPLE.encode()) and tmp / "g.pdn",
                 id="path"),
])
def test_every_kind_of_source_reads_alike(source, tmp_path):
    games = list(read_pdn(source(tmp_path)))
    assert [(g.tags, summary(g)) for g in games] == [
        ((("Event", 'Şehir "kupası"'), ("White", "Ömer")),
         (["d3-d4", "d6-d5", "d4xd6xd8=K"], ((2, "çok iyi"),), (), "1-0")),
        ((("Event", "b"),), (["a3-a4", "a6-a5"], (), (), "*")),
    ]


def test_other_encodings_on_request():
    text = SAMPLE.replace("Şehir", "Sehir").replace("kupası", "kupa").replace("ç", "c")
    data = text.encode("latin-1").replace(b"Omer", b"\xd6mer")
    (first, _) = read_pdn(data.replace("Ömer".encode("latin-1"), b"\xd6mer"), encoding="latin-1")
    assert first.tag("White") == "Ömer"
    (first, _) = read_pdn(io.BytesIO(SAMPLE.encode("utf-16")), encoding="utf-16")
    assert first.tag("White") == "Ömer"
    with pytest.raises(UnicodeDecodeError):
        list(read_pdn("Ömer".encode("latin-1") + b" *"))


@pytest.mark.parametrize("piece", [1, 2, 3, 7, 64])
def test_text_cut_into_any_pieces_reads_the_same(monkeypatch, piece):
    text = ("%escaped\n" + SAMPLE + "\n; last words\n1. d3-d4 {a b} $14 1/2-1/2\n"
            + '[Event "x"]\n1. d3-d4 d6-d5\n')
    whole = list(read_pdn(text))
    monkeypatch.setattr(pdn, "PIECE", piece)
    assert list(read_pdn(text)) == whole
    assert list(read_pdn(io.BytesIO(text.encode()))) == whole
    assert len(whole) == 4


def test_a_file_name_given_as_text_is_refused_with_a_hint(tmp_path, monkeypatch):
    (tmp_path / "games.pdn").write_text("1. d3-d4 *")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match=r"^read_pdn reads a str as PDN text, and 'games.pdn' "
                       r"names a file: pass pathlib.Path\('games.pdn'\) or an open file"):
        list(read_pdn("games.pdn"))
