"""The examples a newcomer runs first must run and say what they promise."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"

pytestmark = pytest.mark.skipif(not EXAMPLES.is_dir(), reason="examples are not in this copy")


def run(*args):
    return subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True,
                          check=True, timeout=120).stdout


def test_demo_plays_one_whole_game():
    out = run(EXAMPLES / "demo.py")
    assert out.startswith("  1. ")
    assert "Status: " in out and "   A B C D E F G H" in out
    result = out.strip().splitlines()[-1]
    assert result.startswith("Result: ")
    assert any(reason in result for reason in (
        "no pieces left", "cannot move", "one piece against one", "threefold repetition",
        "150 actions without a capture"))


def test_demo_is_the_same_game_every_run():
    assert run(EXAMPLES / "demo.py", 3) == run(EXAMPLES / "demo.py", 3)


def test_self_play_data_comes_back_from_worker_processes():
    out = run(EXAMPLES / "selfplay.py", 4, 2)
    assert out.startswith("4 games, ")
    assert "uint64" in out
