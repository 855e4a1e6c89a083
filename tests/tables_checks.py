"""Checks of endgame tables through their public probe alone, shared by the tests and the bench.

Nothing here knows how the tables are built: each check walks a board's legal actions and
compares the probe of the board with the probes of the boards its actions lead to.
"""

import os
import random
import shutil
import sysconfig

import vorn

RULE_PLIES = 150


def find_tool():
    """The vorn-tables command installed with the module, or None."""
    on_path = shutil.which("vorn-tables")
    if on_path:
        return on_path
    beside = os.path.join(sysconfig.get_path("scripts"), "vorn-tables")
    return beside if os.access(beside, os.X_OK) else None

MEN_SQUARES = 0x00FFFFFFFFFFFF00


def materials(pieces):
    """Every (mover men, mover kings, other men, other kings) with both sides present, more than
    one piece against one and at most `pieces` pieces."""
    out = []
    for total in range(3, pieces + 1):
        for a in range(total + 1):
            for b in range(total + 1 - a):
                for c in range(total + 1 - a - b):
                    d = total - a - b - c
                    if a + b and c + d:
                        out.append((a, b, c, d))
    return out


def material_name(m):
    a, b, c, d = m
    return "K" * b + "M" * a + "-" + "K" * d + "M" * c


def random_board(material, rng):
    """A board of the material, its side to move drawn at random, men on ranks 2 to 7."""
    a, b, c, d = material
    taken = set()
    bits = [0, 0]
    kings = 0

    def place(side, n, king):
        nonlocal kings
        while n:
            sq = rng.randrange(64)
            if sq in taken or (not king and not (MEN_SQUARES >> sq) & 1):
                continue
            taken.add(sq)
            bits[side] |= 1 << sq
            if king:
                kings |= 1 << sq
            n -= 1

    place(0, a, False)
    place(0, b, True)
    place(1, c, False)
    place(1, d, True)
    board = vorn.Board.from_bitboards(0, bits[0], bits[1], kings)
    if rng.random() < 0.5:
        board = vorn.Board.from_bitboards(1, *board.rotate().bitboards()[:3])
    return board


def random_boards(pieces, per_material, seed):
    rng = random.Random(seed)
    return [random_board(m, rng) for m in materials(pieces) for _ in range(per_material)]


def consistency_faults(tables, board):
    """What is wrong with the probe of `board` against the probes after each of its actions
    (an empty list when nothing is): a won position has an action into a loss one ply shorter
    and none into a shorter loss, a lost one only actions into wins and one a ply shorter,
    a drawn one no action into a loss and one into a draw; the same for the plies to the next
    capture under the 150-action rule, where a capture counts one ply whatever follows it;
    and the best action keeps the value."""
    p = tables.probe(board)
    if board.status().is_over():
        return [] if p.action is None and p.plies == 0 else ["finished game with an action"]
    faults = []
    children = []
    for action in board.actions():
        c = tables.probe(board.apply(action))
        rule = None
        if c.capture_plies is not None:
            rule = 1 if action.is_capture() else 1 + c.capture_plies
            if rule > RULE_PLIES:
                rule = None
        children.append((-c.value, c.plies + 1, rule, action))
    wins = [plies for value, plies, _, _ in children if value == 1]
    losses = [plies for value, plies, _, _ in children if value == -1]
    if p.value == 1 and (not wins or min(wins) != p.plies):
        faults.append(f"win in {p.plies}, actions win in {sorted(wins)}")
    if p.value == -1 and (wins or any(v == 0 for v, _, _, _ in children) or max(losses) != p.plies):
        faults.append(f"loss in {p.plies}, actions {[(v, d) for v, d, _, _ in children]}")
    if p.value == 0 and (wins or p.plies != 0):
        faults.append(f"draw with a win in {sorted(wins)}")
    # Under the rule: who forces a capture or the end, and in how many plies.
    rule_wins = [r for value, _, r, _ in children if value == 1 and r is not None]
    rule_losses = [r for value, _, r, _ in children if value == -1 and r is not None]
    escapes = [a for value, _, r, a in children if r is None or value == 0]
    if p.capture_plies is not None:
        if p.value == 1 and (not rule_wins or min(rule_wins) != p.capture_plies):
            faults.append(f"rule win in {p.capture_plies}, actions {sorted(rule_wins)}")
        if p.value == -1 and (escapes or max(rule_losses) != p.capture_plies):
            faults.append(f"rule loss in {p.capture_plies}, actions {sorted(rule_losses)}")
        if p.value == 0:
            faults.append("drawn with plies to a capture")
    elif p.value == 1 and rule_wins or p.value == -1 and not escapes:
        faults.append("no rule distance, but the actions give one")
    if p.action is None or p.action not in board.actions():
        faults.append("no legal best action")
    elif tables.probe(board.apply(p.action)).value != -p.value:
        faults.append(f"best action {p.action.notation()} changes the value")
    return faults
