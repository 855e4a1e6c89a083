import os

from hypothesis import HealthCheck, settings

import vorn

# "ci" is reproducible and quick, and what CI and a plain run get; "dev" searches much harder.
# HYPOTHESIS_PROFILE=dev picks it.
settings.register_profile(
    "ci",
    derandomize=True,
    max_examples=60,
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile(
    "dev",
    max_examples=2000,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci"))

TEAMS = {"white": vorn.Team.White, "black": vorn.Team.Black}


def squares(names):
    return [vorn.Square.from_notation(n) for n in names]


def position(white=(), black=(), kings=(), turn="white"):
    """A board from lower-case square names such as "d4"; `kings` marks pieces of either side."""
    return vorn.Board.from_squares(TEAMS[turn], squares(white), squares(black), squares(kings))


def notations(board):
    return [a.notation() for a in board.actions()]


def bits(*names):
    """The bitboard of the named squares."""
    total = 0
    for n in names:
        total |= 1 << int(vorn.Square.from_notation(n))
    return total


def as_tuple(board):
    """(turn, white, black, kings): the order of `Board.from_bitboards`."""
    white, black, kings, turn = board.bitboards()
    return (turn, white, black, kings)
