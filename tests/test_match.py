"""The match runner: its Elo arithmetic, the two-ply player, a small match and the command."""

import io
import math
import random
import subprocess
import sys

import pytest

import vorn
from vorn_tools import match
from vorn_tools.pdn import read_pdn


@pytest.mark.parametrize(
    "score, expected",
    [(0.5, 0.0), (0.75, 190.848501887865), (0.25, -190.848501887865), (0.64, 99.950989),
     (0.9, 381.697003775730), (1.0, math.inf), (0.0, -math.inf)])
def test_elo_of_a_score(score, expected):
    assert match.elo(score) == pytest.approx(expected, abs=1e-3)


def test_elo_interval_by_hand():
    # 60 wins, 20 draws, 20 losses: mean 0.7; per-game spread
    # (60 * 0.09 + 20 * 0.04 + 20 * 0.49) / 100 = 0.16, so the error is 0.04 and the 95 %
    # bounds are 0.7 -+ 1.959964 * 0.04.
    value, low, high = match.elo_interval(60, 20, 20)
    assert value == pytest.approx(-400 * math.log10(1 / 0.7 - 1))
    half = 1.959963985 * 0.04
    assert low == pytest.approx(-400 * math.log10(1 / (0.7 - half) - 1), abs=1e-6)
    assert high == pytest.approx(-400 * math.log10(1 / (0.7 + half) - 1), abs=1e-6)
    assert match.elo_interval(10, 80, 10) == pytest.approx(
        (0.0, match.elo(0.5 - 1.959963985 * math.sqrt(0.05 / 100)),
         match.elo(0.5 + 1.959963985 * math.sqrt(0.05 / 100))))
    # All wins: Wilson's interval, whose lower end for n games is n / (n + z**2).
    value, low, high = match.elo_interval(200, 0, 0)
    assert value == high == math.inf
    assert low == pytest.approx(match.elo(200 / (200 + 1.959963985 ** 2)))
    value, low, high = match.elo_interval(0, 50, 0)
    assert value == 0 and low == pytest.approx(-high)
    assert high == pytest.approx(match.elo(0.5 + 1.959963985 * 0.5 / 50))


def test_sprt_ratio():
    # Mean 0.6 with spread 0.24 a game, for H0 0 Elo and H1 a score of 1/(1+10**-0.25).
    s1 = 1 / (1 + 10 ** (-100 / 400))
    expected = 100 * (s1 - 0.5) * (1.2 - 0.5 - s1) / (2 * 0.24)
    assert match.sprt_llr(60, 0, 40, 0, 100) == pytest.approx(expected)
    assert match.sprt_llr(50, 0, 50, 0, 100) < 0 < match.sprt_llr(70, 0, 30, 0, 100)
    # Straight wins: near the exact ratio n * log(s1 / 0.5) of games that are won or lost.
    assert match.sprt_llr(12, 0, 0, 0, 100) == pytest.approx(12 * math.log(s1 / 0.5), rel=0.1)


@pytest.mark.parametrize(
    "fen, best",
    [
        # Nothing can be won or lost: every action ties.
        ("W:Wa2,h2:Bh7,g7", {"a2-a3", "a2-b2", "h2-h3", "h2-g2"}),
        # d4-d5 hands d6 a capture; every other action keeps the balance.
        ("W:Wd4,a2:Bd6,h7", {"d4-c4", "d4-e4", "a2-a3", "a2-b2"}),
        # The king must take, and may land on any square beyond.
        ("W:WKa1,h2:Ba5,h7", {"a1xa6", "a1xa7", "a1xa8"}),
    ])
def test_two_ply_player_prefers_material(fen, best):
    board = vorn.Board.from_fen(fen)
    assert best == _brute_force_best(board)
    expected = best
    choices = {match.two_ply_choice(board, random.Random(seed)).notation()
               for seed in range(40)}
    assert choices == expected


def _brute_force_best(board):
    # The same rule written out on the full action lists, without the player's shortcuts.
    def mine_after(b, mover):
        status = b.status()
        if status.is_over():
            w = status.winner()
            return 0 if w is None else (1000 if w == mover else -1000)
        white, black, kings, turn = b.bitboards()
        own, other = (white, black) if mover == vorn.Team.White else (black, white)
        return ((own & ~kings).bit_count() + 3 * (own & kings).bit_count()
                - (other & ~kings).bit_count() - 3 * (other & kings).bit_count())
    mover = board.turn
    values = {}
    for a in board.actions():
        child = board.apply(a)
        replies = child.actions() if child.status().is_in_progress() else []
        values[a.notation()] = (min(mine_after(child.apply(r), mover) for r in replies)
                                if replies else mine_after(child, mover))
    top = max(values.values())
    return {n for n, v in values.items() if v == top}


def test_two_ply_player_on_random_positions():
    rng = random.Random(5)
    for _ in range(30):
        game = vorn.Game()
        for _ in range(rng.randrange(4, 40)):
            if not game.status().is_in_progress():
                break
            game.make_move(rng.choice(game.actions()))
        board = game.board()
        if not board.status().is_in_progress():
            continue
        chosen = {match.two_ply_choice(board, random.Random(s)).notation() for s in range(8)}
        assert chosen <= _brute_force_best(board)


def _first_legal(game):
    return game.actions()[0]


def test_small_match_counts_and_pdn():
    out = io.StringIO()
    seen = []
    result = match.play_match("engine:nodes=200", _first_legal, 6, pdn=out,
                              progress=seen.append, seed=3)
    assert result.games == 6 == result.wins + result.draws + result.losses
    assert [r.games for r in seen] == [1, 2, 3, 4, 5, 6]
    records = list(read_pdn(out.getvalue()))
    assert len(records) == 6
    scores = []
    for k, record in enumerate(records):
        game = record.game()
        first_white = record.tag("White") == "engine(nodes=200)"
        assert first_white == (k % 2 == 0)
        assert record.tag("Opening") == " ".join(match.opening(k // 2))
        opened = vorn.Game()
        for text in match.opening(k // 2):
            opened.make_move(opened.read_move(text))
        assert list(record.actions[:4]) == opened.line()
        winner = game.status().winner()
        scores.append(0.5 if winner is None else
                      float((winner == vorn.Team.White) == first_white))
    assert (scores.count(1.0), scores.count(0.5), scores.count(0.0)) == (
        result.wins, result.draws, result.losses)


def test_openings_are_legal_and_distinct():
    boards = set()
    for moves in match.OPENINGS:
        game = vorn.Game()
        for text in moves:
            game.make_move(game.read_move(text))
        assert game.status().is_in_progress()
        boards.add(game.board())
    assert len(boards) == len(match.OPENINGS) >= 500


@pytest.mark.parametrize("workers", [1, 2])
def test_sequential_test_stops_a_clear_match(workers):
    result = match.play_match("engine:depth=2", "random", 200, sprt=(0, 200), workers=workers)
    assert result.verdict == "H1" and result.games < 50 and result.losses == 0


def test_fixed_limits_replay_with_workers():
    one = match.play_match("engine:nodes=300", "twoply", 4, seed=1)
    two = match.play_match("engine:nodes=300", "twoply", 4, seed=1, workers=2)
    assert (one.wins, one.draws, one.losses) == (two.wins, two.draws, two.losses)


@pytest.mark.parametrize("bad, message", [
    (("nobody", "random"), "unknown player"),
    (("engine:speed=3", "random"), "unknown engine setting"),
    (("engine:depth", "random"), "KEY=VALUE"),
])
def test_bad_players(bad, message):
    with pytest.raises(ValueError, match=message):
        match.play_match(*bad, 2)
    with pytest.raises(ValueError, match="workers"):
        match.play_match("random", "random", 2, workers=7)


def test_command(tmp_path):
    command = [sys.executable, "-m", "vorn_tools.match"]
    shown = subprocess.run(command + ["--help"], capture_output=True, text=True, check=True)
    assert "--sprt" in shown.stdout and "twoply" in shown.stdout
    path = tmp_path / "games.pdn"
    ran = subprocess.run(command + ["engine:nodes=100", "twoply", "-n", "2", "--pdn", str(path),
                                    "-q"], capture_output=True, text=True, check=True)
    assert ran.stdout.startswith("engine(nodes=100) vs twoply: 2 games")
    assert len(list(read_pdn(path))) == 2
    refused = subprocess.run(command + ["chess", "random"], capture_output=True, text=True)
    assert refused.returncode == 2 and "unknown player" in refused.stderr
