"""The positions the benchmark measures, frozen as the four integers of `Board.from_bitboards`
(turn, white, black, kings), with the leaf counts it checks.

The counts were frozen once `Board.perft`, `Game.perft`, vorn-perft (with and without its table,
on one thread and on sixteen) and, at the depths it can reach, tests/naive.py agreed on them.
"""

from typing import NamedTuple

START = (0, 0xFFFF00, 0xFFFF0000000000, 0)

# Leaf counts of the start position by depth; Board.perft is measured to 9, vorn-perft --deep
# checks the rest.
START_PERFT = {
    1: 8,
    2: 64,
    3: 708,
    4: 7538,
    5: 85090,
    6: 931312,
    7: 10782382,
    8: 123290300,
    9: 1454144462,
    10: 16991457316,
    11: 204403464784,
    12: 2455651059292,
    13: 30169967624246,
    14: 371496582006462,
}


class PerftPosition(NamedTuple):
    name: str
    fen: str
    bitboards: tuple[int, int, int, int]
    perft: dict[int, int]  # leaf counts: the depth --quick measures, then the full one


# Kings of both sides, each position opening with a king capture of three pieces. The deeper
# count takes a few tenths of a second.
PERFT_POSITIONS = [
    PerftPosition(
        "Kd5 takes 3, forced (20 pieces)",
        "B:Wa2,b2,g2,h2,a3,b3,f3,h3,Kd4:Bb5,Kd5,e5,b6,a7,b7,c7,d7,e7,g7,h7",
        (1, 0x0000000008A3C300, 0x00DF021A00000000, 0x0000000808000000),
        {7: 3278276, 8: 30291284},
    ),
    PerftPosition(
        "Ke1 takes 3, 2 ways (16 pieces)",
        "B:Wh2,d3,e3,f3,g4,Kh7:BKe1,d5,b6,e6,f6,a7,b7,d7,e7,g7",
        (1, 0x0080000040388000, 0x005B320800000010, 0x0080000000000010),
        {7: 3822996, 8: 43468126},
    ),
    PerftPosition(
        "Kf8 takes 3, 2 ways (28 pieces)",
        "W:Wc2,d2,e2,f2,h2,a3,c3,d3,e3,f3,h3,b4,c4,Kf8:BKg3,g5,b6,c6,d6,e6,g6,b7,c7,d7,e7,f7,g7,h7",
        (0, 0x2000000006BDBC00, 0x00FE5E4000400000, 0x2000000000400000),
        {6: 2389653, 7: 37256288},
    ),
    PerftPosition(
        "Kh8 takes 3, 9 ways (8 pieces)",
        "B:Wd2,f2,e3,Kh4:Bg6,c7,f7,Kh8",
        (1, 0x0000000080102800, 0x8024400000000000, 0x8000000080000000),
        {8: 3859150, 9: 64845356},
    ),
]

# Positions for Board.actions(), by the kind of list they give; the comment after each is its
# number of actions and what they are.
QUIET = [
    START,  # 8 man steps
    (0, 0x0000000082F6FF00, 0x005F276000000000, 0x0000000080000000),  # 21, a white king
    (1, 0x0100000040385C00, 0x00FE5C2000000008, 0x0100000000000008),  # 22, kings of both sides
    (0, 0x0000000008F1BC00, 0x00CF571000000000, 0),  # 15, men only
]
MAN_CAPTURES = [
    (0, 0x00000000047C8700, 0x00E7D92411000000, 0),  # 3, two pieces each
    (0, 0x00000000A23DFF00, 0x00FE5FA100000000, 0),  # 2, three pieces each
    (0, 0x0000000146FABD00, 0x00FBFC0A00000000, 0),  # 3, two pieces each
]
KING_CAPTURES = [
    (0, 0x0000018000044500, 0x00A0562000000000, 0x0000000000040000),  # 4, five pieces each
    (1, 0x0000400042292500, 0x4000000000000000, 0x4000400000000000),  # 14, five pieces each
    (0, 0x000000000010A400, 0x002B860810000000, 0x0000000000100000),  # 10, six pieces each
    (0, 0x0800000000997D00, 0x009CA61000000000, 0x0800000000000000),  # 5, six pieces each
]
