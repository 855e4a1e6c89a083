"""A plain alpha-beta search written in Python over `vorn.Board`: the yardstick the engine's
speed is measured against and an opponent for matches.

Negamax with alpha-beta, iterative deepening and a transposition dict keyed by the board; the
evaluation counts material (a man 100, a king 300 hundredths of a man), advancement (4 a row
a man has come up) and king mobility (2 a square some king slides to). Positions with a
capture pending are searched on past the last ply, since the capture is compulsory. A node is
a position the search moves into, as in the engine.

    from pysearch import PySearch
    result = PySearch().search(vorn.Board(), time=0.5)
    result.action, result.score, result.depth, result.nodes
"""

import time as clock
from dataclasses import dataclass, field

import vorn

MAN, KING, ADVANCE, KING_SQUARE = 100, 300, 4, 2
WIN = 30000
NOT_FILE_A = 0xFEFEFEFEFEFEFEFE
NOT_FILE_H = 0x7F7F7F7F7F7F7F7F
FULL = (1 << 64) - 1
ROW_BIT = (0xFF00FF00FF00FF00, 0xFFFF0000FFFF0000, 0xFFFFFFFF00000000)
EXACT, LOWER, UPPER = 0, 1, 2


def king_reach(kings, empty):
    """The empty squares some king reaches along its row or column."""
    reach = 0
    up = down = left = right = kings
    for _ in range(7):
        up = (up << 8) & empty
        down = (down >> 8) & empty
        left = (left >> 1) & NOT_FILE_H & empty
        right = ((right << 1) & FULL) & NOT_FILE_A & empty
        reach |= up | down | left | right
    return reach


def side_score(pieces, kings, empty, white):
    men = pieces & ~kings
    own_kings = pieces & kings
    rows = sum(((men & m).bit_count() << i) for i, m in enumerate(ROW_BIT))
    advancement = rows if white else 7 * men.bit_count() - rows
    mobility = king_reach(own_kings, empty).bit_count() if own_kings else 0
    return MAN * men.bit_count() + KING * own_kings.bit_count() + ADVANCE * advancement + KING_SQUARE * mobility


def evaluate(board):
    """The side to move's score less the opponent's, in hundredths of a man."""
    white, black, kings, turn = board.bitboards()
    empty = ~(white | black) & FULL
    score = side_score(white, kings, empty, True) - side_score(black, kings, empty, False)
    return score if turn == 0 else -score


class Stopped(Exception):
    pass


@dataclass
class Result:
    action: object = None
    score: int = 0
    depth: int = 0
    nodes: int = 0
    time: float = 0.0
    pv: list = field(default_factory=list)


class PySearch:
    """One searcher; its transposition dict is kept between searches until `clear()`."""

    def __init__(self):
        self.table = {}

    def clear(self):
        self.table.clear()

    def search(self, position, *, depth=None, nodes=None, time=None):
        board = position.board() if isinstance(position, vorn.Game) else position
        self.nodes = 0
        self.node_limit = nodes
        self.deadline = clock.perf_counter() + time if time else None
        started = clock.perf_counter()
        result = Result()
        actions = board.actions()
        if not actions or not board.status().is_in_progress():
            return result
        result.action = actions[0]
        for d in range(1, (depth or 100) + 1):
            try:
                score, action = self.root(board, actions, d)
            except Stopped:
                break
            result.action, result.score, result.depth = action, score, d
            # The best action first next time.
            actions = [action] + [a for a in actions if a != action]
            if self.deadline and clock.perf_counter() - started > (self.deadline - started) / 2:
                break
        result.nodes = self.nodes
        result.time = clock.perf_counter() - started
        return result

    def count(self):
        self.nodes += 1
        if self.node_limit is not None and self.nodes >= self.node_limit:
            raise Stopped
        if self.deadline is not None and self.nodes % 1024 == 0:
            if clock.perf_counter() >= self.deadline:
                raise Stopped

    def root(self, board, actions, depth):
        alpha, best = -WIN - 1, actions[0]
        for action in actions:
            child = board.apply(action)
            self.count()
            score = -self.negamax(child, depth - 1, -WIN - 1, -alpha, 1)
            if score > alpha:
                alpha, best = score, action
        return alpha, best

    def negamax(self, board, depth, alpha, beta, ply):
        status = board.status()
        if status.is_over():
            winner = status.winner()
            if winner is None:
                return 0
            return WIN - ply if winner == board.turn else ply - WIN
        actions = board.actions()
        capture = actions[0].is_capture()
        if depth <= 0 and not capture:
            return evaluate(board)
        original_alpha = alpha
        entry = self.table.get(board) if depth > 0 else None
        first = None
        if entry is not None:
            stored_depth, stored_score, bound, first = entry
            if stored_depth >= depth:
                if bound == EXACT:
                    return stored_score
                if bound == LOWER and stored_score >= beta:
                    return stored_score
                if bound == UPPER and stored_score <= alpha:
                    return stored_score
            if first is not None and first < len(actions):
                actions = [actions[first]] + actions[:first] + actions[first + 1 :]
        child_depth = max(depth - 1, 0)
        best, best_index = -WIN - 1, None
        for i, action in enumerate(actions):
            child = board.apply(action)
            self.count()
            score = -self.negamax(child, child_depth, -beta, -alpha, ply + 1)
            if score > best:
                best, best_index = score, i
                if score > alpha:
                    alpha = score
                    if score >= beta:
                        break
        if depth > 0:
            if first is not None and first < len(actions) and best_index is not None:
                # Back to the index of the list the generator gives.
                best_index = first if best_index == 0 else best_index - (best_index <= first)
            bound = LOWER if best >= beta else EXACT if best > original_alpha else UPPER
            self.table[board] = (depth, best, bound, best_index)
        return best


def choose(position, *, time=0.5, searcher=None):
    """The action a fresh (or the given) searcher picks for a Board or a Game in `time` seconds."""
    return (searcher or PySearch()).search(position, time=time).action
