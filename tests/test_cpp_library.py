"""The engine as a C++ library: installed with CMake, found with find_package(vorn) by programs
outside the tree, which link vorn::engine and use the face alone."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

import vorn

ROOT = pathlib.Path(__file__).resolve().parent.parent
CMAKE = shutil.which("cmake")
JOBS = str(min(4, os.cpu_count() or 1))

pytestmark = [
    pytest.mark.heavy,
    pytest.mark.skipif(CMAKE is None, reason="cmake is not on PATH"),
    pytest.mark.skipif(not (ROOT / "CMakeLists.txt").is_file(), reason="no source tree here"),
]

START_COUNTS = [8, 64, 708, 7538, 85090, 931312]


def run(*args, cwd=None):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, cwd=cwd,
                          timeout=600)
    assert done.returncode == 0, f"{args}:\n{done.stdout}\n{done.stderr}"
    return done.stdout


def build(source, build_dir, *options):
    run(CMAKE, "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", *options)
    run(CMAKE, "--build", build_dir, "-j", JOBS)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """The engine built from this tree without the Python module and installed, as a C++
    user would install it."""
    work = tmp_path_factory.mktemp("vorn-install")
    build(ROOT, work / "build", "-DVORN_PYTHON_MODULE=OFF")
    run(CMAKE, "--install", work / "build", "--prefix", work / "prefix")
    return work / "prefix"


def out_of_tree(prefix, source, tmp_path):
    build(source, tmp_path / "build", f"-DCMAKE_PREFIX_PATH={prefix}")
    return tmp_path / "build"


def test_install_holds_the_face_the_library_and_the_package(prefix):
    headers = sorted(p.name for p in (prefix / "include" / "vorn").iterdir())
    assert headers == sorted(p.name for p in (ROOT / "include" / "vorn").iterdir())
    assert list(prefix.glob("lib*/libvorn.a"))
    package = next(prefix.glob("lib*/cmake/vorn"))
    for name in ("vornConfig.cmake", "vornConfigVersion.cmake", "vornTargets.cmake"):
        assert (package / name).is_file()
    assert (prefix / "bin" / "vorn-perft").is_file()


def test_example_counts_perft_and_plays_a_game_the_module_agrees_with(prefix, tmp_path):
    play = out_of_tree(prefix, ROOT / "examples" / "cpp", tmp_path) / "play"
    lines = run(play, 6, 7).splitlines()
    perft = [line.split() for line in lines[:6]]
    assert perft == [["perft", str(d), str(n)] for d, n in enumerate(START_COUNTS, 1)]
    assert lines[6] == "game 7"
    # Replayed through the module, every printed move is legal and the game ends as printed.
    game = vorn.Game()
    for ply, line in enumerate(lines[7:-1], 1):
        number, notation = line.split()
        assert int(number) == ply
        assert game.status().is_in_progress()
        action = game.parse_action(notation)
        assert action.notation() == notation
        game.make_move(action)
    plies = len(lines) - 8
    assert lines[-1] == f"result {game.status()} after {plies} plies"
    assert not game.status().is_in_progress()
    assert run(play, 1, 7) == "\n".join(lines[:1] + lines[6:]) + "\n"


@pytest.mark.parametrize("name", ["board_and_actions", "text", "game", "pdn", "front"])
def test_face(prefix, tmp_path_factory, name):
    build_dir = tmp_path_factory.getbasetemp() / "vorn-face-tests"
    if not (build_dir / f"test_{name}").exists():
        build(ROOT / "tests" / "cpp", build_dir, f"-DCMAKE_PREFIX_PATH={prefix}")
    assert run(build_dir / f"test_{name}") == f"{name}: ok\n"
