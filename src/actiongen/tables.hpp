#pragma once

#include <array>
#include <cstdint>

#include "vorn/bitboard.hpp"
#include "vorn/square.hpp"

namespace vorn {

// Absolute directions; the order is the order in which captures are searched.
enum class Direction : std::uint8_t { Left = 0, Right = 1, Up = 2, Down = 3 };
inline constexpr std::array<Direction, 4> DIRECTIONS{Direction::Left, Direction::Right,
                                                     Direction::Up, Direction::Down};

constexpr std::size_t index(Direction d) {
    return static_cast<std::size_t>(d);
}

constexpr Direction reverse(Direction d) {
    switch (d) {
        case Direction::Left:
            return Direction::Right;
        case Direction::Right:
            return Direction::Left;
        case Direction::Up:
            return Direction::Down;
        case Direction::Down:
            return Direction::Up;
    }
    return d;
}

template <Team T>
inline constexpr Direction FORWARD = T == Team::White ? Direction::Up : Direction::Down;

// Row and column steps of a direction, for the walkers that build the tables.
constexpr int row_step(Direction d) {
    return d == Direction::Up ? 1 : d == Direction::Down ? -1 : 0;
}
constexpr int col_step(Direction d) {
    return d == Direction::Right ? 1 : d == Direction::Left ? -1 : 0;
}

constexpr bool on_board(int r, int c) {
    return r >= 0 && r < 8 && c >= 0 && c < 8;
}
constexpr Bitboard bit_at(int r, int c) {
    return Bitboard{1} << (r * 8 + c);
}

// Every square strictly beyond sq in direction d, walked one square at a time.
constexpr Bitboard ray(int sq, Direction d) {
    Bitboard out = 0;
    for (int r = sq / 8 + row_step(d), c = sq % 8 + col_step(d); on_board(r, c);
         r += row_step(d), c += col_step(d))
        out |= bit_at(r, c);
    return out;
}

inline constexpr auto KING_RAYS = [] {
    std::array<std::array<Bitboard, 64>, 4> table{};
    for (Direction d : DIRECTIONS)
        for (int sq = 0; sq < 64; ++sq) table[index(d)][static_cast<std::size_t>(sq)] = ray(sq, d);
    return table;
}();
static_assert(KING_RAYS[index(Direction::Left)][27] == 0x0000000007000000);  // d4: a4..c4
static_assert(KING_RAYS[index(Direction::Right)][9] == 0x000000000000fc00);  // b2: c2..h2
static_assert(KING_RAYS[index(Direction::Up)][0] == 0x0101010101010100);     // a1: a2..a8
static_assert(KING_RAYS[index(Direction::Down)][63] == 0x0080808080808080);  // h8: h1..h7
static_assert(KING_RAYS[index(Direction::Right)][63] == 0);

// The squares a man may step to before occupancy: both sideways neighbours and the forward one.
inline constexpr auto PAWN_MOVES = [] {
    std::array<std::array<Bitboard, 64>, 2> table{};
    for (int t = 0; t < 2; ++t)
        for (int sq = 0; sq < 64; ++sq) {
            const int r = sq / 8, c = sq % 8, fwd = t == 0 ? 1 : -1;
            Bitboard m = 0;
            if (on_board(r, c - 1)) m |= bit_at(r, c - 1);
            if (on_board(r, c + 1)) m |= bit_at(r, c + 1);
            if (on_board(r + fwd, c)) m |= bit_at(r + fwd, c);
            table[static_cast<std::size_t>(t)][static_cast<std::size_t>(sq)] = m;
        }
    return table;
}();
static_assert(PAWN_MOVES[0][0] == 0x0000000000000102);   // a1: b1, a2
static_assert(PAWN_MOVES[1][8] == 0x0000000000000201);   // a2: a1, b2
static_assert(PAWN_MOVES[0][27] == 0x0000000814000000);  // d4: c4, e4, d5
static_assert(PAWN_MOVES[1][27] == 0x0000000014080000);  // d4: d3, c4, e4
static_assert(PAWN_MOVES[0][63] == 0x4000000000000000);  // h8: g8
static_assert(PAWN_MOVES[1][63] == 0x4080000000000000);  // h8: h7, g8

inline constexpr auto ROW_INNER_MASK = [] {
    std::array<Bitboard, 64> table{};
    for (int sq = 0; sq < 64; ++sq)
        table[static_cast<std::size_t>(sq)] = Bitboard{0x7e} << (8 * (sq / 8));
    return table;
}();
static_assert(ROW_INNER_MASK[27] == 0x000000007e000000);

// Slides from sq over the given occupancy: each ray ends on the first occupied square.
constexpr Bitboard slide(int sq, Direction d, Bitboard occupied) {
    Bitboard out = 0;
    for (int r = sq / 8 + row_step(d), c = sq % 8 + col_step(d); on_board(r, c);
         r += row_step(d), c += col_step(d)) {
        out |= bit_at(r, c);
        if (occupied & bit_at(r, c)) break;
    }
    return out;
}

// Indexed by square and the occupancy of files b..g of its row (bit k: file k + 1, from a = 0).
inline constexpr auto ROW_SLIDES = [] {
    std::array<std::array<Bitboard, 64>, 64> table{};
    for (int sq = 0; sq < 64; ++sq)
        for (int occ = 0; occ < 64; ++occ) {
            Bitboard occupied = 0;
            for (int k = 0; k < 6; ++k)
                if (occ & (1 << k)) occupied |= bit_at(sq / 8, k + 1);
            table[static_cast<std::size_t>(sq)][static_cast<std::size_t>(occ)] =
                slide(sq, Direction::Left, occupied) | slide(sq, Direction::Right, occupied);
        }
    return table;
}();
static_assert(ROW_SLIDES[27][0] == 0x00000000f7000000);
static_assert(ROW_SLIDES[27][0b010000] == 0x0000000037000000);

// Indexed by square and the occupancy of ranks 2..7 of its column (bit k: rank k + 2).
inline constexpr auto FILE_SLIDES = [] {
    std::array<std::array<Bitboard, 64>, 64> table{};
    for (int sq = 0; sq < 64; ++sq)
        for (int occ = 0; occ < 64; ++occ) {
            Bitboard occupied = 0;
            for (int k = 0; k < 6; ++k)
                if (occ & (1 << k)) occupied |= bit_at(k + 1, sq % 8);
            table[static_cast<std::size_t>(sq)][static_cast<std::size_t>(occ)] =
                slide(sq, Direction::Up, occupied) | slide(sq, Direction::Down, occupied);
        }
    return table;
}();
static_assert(FILE_SLIDES[27][0] == 0x0808080800080808);
static_assert(FILE_SLIDES[27][0b010000] == 0x0000080800080808);  // d6 occupied

// The engine's one vocabulary of shifts: every square of x moved one square (step) or two
// (jump) in direction D, left toward file A and up toward rank 8, dropping the squares that
// would leave the board or wrap round to the other end of their row. Stepping, jumping,
// blocking and counting are all written with these two.
template <Direction D>
constexpr Bitboard step(Bitboard x) {
    if constexpr (D == Direction::Left) return (x >> 1) & 0x7f7f7f7f7f7f7f7f;   // not onto h
    if constexpr (D == Direction::Right) return (x << 1) & 0xfefefefefefefefe;  // not onto a
    if constexpr (D == Direction::Up) return x << 8;
    if constexpr (D == Direction::Down) return x >> 8;
}
template <Direction D>
constexpr Bitboard jump(Bitboard x) {
    if constexpr (D == Direction::Left) return (x >> 2) & 0x3f3f3f3f3f3f3f3f;   // not onto g, h
    if constexpr (D == Direction::Right) return (x << 2) & 0xfcfcfcfcfcfcfcfc;  // not onto a, b
    if constexpr (D == Direction::Up) return x << 16;
    if constexpr (D == Direction::Down) return x >> 16;
}

// Squares a fill from `from` covers through `open` in direction D, `from` included, in three
// doubling steps rather than seven single ones: every king's slides one way at once.
template <Direction D>
[[gnu::always_inline]] constexpr Bitboard fill(Bitboard from, Bitboard open) {
    from |= open & step<D>(from);
    open &= step<D>(open);
    from |= open & jump<D>(from);
    open &= jump<D>(open);
    from |= open & jump<D>(jump<D>(from));
    return from;
}
static_assert(fill<Direction::Right>(1, ~Bitboard{0}) == 0xff);
static_assert(fill<Direction::Left>(0x100, ~Bitboard{0}) == 0x100);
static_assert(fill<Direction::Up>(1, ~Bitboard{0x10000}) == 0x101);
static_assert(fill<Direction::Down>(Bitboard{1} << 63, ~Bitboard{0}) == 0x8080808080808080);

// Both agree, on every square, with a walk of one and two squares by row and column.
template <Direction D>
constexpr bool agrees_with_walk() {
    for (int sq = 0; sq < 64; ++sq) {
        const int r = sq / 8, c = sq % 8, dr = row_step(D), dc = col_step(D);
        const Bitboard one = on_board(r + dr, c + dc) ? bit_at(r + dr, c + dc) : 0;
        const Bitboard two = on_board(r + 2 * dr, c + 2 * dc) ? bit_at(r + 2 * dr, c + 2 * dc) : 0;
        if (step<D>(bit_at(r, c)) != one || jump<D>(bit_at(r, c)) != two) return false;
    }
    return true;
}
static_assert(agrees_with_walk<Direction::Left>() && agrees_with_walk<Direction::Right>() &&
              agrees_with_walk<Direction::Up>() && agrees_with_walk<Direction::Down>());

// Where pieces on `from` can go in direction D at once: an empty square beside them, or the
// empty square behind an opponent piece beside them.
template <Direction D>
constexpr Bitboard reach(Bitboard from, Bitboard opp, Bitboard empty) {
    return (step<D>(from) | (jump<D>(from) & step<D>(opp))) & empty;
}

// The order in which a capture's path is rebuilt from its action, which decides the path
// reported when several make one action: right, left, up, down (a man's forward is up or
// down), each direction's landings nearest first.
inline constexpr std::array<Direction, 4> REBUILD_ORDER{Direction::Right, Direction::Left,
                                                        Direction::Up, Direction::Down};

// The place of each direction in REBUILD_ORDER.
inline constexpr auto REBUILD_PLACE = [] {
    std::array<std::uint8_t, 4> place{};
    for (std::size_t i = 0; i < REBUILD_ORDER.size(); ++i)
        place[index(REBUILD_ORDER[i])] = static_cast<std::uint8_t>(i);
    return place;
}();

}  // namespace vorn
