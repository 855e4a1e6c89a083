"""The search engine: legal answers, reproducible counts, the game's draws and wins, stopping."""

import _thread
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

import vorn
from conftest import position

KINGS_FEN = "W:WKd1,b2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,c7,g7,Ke8"


def random_positions(count, seed):
    """Boards from random lines of play and random scatterings of men and kings."""
    rng = random.Random(seed)
    boards = []
    while len(boards) < count:
        if rng.random() < 0.5:
            board = vorn.Board()
            for _ in range(rng.randrange(60)):
                actions = board.actions()
                if not actions:
                    break
                board = board.apply(rng.choice(actions))
        else:
            cells = rng.sample(range(64), rng.randrange(3, 14))
            split = rng.randrange(1, len(cells))
            white, black = cells[:split], cells[split:]
            kings = [c for c in cells if rng.random() < 0.3]
            board = vorn.Board.from_bitboards(
                rng.randrange(2),
                sum(1 << c for c in white),
                sum(1 << c for c in black),
                sum(1 << c for c in kings),
            )
        if board.status().is_in_progress():
            boards.append(board)
    return boards


def assert_legal_line(board, pv):
    for action in pv:
        assert action in board.actions()
        board = board.apply(action)


@pytest.mark.parametrize("limit", [{"nodes": 1}, {"nodes": 700}, {"depth": 3}])
def test_only_legal_actions(limit):
    engine = vorn.Engine()
    for board in random_positions(120, seed=18):
        result = engine.search(board, **limit)
        assert result.action in board.actions()
        assert result.pv[0] == result.action
        assert_legal_line(board, result.pv)


def test_fixed_node_searches_repeat_exactly():
    boards = random_positions(12, seed=5) + [vorn.Board(), vorn.Board.from_fen(KINGS_FEN)]
    first, second = vorn.Engine(), vorn.Engine()
    for board in boards:
        first.clear()
        second.clear()
        a = first.search(board, nodes=5000)
        b = second.search(board, nodes=5000)
        first.clear()
        c = first.search(board, nodes=5000)
        assert (a.action, a.score, a.pv, a.depth, a.nodes) == (b.action, b.score, b.pv, b.depth, b.nodes)
        assert (b.action, b.score, b.pv, b.nodes) == (c.action, c.score, c.pv, c.nodes)
        assert a.nodes == 5000 or a.nodes < 5000 and a.depth == 100


def test_nodes_are_positions_moved_into():
    # Depth 1 from the start: the eight children, none with a capture pending.
    assert vorn.Engine().search(vorn.Board(), depth=1).nodes == 8
    # A forced action costs no depth: after d3-d4 d6-d5, White's only action d4xd6xd8=K is
    # searched with Black's replies below it, and they count too.
    game = vorn.Game()
    for text in ["d3-d4", "d6-d5"]:
        game.make_move(game.parse_action(text))
    result = vorn.Engine().search(game, depth=1)
    assert result.nodes > 1 and result.seldepth > 1


@pytest.mark.parametrize(
    ("fen", "depth", "nodes", "action", "score"),
    [
        (vorn.Board().fen(), 10, 783092, "b3-b4", 0.0),
        (KINGS_FEN, 12, 429399, "d1xd8xg8xg6xc6xc8", float("inf")),
        ("W:Wc2,d2,e2,g2,h2,a3,b3,c3,g3,h4,a7:Bb5,f5,c6,d6,e6,f6,h6,c7,d7,f7,g7,h7", 9, 416726, "a7-a8=K", 4.17),
        ("B:WKb1,Kd3,e3,f2,g2,h3,c2:BKh8,Kf7,b6,c6,d7,a6,e6", 10, 154739, "f7xf1xa1", 6.18),
    ],
)
def test_fixed_depth_trees_are_pinned(fen, depth, nodes, action, score):
    # A change meant only to speed the search up leaves its tree alone: the node count, the
    # move and the score at a fixed depth stay these. Men alone, a lone king a side and
    # several kings a side each take their own paths through the leaves.
    result = vorn.Engine().search(vorn.Board.from_fen(fen), depth=depth)
    assert (result.nodes, str(result.action), result.score) == (nodes, action, score)


def test_result_fields_and_progress():
    seen = []
    result = vorn.Engine().search(vorn.Board(), depth=6, on_depth=seen.append)
    assert [r.depth for r in seen] == [1, 2, 3, 4, 5, 6]
    assert result.depth == 6 and result.seldepth >= 6
    assert result.nodes >= seen[-1].nodes > seen[0].nodes > 0
    assert result.time >= 0 and result.win_in is None
    assert result.lines[0].action == result.action and result.lines[0].pv == result.pv
    assert len(result.pv) >= 6
    assert_legal_line(vorn.Board(), result.pv)


def test_multipv_gives_distinct_lines_best_first():
    result = vorn.Engine().search(vorn.Board(), depth=5, multipv=4)
    actions = [line.action for line in result.lines]
    assert len(actions) == 4 and len(set(actions)) == 4
    scores = [line.score for line in result.lines]
    assert scores == sorted(scores, reverse=True)
    assert result.action == actions[0]
    everything = vorn.Engine().search(vorn.Board(), depth=2, multipv=50)
    assert sorted(map(str, (l.action for l in everything.lines))) == sorted(
        map(str, vorn.Board().actions())
    )


@pytest.mark.parametrize(
    ("board", "win_in"),
    [
        pytest.param(position(white=["d4", "a1"], black=["d5"]), 1, id="man-takes-the-last-piece"),
        pytest.param(
            position(white=["a1", "h1"], black=["h2"], kings=["a1", "h1"]), 1, id="king-takes"
        ),
    ],
)
def test_wins_are_counted_in_plies(board, win_in):
    result = vorn.Engine().search(board, depth=4)
    assert result.win_in == win_in and result.score == float("inf")


@pytest.mark.parametrize(
    "board",
    [
        pytest.param(position(white=["d4"], black=["e6"], kings=["d4"]), id="one-against-one"),
        pytest.param(position(white=["a1"], black=["a2", "a3", "b1", "c1"]), id="blocked"),
        pytest.param(position(white=["d4"], black=[]), id="no-pieces"),
    ],
)
def test_finished_positions_have_no_action(board):
    result = vorn.Engine().search(board, depth=3)
    assert result.action is None and result.pv == () and result.lines == ()
    assert result.nodes == 0


def kings_game():
    # White is a man ahead; the kings can walk away and back.
    board = position(
        white=["a1", "c2", "d2", "e2"], black=["h8", "c7", "d7"], kings=["a1", "h8"]
    )
    return vorn.Game.from_board(board)


def test_history_repetition_scores_a_draw():
    game = kings_game()
    for text in ["a1-a2", "h8-h7", "a2-a1", "h7-h8"]:
        game.make_move(game.parse_action(text))
    assert game.position_count() == 2
    everything = len(game.actions())
    from_game = vorn.Engine().search(game, depth=3, multipv=everything)
    from_board = vorn.Engine().search(game.board(), depth=3, multipv=everything)
    by_action = {str(l.action): l.score for l in from_game.lines}
    assert by_action["a1-a2"] == 0.0
    assert {str(l.action): l.score for l in from_board.lines}["a1-a2"] > 0


def test_threefold_game_is_over():
    game = kings_game()
    for _ in range(2):
        for text in ["a1-a2", "h8-h7", "a2-a1", "h7-h8"]:
            game.make_move(game.parse_action(text))
    assert game.status().is_draw()
    assert vorn.Engine().search(game, depth=3).action is None


def test_150_action_rule():
    # Three kings against two walk without capture or repetition to a clock of 149.
    rng = random.Random(150)
    board = position(white=["a1", "c1", "e1"], black=["h8", "f8"], kings=["a1", "c1", "e1", "h8", "f8"])
    while True:
        game = vorn.Game.from_board(board)
        seen = {game.board()}
        while game.halfmove_clock < 149:
            options = [a for a in game.actions() if not a.is_capture()]
            options = [a for a in options if game.board().apply(a) not in seen]
            options = [a for a in options if not any(b.is_capture() for b in game.board().apply(a).actions())]
            if not options:
                break
            game.make_move(rng.choice(options))
            seen.add(game.board())
        if game.halfmove_clock == 149:
            break
    result = vorn.Engine().search(game, depth=3, multipv=100)
    assert {line.score for line in result.lines} == {0.0}
    assert vorn.Engine().search(game.board(), depth=3).score != 0.0


def test_stop_from_another_thread_returns_best_so_far():
    engine = vorn.Engine()
    board = vorn.Board.from_fen(KINGS_FEN)
    threading.Timer(0.2, engine.stop).start()
    result = engine.search(board)
    assert result.action in board.actions() and result.depth >= 1


def test_cancel_returns_best_so_far():
    cancel = vorn.Cancel()
    threading.Timer(0.2, cancel.cancel).start()
    result = vorn.Engine().search(vorn.Board(), cancel=cancel)
    assert result.action in vorn.Board().actions() and result.depth >= 1
    # Cancelled before it starts: the first action, unscored.
    result = vorn.Engine().search(vorn.Board(), cancel=cancel)
    assert result.action in vorn.Board().actions()
    game = vorn.Game()
    assert vorn.Engine().play(game, time=30, cancel=cancel).action is not None
    assert game.move_count == 1


def test_ctrl_c_raises_and_leaves_the_engine_usable():
    # A shell that starts the suite in the background leaves SIGINT ignored, and then
    # interrupt_main does nothing: the test sets Python's own handler for its run.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    engine = vorn.Engine()
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            engine.search(vorn.Board())
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert engine.search(vorn.Board(), depth=2).depth == 2


def test_searches_release_the_lock():
    engine = vorn.Engine()
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    threading.Timer(0.3, engine.stop).start()
    engine.search(vorn.Board())
    stop.set()
    ticker.join()
    assert len(ticks) > 10


def test_one_search_at_a_time():
    engine = vorn.Engine()
    started = threading.Event()
    outcome = []

    def first():
        outcome.append(engine.search(vorn.Board(), on_depth=lambda r: started.set()))

    t = threading.Thread(target=first)
    t.start()
    started.wait()
    with pytest.raises(RuntimeError, match="already searching"):
        engine.search(vorn.Board(), depth=1)
    engine.stop()
    t.join()
    assert outcome[0].action is not None


def test_callback_errors_stop_the_search():
    def fail(result):
        raise ZeroDivisionError

    with pytest.raises(ZeroDivisionError):
        vorn.Engine().search(vorn.Board(), depth=20, on_depth=fail)


def test_threads_find_legal_actions():
    engine = vorn.Engine(threads=3)
    for board in random_positions(20, seed=3):
        result = engine.search(board, nodes=20000)
        assert result.action in board.actions()
        assert_legal_line(board, result.pv)


def test_threads_sharing_nodes_give_legal_lines():
    # Depths that open shared nodes at the root and below, and node limits that stop the
    # threads inside them.
    engine = vorn.Engine(threads=4)
    for board in random_positions(30, seed=7):
        for limit in ({"depth": 7}, {"nodes": 30000}, {"nodes": 3000}):
            result = engine.search(board, **limit)
            assert result.action in board.actions() and result.pv[0] == result.action
            assert_legal_line(board, result.pv)
    lines = vorn.Engine(threads=4).search(vorn.Board(), depth=8, multipv=3).lines
    assert len({line.action for line in lines}) == 3
    assert [line.score for line in lines] == sorted((line.score for line in lines), reverse=True)


def test_threads_find_the_wins_one_thread_finds():
    one, four = vorn.Engine(), vorn.Engine(threads=4)
    found = 0
    for board in random_positions(60, seed=11):
        single = one.search(board, depth=6)
        if single.win_in is None or single.score != float("inf"):
            continue
        found += 1
        shared = four.search(board, depth=6)
        assert shared.score == float("inf") and shared.win_in is not None
        assert_legal_line(board, shared.pv)
    assert found >= 3


@pytest.mark.skipif(not hasattr(__import__("os"), "fork"), reason="needs fork")
def test_a_child_of_fork_searches_without_the_parents_threads():
    # An engine keeps its helper threads between searches; a child of fork has none of them.
    # Its search is then one thread's, node for node, and letting go of the engine there
    # must not wait for the helpers.
    code = (
        "import os, sys, vorn\n"
        "engine = vorn.Engine(threads=4)\n"
        "engine.search(vorn.Board(), depth=6)\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    engine.clear()\n"
        "    mine = engine.search(vorn.Board(), depth=8).nodes\n"
        "    del engine\n"
        "    os._exit(0 if mine == vorn.Engine().search(vorn.Board(), depth=8).nodes else 3)\n"
        "_, status = os.waitpid(pid, 0)\n"
        "assert engine.search(vorn.Board(), depth=8).action in vorn.Board().actions()\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n")
    subprocess.run([sys.executable, "-c", code], check=True, timeout=120)


def test_play_makes_the_move():
    engine = vorn.Engine()
    game = vorn.Game()
    for level in vorn.Engine.LEVELS:
        if level in ("expert", "full"):
            continue
        before = game.board()
        result = engine.play(game, level=level)
        assert game.move_count >= 1 and game.board() == before.apply(result.action)
    finished = vorn.Game.from_board(position(white=["d4"], black=["e6"]))
    assert engine.play(finished, depth=2).action is None and finished.move_count == 0


def test_levels_are_documented_limits():
    assert list(vorn.Engine.LEVELS) == ["novice", "easy", "medium", "hard", "expert", "full"]
    nodes = [v["nodes"] for v in vorn.Engine.LEVELS.values() if "nodes" in v]
    assert nodes == sorted(nodes)
    assert vorn.Engine().search(vorn.Board(), level="novice").nodes == 30


def test_weights_and_features():
    assert vorn.Engine(weights="material").weights == vorn.Engine.PRESETS["material"]
    assert vorn.Engine.PRESETS["material"]["men"] == 100
    assert vorn.Engine.PRESETS["material"]["kings"] == 300
    assert vorn.Engine().weights == vorn.Engine.PRESETS["default"]
    custom = vorn.Engine(weights={"men": 100, "kings": 250})
    assert custom.weights["kings"] == 250 and custom.weights["mobility"] == 0
    assert vorn.Engine(weights=list(range(12))).weights["first_king"] == 11
    board = position(white=["d4", "e3", "a1"], black=["d6"], kings=["a1"])
    f = dict(zip(vorn.Engine.FEATURES, vorn.Engine.features(board)))
    assert (f["men"], f["kings"], f["first_king"]) == (1, 1, 1)
    assert vorn.Engine(weights="material").evaluate(board) == 4.0
    # Every feature is the side to move's count less the opponent's.
    flipped = vorn.Board.from_bitboards(1, *board.bitboards()[:3])
    assert vorn.Engine.features(flipped) == tuple(-x for x in vorn.Engine.features(board))


def test_evaluation_is_the_weighted_sum_of_the_features():
    # The engine sums each side's terms directly; the features are counted on their own.
    rng = random.Random(11)
    boards = random_positions(300, seed=23)
    for weights in ["default", "material", [rng.randrange(-500, 500) for _ in range(12)]]:
        engine = vorn.Engine(weights=weights)
        w = [engine.weights[name] for name in vorn.Engine.FEATURES]
        for board in boards:
            total = sum(x * y for x, y in zip(w, vorn.Engine.features(board)))
            assert engine.evaluate(board) == max(-20000, min(20000, total)) / 100


def test_evaluation_matches_the_features_on_crowded_boards():
    # The score is summed term by term from shared openings, the features side by side; dense
    # scatterings with many kings and men on every row reach the terms a played line seldom
    # does, and weights of both signs keep any term from hiding behind another.
    rng = random.Random(29)
    boards = []
    while len(boards) < 1500:
        cells = rng.sample(range(64), rng.randrange(2, 40))
        split = rng.randrange(1, len(cells))
        boards.append(
            vorn.Board.from_bitboards(
                rng.randrange(2),
                sum(1 << c for c in cells[:split]),
                sum(1 << c for c in cells[split:]),
                sum(1 << c for c in cells if rng.random() < rng.choice([0.0, 0.2, 0.8])),
            )
        )
    for _ in range(4):
        engine = vorn.Engine(weights=[rng.randrange(-900, 900) for _ in range(12)])
        w = [engine.weights[name] for name in vorn.Engine.FEATURES]
        for board in boards:
            total = sum(x * y for x, y in zip(w, vorn.Engine.features(board)))
            assert engine.evaluate(board) == max(-20000, min(20000, total)) / 100


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda e: e.search(vorn.Board(), depth=0), ValueError, "depth must be 1 to 100 plies"),
        (lambda e: e.search(vorn.Board(), nodes=0), ValueError, "nodes must be at least 1"),
        (lambda e: e.search(vorn.Board(), time=-1), ValueError, "time must be a positive number of seconds"),
        (lambda e: e.search(vorn.Board(), multipv=0), ValueError, "multipv must be 1 to 256"),
        (lambda e: e.search(vorn.Board(), level="godlike"), ValueError, "unknown level 'godlike'"),
        (lambda e: e.search(42), TypeError, "argument 'position': 'int' object cannot be cast as 'Board | Game'"),
        (lambda e: e.search(vorn.Board(), on_depth=3), TypeError, "on_depth must be callable or None"),
        (lambda e: e.search(vorn.Board(), cancel=True), TypeError, "argument 'cancel': 'bool' object cannot be cast as 'Cancel'"),
        (lambda e: e.play(vorn.Board()), TypeError, "argument 'game': 'Board' object cannot be cast as 'Game'"),
        (lambda e: vorn.Engine(threads=0), ValueError, "threads must be 1 to 256"),
        (lambda e: vorn.Engine(table_mb=1 << 30), ValueError, "table_mb must be 1 to "),
        (lambda e: vorn.Engine(weights="strong"), ValueError, "unknown weights preset 'strong'"),
        (lambda e: vorn.Engine(weights={"queens": 1}), ValueError, "unknown feature 'queens'"),
        (lambda e: vorn.Engine(weights=[1, 2]), ValueError, "weights must hold 12 values"),
        (lambda e: vorn.SearchResult(), TypeError, "cannot create 'builtins.SearchResult' instances"),
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace("|", r"\|")):
        call(vorn.Engine())
