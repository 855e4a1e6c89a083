import random

import pytest

import vorn
from vorn_tools.pdn import PdnGame, read_pdn, write_pdn

WORDS = ["good", "bad", "Ayşe", "x", "a(b)", "[tag]", "50%", "\"quoted\"", "d3-d4", "1-0", "{"]
ANNOTATIONS = ["!", "?", "!!", "??", "!?", "?!", "$1", "$14", "$201"]
RESULTS = ["1-0", "0-1", "1/2-1/2", "0-0", "*"]


def random_start(rng):
    """A well-formed position with kings on both sides, so long king captures come up, and
    men off the rank where they would have been crowned."""
    while True:
        squares = rng.sample(range(64), rng.randint(3, 14))
        split = rng.randint(1, len(squares) - 1)
        white, black = squares[:split], squares[split:]
        kings = [s for s in squares if rng.random() < 0.35]
        if any(s >= 56 and s not in kings for s in white) or any(
                s < 8 and s not in kings for s in black):
            continue
        board = vorn.Board.from_bitboards(rng.randint(0, 1), sum(1 << s for s in white),
                                          sum(1 << s for s in black), sum(1 << s for s in kings))
        if board.actions():
            return board


def random_record(rng):
    start = vorn.Board() if rng.random() < 0.5 else random_start(rng)
    game = vorn.Game.from_board(start)
    for _ in range(rng.randint(0, 160)):
        if game.status().is_over():
            break
        game.make_move(rng.choice(game.actions()))
    plies = game.move_count
    notes = lambda pool, k: sorted(((rng.randint(0, plies), " ".join(
        rng.choices(pool, k=rng.randint(1, 4)))) for _ in range(k)), key=lambda n: n[0])
    comments = notes(WORDS, rng.randint(0, 4))
    annotations = sorted(((rng.randint(0, plies), rng.choice(ANNOTATIONS))
                          for _ in range(rng.randint(0, 4))), key=lambda n: n[0])
    tags = [(name, " ".join(rng.choices(WORDS, k=2)))
            for name in rng.sample(["Event", "White", "Black", "Annotator", "Round", "Time"],
                                   rng.randint(0, 4))]
    result = None if game.status().is_over() else rng.choice(RESULTS)
    return PdnGame.from_game(game, tags=tags, result=result, comments=comments,
                             annotations=annotations)


def check_round_trip(count, seed):
    rng = random.Random(seed)
    records = [random_record(rng) for _ in range(count)]
    for full in (False, True):
        text = write_pdn(records, full_notation=full)
        back = list(read_pdn(text))
        assert len(back) == len(records)
        for before, after in zip(records, back):
            assert after == before, before.pdn()
            assert [a.delta() for a in after.actions] == [a.delta() for a in before.actions]
            assert after.game().board() == before.game().board()
    return records


def test_random_games_read_back_equal():
    records = check_round_trip(150, 1)
    assert any(a.capture_count() >= 3 for r in records for a in r.actions)
    assert any(a.is_promotion() for r in records for a in r.actions)


@pytest.mark.heavy
def test_ten_thousand_random_games_read_back_equal():
    records = check_round_trip(10_000, 2)
    longest = max(a.capture_count() for r in records for a in r.actions)
    assert longest >= 5
    assert sum(a.is_promotion() for r in records for a in r.actions) > 1000
    assert sum(r.start != vorn.Board() for r in records) > 4000
