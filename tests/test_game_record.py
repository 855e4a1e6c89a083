import random

import naive
import pytest
from conftest import as_tuple, position

import vorn

# Both kings can shuffle without any capture coming up.
SHUFFLE_BOARD = position(white=["a1", "c2"], black=["h8", "f7"], kings=["a1", "h8"])
SHUFFLE = ["a1-b1", "h8-g8", "b1-a1", "g8-h8"]

# Men on rows 3 and 6 fence the kings into rows 1-2 and 7-8: kings roam, nobody captures.
FENCED_BOARD = position(white=["a1", *(f + "3" for f in "abcdefgh")],
                        black=["a8", *(f + "6" for f in "abcdefgh")], kings=["a1", "a8"])
# Closed king tours of 15 and 16 squares: no position of the two comes back within 480 plies.
WHITE_TOUR = ["a1", "c1", "d1", "e1", "f1", "g1", "h1", "h2", "g2", "f2", "e2", "d2", "c2", "b2",
              "a2"]
BLACK_TOUR = ["a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8", "h7", "g7", "f7", "e7", "d7", "c7",
              "b7", "a7"]


def find(actions, move):
    """The first action written `move`; equal sequences are listed once each and alike."""
    matches = [a for a in actions if a.notation() == move]
    assert matches, f"{move} is not among {[a.notation() for a in actions]}"
    return matches[0]


def play(game, *moves):
    """Plays actions given by notation; each must be legal in its position."""
    for move in moves:
        game.make_move(find(game.actions(), move))


def observed(game):
    return (str(game.status()), game.position_count(), game.halfmove_clock, game.move_count)


def test_new_game():
    game = vorn.Game()
    assert game.board() == vorn.Board()
    assert observed(game) == ("In Progress", 1, 0, 0)
    assert not game.is_threefold_repetition()
    assert game.undo_move() is False


def test_threefold_repetition_by_king_shuffle():
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    counts, statuses = [], []
    for move in SHUFFLE * 2:
        play(game, move)
        counts.append(game.position_count())
        statuses.append(str(game.status()))
    assert counts == [1, 1, 1, 2, 2, 2, 2, 3]
    assert statuses == ["In Progress"] * 7 + ["Draw"]
    assert game.is_threefold_repetition()
    assert str(game.board().status()) == "In Progress"


def test_same_placement_with_the_other_side_to_move_is_a_new_position():
    # Three white moves along one file restore the placement after five plies, Black to move.
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    play(game, "a1-a3", "h8-g8", "a3-a2", "g8-h8", "a2-a1")
    assert game.board().bitboards()[:3] == SHUFFLE_BOARD.bitboards()[:3]
    assert game.turn == vorn.Team.Black
    assert game.position_count() == 1


@pytest.mark.parametrize(
    ("board", "moves", "clocks"),
    [
        pytest.param(vorn.Board(), ["c3-c4", "b6-b5", "c4-c5", "b5xd5"], [1, 2, 3, 0],
                     id="capture-resets"),
        pytest.param(position(white=["d7"], black=["a6"]), ["d7-d8=K", "a6-a5", "d8-d1"],
                     [1, 2, 3], id="promotion-and-king-moves-count"),
        pytest.param(position(white=["a1"], black=["c1", "e3", "c5", "a3", "h7"], kings=["a1"],
                              turn="black"), ["h7-h6", "a1xe1xe5xa5xa1"], [1, 0],
                     id="capture-back-on-the-start-square-resets"),
    ],
)
def test_halfmove_clock(board, moves, clocks):
    game = vorn.Game.from_board(board)
    seen = []
    for move in moves:
        play(game, move)
        seen.append(game.halfmove_clock)
    assert seen == clocks


def test_undo_of_a_capture_restores_the_clock():
    game = vorn.Game()
    play(game, "c3-c4", "b6-b5", "c4-c5", "b5xd5")
    assert game.undo_move() is True
    assert (game.halfmove_clock, game.move_count) == (3, 3)


def test_undo_forgets_a_first_seen_position():
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    play(game, "a1-b1")
    game.undo_move()
    assert game.board() == SHUFFLE_BOARD
    assert game.position_count() == 1
    play(game, "a1-b1")
    assert game.position_count() == 1


def test_undo_takes_back_one_occurrence():
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    play(game, *SHUFFLE)
    assert game.position_count() == 2
    game.undo_move()
    assert game.position_count() == 1
    play(game, "g8-h8")
    assert game.position_count() == 2


def test_undo_everything_then_nothing():
    game = vorn.Game()
    play(game, "c3-c4", "b6-b5")
    assert [game.undo_move() for _ in range(3)] == [True, True, False]
    assert game.board() == vorn.Board()
    assert observed(game) == ("In Progress", 1, 0, 0)


def test_clear_history_keeps_the_board():
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    play(game, *SHUFFLE, *SHUFFLE[:3])
    before = game.board()
    game.clear_history()
    assert game.board() == before
    assert observed(game) == ("In Progress", 1, 0, 0)
    assert game.undo_move() is False


def tour_move(tour, k):
    return f"{tour[k % len(tour)]}-{tour[(k + 1) % len(tour)]}"


def test_clock_at_149_plays_on_and_150_is_a_draw():
    game = vorn.Game.from_board(FENCED_BOARD)
    for ply in range(150):
        play(game, tour_move(BLACK_TOUR if ply % 2 else WHITE_TOUR, ply // 2))
        assert (game.position_count(), game.halfmove_clock) == (1, ply + 1)
        assert str(game.status()) == ("Draw" if ply == 149 else "In Progress")


def test_won_position_beats_repetition_and_clock():
    # Black has no pieces; a foreign action gives it two and takes them back, never capturing.
    game = vorn.Game.from_board(position(white=["a1", "c3"], kings=["a1"]))
    appear = find(position(black=["a8"], kings=["a8"], turn="black").actions(), "a8-b8")
    for _ in range(40):
        play(game, "a1-b1")
        game.make_move(appear)
        play(game, "b1-a1")
        game.make_move(appear)
    assert (game.position_count(), game.halfmove_clock) == (41, 160)
    assert game.is_threefold_repetition()
    assert str(game.status()) == "Won by White"


def test_one_piece_against_one_is_a_draw_with_the_clock_low():
    game = vorn.Game.from_board(position(white=["d4"], black=["h8"], kings=["d4"]))
    assert str(game.status()) == "Draw"
    play(game, "d4-d5", "h8-g8")
    assert str(game.status()) == "Draw"


@pytest.mark.parametrize(
    ("board", "depth"),
    [
        pytest.param(vorn.Board(), 4, id="start"),
        pytest.param(SHUFFLE_BOARD, 3, id="kings"),
        pytest.param(position(white=["a1"], black=["c1", "e3", "c5", "a3"], kings=["a1"]), 3,
                     id="duplicate-captures"),
        pytest.param(position(white=["a1"], black=["a2", "a3", "b1", "c1"]), 3, id="blocked"),
        pytest.param(position(white=["d7", "c3"], black=["b6", "a7"]), 4, id="promotions"),
    ],
)
def test_game_perft_equals_board_perft_and_changes_nothing(board, depth):
    game = vorn.Game.from_board(board)
    if game.actions():
        game.make_move(game.actions()[0])
    before = (repr(game), game.board(), observed(game))
    assert [game.perft(d) for d in range(depth + 1)] == [
        game.board().perft(d) for d in range(depth + 1)
    ]
    assert (repr(game), game.board(), observed(game)) == before


def test_regression_position_key_lost_a_king_on_rank_8():
    # A key mixing the four words cancelled out a lone black king on b8-h8, so each position
    # below was counted as a repeat of the one four plies back: a draw by repetition at ply 8.
    game = vorn.Game.from_board(position(white=["a3", "a1"], black=["c8"], kings=["c8"]))
    moves = ["a3-b3", "c8-d8", "b3-a3", "d8-e8", "a3-b3", "e8-f8", "b3-a3", "f8-g8", "a3-b3",
             "g8-h8"]
    counts, statuses = [], []
    for move in moves:
        play(game, move)
        counts.append(game.position_count())
        statuses.append(str(game.status()))
    assert counts == [1] * len(moves)
    assert statuses == ["In Progress"] * len(moves)


def test_regression_positions_of_one_key_are_counted_apart():
    # Positions whose keys white ^ black*K1 ^ kings*K2 ^ turn*K3 are all one value once crowded
    # one bucket of the position map, so that restoring a line of them took quadratic time;
    # they are still told apart, counted and undone one by one.
    mask, k1, k3, key = (1 << 64) - 1, 0x9E3779B97F4A7C15, 0x2545F4914F6CDD1D, 0xDA3A
    rng = random.Random(7)
    boards = []
    for i in range(20_000):
        black = rng.getrandbits(64)
        boards.append((i % 2, key ^ ((black * k1) & mask) ^ (i % 2 * k3), black))
    boards.append(boards[-2])  # the line comes back to the position two plies before
    history = b"".join((a[1] ^ b[1]).to_bytes(8, "little") + (a[2] ^ b[2]).to_bytes(8, "little")
                       + bytes(8) for a, b in zip(boards, boards[1:]))
    game = vorn._restore_game(0, boards[0][1], boards[0][2], 0, history)
    assert (game.move_count, game.position_count()) == (20_000, 2)
    for turn, white, black in reversed(boards[:-1]):
        assert game.undo_move()
        assert game.board().bitboards() == (white, black, 0, turn)
        assert game.position_count() == 1
    assert not game.undo_move() and game.move_count == 0


def test_counts_and_clock_saturate():
    game = vorn.Game.from_board(SHUFFLE_BOARD)
    cycle = []
    for move in SHUFFLE:
        cycle.append(find(game.actions(), move))
        game.make_move(cycle[-1])
    counts = {}
    for occurrence in range(3, 16402):
        for action in cycle:
            game.make_move(action)
        counts[occurrence] = game.position_count()
    assert [counts[n] for n in (254, 255, 256, 16401)] == [254, 255, 255, 255]
    assert game.move_count == 65600
    assert game.halfmove_clock == 65535
    assert str(game.status()) == "Draw"


def expected_status(line, clock):
    """The game's status from the boards played so far, worked out without the engine."""
    bare = naive.status(line[-1])
    if bare != "In Progress":
        return bare
    if line.count(line[-1]) > 2 or clock > 149:
        return "Draw"
    return bare


def pick(rng, game, played):
    """A random action, often a king's, often the one that undoes our last: repeats come up."""
    actions = game.actions()
    if len(played) > 1 and played[-2] in actions and rng.random() < 0.4:
        return played[-2]
    kings = game.board().bitboards()[2]
    by_king = [a for a in actions if kings >> int(a.source()) & 1]
    return rng.choice(by_king if by_king and rng.random() < 0.9 else actions)


@pytest.mark.parametrize("board", [pytest.param(vorn.Board(), id="start"),
                                   pytest.param(FENCED_BOARD, id="fenced-kings")])
@pytest.mark.parametrize("seed", range(3))
def test_random_games_to_the_end(board, seed):
    rng = random.Random(seed)
    game = vorn.Game.from_board(board)
    line, clocks, played = [as_tuple(board)], [0], []
    for _ in range(5000):
        if game.status().is_over():
            break
        if played and rng.random() < 0.1:
            assert game.undo_move() is True
            line.pop()
            clocks.pop()
            played.pop()
        else:
            action = pick(rng, game, played)
            game.make_move(action)
            line.append(as_tuple(game.board()))
            clocks.append(0 if action.captured_bitboard() else clocks[-1] + 1)
            played.append(action)
        count = line.count(line[-1])
        expected = (expected_status(line, clocks[-1]), count, clocks[-1], len(line) - 1)
        assert observed(game) == expected, f"after {len(line) - 1} plies of seed {seed}"
        assert game.is_threefold_repetition() == (count > 2)
    assert game.status().is_over()
