import json
import os
import struct
import subprocess
import sys

import pytest
from conftest import position

import vorn

# With hash randomisation off the interpreter hashes bytes with SipHash-1-3 under a zero key,
# the hash every vorn class uses over its own message.
ORACLE = ("import json, sys; "
          "print(json.dumps([hash(bytes.fromhex(m)) for m in json.load(sys.stdin)]))")


def oracle(messages):
    env = dict(os.environ, PYTHONHASHSEED="0")
    result = subprocess.run([sys.executable, "-c", ORACLE], input=json.dumps(
        [m.hex() for m in messages]), capture_output=True, text=True, env=env, check=True)
    return json.loads(result.stdout)


def words(*values):
    return struct.pack(f"<{len(values)}Q", *values)


def board_message(board):
    white, black, kings, turn = board.bitboards()
    return words(turn, 2, white, black, kings)


def action_message(action):
    return words(2, *action.delta())


def status_message(status):
    tag = 0 if status.is_in_progress() else 1 if status.is_draw() else 2
    return bytes([tag]) + (words(int(status.winner())) if status.is_won() else b"")


def cases():
    boards = [
        vorn.Board(),
        position(white=["d4"], black=["e5"], kings=["d4"], turn="black"),
        vorn.Board.from_bitboards(1, 2**63, 1, 2**63 | 1),
    ]
    statuses = [
        vorn.Board().status(),
        position(white=["d4"], black=["e5"]).status(),
        position(white=["d4"]).status(),
        position(black=["d4"]).status(),
    ]
    actions = vorn.Board().actions()[:2] + position(white=["c3"], black=["c4"]).actions()
    objects = ([getattr(vorn.Square, n) for n in ("A1", "B1", "D4", "H8")]
               + [vorn.Team.White, vorn.Team.Black] + boards + statuses + actions)
    messages = ([words(i) for i in (0, 1, 27, 63)] + [words(0), words(1)]
                + [board_message(b) for b in boards] + [status_message(s) for s in statuses]
                + [action_message(a) for a in actions])
    return objects, messages


def test_hashes_are_siphash13_with_a_zero_key_over_the_message():
    objects, messages = cases()
    assert [len(m) for m in messages[6:9]] == [40, 40, 40]
    assert [len(m) for m in messages[9:13]] == [1, 1, 9, 9]
    assert all(len(m) == 32 for m in messages[13:])
    assert [hash(o) for o in objects] == oracle(messages)


@pytest.mark.parametrize("seed", ["random", "12345"])
def test_hashes_do_not_follow_hash_randomisation(seed):
    script = ("import vorn; b = vorn.Board(); "
              "print([hash(x) for x in (vorn.Team.White, vorn.Square.H8, b, b.status(), "
              "b.actions()[0])])")
    env = dict(os.environ, PYTHONHASHSEED=seed)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=env, check=True)
    board = vorn.Board()
    expected = [hash(x) for x in (vorn.Team.White, vorn.Square.H8, board, board.status(),
                                  board.actions()[0])]
    assert result.stdout.strip() == str(expected)


def test_equal_values_hash_alike():
    assert hash(vorn.Board.from_bitboards(0, 0xffff00, 0xffff0000000000, 0)) == hash(vorn.Board())
    first, again = vorn.Board().actions()[0], vorn.Board().actions()[0]
    assert first == again and first is not again and hash(first) == hash(again)
    assert hash(vorn.Board().status()) == hash(vorn.Game().status())
    assert hash(vorn.Square.A1) == hash(vorn.Team.White)
    assert hash(vorn.Square.B1) == hash(vorn.Team.Black)


def test_game_hashes_by_identity():
    game = vorn.Game()
    assert hash(game) == object.__hash__(game)
