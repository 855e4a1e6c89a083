"""vorn-engine, the search engine as a process: its line protocol driven from a test."""

import os
import queue
import shutil
import subprocess
import sysconfig
import threading

import pytest

import vorn


def find_tool():
    on_path = shutil.which("vorn-engine")
    if on_path:
        return on_path
    beside = os.path.join(sysconfig.get_path("scripts"), "vorn-engine")
    return beside if os.access(beside, os.X_OK) else None


TOOL = find_tool()
pytestmark = pytest.mark.skipif(
    TOOL is None, reason="vorn-engine is neither on PATH nor in the interpreter's scripts directory"
)


class Driver:
    """The engine process, with its answers read on a thread so that no read blocks a test."""

    def __init__(self):
        self.process = subprocess.Popen(
            [TOOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1
        )
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in iter(self.process.stdout.readline, ""):
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, *commands):
        for c in commands:
            self.process.stdin.write(c + "\n")
        self.process.stdin.flush()

    def until(self, prefix, timeout=60):
        """Every line up to and including the first that starts with `prefix`."""
        seen = []
        while True:
            line = self.lines.get(timeout=timeout)
            assert line is not None, f"the engine ended before {prefix!r}: {seen}"
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        code = self.process.wait(timeout=30)
        self.reader.join(timeout=30)
        self.process.stdout.close()
        assert code == 0


@pytest.fixture
def engine():
    driver = Driver()
    yield driver
    driver.close()


def test_init_names_the_engine_and_its_options(engine):
    engine.send("init")
    lines = engine.until("ready")
    assert lines[0] == "id name vorn-engine" and lines[1].startswith("id version ")
    assert [l.split()[2] for l in lines if l.startswith("option")] == ["threads", "hash", "weights"]
    engine.send("isready")
    assert engine.until("readyok") == ["readyok"]


def test_go_reports_each_depth_and_a_legal_best_move(engine):
    engine.send("position start moves d3-d4 d6-d5", "go depth 5")
    lines = engine.until("bestmove")
    infos = [l.split() for l in lines[:-1]]
    assert [int(i[2]) for i in infos] == [1, 2, 3, 4, 5]
    assert all(i[0] == "info" and i[7] == "score" for i in infos)
    game = vorn.Game()
    for text in ["d3-d4", "d6-d5"]:
        game.make_move(game.parse_action(text))
    best = lines[-1].split()[1]
    assert game.parse_action(best) in game.actions()
    pv = infos[-1][infos[-1].index("pv") + 1 :]
    assert pv[0] == best
    for text in pv:
        game.make_move(game.parse_action(text))


def test_stop_ends_an_infinite_search(engine):
    engine.send("position fen W:WKd1,b2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,c7,g7,Ke8", "go infinite")
    engine.until("info depth 3")
    engine.send("stop")
    best = engine.until("bestmove")[-1].split()[1]
    board = vorn.Board.from_fen("W:WKd1,b2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,c7,g7,Ke8")
    assert board.parse_action(best) in board.actions()


def test_multipv_and_won_scores(engine):
    engine.send("position fen W:WKg5,Ka6:Bg3,Kg6", "go depth 9 multipv 2")
    lines = engine.until("bestmove")
    last = [l.split() for l in lines if l.startswith("info depth 9 ")]
    assert [l[6] for l in last] == ["1", "2"]
    assert last[0][8:10] == ["win", "7"]
    # Several actions win in 7; the answer is the first line's.
    assert lines[-1] == "bestmove " + last[0][last[0].index("pv") + 1]


@pytest.mark.parametrize(
    "moves",
    [
        # One king against one man: drawn on the board.
        "position fen W:WKd4:Be6",
        # The kings walk away and back twice: the third time the position is there.
        "position fen W:WKa1,c2,d2,e2:BKh8,c7,d7 moves a1-a2 h8-h7 a2-a1 h7-h8 a1-a2 h8-h7 a2-a1 h7-h8",
    ],
)
def test_finished_games_have_no_best_move(engine, moves):
    engine.send(moves, "go depth 3")
    assert engine.until("bestmove") == ["bestmove none"]


@pytest.mark.parametrize(
    ("command", "answer"),
    [
        ("fly", "error unknown command 'fly'"),
        ("position fen W:Wz9", "error fen: "),
        ("position start moves d3-d5", "error move 'd3-d5': no legal move"),
        ("go depth", "error 'depth' needs a number"),
        ("go nodes 0", "error 'nodes' needs a positive number"),
        ("go speed 3", "error unknown limit 'speed'"),
        ("set threads 0", "error threads must be 1 to 256"),
        ("set colour blue", "error unknown option 'colour'"),
    ],
)
def test_refused_commands_change_nothing(engine, command, answer):
    engine.send("position start moves d3-d4", command, "go nodes 2000")
    lines = engine.until("bestmove")
    assert lines[0].startswith(answer)
    game = vorn.Game()
    game.make_move(game.parse_action("d3-d4"))
    assert game.parse_action(lines[-1].split()[1]) in game.actions()


def test_settings_and_new_game(engine):
    engine.send("set threads 2", "set hash 8", "set weights material", "newgame", "go depth 4")
    assert engine.until("bestmove")[-1].split()[1] in {a.notation() for a in vorn.Board().actions()}
