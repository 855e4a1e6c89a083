"""The command-line perft tool, run as a separate process and checked against Board.perft."""

import os
import re
import shutil
import subprocess
import sysconfig

import pytest

import vorn


def find_tool():
    on_path = shutil.which("vorn-perft")
    if on_path:
        return on_path
    beside = os.path.join(sysconfig.get_path("scripts"), "vorn-perft")
    return beside if os.access(beside, os.X_OK) else None


TOOL = find_tool()
pytestmark = pytest.mark.skipif(
    TOOL is None, reason="vorn-perft is neither on PATH nor in the interpreter's scripts directory"
)

START_FEN = (
    "W:Wa2,b2,c2,d2,e2,f2,g2,h2,a3,b3,c3,d3,e3,f3,g3,h3"
    ":Ba6,b6,c6,d6,e6,f6,g6,h6,a7,b7,c7,d7,e7,f7,g7,h7"
)
# Kings of both sides, Black to move: its king on h8 has nine ways to take three pieces.
KINGS_FEN = "B:Wd2,f2,e3,Kh4:Bg6,c7,f7,Kh8"
KINGS_BITBOARDS = ["1", "0x80102800", "0x8024400000000000", "0x8000000080000000"]

ROW = re.compile(r"^\s*(\d+)\s+(\d+)\s+\d+\.\d+\s+\d+$")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)


def counts(*args):
    """The leaf count of each depth row, from depth 1 on."""
    result = run(*args)
    assert result.returncode == 0, result.stderr
    rows = [ROW.match(line) for line in result.stdout.splitlines()]
    found = [(int(m[1]), int(m[2])) for m in rows if m]
    assert [d for d, _ in found] == list(range(1, len(found) + 1))
    return [n for _, n in found]


@pytest.mark.parametrize(
    "options",
    [
        pytest.param([], id="plain"),
        pytest.param(["--hash", "16"], id="table"),
        pytest.param(["--threads", "4"], id="threads"),
        pytest.param(["--threads", "4", "--hash", "16"], id="threads-and-table"),
    ],
)
def test_counts_equal_board_perft(options):
    assert counts("6", *options) == [vorn.Board().perft(d) for d in range(1, 7)]


@pytest.mark.parametrize(
    "options",
    [
        pytest.param(["--fen", START_FEN], id="fen"),
        pytest.param(["--bitboards", "0", "0xffff00", "0xffff0000000000", "0"], id="bitboards"),
    ],
)
def test_start_position_given_explicitly(options):
    assert counts("5", *options) == counts("5")


def test_kings_position_as_fen_and_as_bitboards():
    board = vorn.Board.from_bitboards(*(int(v, 0) for v in KINGS_BITBOARDS))
    expected = [board.perft(d) for d in range(1, 6)]
    assert counts("5", "--fen", KINGS_FEN) == expected
    assert counts("5", "--threads", "3", "--hash", "4", "--bitboards", *KINGS_BITBOARDS) == expected


def test_game_ending_above_the_shared_subtrees_counts_one_leaf():
    # b8-b1 leaves the black man on a1 without a move, before the tree is shared out.
    board = vorn.Board.from_squares(
        vorn.Team.White, [vorn.Square.B8, vorn.Square.C1], [vorn.Square.A1], [vorn.Square.B8]
    )
    expected = [board.perft(d) for d in range(1, 8)]
    assert counts("7", "--threads", "5", "--fen", "W:Wc1,Kb8:Ba1") == expected


@pytest.mark.parametrize("options", [[], ["--threads", "4", "--hash", "16"]])
def test_divide_lists_each_root_action_and_sums_to_the_total(options):
    result = run("5", "--divide", *options)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    below = lines[lines.index("divide 5") + 1 :]
    pairs = [line.rsplit(" ", 1) for line in below]
    board = vorn.Board()
    assert pairs[:-1] == [[a.notation(), str(board.apply(a).perft(4))] for a in board.actions()]
    assert pairs[-1] == ["total", str(board.perft(5))]


USAGE = (
    "usage: vorn-perft DEPTH [--divide] [--threads N] [--hash MB]\n"
    "                  [--fen TEXT | --bitboards TURN WHITE BLACK KINGS]\n"
)


@pytest.mark.parametrize(
    ("args", "message"),
    [
        pytest.param(
            ["3", "--fen", "W:Wa3:Bi9"],
            "--fen: unknown square 'i9' in the Black list, expected a1 to h8, a king prefixed by K",
            id="unknown-square",
        ),
        pytest.param(
            ["3", "--fen", "W:Wa3,a3:Bd6"],
            "--fen: square a3 is listed twice in the White list",
            id="square-twice",
        ),
        pytest.param(
            ["3", "--fen", "W:Wa3:Ba3"],
            "--fen: square a3 is listed for both White and Black",
            id="square-for-both",
        ),
        pytest.param(
            ["3", "--fen", "X:Wa3:Bd6"], "--fen: side to move must be W or B, found 'X'", id="side"
        ),
        pytest.param(["3", "--fen", "W:Wa3"], "--fen: missing the Black piece list", id="missing"),
        pytest.param(
            ["3", "--fen", "W:Wa3:Bd6:x"],
            "--fen: trailing text after the piece lists: ':x'",
            id="trailing",
        ),
        pytest.param([], "DEPTH is missing", id="no-depth"),
        pytest.param(["0"], "DEPTH must be 1 to 4096, got '0'", id="depth-zero"),
        pytest.param(["3", "--threads", "0"], "--threads must be 1 to 1024, got '0'", id="threads"),
        pytest.param(["3", "--fast"], "unknown option '--fast'", id="unknown-option"),
        pytest.param(
            ["3", "--bitboards", "2", "0", "0", "0"],
            "--bitboards: turn must be 0 (White) or 1 (Black)",
            id="turn",
        ),
    ],
)
def test_bad_arguments_exit_2_with_usage_and_message(args, message):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == USAGE + "vorn-perft: error: " + message + "\n"


# Two kings against men, so that transpositions abound: past 2^64 at depth 18 within seconds
# with a table of 128 MB. Without a table no count gets there in reasonable time.
WIDE = ["0", "0x8000000000000001", "0x800400110004", "0x800000000001"]
DEPTH_17 = 9383349528189134114
DEPTH_18 = 112692671715516302606


def test_counts_past_2_to_the_64_are_exact():
    rows = counts("18", "--threads", "2", "--hash", "128", "--bitboards", *WIDE)
    assert rows[16:] == [DEPTH_17, DEPTH_18]
    assert DEPTH_17 < 2**64 < DEPTH_18


def test_divide_lists_each_distinct_action_once_with_its_multiplicity():
    # The white king reaches one outcome by several sequences: one line, every sequence counted.
    board = vorn.Board.from_bitboards(0, 0x558208, 0x1044AA0000000000, 0x1000000000000008)
    result = run("4", "--divide", "--threads", "2", "--bitboards", "0", "0x558208",
                 "0x1044aa0000000000", "0x1000000000000008")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    below = [line.rsplit(" ", 1) for line in lines[lines.index("divide 4") + 1 :]]
    expected = vorn.perft(board, 4, divide=True)
    assert len(expected) < len(board.actions())
    assert below == [[k, str(v)] for k, v in expected.items()] + [["total", str(board.perft(4))]]


@pytest.mark.parametrize(
    ("bitboards", "reason"),
    [
        pytest.param(["0", "0xff", "0x1ff", "0x0"], "squares 0xff hold both a white and a black piece",
                     id="overlap"),
        pytest.param(["1", "0xff", "0xff000000000000", "0x10000"],
                     "squares 0x10000 are marked as kings but hold no piece", id="lone-king"),
    ],
)
def test_a_board_that_is_not_well_formed_is_shown_without_fen(bitboards, reason):
    result = run("2", "--bitboards", *bitboards)
    assert result.returncode == 0, result.stderr
    turn, white, black, kings = bitboards
    assert result.stdout.splitlines()[0] == (
        f"position not well formed, so without FEN ({reason}): --bitboards {turn} {white} "
        f"{black} {kings}"
    )
    board = vorn.Board.from_bitboards(*(int(v, 0) for v in bitboards))
    assert counts("2", "--bitboards", *bitboards) == [board.perft(1), board.perft(2)]


def test_depth_one_is_timed_with_its_root_list():
    # The 70,191 sequences of this king take tens of milliseconds to list: the time says so.
    result = run("1", "--bitboards", "0", "0x80400", "0x244912842158042", "0x80400")
    assert result.returncode == 0, result.stderr
    row = result.stdout.splitlines()[-1].split()
    assert int(row[1]) == len(vorn.Board.from_bitboards(0, 0x80400, 0x244912842158042,
                                                        0x80400).actions())
    assert float(row[2]) > 0
