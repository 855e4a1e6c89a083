"""Endgame tables: generation, the file format's guards, probing and its errors, and the
3-piece tables checked against an independent forward solver and against themselves."""

import os
import re
import signal
import subprocess
import threading
import _thread

import pytest

import vorn

from tables_checks import consistency_faults, find_tool, material_name, materials, random_boards


TOOL = find_tool()


@pytest.fixture(scope="module")
def three(tmp_path_factory):
    """The 3-piece tables, solved once for the module, and what generation said of them."""
    directory = tmp_path_factory.mktemp("tables3")
    summaries = vorn.Tables.generate(str(directory), 3, threads=2)
    return directory, summaries


def board(fen):
    return vorn.Board.from_fen(fen)


def test_generation_writes_one_file_per_material(three):
    directory, summaries = three
    names = [material_name(m) for m in materials(3)]
    assert sorted(s["table"] for s in summaries) == sorted(names)
    assert sorted(os.listdir(directory)) == sorted(n + ".vtb" for n in names)
    for s in summaries:
        assert s["wins"] + s["draws"] + s["losses"] == s["positions"]
        assert s["bytes"] == os.path.getsize(directory / (s["table"] + ".vtb")) == 64 + 3 * s["entries"]
        # A position and its mirror image share an entry.
        assert s["entries"] * 2 == s["positions"]
    tables = vorn.Tables(directory)
    assert tables.pieces == 3
    assert sorted(tables.materials) == sorted(names)


@pytest.mark.parametrize(
    ("fen", "value", "plies", "capture_plies"),
    [
        pytest.param("W:WKd4:Be5", 0, 0, None, id="one-against-one"),
        pytest.param("W:WKd4:B", 1, 0, 0, id="no-opponent"),
        pytest.param("B:WKd4:B", -1, 0, 0, id="no-pieces-black-to-move"),
        pytest.param("W:W:Bd5,Kd4", -1, 0, 0, id="no-pieces"),
        # Two men against one: White runs its a-man home while the black man is far behind.
        pytest.param("W:Wa2,b2:Bb5", 1, 31, 31, id="longest-3-piece-win"),
    ],
)
def test_probe_values(three, fen, value, plies, capture_plies):
    p = vorn.Tables(three[0]).probe(board(fen))
    assert (p.value, p.plies, p.capture_plies) == (value, plies, capture_plies)


def test_probe_of_a_finished_game_needs_no_table(tmp_path):
    tables = vorn.Tables(tmp_path)
    assert tables.materials == () and tables.pieces == 0
    assert tables.probe(board("W:WKd4:Be5")) == (0, 0, None, None)
    assert tables.probe(board("B:Wa2,b2:B")) == (-1, 0, 0, None)


def mirrored(x):
    """The bitboard seen in a mirror: files a and h exchanged, and so on."""
    return int.from_bytes(bytes(int(f"{byte:08b}"[::-1], 2) for byte in x.to_bytes(8, "little")), "little")


def test_mirror_and_colour_swap_give_the_same_answer(three):
    tables = vorn.Tables(three[0])
    for b in random_boards(3, 30, seed=5):
        white, black, kings, turn = b.bitboards()
        expected = tables.probe(b)[:3]
        assert tables.probe(vorn.Board.from_bitboards(turn, *map(mirrored, (white, black, kings))))[:3] == expected
        assert tables.probe(vorn.Board.from_bitboards(turn ^ 1, *b.rotate().bitboards()[:3]))[:3] == expected


@pytest.mark.parametrize(
    ("fen", "message"),
    [
        pytest.param(
            "W:Wa2,b2,c2:Ba7,b7,c7", "the board has more pieces than any table holds", id="too-many"
        ),
        pytest.param(
            "W:Wa2,b2:Bb5,c5", "no table for the board's material was found in the directory", id="missing"
        ),
        pytest.param(
            "W:Wa1:BKb5,Kc5",
            "the tables cover no board with two pieces on a square, a king bit on an empty square "
            "or a man off ranks 2 to 7",
            id="man-behind-its-ranks",
        ),
    ],
)
def test_probe_errors(three, fen, message):
    with pytest.raises(ValueError) as error:
        vorn.Tables(three[0]).probe(board(fen))
    assert str(error.value) == message


def test_probe_refuses_overlapping_pieces(three):
    with pytest.raises(ValueError, match="two pieces on a square"):
        vorn.Tables(three[0]).probe(vorn.Board.from_bitboards(0, 0x3, 0x1, 0))


def test_probe_takes_a_board(three):
    with pytest.raises(TypeError):
        vorn.Tables(three[0]).probe("W:Wa2:Bb5")


def test_missing_directory(tmp_path):
    with pytest.raises(FileNotFoundError, match="no table directory"):
        vorn.Tables(tmp_path / "absent")
    with pytest.raises(OSError, match="does not exist"):
        vorn.Tables.generate(str(tmp_path / "absent"))


@pytest.mark.parametrize(
    ("damage", "message"),
    [
        pytest.param(lambda data: data[:-1], "has the wrong size", id="short"),
        pytest.param(lambda data: data[:100] + bytes([data[100] ^ 1]) + data[101:], "fails its checksum", id="flipped-bit"),
        pytest.param(lambda data: b"NOTATABL" + data[8:], "is not a table file", id="magic"),
        pytest.param(lambda data: data[:8] + bytes([2]) + data[9:], "has format version 2, expected 1", id="version"),
    ],
)
def test_damaged_files_are_refused(three, tmp_path, damage, message):
    source = three[0] / "KK-K.vtb"
    (tmp_path / "KK-K.vtb").write_bytes(damage(source.read_bytes()))
    with pytest.raises(ValueError) as error:
        vorn.Tables(tmp_path)
    assert str(error.value) == f"the table file '{tmp_path / 'KK-K.vtb'}' {message}"


def test_generate_arguments(tmp_path):
    with pytest.raises(ValueError, match="pieces must be 3 to 5, got 2"):
        vorn.Tables.generate(str(tmp_path), 2)
    with pytest.raises(ValueError, match="threads must be 1 to 1024, got 0"):
        vorn.Tables.generate(str(tmp_path), 3, threads=0)
    with pytest.raises(TypeError):
        vorn.Tables.generate(str(tmp_path), 3, 2)  # threads is keyword-only
    with pytest.raises(TypeError):
        vorn.Tables.generate(str(tmp_path), 3, cancel=threading.Event())


def test_generation_stops_on_ctrl_c(tmp_path):
    # A shell that starts the suite in the background leaves SIGINT ignored, and then
    # interrupt_main does nothing: the test sets Python's own handler for its run.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            vorn.Tables.generate(str(tmp_path), 5, threads=2)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    # Whatever was finished is whole; nothing half-written is left behind.
    assert not [n for n in os.listdir(tmp_path) if n.endswith(".part")]
    vorn.Tables(tmp_path)


def test_generation_stops_when_cancelled(tmp_path):
    cancel = vorn.Cancel()
    threading.Timer(0.3, cancel.cancel).start()
    with pytest.raises(vorn.Cancelled):
        vorn.Tables.generate(str(tmp_path), 5, threads=2, cancel=cancel)
    assert not [n for n in os.listdir(tmp_path) if n.endswith(".part")]


def test_generation_releases_the_lock(tmp_path):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        vorn.Tables.generate(str(tmp_path), 3)
    finally:
        stop.set()
        counter.join()
    assert len(ticks) > 10


@pytest.mark.heavy
@pytest.mark.skipif(TOOL is None, reason="vorn-tables is neither on PATH nor in the scripts directory")
def test_three_piece_tables_agree_with_a_forward_solver(three):
    # The tool solves the whole game graph reachable from random positions on its own (plain
    # forward moves, no indexing, no symmetry) and compares every position in it.
    done = subprocess.run(
        [TOOL, str(three[0]), "--check", "10", "--pieces", "3", "--seed", "3"],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    compared = re.search(r"compared (\d+) positions of (\d+) materials, 0 disagree", done.stdout)
    assert compared and int(compared.group(1)) > 1_000_000 and int(compared.group(2)) == 12


@pytest.mark.heavy
def test_three_piece_tables_agree_with_themselves(three):
    tables = vorn.Tables(three[0])
    faults = {}
    for b in random_boards(3, 300, seed=11):
        found = consistency_faults(tables, b)
        if found:
            faults[b.fen()] = found
    assert faults == {}
