"""The engine with endgame tables: it converts won endings against the tables' own defence, and
the tables are consistent with themselves on random 4-piece positions."""

import hashlib
import random
import re
import subprocess
from pathlib import Path

import pytest

import vorn

from tables_checks import consistency_faults, find_tool, materials, random_board, random_boards

TOOL = find_tool()

pytestmark = pytest.mark.heavy


SUMS = Path(__file__).resolve().parent.parent / "bench" / "tables_4.sha256"


@pytest.fixture(scope="module")
def solved(tmp_path_factory):
    directory = tmp_path_factory.mktemp("tables4")
    vorn.Tables.generate(str(directory), 4, threads=4)
    return directory


@pytest.fixture(scope="module")
def four(solved):
    return vorn.Tables(solved)


def test_four_piece_files_are_the_ones_the_tree_expects(solved):
    expected = dict(line.split()[::-1] for line in SUMS.read_text().splitlines() if line)
    found = {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in solved.iterdir()}
    assert found == expected


def won_positions(tables, count, seed):
    """Random 4-piece positions the side to move wins within the 150-action rule."""
    rng = random.Random(seed)
    four_piece = [m for m in materials(4) if sum(m) == 4]
    found = []
    while len(found) < count:
        board = random_board(rng.choice(four_piece), rng)
        p = tables.probe(board)
        if p.value == 1 and p.capture_plies is not None and p.plies > 0:
            found.append(board)
    return found


def test_engine_wins_every_won_position_against_the_tables_defence(four):
    engine = vorn.Engine(tables=four)
    results = {}
    for board in won_positions(four, 120, seed=20):
        game = vorn.Game.from_board(board)
        winner = board.turn
        while not game.status().is_over():
            if game.turn == winner:
                engine.play(game, depth=2)
            else:
                game.make_move(four.probe(game.board()).action)
        results[board.fen()] = game.status()
    assert {fen: s for fen, s in results.items() if s.winner() != board_winner(fen)} == {}


def board_winner(fen):
    return vorn.Board.from_fen(fen).turn


def test_engine_answers_a_won_root_from_the_tables(four):
    board = vorn.Board.from_fen("W:Wc2,c4:Be6,g7")
    result = vorn.Engine(tables=four).search(board, depth=1)
    p = four.probe(board)
    assert result.action == p.action
    assert result.win_in == p.plies


def test_engine_tables_must_be_tables():
    with pytest.raises(TypeError, match="tables must be a vorn.Tables, not str"):
        vorn.Engine(tables="tables")


def test_four_piece_tables_agree_with_themselves(four):
    faults = {}
    for b in random_boards(4, 100, seed=21):
        found = consistency_faults(four, b)
        if found:
            faults[b.fen()] = found
    assert faults == {}


@pytest.mark.skipif(TOOL is None, reason="vorn-tables is neither on PATH nor in the scripts directory")
def test_four_piece_tables_agree_with_a_forward_search_to_nine_plies(solved):
    # Every 4-piece material: the tool searches random positions forwards on its own, to nine
    # plies, and the tables must call decided within nine plies exactly those it finds so.
    done = subprocess.run(
        [TOOL, str(solved), "--check", "40", "--pieces", "4", "--horizon", "9", "--seed", "4"],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    compared = re.search(r"compared (\d+) positions within 9 plies \((\d+) decided there\), 0 disagree", done.stdout)
    assert compared and int(compared.group(1)) == 40 * 25 and int(compared.group(2)) > 200
