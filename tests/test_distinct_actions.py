"""One entry per distinct action: the deltas of actions() with repeats dropped, in order."""

import random

import naive
import pytest
from hypothesis import given
from hypothesis import strategies as st
from test_against_naive import boards, describe, random_line
from test_fuzz_captures import lattice_boards, ring_boards

import vorn


def first_appearances(items):
    seen, kept = set(), []
    for item in items:
        if item not in seen:
            seen.add(item)
            kept.append(item)
    return kept


def check_distinct(board):
    where = describe(board)
    listed = board.actions()
    distinct = board.distinct_actions()
    # The same entries actions() shows first, with their paths, and nothing else.
    assert [a.delta() for a in distinct] == first_appearances(a.delta() for a in listed), where
    firsts = {}
    for a in listed:
        firsts.setdefault(a.delta(), a)
    assert [a.notation() for a in distinct] == [firsts[a.delta()].notation() for a in distinct]
    assert [a.path() for a in distinct] == [firsts[a.delta()].path() for a in distinct]
    game = vorn.Game.from_board(board)
    assert game.distinct_actions() == distinct, where
    return listed, distinct


# The worst repeats seen in random games, a lattice king, and a king with legal material whose
# 215,132 sequences make 62 actions.
@pytest.mark.parametrize(("fen", "listed", "distinct"), [
    pytest.param("W:WKh1,b2,g2,b3:Bc5,h5,a6,b6,b7,g7", 20, 5, id="from-play"),
    pytest.param("W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8", 215132, 62,
                 id="legal-material"),
    pytest.param("W:WKa1:B", 14, 14, id="quiet-king"),
    pytest.param("W:Wd4:Bd5,c5", 1, 1, id="single-capture"),
])
def test_known_positions(fen, listed, distinct):
    board = vorn.Board.from_fen(fen)
    assert board.perft(1) == listed
    assert len(board.distinct_actions()) == distinct


def test_lattice_of_5929_sequences():
    lattice = vorn.Board.from_bitboards(0, 1 << 63, 0x0588542251A2412A, 1 << 63)
    listed, distinct = check_distinct(lattice)
    assert (len(listed), len(distinct)) == (5929, 60)


def test_naive_generator_agrees():
    # Independent of the engine's own listing: the naive deltas with repeats dropped.
    for fen in ["W:WKh1,b2,g2,b3:Bc5,h5,a6,b6,b7,g7", "W:WKd1:Bd3,f6,g4,b3"]:
        board = vorn.Board.from_fen(fen)
        turn, white, black, kings = board.bitboards()[3], *board.bitboards()[:3]
        expected = first_appearances(naive.actions((turn, white, black, kings)))
        assert [a.delta() for a in board.distinct_actions()] == expected


@given(boards())
def test_random_boards(board):
    check_distinct(board)
    turn, white, black, kings = board.bitboards()[3], *board.bitboards()[:3]
    expected = first_appearances(naive.actions((turn, white, black, kings)))
    assert [a.delta() for a in board.distinct_actions()] == expected, describe(board)


@given(boards(most=16), st.randoms(use_true_random=False))
def test_random_play_from_dense_boards(board, rng):
    for later in random_line(board, rng, 10):
        check_distinct(later)


@given(st.one_of(lattice_boards(), ring_boards()))
def test_lattices_and_rings(position):
    check_distinct(vorn.Board.from_bitboards(*position))


@pytest.mark.parametrize("bits", [
    pytest.param((0, 1 | 2, 2 | 4, 0), id="both-colours"),
    pytest.param((1, 1 << 9, 1 << 10 | 1 << 11, 1 << 40), id="lone-king-bit"),
    pytest.param((0, 1 << 27, (1 << 28) | (1 << 35), 0xFFFFFFFFFFFFFFFF), id="every-king-bit"),
])
def test_malformed_boards_list_as_actions_does(bits):
    check_distinct(vorn.Board.from_bitboards(*bits))


def test_actions_keeps_its_repeats():
    board = vorn.Board.from_fen("W:WKh1,b2,g2,b3:Bc5,h5,a6,b6,b7,g7")
    deltas = [a.delta() for a in board.actions()]
    assert len(deltas) == 20 and len(set(deltas)) == 5


def king_rich_board(rng):
    # A king or two of the side to move among 10 to 40 opponent men (the hop set's slots are
    # one word wide up to 16 opponent pieces, two up to 32, four past), a few own men as walls.
    order = rng.sample(range(64), 64)
    n_kings, n_own, n_opponent = rng.randint(1, 2), rng.randint(0, 4), rng.randint(10, 40)
    kings = order[:n_kings]
    own = kings + order[n_kings : n_kings + n_own]
    opponent = order[n_kings + n_own : n_kings + n_own + n_opponent]
    crowned = [sq for sq in opponent if rng.random() < 0.2] + kings
    turn = rng.randint(0, 1)
    white, black = (own, opponent) if turn == 0 else (opponent, own)
    return vorn.Board.from_bitboards(
        turn, sum(1 << sq for sq in white), sum(1 << sq for sq in black),
        sum(1 << sq for sq in crowned))


@pytest.mark.heavy
def test_random_king_rich_boards():
    rng = random.Random(17)
    repeated = 0
    for _ in range(10_000):
        board = king_rich_board(rng)
        listed, distinct = check_distinct(board)
        repeated += len(listed) > len(distinct)
    assert repeated > 500  # the boards do exercise the repeats


# A king over 23 men and a king it cannot take (h8): 2,957,724 sequences, 63 actions, found
# by climbing from the legal-material position towards more sequences.
CLIMBED = "W:WKa4:Bc1,e1,g1,b2,d2,f2,h2,a3,e3,g3,c4,g4,c5,f5,a6,b6,e6,g6,h6,c7,g7,d8,f8,Kh8"


@pytest.mark.parametrize(("fen", "listed", "distinct"), [
    pytest.param("W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8", 215132, 62,
                 id="legal-material"),
    pytest.param(CLIMBED, 2957724, 63, id="climbed", marks=pytest.mark.heavy),
])
def test_the_divided_count_lists_the_same_actions(fen, listed, distinct):
    # The divided count finds its distinct roots from every sequence, sorted: another way to
    # the first appearances, which its notations (with every square of the walk) show in order.
    board = vorn.Board.from_fen(fen)
    divided = vorn.perft(board, 1, divide=True)
    assert [a.notation() for a in board.distinct_actions()] == list(divided)
    assert (sum(divided.values()), len(divided)) == (listed, distinct)


def climbed_king_board(rng, sequences):
    # A king or two and 10 to 16 opponent pieces, one piece moved at a time towards more
    # sequences until there are `sequences`: the kings' capture trees grow past the few
    # hundred hops after which the kings are listed from their graphs of taken sets.
    order = rng.sample(range(64), 64)
    n_kings, n_own, n_opponent = rng.randint(1, 2), rng.randint(0, 2), rng.randint(10, 16)
    kings = order[:n_kings]
    own = set(kings + order[n_kings : n_kings + n_own])
    opponent = set(order[n_kings + n_own : n_kings + n_own + n_opponent])
    crowned = {sq for sq in opponent if rng.random() < 0.2}
    turn = rng.randint(0, 1)

    def make(opp):
        mine, theirs = sum(1 << sq for sq in own), sum(1 << sq for sq in opp)
        white, black = (mine, theirs) if turn == 0 else (theirs, mine)
        return vorn.Board.from_bitboards(
            turn, white, black, sum(1 << sq for sq in (crowned & opp) | set(kings)))

    board = make(opponent)
    count = board.perft(1)
    for _ in range(600):
        if count >= sequences:
            break
        moved = (opponent - {rng.choice(sorted(opponent))}) | {
            rng.choice([sq for sq in range(64) if sq not in opponent and sq not in own])}
        candidate = make(moved)
        if candidate.perft(1) >= count:
            opponent, board, count = moved, candidate, candidate.perft(1)
    return board, count


@pytest.mark.parametrize("seed", range(6))
def test_climbed_king_boards(seed):
    rng = random.Random(seed)
    big = 0
    for _ in range(4):
        board, count = climbed_king_board(rng, 4000)
        check_distinct(board)
        big += count >= 4000
    assert big >= 1


@pytest.mark.parametrize("seed", range(100, 104))
def test_climbed_king_boards_against_naive(seed):
    # Boards whose kings go to their graphs, each listing against the naive generator's deltas
    # with repeats dropped, which shares no code with the graphs.
    rng = random.Random(seed)
    graphs = 0
    for _ in range(3):
        board, count = climbed_king_board(rng, 2000)
        turn, white, black, kings = board.bitboards()[3], *board.bitboards()[:3]
        expected = first_appearances(naive.actions((turn, white, black, kings)))
        assert [a.delta() for a in board.distinct_actions()] == expected, describe(board)
        graphs += count >= 2000
    assert graphs >= 1


@pytest.mark.heavy
def test_many_climbed_king_boards():
    rng = random.Random(29)
    big = 0
    for _ in range(400):
        board, count = climbed_king_board(rng, 20_000)
        check_distinct(board)
        big += count >= 20_000
    assert big > 40  # 62 of them with this seed


# Kings whose captures go to their graphs of taken sets, each checked entry by entry against
# actions() with its repeats dropped: the legal-material position (one final set, all 16
# pieces), and boards climbed towards 20,000 sequences (bench/bench_distinct.py, seed 29):
# one king, two, 64 actions (as many as a graph's masks hold), and more than 64.
@pytest.mark.parametrize(("fen", "listed", "distinct"), [
    pytest.param("W:WKa4:BKc1,Kg1,d2,h2,a3,e3,c4,g4,f5,a6,b6,e6,h6,c7,g7,d8", 215132, 62,
                 id="legal-material"),
    pytest.param("W:Wg1,Ka7:Bb2,g2,a3,h3,b4,d4,e5,a6,c6,d6,f6,h6,b7,e7,b8,e8", 21569, 62,
                 id="one-king"),
    pytest.param("B:Wb1,e1,a2,d2,Kf2,Ke3,g3,c4,d5,h5,b6,g6,a7,d7,f7,c8:BKf3,Kg5", 29523, 119,
                 id="two-kings"),
    pytest.param("W:WKf3:Bd1,e2,d3,g3,b4,c4,f4,h4,g5,d6,h6,a7,e7,b8,f8", 26532, 64,
                 id="sixty-four"),
    pytest.param("B:We1,b2,f2,a3,c3,g3,e4,h4,d5,f5,a6,b6,g6,e7,h7,f8:BKh1,Kg7", 20706, 121,
                 id="two-kings-121"),
    pytest.param("W:Wc3,Kc5,Ke6,g7:BKc1,g1,c2,h2,b3,d4,a5,e5,Kg5,c6,f6,b7,h7,d8,g8", 29399, 104,
                 id="two-kings-among-men"),
])
def test_hard_king_captures(fen, listed, distinct):
    board = vorn.Board.from_fen(fen)
    entries, firsts = check_distinct(board)
    assert (len(entries), len(firsts)) == (listed, distinct)
