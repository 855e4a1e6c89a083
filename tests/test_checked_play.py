"""Checked play beside the unchecked one: Game.play and Board.is_legal refuse what is not listed."""

import random

import pytest
from conftest import as_tuple
from hypothesis import given
from hypothesis import strategies as st
from test_against_naive import boards, describe, random_line

import vorn


def snapshot(game):
    """Everything a refused move must leave as it was."""
    return (game.board(), game.move_count, game.halfmove_clock, game.position_count(),
            [a.delta() for a in game.line()], game.status())


def positions(seed, plies=60):
    rng = random.Random(seed)
    return random_line(vorn.Board(), rng, plies)


def check_pair(here, other):
    """Every action listed here is accepted; every one listed in `other` but not here refused."""
    listed = {a.delta() for a in here.actions()}
    for action in here.actions():
        assert here.is_legal(action), describe(here)
        game = vorn.Game.from_board(here)
        played = game.play(action)
        assert played == action and played.notation() == action.notation()
        assert game.board() == here.apply(action) and game.move_count == 1
        by_text = vorn.Game.from_board(here)
        assert by_text.play(action.notation()) == action
        assert by_text.board() == here.apply(action)
    for action in other.actions():
        if action.delta() in listed:
            continue
        assert not here.is_legal(action), describe(here)
        game = vorn.Game.from_board(here)
        before = snapshot(game)
        with pytest.raises(ValueError) as refused:
            game.play(action)
        assert str(refused.value) == (
            f"illegal move '{action.notation()}' in position {here.fen()}: "
            "not one of the position's legal actions")
        assert snapshot(game) == before


@pytest.mark.parametrize("seed", range(3))
def test_positions_from_play_refuse_each_others_actions(seed):
    line = positions(seed)
    rng = random.Random(seed)
    for here in line:
        check_pair(here, rng.choice(line))


@given(boards(), boards())
def test_custom_boards_refuse_each_others_actions(here, other):
    check_pair(here, other)
    check_pair(here, here.rotate())


def test_a_played_game_keeps_its_record():
    game = vorn.Game()
    for text in ["d3-d4", " D6-D5 ", "d4xd6xd8"]:
        game.play(text)
    assert [a.notation() for a in game.line()] == ["d3-d4", "d6-d5", "d4xd6xd8=K"]
    assert game.halfmove_clock == 0 and game.turn == vorn.Team.Black


@pytest.mark.parametrize(("text", "message"), [
    pytest.param("d3-d5", "no legal move 'd3-d5' in position {fen}", id="no-legal"),
    pytest.param("d3", "malformed move 'd3' in position {fen} (expected squares joined by 'x', "
                 "':' or '-', such as 'd3-d4' or 'd4xd6xf6')", id="malformed"),
])
def test_text_that_names_no_move_is_refused(text, message):
    game = vorn.Game()
    game.play("a3-a4")
    before = snapshot(game)
    with pytest.raises(ValueError) as refused:
        game.play(text)
    assert str(refused.value) == message.format(fen=game.board().fen())
    assert snapshot(game) == before


def test_ambiguous_text_is_refused():
    game = vorn.Game.from_board(vorn.Board.from_fen("W:WKh5:Bf2,a3,c4,f5"))
    with pytest.raises(ValueError, match="^ambiguous move 'h5xg2' in position W:WKh5"):
        game.play("h5xg2")
    assert game.move_count == 0


@pytest.mark.parametrize("move", [3, None, b"d3-d4", vorn.Board()])
def test_play_takes_an_action_or_text(move):
    game = vorn.Game()
    with pytest.raises(TypeError, match="^argument 'move': "):
        game.play(move)
    assert game.move_count == 0
    with pytest.raises(TypeError, match="^argument 'action': "):
        vorn.Board().is_legal(move)


def test_keywords_and_access():
    game = vorn.Game()
    assert game.play(move="d3-d4").notation() == "d3-d4"
    assert vorn.Board().is_legal(action=vorn.Board().actions()[0])
    with pytest.raises(TypeError):
        game.play()


# What stays unchecked, as it always was.
def test_make_move_and_apply_stay_unchecked():
    black_move = vorn.Board.from_bitboards(1, *as_tuple(vorn.Board())[1:]).actions()[0]
    game = vorn.Game()
    game.make_move(black_move)  # Black's move on White's turn is played as given
    assert game.turn == vorn.Team.Black and game.move_count == 1
    w, b, k = black_move.delta()
    assert game.board().bitboards()[:3] == (0xFFFF00 ^ w, 0xFFFF0000000000 ^ b, k)
    foreign = vorn.Board.from_fen("W:WKd1:Bb3,d3,g4,f6").actions()[0]
    assert not vorn.Board().is_legal(foreign)
    after = vorn.Board().apply(foreign)
    assert not after.is_well_formed()


def test_constructors_and_parse_action_accept_what_they_accepted():
    S = vorn.Square
    both = vorn.Board.from_squares(vorn.Team.White, [S.D4], [S.D4], [])
    assert str(both.status()) == "Draw" and not both.is_well_formed()
    assert vorn.Board.from_bitboards(0, 1, 1, 1 << 63).bitboards() == (1, 1, 1 << 63, 0)
    assert vorn.Board().parse_action("D3-D4").notation() == "d3-d4"
    for text in [" d3-d4", "d3:d4"]:
        with pytest.raises(ValueError, match="^malformed move notation"):
            vorn.Board().parse_action(text)
