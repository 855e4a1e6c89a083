#pragma once

// How one table's positions map to consecutive entries. The side to move is White. Pieces fall
// into four groups (White men, Black men, White kings, Black kings); each group's squares are
// numbered as a combination among the squares the earlier groups leave free, so no entry stands
// for an impossible placement. One group leads: the first group of a single piece, else the
// first group present. Of a position and its left-right mirror the one whose lead squares form
// the smaller bitboard is stored; a single lead piece is then always on files a-d. A lead of two
// pieces that mirror each other leaves both orientations of the rest stored.

#include <array>
#include <cstdint>
#include <vector>

#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"
#include "vorn/tables.hpp"

namespace vorn::tables {

// Where men may stand: ranks 2 to 7, for either side.
inline constexpr Bitboard MEN_SQUARES = 0x00ffffffffffff00;
inline constexpr Bitboard ALL_SQUARES = ~Bitboard{0};
// Squares with a neighbour to their right, and to their left.
inline constexpr Bitboard FILES_A_TO_G = 0x7f7f7f7f7f7f7f7f;
inline constexpr Bitboard FILES_B_TO_H = 0xfefefefefefefefe;

// The board seen from the other side of the table: bits flipped within each rank.
constexpr Bitboard mirror_files(Bitboard x) {
    x = ((x >> 1) & 0x5555555555555555) | ((x & 0x5555555555555555) << 1);
    x = ((x >> 2) & 0x3333333333333333) | ((x & 0x3333333333333333) << 2);
    return ((x >> 4) & 0x0f0f0f0f0f0f0f0f) | ((x & 0x0f0f0f0f0f0f0f0f) << 4);
}
static_assert(mirror_files(1) == 0x80);
static_assert(mirror_files(0x0100000000000080) == 0x8000000000000001);

constexpr Board mirror(const Board& b) {
    return Board{
        b.turn, {mirror_files(b.pieces[0]), mirror_files(b.pieces[1])}, mirror_files(b.kings)};
}

// The board with its side to move as White: a Black-to-move board turned by 180 degrees with
// the colours exchanged.
constexpr Board as_white_to_move(const Board& b) {
    if (b.turn == Team::White) return b;
    Board r = rotate(b);
    r.turn = Team::White;
    return r;
}

// Binomial coefficients C(n, k) for n up to 64 and k up to MAX_TABLE_PIECES.
inline constexpr auto BINOMIAL = [] {
    std::array<std::array<std::uint64_t, MAX_TABLE_PIECES + 1>, 65> c{};
    for (std::size_t n = 0; n <= 64; ++n) {
        c[n][0] = 1;
        for (std::size_t k = 1; k <= MAX_TABLE_PIECES && k <= n; ++k)
            c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0);
    }
    return c;
}();
static_assert(BINOMIAL[64][2] == 2016 && BINOMIAL[48][3] == 17296);

struct Located {
    std::uint64_t index;
    bool mirrored;  // the stored entry is the mirror image of the board
};

class Layout {
public:
    explicit Layout(Material m);

    std::uint64_t size() const { return size_; }
    // The entry of a White-to-move board of this material with every man on MEN_SQUARES.
    Located locate(const Board& b) const;
    // The board an entry stands for, White to move.
    Board board(std::uint64_t index) const;
    // Whether the entry's mirror image has an entry of its own.
    bool mirror_stored_apart(std::uint64_t index) const;

private:
    struct Group {
        int which;  // 0 White men, 1 Black men, 2 White kings, 3 Black kings
        int count;
        Bitboard region;
    };
    static Bitboard group_set(const Board& b, int which);
    std::uint64_t rest_size(Bitboard lead) const;

    std::vector<Group> groups_;             // the lead first
    std::vector<std::int32_t> lead_class_;  // by the lead's combination number; -1 if mirrored
    std::vector<Bitboard> lead_sets_;       // by class
    std::vector<std::uint64_t> offsets_;    // by class, and the size at the end
    std::uint64_t size_ = 0;
};

}  // namespace vorn::tables
