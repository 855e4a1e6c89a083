"""The stubs against the module, and two type checkers against a wheel installed from source."""

import importlib.util
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
STUB = ROOT / "vorn-py" / "vorn-stubs" / "__init__.pyi"
HAVE_MYPY = importlib.util.find_spec("mypy") is not None

# Every member of every class, each result checked for its exact type.
SAMPLE = '''\
import copy
from typing import assert_type

import vorn

assert_type(vorn.__all__, list[str])

team = vorn.Team.White
assert_type(vorn.Team.Black, vorn.Team)
assert_type(team.opponent(), vorn.Team)
assert_type(int(team), int)
assert_type(team == 0, bool)
assert_type(team != vorn.Team.Black, bool)
assert_type(hash(team), int)

square = vorn.Square.D4
assert_type(vorn.Square.A1, vorn.Square)
assert_type(vorn.Square.H8, vorn.Square)
assert_type(vorn.Square.from_notation("d4"), vorn.Square)
assert_type(vorn.Square.from_row_col(3, 3), vorn.Square)
assert_type(vorn.Square.from_mask(1 << 27), vorn.Square)
assert_type(square.row(), int)
assert_type(square.col(), int)
assert_type(square.notation(), str)
assert_type(square.manhattan(vorn.Square.H8), int)
assert_type(square.to_mask(), int)
assert_type(int(square), int)
assert_type(square == 27, bool)
assert_type(hash(square), int)

board = vorn.Board()
assert_type(vorn.Board.from_squares(vorn.Team.White, [square], (vorn.Square.E5,), []), vorn.Board)
assert_type(vorn.Board.from_bitboards(0, 0xFF00, 0xFF000000, 0), vorn.Board)
assert_type(vorn.Board.from_fen("W:Wa3,b3,Kd4:Bd6,e7"), vorn.Board)
assert_type(board.turn, vorn.Team)
actions = board.actions()
assert_type(actions, list[vorn.Action])
assert_type(board.apply(actions[0]), vorn.Board)
assert_type(board.status(), vorn.GameStatus)
assert_type(board.white_pieces(), list[vorn.Square])
assert_type(board.black_pieces(), list[vorn.Square])
assert_type(board.kings(), list[vorn.Square])
assert_type(board.friendly_pieces(), list[vorn.Square])
assert_type(board.hostile_pieces(), list[vorn.Square])
assert_type(board.rotate(), vorn.Board)
assert_type(board.perft(2), int)
assert_type(board.white_bitboard(), int)
assert_type(board.black_bitboard(), int)
assert_type(board.kings_bitboard(), int)
assert_type(board.bitboards(), tuple[int, int, int, int])
assert_type(board.to_array(), list[int])
assert_type(board.fen(), str)
assert_type(board.parse_action("d3-d4"), vorn.Action)
assert_type(board._repr_svg_(), str)
assert_type(board == board, bool)
assert_type(hash(board), int)

action = actions[0]
assert_type(action.source(), vorn.Square)
assert_type(action.destination(), vorn.Square)
assert_type(action.is_capture(), bool)
assert_type(action.is_promotion(), bool)
assert_type(action.capture_count(), int)
assert_type(action.path(), list[vorn.Square])
assert_type(action.notation(), str)
assert_type(action.captured_pieces(), list[vorn.Square])
assert_type(action.captured_bitboard(), int)
assert_type(action.delta(), tuple[int, int, int])
assert_type(action.delta_array(), list[int])
assert_type(hash(action), int)

status = board.status()
assert_type(status.is_in_progress(), bool)
assert_type(status.is_draw(), bool)
assert_type(status.is_won(), bool)
assert_type(status.is_over(), bool)
assert_type(status.winner(), vorn.Team | None)
assert_type(hash(status), int)

game = vorn.Game()
assert_type(vorn.Game.from_board(board), vorn.Game)
assert_type(game.board(), vorn.Board)
assert_type(game.turn, vorn.Team)
assert_type(game.actions(), list[vorn.Action])
assert_type(game.status(), vorn.GameStatus)
game.make_move(game.actions()[0])
assert_type(game.undo_move(), bool)
assert_type(game.halfmove_clock, int)
assert_type(game.move_count, int)
assert_type(game.is_threefold_repetition(), bool)
assert_type(game.position_count(), int)
game.clear_history()
assert_type(game.perft(1), int)
assert_type(game.parse_action("D3-D4"), vorn.Action)
assert_type(game._repr_svg_(), str)

# What pickle and copy use: each restore function takes exactly what __reduce__ gives it.
restore_team, team_args = team.__reduce__()
assert_type(restore_team(*team_args), vorn.Team)
restore_square, square_args = square.__reduce__()
assert_type(restore_square(*square_args), vorn.Square)
restore_status, status_args = status.__reduce__()
assert_type(restore_status(*status_args), vorn.GameStatus)
restore_action, action_args = action.__reduce__()
assert_type(restore_action(*action_args), vorn.Action)
restore_board, board_args = board.__reduce__()
assert_type(restore_board(*board_args), vorn.Board)
restore_game, game_args = game.__reduce__()
assert_type(restore_game(*game_args), vorn.Game)
assert_type(copy.deepcopy(game), vorn.Game)
assert_type(vorn._restore_board(0, 0, 0, 0), vorn.Board)
'''

# Each line marked "# error" must be reported, and nothing else.
MISUSE = '''\
import vorn

board = vorn.Board()
board.turn = vorn.Team.Black  # error
vorn.Game().move_count = 3  # error
board.perft("2")  # error
board.parse_action(1)  # error
vorn.Board.from_fen(b"W:W:B")  # error
vorn.Square.from_row_col(3)  # error
vorn.Game().make_move(board)  # error
row: str = vorn.Square.A1.row()  # error
vorn.Square.Z9  # error
winner: vorn.Team = board.status().winner()  # error
svg: bytes = board._repr_svg_()  # error
'''


# Strict, but _repr_svg_ and the restore functions are meant to be reached from outside.
PYRIGHT_CONFIG = {"typeCheckingMode": "strict", "reportPrivateUsage": False}


def marked_lines(source):
    return {i for i, line in enumerate(source.splitlines(), 1) if line.endswith("# error")}


def clean_environment():
    """Ours, without the build directory on the path or a preloaded sanitizer runtime."""
    drop = {"PYTHONPATH", "MYPYPATH", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"}
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env["PYRIGHT_PYTHON_IGNORE_WARNINGS"] = "1"  # no look-up of newer releases
    return env


def run(command, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.mark.skipif(not HAVE_MYPY, reason="mypy is not installed")
def test_stubtest_finds_nothing(tmp_path):
    env = dict(os.environ)
    if STUB.exists():
        # The stub of this tree, against whichever module the tests import.
        (tmp_path / "vorn.pyi").write_text(STUB.read_text(encoding="utf-8"), encoding="utf-8")
        env["MYPYPATH"] = str(tmp_path)
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "vorn"], cwd=tmp_path,
                            env=env, capture_output=True, text=True)
    assert (result.returncode, result.stdout.strip()) == (
        0, "Success: no issues found in 1 module"), result.stdout + result.stderr


def installed_here():
    """This interpreter, when the vorn it imports was installed (by pip, from a wheel) with the
    stubs of this tree beside it: then it already is what a user of the wheel has."""
    found = importlib.util.find_spec("vorn")
    if found is None or found.origin is None:
        return None
    site = pathlib.Path(found.origin).parent
    stub = site / "vorn-stubs" / "__init__.pyi"
    if site.name != "site-packages" or not stub.exists() or not STUB.exists():
        return None
    return pathlib.Path(sys.executable) if stub.read_bytes() == STUB.read_bytes() else None


@pytest.fixture(scope="session")
def installed(tmp_path_factory):
    """An interpreter whose vorn is a wheel built from this tree: this one if it is, else a
    fresh virtual environment with such a wheel (a build of about 25 seconds)."""
    here = installed_here()
    if here is not None:
        return here
    if not (ROOT / "CMakeLists.txt").exists():
        pytest.skip("needs the source tree to build a wheel")
    work = tmp_path_factory.mktemp("wheel")
    env = clean_environment()
    command = [sys.executable, "-m", "pip", "wheel", ROOT, "--no-deps", "-q",
               "-w", work / "dist", "-C", f"build-dir={work / 'build'}"]
    if importlib.util.find_spec("scikit_build_core") is not None:
        command.append("--no-build-isolation")  # the builder is here: no download needed
    run(command, env=env, timeout=1200)
    (wheel,) = (work / "dist").glob("vorn-*.whl")
    run([sys.executable, "-m", "venv", work / "venv"], env=env)
    python = work / "venv" / "bin" / "python"
    run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps", wheel], env=env)
    return python


def write_programs(directory):
    (directory / "sample.py").write_text(SAMPLE)
    (directory / "misuse.py").write_text(MISUSE)
    (directory / "pyrightconfig.json").write_text(json.dumps(PYRIGHT_CONFIG))


@pytest.mark.wheel
@pytest.mark.skipif(not HAVE_MYPY, reason="mypy is not installed")
def test_mypy_accepts_every_member_and_flags_misuse(installed, tmp_path):
    write_programs(tmp_path)
    mypy = [sys.executable, "-m", "mypy", "--strict", "--python-executable", installed,
            "--cache-dir", tmp_path / "cache", "--no-error-summary"]
    run(mypy + ["sample.py"], cwd=tmp_path, env=clean_environment())
    result = subprocess.run([str(c) for c in mypy + ["misuse.py"]], cwd=tmp_path,
                            env=clean_environment(), capture_output=True, text=True)
    reported = {int(m) for m in re.findall(r"^misuse\.py:(\d+): error", result.stdout, re.M)}
    assert (result.returncode, reported) == (1, marked_lines(MISUSE)), result.stdout


def pyright_command():
    """pyright, or basedpyright when pyright cannot start (its node is fetched at run time)."""
    for module in ("pyright", "basedpyright"):
        if importlib.util.find_spec(module) is None:
            continue
        command = [sys.executable, "-m", module]
        try:
            probe = subprocess.run(command + ["--version"], env=clean_environment(),
                                   capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            continue
        if probe.returncode == 0:
            return command
    return None


def pyright_errors(command, installed, directory, name):
    result = subprocess.run(command + ["--pythonpath", str(installed), "--outputjson", name],
                            cwd=directory, env=clean_environment(), capture_output=True, text=True)
    report = json.loads(result.stdout)
    return {d["range"]["start"]["line"] + 1: d["message"] for d in report["generalDiagnostics"]
            if d["severity"] == "error"}


@pytest.mark.wheel
def test_pyright_accepts_every_member_and_flags_misuse(request, tmp_path):
    command = pyright_command()
    if command is None:
        pytest.skip("neither pyright nor basedpyright is installed and able to run")
    installed = request.getfixturevalue("installed")  # built only when a checker can use it
    write_programs(tmp_path)
    assert pyright_errors(command, installed, tmp_path, "sample.py") == {}
    assert set(pyright_errors(command, installed, tmp_path, "misuse.py")) == marked_lines(MISUSE)


def test_every_member_of_the_stubs_has_a_docstring():
    import ast

    # The installed stubs are what editors read; a run from the tests' own copy has no tree.
    found = importlib.util.find_spec("vorn")
    installed = pathlib.Path(found.origin).parent / "vorn-stubs" / "__init__.pyi"
    stub = STUB if STUB.exists() else installed
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    assert ast.get_docstring(tree)
    missing = []

    def documented_attribute(body, i):
        following = body[i + 1] if i + 1 < len(body) else None
        return isinstance(following, ast.Expr) and isinstance(following.value, ast.Constant)

    def visit(body, owner):
        for i, node in enumerate(body):
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
                if not ast.get_docstring(node):
                    missing.append(owner + node.name)
                if isinstance(node, ast.ClassDef):
                    visit(node.body, node.name + ".")
            elif isinstance(node, ast.AnnAssign) and not documented_attribute(body, i):
                missing.append(owner + ast.unparse(node.target))

    visit(tree.body, "")
    assert missing == []
