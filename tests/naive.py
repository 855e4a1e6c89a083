"""A deliberately plain move generator, written square by square from the rules of the game.

It shares nothing with the engine but the layout of the integers it reads and returns (bit i is
square i, row = i // 8, column = i % 8): the board is a dict from (row, column) to
(team, is_king), every hop copies it, and deltas are built from the squares of a finished
sequence. Agreeing with it is evidence for the engine's shifts, masks and tables.

A position is (turn, white, black, kings) as four ints, the order of `Board.from_bitboards`.
"""

WHITE, BLACK = 0, 1
TEAM_NAMES = ("White", "Black")

LEFT, RIGHT, UP, DOWN = (0, -1), (0, 1), (1, 0), (-1, 0)
# The order in which the generator tries directions; a king after a hop leaves out the reverse.
KING_SEARCH_ORDER = (LEFT, RIGHT, UP, DOWN)
# The order in which a capture path is found again from its captured pieces.
KING_PATH_ORDER = (RIGHT, LEFT, UP, DOWN)


def forward(team):
    return UP if team == WHITE else DOWN


def promotion_row(team):
    return 7 if team == WHITE else 0


def reverse(direction):
    return (-direction[0], -direction[1])


def on_board(square):
    return 0 <= square[0] < 8 and 0 <= square[1] < 8


def step(square, direction, times=1):
    return (square[0] + times * direction[0], square[1] + times * direction[1])


def index(square):
    return square[0] * 8 + square[1]


def bit(square):
    return 1 << index(square)


def bits(squares):
    total = 0
    for square in squares:
        total |= bit(square)
    return total


def squares_of(bitboard):
    """The squares of a bitboard, lowest index first."""
    return [(i // 8, i % 8) for i in range(64) if bitboard >> i & 1]


def name(square):
    return "abcdefgh"[square[1]] + "12345678"[square[0]]


def parse(text):
    return (int(text[1]) - 1, "abcdefgh".index(text[0]))


def grid_of(white, black, kings):
    grid = {}
    for team, pieces in ((WHITE, white), (BLACK, black)):
        for square in squares_of(pieces):
            grid[square] = (team, bool(kings & bit(square)))
    return grid


def pieces_of(grid, team, king):
    """Squares of the team's kings (or men), lowest index first."""
    return sorted((sq for sq, (t, k) in grid.items() if t == team and k == king), key=index)


def apply(position, delta):
    turn, white, black, kings = position
    return (turn ^ 1, white ^ delta[0], black ^ delta[1], kings ^ delta[2])


# --- capture sequences -------------------------------------------------------------------------


def king_sequences(grid, team, start):
    """Every finished capture sequence of the king on `start`, in search order.

    Each is (end square, captured squares in capture order). Captured pieces and the king's
    own start square are gone from the copied board as soon as they are left.
    """
    found = []

    def search(board, at, arrived, captured):
        continued = False
        for direction in KING_SEARCH_ORDER:
            if arrived is not None and direction == reverse(arrived):
                continue
            victim, landings = None, []
            square = step(at, direction)
            while on_board(square):
                if square in board:
                    if board[square][0] == team or victim is not None:
                        break
                    victim = square
                elif victim is not None:
                    landings.append(square)
                square = step(square, direction)
            for landing in landings:
                continued = True
                after = dict(board)
                del after[at]
                del after[victim]
                after[landing] = (team, True)
                search(after, landing, direction, captured + [victim])
        if not continued and captured:
            found.append((at, captured))

    search(grid, start, None, [])
    return found


def man_sequences(grid, team, start):
    """Every finished capture sequence of the man on `start`, in search order.

    First jumps go left, right, forward; after a jump the man tries the same three minus the
    way back. It stays a man until the sequence ends.
    """
    found = []

    def search(board, at, arrived, captured):
        continued = False
        for direction in (LEFT, RIGHT, forward(team)):
            if arrived is not None and direction == reverse(arrived):
                continue
            over, landing = step(at, direction), step(at, direction, 2)
            if not on_board(landing) or landing in board:
                continue
            if over not in board or board[over][0] == team:
                continue
            continued = True
            after = dict(board)
            del after[at]
            del after[over]
            after[landing] = (team, False)
            search(after, landing, direction, captured + [over])
        if not continued and captured:
            found.append((at, captured))

    search(grid, start, None, [])
    return found


def capture_delta(grid, team, start, end, captured, mover_is_king):
    moved = bit(start) ^ bit(end)
    taken = bits(captured)
    kings = bits(sq for sq in captured if grid[sq][1])
    if mover_is_king:
        kings ^= moved
    elif end[0] == promotion_row(team):
        kings ^= bit(end)
    return (moved, taken, kings) if team == WHITE else (taken, moved, kings)


# --- the move list -----------------------------------------------------------------------------


def actions(position):
    """The legal actions of the side to move as (white, black, kings) deltas, engine order."""
    turn, white, black, kings = position
    grid = grid_of(white, black, kings)
    my_kings, my_men = pieces_of(grid, turn, True), pieces_of(grid, turn, False)
    if not my_kings and not my_men:
        return []

    # A longer sequence drops everything collected before it; an equal one joins the list.
    collected, most = [], 0
    sequences = [(s, e, c, True) for s in my_kings for e, c in king_sequences(grid, turn, s)]
    sequences += [(s, e, c, False) for s in my_men for e, c in man_sequences(grid, turn, s)]
    for start, end, captured, is_king in sequences:
        delta = capture_delta(grid, turn, start, end, captured, is_king)
        if len(captured) > most:
            collected, most = [delta], len(captured)
        elif len(captured) == most:
            collected.append(delta)
    if collected:
        return collected

    quiet = []
    for king in my_kings:
        targets = []
        for direction in KING_SEARCH_ORDER:
            square = step(king, direction)
            while on_board(square) and square not in grid:
                targets.append(square)
                square = step(square, direction)
        for target in sorted(targets, key=index):
            moved = bit(king) ^ bit(target)
            quiet.append((moved, 0, moved) if turn == WHITE else (0, moved, moved))
    for man in my_men:
        targets = [step(man, d) for d in (LEFT, RIGHT, forward(turn))]
        targets = [sq for sq in targets if on_board(sq) and sq not in grid]
        for target in sorted(targets, key=index):
            moved = bit(man) ^ bit(target)
            crowned = bit(target) if target[0] == promotion_row(turn) else 0
            quiet.append((moved, 0, crowned) if turn == WHITE else (0, moved, crowned))
    return quiet


def perft(position, depth):
    """Leaf positions `depth` plies below; a position without actions is one leaf."""
    if depth == 0:
        return 1
    moves = actions(position)
    if not moves:
        return 1
    return sum(perft(apply(position, delta), depth - 1) for delta in moves)


def status(position):
    """The status text of a bare board: "In Progress", "Draw", "Won by White" or "Won by Black"."""
    turn, white, black, kings = position
    own, opp = (white, black) if turn == WHITE else (black, white)
    if not own:
        return "Won by " + TEAM_NAMES[turn ^ 1]
    if not opp:
        return "Won by " + TEAM_NAMES[turn]
    if bin(own).count("1") == 1 and bin(opp).count("1") == 1:
        return "Draw"
    if not actions(position):
        return "Won by " + TEAM_NAMES[turn ^ 1]
    # The opponent would have no move if it were its turn: the side to move has already won.
    if not actions((turn ^ 1, white, black, kings)):
        return "Won by " + TEAM_NAMES[turn]
    return "In Progress"


# --- the detailed form -------------------------------------------------------------------------


def capture_path(grid, team, start, is_king, captured, destination):
    """The landing squares of the first walkable path over exactly `captured` to `destination`.

    Searched on the board before the action, directions right, left, forward (men) or right,
    left, up, down (kings), nearest landing first, depth first, never straight back. A hop
    crosses only empty squares, jumps one captured piece and lands on an empty square; the
    start square and the pieces already jumped count as empty. None when there is no path.
    """

    def empty(square, jumped):
        return on_board(square) and (square not in grid or square == start or square in jumped)

    def search(at, arrived, jumped, landings):
        if len(jumped) == len(captured):
            return landings if at == destination else None
        directions = KING_PATH_ORDER if is_king else (RIGHT, LEFT, forward(team))
        for direction in directions:
            if arrived is not None and direction == reverse(arrived):
                continue
            if is_king:
                victim = step(at, direction)
                while empty(victim, jumped):
                    victim = step(victim, direction)
                if victim not in captured or victim in jumped:
                    continue
                landing = step(victim, direction)
                while empty(landing, jumped):
                    path = search(landing, direction, jumped | {victim}, landings + [landing])
                    if path is not None:
                        return path
                    landing = step(landing, direction)
            else:
                victim, landing = step(at, direction), step(at, direction, 2)
                if victim in captured and victim not in jumped and empty(landing, jumped):
                    path = search(landing, direction, jumped | {victim}, landings + [landing])
                    if path is not None:
                        return path
        return None

    return search(start, None, frozenset(), [])


class Detail:
    """Source, destination, visited squares and flags of one action, as names like "d4"."""

    def __init__(self, path, is_capture, is_promotion):
        self.path = [name(sq) for sq in path]
        self.source, self.destination = self.path[0], self.path[-1]
        self.is_capture, self.is_promotion = is_capture, is_promotion
        self.notation = ("x" if is_capture else "-").join(self.path)
        if is_promotion:
            self.notation += "=K"


def detail(position, delta):
    """The detailed form of an action of the side to move; raises when no path fits."""
    turn, white, black, kings = position
    grid = grid_of(white, black, kings)
    own_before = white if turn == WHITE else black
    own_delta, opp_delta, kings_delta = delta[turn], delta[turn ^ 1], delta[2]
    captured = frozenset(squares_of(opp_delta))

    if own_delta == 0:
        # A king that came back to its own square: the first of the side's kings that can.
        for king in pieces_of(grid, turn, True):
            landings = capture_path(grid, turn, king, True, captured, king)
            if landings is not None:
                return Detail([king] + landings, True, False)
        raise ValueError(f"no capture path returns to a king for {position} {delta}")

    (source,) = squares_of(own_delta & own_before)
    (destination,) = squares_of(own_delta & ~own_before)
    promotion = (
        destination[0] == promotion_row(turn)
        and bool(kings_delta & bit(destination))
        and not grid[source][1]
    )
    if len(captured) <= 1:
        return Detail([source, destination], bool(captured), promotion)
    landings = capture_path(grid, turn, source, grid[source][1], captured, destination)
    if landings is None:
        raise ValueError(f"no capture path for {position} {delta}")
    return Detail([source] + landings, True, promotion)


def notations(position):
    return [detail(position, delta).notation for delta in actions(position)]


def position_of(white=(), black=(), kings=(), turn=WHITE):
    """A position from square names such as "d4"."""
    return (
        turn,
        bits(map(parse, white)),
        bits(map(parse, black)),
        bits(map(parse, kings)),
    )
