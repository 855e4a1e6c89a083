"""The batched environment: its action space against a Python reading of the encoding rule, its
steps against Board.apply, its flags and rewards against Game, and its seeded players."""

import _thread
import random
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import vorn

Env = vorn.Env
REASONS = {name: code for code, name in enumerate(Env.END_REASONS)}

# Found by a search for boards where many captures share their ends.
SHARED_ENDS = [
    (0, 0x0e481010, 0x4040b15061024242, 0x4e481010),
    (0, 0x8000000000100701, 0x0810101098671012, 0x8000100010140701),
    (0, 0x8a00010a00000026, 0x400808f40b088448, 0x8a00010a0000002e),
]


def distinct(board):
    """The legal actions with equal deltas counted once, first in actions() order."""
    seen = {}
    for a in board.actions():
        seen.setdefault(a.delta(), a)
    return list(seen.values())


def reference_indices(board):
    """{delta: index} by the documented rule: source * 64 + destination for the first action
    with those ends, ordered by captured set; the others take 4096, 4097, ... in that order."""
    keyed = sorted((int(a.source()) * 64 + int(a.destination()), a.captured_bitboard(), a.delta())
                   for a in distinct(board))
    indices, extra, previous = {}, 0, None
    for ends, _, delta in keyed:
        if ends == previous:
            indices[delta] = Env.ENDS_SLOTS + extra
            extra += 1
        else:
            indices[delta] = ends
        previous = ends
    return indices


def random_game_positions(games, seed):
    played = Env.random_selfplay(games, seed=seed)
    return [vorn.Board.from_bitboards(int(t), int(w), int(b), int(k))
            for w, b, k, t in np.asarray(played["positions"])]


def dense_positions(count, seed):
    """Boards of any density and king share, men on their last rank crowned, still in play."""
    rng = random.Random(seed)
    boards = []
    while len(boards) < count:
        white = black = kings = 0
        pw, pb, pk = rng.random() * 0.6, rng.random() * 0.7, rng.random()
        for sq in range(64):
            u = rng.random()
            if u < pw:
                white |= 1 << sq
            elif u < pw + pb * (1 - pw):
                black |= 1 << sq
            else:
                continue
            if rng.random() < pk:
                kings |= 1 << sq
        kings |= (white & 0xff00000000000000) | (black & 0xff)
        board = vorn.Board.from_bitboards(rng.randrange(2), white, black, kings)
        if board.status().is_in_progress():
            boards.append(board)
    return boards


def check_positions(boards, seed):
    """Legal indices equal the distinct actions, one index each; each index converts both ways;
    stepping a random legal index gives Board.apply of its action."""
    rng = random.Random(seed)
    env = Env(len(boards), boards=boards, planes=False, auto_reset=False)
    indices, offsets = (np.asarray(x) for x in env.legal_indices())
    mask = np.unpackbits(np.asarray(env.mask), axis=1, bitorder="little").astype(bool)
    assert (mask == np.asarray(env.dense_mask())).all()
    chosen, expected, shared = [], [], 0
    for g, board in enumerate(boards):
        reference = reference_indices(board)
        legal = indices[offsets[g]:offsets[g + 1]].tolist()
        assert legal == sorted(reference.values())
        assert sorted(np.flatnonzero(mask[g]).tolist()) == legal
        shared += any(i >= Env.ENDS_SLOTS for i in legal)
        by_index = {i: d for d, i in reference.items()}
        for i in rng.sample(legal, min(3, len(legal))):
            action = Env.index_action(board, i)
            assert action.delta() == by_index[i]
            assert Env.action_index(board, action) == i
        pick = rng.choice(legal)
        chosen.append(pick)
        expected.append(board.apply(Env.index_action(board, pick)))
    env.step(np.array(chosen, dtype=np.int64))
    assert [env.board(g) for g in range(len(boards))] == expected
    return shared


def test_start_position_indices():
    board = vorn.Board()
    assert sorted(reference_indices(board).values()) == [(16 + k) * 64 + 24 + k for k in range(8)]
    assert [Env.index_action(board, (16 + k) * 64 + 24 + k).notation() for k in (0, 3)] == [
        "a3-a4", "d3-d4"]


def test_captures_sharing_ends_take_extra_slots_in_order():
    boards = [vorn.Board.from_bitboards(*b) for b in SHARED_ENDS]
    assert check_positions(boards, 1) == len(boards)


@pytest.mark.parametrize(("games", "dense"), [
    pytest.param(40, 2000, id="small"),
    pytest.param(800, 100_000, id="large", marks=pytest.mark.heavy),
])
def test_action_space_over_random_and_dense_positions(games, dense):
    boards = random_game_positions(games, seed=11) + dense_positions(dense, seed=12)
    shared = sum(check_positions(boards[i:i + 4096], i) for i in range(0, len(boards), 4096))
    assert shared > 0  # the extra slots were exercised


def game_action(game, board):
    """The action of `game` that leads to `board`."""
    return next(a for a in game.actions() if game.board().apply(a) == board)


@pytest.mark.parametrize("steps", [
    pytest.param(3000, id="small"),
    pytest.param(200_000, id="large", marks=pytest.mark.heavy),
])
def test_flags_and_rewards_agree_with_game(steps):
    games = 32
    env = Env(games, seed=5, threads=2)
    record = [vorn.Game() for _ in range(games)]
    ended = set()
    for _ in range(steps // games):
        done = np.asarray(env.terminated) | np.asarray(env.truncated)
        env.step_random()
        for g in range(games):
            if done[g]:
                record[g] = vorn.Game()
                assert env.board(g) == record[g].board()
                assert not env.terminated[g] and env.plies[g] == 0
                continue
            record[g].make_move(game_action(record[g], env.board(g)))
            status = record[g].status()
            assert env.halfmove_clock(g) == record[g].halfmove_clock
            assert env.position_count(g) == record[g].position_count()
            assert env.plies[g] == record[g].move_count
            assert bool(env.terminated[g]) == status.is_over()
            white = 0.0 if not status.is_won() else (
                1.0 if status.winner() == vorn.Team.White else -1.0)
            assert env.rewards[g, 0] == white and env.rewards[g, 1] == -white
            reason = Env.END_REASONS[env.reason[g]]
            if status.is_over():
                ended.add(reason)
                bare = env.board(g).status()
                assert (reason in ("no_pieces", "blocked", "one_against_one")) == bare.is_over()
                if reason == "repetition":
                    assert record[g].is_threefold_repetition()
                if reason == "action_limit":
                    assert record[g].halfmove_clock >= 150
            else:
                assert reason == "none"
                assert env.legal_counts[g] == len(distinct(env.board(g)))
    assert ended


def test_step_limit_truncates_and_the_next_step_resets():
    env = Env(3, step_limit=4)
    for _ in range(4):
        assert not np.asarray(env.truncated).any()
        env.step_random()
    assert np.asarray(env.truncated).all() and not np.asarray(env.terminated).any()
    assert np.asarray(env.legal_counts).tolist() == [0, 0, 0]
    env.step([123456, -1, 0])  # ignored: the games are reset
    assert [env.board(g) for g in range(3)] == [vorn.Board()] * 3
    assert np.asarray(env.plies).tolist() == [0, 0, 0]


def test_without_auto_reset_finished_games_stay():
    env = Env(1, step_limit=1, auto_reset=False)
    env.step_random()
    first = env.board(0)
    env.step_random()
    env.step([0])
    assert env.board(0) == first and env.truncated[0]
    env.reset()
    assert env.board(0) == vorn.Board() and not env.truncated[0]


def test_observations_from_the_side_to_move():
    board = vorn.Board.from_bitboards(1, 1 << 8 | 1 << 40, 1 << 50 | 1 << 20, 1 << 40 | 1 << 20)
    mover, white = (Env(1, boards=[board], view=v) for v in ("mover", "white"))
    assert np.asarray(mover.bitboards).tolist() == [[*board.bitboards()[:3], 1]]
    assert mover.turn[0] == 1
    planes = np.asarray(white.planes)[0].reshape(4, 64)
    assert [np.flatnonzero(p).tolist() for p in planes] == [[8], [40], [50], [20]]
    turned = np.asarray(mover.planes)[0].reshape(4, 64)
    assert [np.flatnonzero(p).tolist() for p in turned] == [[13], [43], [55], [23]]


def test_same_seed_same_games_on_any_thread_count():
    def trace(threads, seed):
        env = Env(50, seed=seed, threads=threads)
        frames = []
        for _ in range(300):
            env.step_random()
            frames.append(np.asarray(env.bitboards).copy())
        return np.stack(frames)

    assert (trace(1, 7) == trace(3, 7)).all()
    assert not (trace(1, 7) == trace(1, 8)).all()
    one, four = (Env.random_selfplay(30, seed=9, threads=t) for t in (1, 4))
    assert all(bytes(one[k]) == bytes(four[k]) for k in one)
    assert bytes(Env.random_selfplay(30, seed=10)["actions"]) != bytes(one["actions"])


def test_selfplay_large_calls_agree_on_any_thread_count():
    # Past some tens of megabytes of rows the threads write the result another way, and the
    # games are still shared out by runs: the rows must not depend on either.
    one = Env.random_selfplay(9000, seed=11, threads=1)
    assert len(one["actions"]) * 36 > 16 << 20
    for t in (3, 8):
        other = Env.random_selfplay(9000, seed=11, threads=t)
        assert all(bytes(one[k]) == bytes(other[k]) for k in one)
    # The rows replay: each game's first position is the start, and turns alternate.
    positions, offsets = np.asarray(one["positions"]), np.asarray(one["offsets"])
    firsts = positions[offsets[:-1]]
    start = vorn.Board().bitboards()
    assert (firsts[:, :3] == np.array(start[:3], dtype=np.uint64)).all()
    turns = positions[:, 3].astype(np.int64)
    within = np.ones(len(turns), dtype=bool)
    within[offsets[:-1]] = False
    assert (turns[1:][within[1:]] != turns[:-1][within[1:]]).all()


def test_selfplay_replays_through_board_and_game():
    played = {k: np.asarray(v) for k, v in Env.random_selfplay(12, seed=3).items()}
    offsets = played["offsets"]
    for g in range(12):
        game = vorn.Game()
        for row in range(offsets[g], offsets[g + 1]):
            w, b, k, t = played["positions"][row]
            assert game.board() == vorn.Board.from_bitboards(int(t), int(w), int(b), int(k))
            game.make_move(Env.index_action(game.board(), int(played["actions"][row])))
        status = game.status()
        assert status.is_over()
        winner = {vorn.Team.White: 1, vorn.Team.Black: -1, None: 0}[status.winner()]
        assert played["results"][g] == winner
        assert played["reasons"][g] != 0


@pytest.mark.parametrize(("call", "error", "message"), [
    (lambda: Env(0), ValueError, "games must be in range 1 to 1048576"),
    (lambda: Env(2**21), ValueError, "games must be in range 1 to 1048576"),
    (lambda: Env(2, boards=[vorn.Board()] * 3), ValueError,
     "boards must hold 1 or 2 boards, got 3"),
    (lambda: Env(1, boards=[vorn.Board.from_bitboards(0, 1, 1, 0)]), ValueError,
     "boards[0] cannot start a game: a square holds a white and a black piece"),
    (lambda: Env(1, boards=[vorn.Board.from_bitboards(0, 1, 0, 0)]), ValueError,
     "boards[0] cannot start a game: the game is already over"),
    (lambda: Env(1, view="black"), ValueError, "view must be 'mover' or 'white'"),
    (lambda: Env(1, threads=0), ValueError, "threads must be in range 1 to 256"),
    (lambda: Env(1, seed=-1), ValueError, "seed must be in range 0 to 2**64 - 1"),
    (lambda: Env(2).step([0]), ValueError, "actions must hold 2 indices, got 1"),
    (lambda: Env(1).step(["a"]), TypeError,
     "actions must be a buffer of integers or a sequence of int"),
    (lambda: Env(1).step(np.zeros(1)), TypeError,
     "actions must be a buffer of integers or a sequence of int"),
    (lambda: Env(1).step([8192]), ValueError,
     "actions[0] is outside the action space 0 to 8192 - 1"),
    (lambda: Env(1).board(1), IndexError, "game 1 out of range for 1 games"),
    (lambda: Env.index_action(vorn.Board(), 0), ValueError,
     "no legal action of the board has index 0"),
    (lambda: Env.action_index(vorn.Board(), vorn.Board().apply(vorn.Board().actions()[0])
                              .actions()[0]), ValueError,
     "action is not a legal action of the board"),
    (lambda: Env(1, planes=False).planes, AttributeError,
     "this environment was made with planes=False"),
])
def test_bad_input_is_refused(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_an_illegal_index_changes_no_game():
    env = Env(2, seed=1)
    before = np.asarray(env.bitboards).copy()
    legal = Env.action_index(vorn.Board(), vorn.Board().actions()[0])
    with pytest.raises(ValueError, match=r"^actions\[1\] = 0 is not a legal index of that game$"):
        env.step(np.array([legal, 0], dtype=np.int32))
    assert (np.asarray(env.bitboards) == before).all()
    env.step(np.array([legal, 0, legal, 0], dtype=np.uint16)[::2])  # strided: read as a sequence
    assert env.board(0) == env.board(1) == vorn.Board().apply(vorn.Board().actions()[0])


def test_arrays_are_read_only_views_that_keep_the_environment():
    env = Env(3)
    mask = env.mask
    assert (mask.shape, mask.format, mask.readonly) == ((3, Env.MASK_BYTES), "B", True)
    assert env.planes.shape == (3, 4, 8, 8) and env.rewards.format == "f"
    view = np.asarray(env.legal_counts)
    del env
    assert view.tolist() == [8, 8, 8]
    with pytest.raises(ValueError):
        view[0] = 1


def test_the_module_needs_no_numpy():
    code = ("import sys, vorn\n"
            "e = vorn.Env(4)\n"
            "e.step_random()\n"
            "indices, offsets = e.legal_indices()\n"
            "e.step([indices[offsets[g]] for g in range(4)])\n"
            "assert e.bitboards.tolist()[0][3] == 0 and 'numpy' not in sys.modules\n")
    subprocess.run([sys.executable, "-c", code], check=True, timeout=60)


@pytest.mark.skipif(not hasattr(__import__("os"), "fork"), reason="needs fork")
def test_a_child_of_fork_plays_the_same_games_without_the_parents_threads():
    # Self-play keeps its helper threads from one call to the next, and an environment keeps
    # its own; a child of fork has none of them. It must play the same games (self-play, and
    # the environment's steps from where the parent was), let go of the environment and exit
    # (running the library's destructors) without joining them.
    code = (
        "import os, sys, vorn\n"
        "def played(env):\n"
        "    for _ in range(30): env.step_random()\n"
        "    return bytes(env.bitboards) + bytes(env.mask) + bytes(\n"
        "        vorn.Env.random_selfplay(60, seed=3, threads=4)['actions'])\n"
        "vorn.Env.random_selfplay(60, seed=3, threads=4)\n"
        "env = vorn.Env(64, seed=5, threads=4)\n"
        "env.step_random()\n"
        "read, write = os.pipe()\n"
        "pid = os.fork()\n"
        "mine = played(env)\n"
        "if pid == 0:\n"
        "    os.write(write, mine)\n"
        "    del env\n"
        "    sys.exit(0)\n"
        "os.close(write)\n"
        "theirs = b''\n"
        "while chunk := os.read(read, 1 << 16): theirs += chunk\n"
        "_, status = os.waitpid(pid, 0)\n"
        "sys.exit(os.waitstatus_to_exitcode(status) or (0 if theirs == mine else 3))\n")
    subprocess.run([sys.executable, "-c", code], check=True, timeout=120)


def test_ctrl_c_stops_a_long_self_play():
    # A shell that starts the suite in the background leaves SIGINT ignored, and then
    # interrupt_main does nothing: the test sets Python's own handler for its run.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            Env.random_selfplay(10**7, seed=1, threads=2)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)


def tour(cycle, moves):
    """(source, destination) of each of `moves` one-square moves around a cycle of squares."""
    return [(cycle[i % len(cycle)], cycle[(i + 1) % len(cycle)]) for i in range(moves)]


# A White king in a1-c4 and a Black one in f6-h8 share no line, and the men of column d block
# each other and the rows that lead out: only quiet moves exist.
QUIET = vorn.Board.from_bitboards(0, 1 << 0 | 1 << 19 | 1 << 27, 1 << 45 | 1 << 35 | 1 << 43,
                                  1 << 0 | 1 << 45)
# Rings of 10 and 8 squares: a position comes back only every 80 plies.
WHITE_RING = [0, 1, 2, 10, 18, 26, 25, 24, 16, 8]
BLACK_RING = [45, 46, 47, 55, 63, 62, 61, 53]


@pytest.mark.parametrize(("white", "black", "plies", "reason"), [
    pytest.param([0, 1], [45, 46], 8, "repetition", id="threefold"),
    pytest.param(WHITE_RING, BLACK_RING, 150, "action_limit", id="150-actions"),
])
def test_draw_rules_end_the_game_when_the_record_says(white, black, plies, reason):
    moves = [m for pair in zip(tour(white, plies), tour(black, plies)) for m in pair][:plies]
    env = Env(1, boards=[QUIET])
    game = vorn.Game.from_board(QUIET)
    for source, destination in moves:
        assert not env.terminated[0] and not game.status().is_over()
        env.step([source * 64 + destination])
        game.make_move(game_action(game, env.board(0)))
        assert env.position_count(0) == game.position_count()
    assert env.terminated[0] and game.status().is_draw()
    assert Env.END_REASONS[env.reason[0]] == reason
    assert np.asarray(env.rewards).tolist() == [[0.0, 0.0]] and env.legal_counts[0] == 0


def test_a_cancel_from_another_thread_stops_a_long_self_play():
    cancel = vorn.Cancel()
    timer = threading.Timer(0.2, cancel.cancel)
    timer.start()
    try:
        with pytest.raises(vorn.Cancelled):
            Env.random_selfplay(10**7, seed=1, threads=2, cancel=cancel)
    finally:
        timer.cancel()
    with pytest.raises(TypeError):
        Env.random_selfplay(1, cancel=object())


def test_the_array_class_cannot_be_made_from_python():
    array_type = type(Env(1).mask.obj)
    with pytest.raises(TypeError):
        array_type()


M64 = (1 << 64) - 1


def splitmix(z):
    z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & M64
    z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & M64
    return z ^ (z >> 31)


class RandomPlayer:
    """The documented player: xoshiro256** seeded through splitmix64, drawing the top 32 bits
    times n, shifted down, over the distinct actions in actions() order."""

    def __init__(self, seed, game):
        state = splitmix(seed ^ splitmix(game))
        self.s = []
        for _ in range(4):
            state = (state + 0x9e3779b97f4a7c15) & M64
            self.s.append(splitmix(state))

    def below(self, n):
        s = self.s
        rotl = lambda x, k: ((x << k) | (x >> (64 - k))) & M64  # noqa: E731
        result = (rotl((s[1] * 5) & M64, 7) * 9) & M64
        t = (s[1] << 17) & M64
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return ((result >> 32) * n) >> 32


def test_random_players_draw_in_the_order_of_actions():
    # Quiet positions are listed without the generator, so their order is checked here: a
    # player drawing from another order plays other games from the same seed.
    played = Env.random_selfplay(6, seed=9)
    positions, actions = np.asarray(played["positions"]), np.asarray(played["actions"])
    offsets = np.asarray(played["offsets"])
    for g in range(6):
        player, board = RandomPlayer(9, g), vorn.Board()
        for ply in range(offsets[g], offsets[g + 1]):
            assert board.bitboards() == tuple(int(x) for x in positions[ply])
            listed = distinct(board)
            action = listed[player.below(len(listed))]
            assert Env.action_index(board, action) == actions[ply]
            board = board.apply(action)
    env = Env(8, seed=4)
    players = [RandomPlayer(4, g) for g in range(8)]
    for _ in range(60):
        boards = [env.board(g) for g in range(8)]
        done = np.asarray(env.terminated).copy()
        env.step_random()
        for g in range(8):
            if done[g]:
                continue
            listed = distinct(boards[g])
            assert env.board(g) == boards[g].apply(listed[players[g].below(len(listed))])


@pytest.mark.heavy
def test_selfplay_is_the_documented_player_to_the_end():
    # Self-play lists captures of men and of kings, single and longer, and plays the rules'
    # ends itself: whole games, from the start and from boards with kings, must be the
    # documented player's over distinct actions in actions() order, judged by Game.
    starts = [vorn.Board()] + [b for b in random_game_positions(40, seed=11)
                               if b.bitboards()[2] != 0 and not b.status().is_over()][::50][:6]
    assert len(starts) == 7
    doubles = 0
    for s, start in enumerate(starts):
        games = 600 if s == 0 else 100
        played = {k: np.asarray(v) for k, v in
                  Env.random_selfplay(games, seed=21 + s, board=start, threads=3).items()}
        offsets = played["offsets"]
        for g in range(games):
            player, game = RandomPlayer(21 + s, g), vorn.Game.from_board(start)
            for ply in range(offsets[g], offsets[g + 1]):
                board = game.board()
                assert board.bitboards() == tuple(int(x) for x in played["positions"][ply])
                listed = distinct(board)
                action = listed[player.below(len(listed))]
                doubles += bin(action.captured_bitboard()).count("1") > 1
                assert Env.action_index(board, action) == played["actions"][ply]
                game.make_move(action)
            status = game.status()
            assert status.is_over()
            winner = {vorn.Team.White: 1, vorn.Team.Black: -1, None: 0}[status.winner()]
            assert played["results"][g] == winner
    assert doubles > 100


def test_random_players_draw_captures_in_the_order_of_actions():
    # Captures that take one piece, of men and of kings, are listed without the generator as
    # well: over positions with captures of every kind, each game's draw must be the action at
    # the drawn place of actions().
    boards = [b for b in random_game_positions(30, seed=5) + dense_positions(3000, seed=6)
              if b.actions() and b.actions()[0].captured_bitboard() != 0]
    single = sum(all(bin(a.captured_bitboard()).count("1") == 1 for a in b.actions())
                 for b in boards)
    assert 0 < single < len(boards)
    env = Env(len(boards), boards=boards, seed=3, planes=False, auto_reset=False)
    env.step_random()
    for g, board in enumerate(boards):
        listed = distinct(board)
        assert env.board(g) == board.apply(listed[RandomPlayer(3, g).below(len(listed))])


def test_men_crowned_by_quiet_steps():
    # Quiet positions are stepped without the generator: men reaching their last row, and men
    # a board put there uncrowned stepping along it, must come out crowned as apply has them.
    rng = random.Random(21)
    boards = []
    while len(boards) < 1500:
        white = black = 0
        for sq in rng.sample(range(64), rng.randrange(2, 14)):
            row = sq >> 3
            if row in (5, 6, 7) and rng.random() < 0.7:
                white |= 1 << sq
            elif row in (0, 1, 2):
                black |= 1 << sq
        board = vorn.Board.from_bitboards(rng.randrange(2), white, black, 0)
        if board.status().is_in_progress():
            boards.append(board)
    check_positions(boards, 22)
    assert any(a.is_promotion() for b in boards for a in b.actions())


def lists_of(flat, starts, counts):
    return [flat[s:s + c].tolist() for s, c in zip(starts, counts)]


@pytest.mark.parametrize("auto_reset", [True, False])
@pytest.mark.parametrize("threads", [1, 3])
def test_the_kept_lists_follow_every_step(auto_reset, threads):
    """legal_list at legal_starts holds what legal_indices() and the mask hold, ascending, after
    random steps, resets and finished games; views made once stay those of the environment.
    The shared-ends boards need more than a game's own place (387 and 416 indices)."""
    boards = [vorn.Board.from_bitboards(*b) for b in SHARED_ENDS] + [vorn.Board()] * 5
    env = Env(len(boards), seed=4, boards=boards, step_limit=40, auto_reset=auto_reset,
              threads=threads)
    flat, starts = np.asarray(env.legal_list), np.asarray(env.legal_starts)
    counts = np.asarray(env.legal_counts)
    assert flat.dtype == np.uint32 and starts.dtype == np.int64 and starts.shape == (len(boards),)
    rng = np.random.default_rng(4)
    spilled = finished = 0
    for step in range(120):
        indices, offsets = (np.asarray(x) for x in env.legal_indices())
        expected = [indices[offsets[g]:offsets[g + 1]].tolist() for g in range(len(boards))]
        dense = np.asarray(env.dense_mask())
        kept = lists_of(flat, starts, counts)
        assert kept == expected
        assert kept == [np.flatnonzero(row).tolist() for row in dense]
        assert lists_of(np.asarray(env.legal_list), np.asarray(env.legal_starts),
                        np.asarray(env.legal_counts)) == kept
        # The spans lie apart, so that no game's list overwrites another's.
        spans = sorted((int(s), int(s) + int(c)) for s, c in zip(starts, counts) if c)
        assert all(a[1] <= b[0] for a, b in zip(spans, spans[1:]))
        spilled += int((counts > 272).sum())
        finished += int((counts == 0).sum())
        if step % 3 == 0:
            env.step_random()
        else:
            pick = (rng.random(len(boards)) * counts).astype(np.int64) + starts
            env.step(flat[pick])
        if step == 60:
            env.reset()
    assert spilled > 0 and finished > 0


def test_the_numpy_sampler_draws_legal_indices_uniformly():
    from vorn_tools.gym import sample_from_env_lists

    env = Env(2, boards=[vorn.Board(), vorn.Board.from_bitboards(*SHARED_ENDS[1])])
    flat, starts = np.asarray(env.legal_list), np.asarray(env.legal_starts)
    counts = np.asarray(env.legal_counts)
    rng = np.random.default_rng(5)
    draws = np.array([sample_from_env_lists(flat, starts, counts, rng) for _ in range(4000)])
    indices, offsets = (np.asarray(x) for x in env.legal_indices())
    for g in range(2):
        legal = indices[offsets[g]:offsets[g + 1]]
        assert set(draws[:, g].tolist()) <= set(legal.tolist())
    # Eight legal indices at the start: each drawn near 4000 / 8 times.
    _, seen = np.unique(draws[:, 0], return_counts=True)
    assert len(seen) == 8 and seen.min() > 380 and seen.max() < 620


def test_the_lists_read_first_after_some_steps_are_those_of_the_mask():
    """An environment writes its lists from the first read of them on; read first after steps
    (shared-ends boards among the games), they hold what the mask holds."""
    boards = [vorn.Board.from_bitboards(*b) for b in SHARED_ENDS] + [vorn.Board()] * 3
    for steps in (0, 1, 7, 30):
        env = Env(len(boards), seed=steps, boards=boards, step_limit=12)
        for _ in range(steps):
            env.step_random()
        dense = np.asarray(env.dense_mask())
        kept = lists_of(np.asarray(env.legal_list), np.asarray(env.legal_starts),
                        np.asarray(env.legal_counts))
        assert kept == [np.flatnonzero(row).tolist() for row in dense]
        env.step_random()
        kept = lists_of(np.asarray(env.legal_list), np.asarray(env.legal_starts),
                        np.asarray(env.legal_counts))
        assert kept == [np.flatnonzero(row).tolist() for row in np.asarray(env.dense_mask())]
