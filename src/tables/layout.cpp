/*
 * Numbers the positions of one material in a single unbroken run and turns a number back into its
 * board. The constructor picks a lead group, gives each lead placement it keeps a class, and
 * records where that class's block of entries begins. locate mirrors the board if needed, finds
 * the block from the lead and adds the combination numbers of the other groups as mixed-radix
 * digits; board peels the same digits off again. Both walk groups_ in the same order, so changing
 * that order renumbers the entries.
 */
#include "tables/layout.hpp"

#include <algorithm>
#include <cassert>

namespace vorn::tables {

namespace {

// The position of `sq` among the squares of `free`, counted from the lowest.
int rank_in(Bitboard free, std::uint8_t sq) {
    return std::popcount(free & ((Bitboard{1} << sq) - 1));
}

// The `n`-th square (from 0) of `free`.
std::uint8_t select_in(Bitboard free, std::uint64_t n) {
    for (; n > 0; --n) free &= free - 1;
    return lowest_square(free);
}

// The combination number of `set` among the squares of `free`.
std::uint64_t combination_rank(Bitboard set, Bitboard free) {
    std::uint64_t rank = 0;
    std::size_t i = 1;
    // Sums C(position, i) with i counting from 1, which relies on the squares coming lowest first.
    // Positions 1 and 3 give C(1,1) + C(3,2) = 1 + 3 = 4.
    for_each_square(set, [&](std::uint8_t sq) {
        rank += BINOMIAL[static_cast<std::size_t>(rank_in(free, sq))][i++];
    });
    return rank;
}

// The `k` squares of `free` whose combination number is `rank`.
Bitboard combination_set(std::uint64_t rank, int k, Bitboard free) {
    Bitboard set = 0;
    std::size_t c = static_cast<std::size_t>(std::popcount(free));
    // Undoes combination_rank from the highest square down; rank must be below C(free squares, k).
    // For rank 4 and k = 2, c stops at 3 because C(4,2) = 6 is too large, which leaves 1, and then
    // stops at 1. The remainder is less than C(c, i - 1), so c has to drop before the next pick
    // and no square is chosen twice.
    for (std::size_t i = static_cast<std::size_t>(k); i >= 1; --i) {
        while (BINOMIAL[c][i] > rank) --c;
        rank -= BINOMIAL[c][i];
        set |= Bitboard{1} << select_in(free, c);
    }
    return set;
}

}  // namespace

Bitboard Layout::group_set(const Board& b, int which) {
    const Bitboard side = b.pieces[static_cast<std::size_t>(which & 1)];
    return which < 2 ? side & ~b.kings : side & b.kings;
}

Layout::Layout(Material m) {
    // The order is that of Group::which, not that of Material's fields.
    const std::array<int, 4> counts{m.mover_men, m.other_men, m.mover_kings, m.other_kings};
    int lead = -1;
    // A single piece never equals its own mirror image, so such a lead keeps exactly half its
    // placements: 24 of 48 for a man.
    for (int w = 0; w < 4 && lead < 0; ++w)
        if (counts[static_cast<std::size_t>(w)] == 1) lead = w;
    for (int w = 0; w < 4 && lead < 0; ++w)
        if (counts[static_cast<std::size_t>(w)] > 0) lead = w;
    assert(lead >= 0);
    const auto region = [](int w) { return w < 2 ? MEN_SQUARES : ALL_SQUARES; };
    groups_.push_back(Group{lead, counts[static_cast<std::size_t>(lead)], region(lead)});
    // Men before kings: each group's region then holds every earlier group but the lead, so the
    // number of free squares depends on the lead alone.
    for (int w = 0; w < 4; ++w)
        if (w != lead && counts[static_cast<std::size_t>(w)] > 0)
            groups_.push_back(Group{w, counts[static_cast<std::size_t>(w)], region(w)});

    const Group& g = groups_.front();
    const auto n = static_cast<std::size_t>(std::popcount(g.region));
    const std::uint64_t combinations = BINOMIAL[n][static_cast<std::size_t>(g.count)];
    lead_class_.assign(combinations, -1);
    for (std::uint64_t r = 0; r < combinations; ++r) {
        const Bitboard set = combination_set(r, g.count, g.region);
        // A lead equal to its mirror passes and gets a class. Two men have C(48,2) = 1128
        // placements, 24 of them symmetric, which leaves (1128 + 24) / 2 = 576 classes.
        if (mirror_files(set) < set) continue;
        lead_class_[r] = static_cast<std::int32_t>(lead_sets_.size());
        lead_sets_.push_back(set);
        offsets_.push_back(size_);
        size_ += rest_size(set);
    }
    offsets_.push_back(size_);
}

std::uint64_t Layout::rest_size(Bitboard lead) const {
    std::uint64_t size = 1;
    int placed = 0;
    for (std::size_t i = 1; i < groups_.size(); ++i) {
        const Group& g = groups_[i];
        // A lead king on rank 2 leaves 47 squares for a man, one on rank 1 leaves 48, so classes
        // can differ in size and need stored offsets.
        const auto free = static_cast<std::size_t>(std::popcount(g.region) -
                                                   std::popcount(g.region & lead) - placed);
        size *= BINOMIAL[free][static_cast<std::size_t>(g.count)];
        placed += g.count;
    }
    return size;
}

Located Layout::locate(const Board& board) const {
    Board b = board;
    Bitboard lead = group_set(b, groups_.front().which);
    const bool mirrored = mirror_files(lead) < lead;
    if (mirrored) {
        // The whole board turns, so the other groups keep their places relative to the lead.
        b = mirror(b);
        lead = mirror_files(lead);
    }
    const std::int32_t cls = lead_class_[combination_rank(lead, groups_.front().region)];
    assert(cls >= 0);
    std::uint64_t index = 0, stride = 1;
    Bitboard occupied = lead;
    for (std::size_t i = 1; i < groups_.size(); ++i) {
        const Group& g = groups_[i];
        const Bitboard free = g.region & ~occupied;
        const Bitboard set = group_set(b, g.which);
        // For two single kings with 63 and then 62 free squares, ranks 10 and 5 give 10 + 5 * 63 =
        // 325.
        index += combination_rank(set, free) * stride;
        stride *= BINOMIAL[static_cast<std::size_t>(std::popcount(free))]
                          [static_cast<std::size_t>(g.count)];
        occupied |= set;
    }
    return Located{offsets_[static_cast<std::size_t>(cls)] + index, mirrored};
}

Board Layout::board(std::uint64_t index) const {
    assert(index < size_);
    // The class is the last one whose offset is not above index.
    const auto cls = static_cast<std::size_t>(
        std::upper_bound(offsets_.begin(), offsets_.end(), index) - offsets_.begin() - 1);
    std::uint64_t rest = index - offsets_[cls];
    Board b{Team::White, {0, 0}, 0};
    Bitboard occupied = 0;
    const auto place = [&](int which, Bitboard set) {
        b.pieces[static_cast<std::size_t>(which & 1)] |= set;
        if (which >= 2) b.kings |= set;
        occupied |= set;
    };
    place(groups_.front().which, lead_sets_[cls]);
    for (std::size_t i = 1; i < groups_.size(); ++i) {
        const Group& g = groups_[i];
        const Bitboard free = g.region & ~occupied;
        const std::uint64_t combinations = BINOMIAL[static_cast<std::size_t>(std::popcount(free))]
                                                   [static_cast<std::size_t>(g.count)];
        // The first group is the lowest digit: 325 % 63 = 10, and 325 / 63 = 5 remains for the
        // next. It must be placed before the next group's free squares are worked out, as in
        // locate.
        place(g.which, combination_set(rest % combinations, g.count, free));
        rest /= combinations;
    }
    return b;
}

bool Layout::mirror_stored_apart(std::uint64_t index) const {
    const auto cls = static_cast<std::size_t>(
        std::upper_bound(offsets_.begin(), offsets_.end(), index) - offsets_.begin() - 1);
    // locate leaves a symmetric lead as it stands, so the rest is numbered in whichever
    // orientation it arrives.
    return mirror_files(lead_sets_[cls]) == lead_sets_[cls];
}

}  // namespace vorn::tables
