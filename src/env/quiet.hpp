#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "actiongen/generate.hpp"
#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn::env {

// The empty squares right behind the first piece a king of `kings` meets in D where that piece
// is an opponent's: where the king search finds a hop.
template <Direction D>
constexpr Bitboard king_hop_landings(Bitboard kings, Bitboard opp, Bitboard empty) {
    return step<D>(step<D>(fill<D>(kings, empty)) & opp) & empty;
}

// Whether a king of T has a capture, the first hop of any: all kings and ways at once,
// without the branches of a scan per king and way.
template <Team T>
inline bool king_can_capture(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard kings = own & b.kings;
    if (kings == 0) return false;
    const Bitboard opp = b.pieces[index(opponent(T))];
    const Bitboard empty = ~(own | opp);
    using enum Direction;
    return (king_hop_landings<Left>(kings, opp, empty) |
            king_hop_landings<Right>(kings, opp, empty) | king_hop_landings<Up>(kings, opp, empty) |
            king_hop_landings<Down>(kings, opp, empty)) != 0;
}

// Whether the side to move has a capture: the first hop of any sequence. The generator lists
// captures exactly when one exists, and only then can two actions share their ends.
template <Team T>
inline bool has_capture(const Board& b) {
    return jumpers<T>(b, pawn_jumps<T>(b)) != 0 || king_can_capture<T>(b);
}

inline bool has_capture(const Board& b) {
    return b.turn == Team::White ? has_capture<Team::White>(b) : has_capture<Team::Black>(b);
}

// The quiet actions of a position without captures, in the generator's order: every king's
// targets ascending, then every man's. Each action's index is source * 64 + destination, so
// the mask bits of one source are the 64 bits at byte source * 8: its targets bitboard.
template <Team T, typename F>
inline void for_each_quiet_source(const Board& b, F&& f) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    for (Bitboard rest = own & b.kings; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = king_slides_at(sq, occupied) & empty;
        if (targets != 0) f(sq, targets);
    }
    for (Bitboard rest = own & ~b.kings; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = PAWN_MOVES[index(T)][sq] & empty;
        if (targets != 0) f(sq, targets);
    }
}

// The sources a quiet listing writes: every own king into `kings`, and into `men` every man
// with an empty square beside it or ahead of it; returns all the side's men.
template <Team T>
inline Bitboard quiet_sources(const Board& b, Bitboard& kings, Bitboard& men) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard empty = ~b.occupied();
    const Bitboard my_men = own & ~b.kings;
    kings = own & b.kings;
    men = my_men & (step<Direction::Right>(empty) | step<Direction::Left>(empty) |
                    step<reverse(FORWARD<T>)>(empty));
    return my_men;
}

// Lists the quiet actions of a position without captures into a mask (bytes source * 8 on
// take each source's targets bitboard): every own king and every man that can step are
// written, those without targets as zeros. Returns the action count; the kings and the men
// written go to `kings` and `men`.
template <Team T>
inline std::uint32_t write_quiet(const Board& b, std::uint8_t* mask, Bitboard& kings,
                                 Bitboard& men) {
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    const Bitboard my_men = quiet_sources<T>(b, kings, men);
    auto n = static_cast<std::uint32_t>(std::popcount(step<Direction::Left>(my_men) & empty) +
                                        std::popcount(step<Direction::Right>(my_men) & empty) +
                                        std::popcount(step<FORWARD<T>>(my_men) & empty));
    for (Bitboard rest = kings; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = king_slides_at(sq, occupied) & empty;
        std::memcpy(mask + 8 * std::size_t{sq}, &targets, 8);
        n += static_cast<std::uint32_t>(std::popcount(targets));
    }
    for (Bitboard rest = men; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = PAWN_MOVES[index(T)][sq] & empty;
        std::memcpy(mask + 8 * std::size_t{sq}, &targets, 8);
    }
    return n;
}

// Writes the indices from `sq` to the targets `t` ascending from `out` on and returns the end.
// Up to three entries past it are written too and mean nothing: a man has at most three
// targets, and four stores whatever the count cost less than a loop whose length the branch
// predictor cannot guess.
inline std::uint32_t* write_targets(std::uint32_t* out, std::uint8_t sq, Bitboard t) {
    const std::uint32_t from = std::uint32_t{sq} * 64;
    const auto c = static_cast<unsigned>(std::popcount(t));
    // The top bit keeps the count of trailing zeros off the zero case, which costs a branch
    // of its own; when it changes a result, that entry is past the count.
    constexpr Bitboard TOP = Bitboard{1} << 63;
    for (unsigned k = 0; k < 4; ++k, t &= t - 1)
        out[k] = from + static_cast<std::uint32_t>(std::countr_zero(t | TOP));
    for (std::uint32_t* more = out + 4; t != 0; t &= t - 1)
        *more++ = from + static_cast<std::uint32_t>(std::countr_zero(t));
    return out + c;
}

// The same, the indices also written into `list`, ascending (sources ascending, each one's
// targets ascending), with up to three entries past them that mean nothing.
template <Team T>
inline std::uint32_t write_quiet(const Board& b, std::uint8_t* mask, std::uint32_t* list,
                                 Bitboard& kings, Bitboard& men) {
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    quiet_sources<T>(b, kings, men);
    std::uint32_t* out = list;
    for (Bitboard rest = kings | men; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        if (((kings >> sq) & 1) != 0) {
            const Bitboard t = king_slides_at(sq, occupied) & empty;
            std::memcpy(mask + 8 * std::size_t{sq}, &t, 8);
            out = write_targets(out, sq, t);
            continue;
        }
        // A man's at most three targets, three stores whatever their count: each candidate
        // in its place in the order, the end moved on past those that are targets. Turned
        // so that `sq` is bit 0, the targets are bit 63 (left), 1 (right) and 8 or 56
        // (forward); a man has no target across the board's edge.
        const Bitboard t = PAWN_MOVES[index(T)][sq] & empty;
        std::memcpy(mask + 8 * std::size_t{sq}, &t, 8);
        const Bitboard r = std::rotr(t, sq);
        const std::uint32_t at = std::uint32_t{sq} * 65;  // from sq to sq
        if constexpr (T == Team::Black) {
            *out = at - 8;
            out += (r >> 56) & 1;
        }
        *out = at - 1;
        out += r >> 63;
        *out = at + 1;
        out += (r >> 1) & 1;
        if constexpr (T == Team::White) {
            *out = at + 8;
            out += (r >> 8) & 1;
        }
    }
    return static_cast<std::uint32_t>(out - list);
}

// The square of the k-th (from 0) set bit of x, which has more than k.
inline std::uint8_t nth_square(Bitboard x, unsigned k) {
    for (; k != 0; --k) x &= x - 1;
    return lowest_square(x);
}

// SELECT_IN_BYTE[x][k]: the position of the k-th (from 0) set bit of the byte x.
inline constexpr auto SELECT_IN_BYTE = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned bit = 0, k = 0; bit < 8; ++bit)
            if ((x >> bit) & 1) table[x][k++] = static_cast<std::uint8_t>(bit);
    return table;
}();

// nth_square without its loop, whose length the branch predictor cannot guess: the byte that
// holds the bit from the bytes' running counts of set bits, then the bit from a table.
inline std::uint8_t nth_square_at_once(Bitboard x, unsigned k) {
    constexpr Bitboard ONES = 0x0101010101010101;
    Bitboard c = x - ((x >> 1) & 0x5555555555555555);
    c = (c & 0x3333333333333333) + ((c >> 2) & 0x3333333333333333);
    c = (c + (c >> 4)) & 0x0f0f0f0f0f0f0f0f;
    const Bitboard running = c * ONES;  // byte i: the set bits of bytes 0 to i
    // The bytes whose running count is at most k come before the one that holds the bit.
    const Bitboard before = ((ONES * k) | (ONES << 7)) - running;
    const auto byte = static_cast<unsigned>(std::popcount(before & (ONES << 7)));
    const auto skipped = static_cast<unsigned>(((running << 8) >> (8 * byte)) & 0xff);
    const auto bits = static_cast<unsigned>((x >> (8 * byte)) & 0xff);
    return static_cast<std::uint8_t>(8 * byte + SELECT_IN_BYTE[bits][k - skipped]);
}

// The k-th (from 0) set bit of a man's targets, k below 3: without a loop whose length the
// branch predictor cannot guess.
inline std::uint8_t nth_man_target(Bitboard t, std::uint32_t k) {
    t &= t - Bitboard{k > 0};
    t &= t - Bitboard{k > 1};
    return lowest_square(t);
}

// The k-th (from 0) of the men's quiet actions, given the men that can step, in the
// generator's order: by source, each source's targets ascending. Each source's count comes
// from its targets, which the pick needs anyway.
template <Team T>
inline std::pair<std::uint8_t, std::uint8_t> nth_man_quiet(Bitboard sources, Bitboard empty,
                                                           std::uint32_t k) {
    for (Bitboard rest = sources;; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = PAWN_MOVES[index(T)][sq] & empty;
        const auto c = static_cast<std::uint32_t>(std::popcount(targets));
        if (k < c) return {sq, nth_man_target(targets, k)};
        k -= c;
    }
}

// The k-th (from 0) quiet action of the generator's list for a position without captures,
// as source and destination, found from the board alone: kings' targets first, then men's,
// the men counted set-wise by the sources that can step each way.
template <Team T>
inline std::pair<std::uint8_t, std::uint8_t> nth_quiet(const Board& b, std::uint32_t k) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    for (Bitboard rest = own & b.kings; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = king_slides_at(sq, occupied) & empty;
        const auto c = static_cast<std::uint32_t>(std::popcount(targets));
        if (k < c) return {sq, nth_square_at_once(targets, k)};
        k -= c;
    }
    const Bitboard men = own & ~b.kings;
    return nth_man_quiet<T>(men & (step<Direction::Right>(empty) | step<Direction::Left>(empty) |
                                   step<reverse(FORWARD<T>)>(empty)),
                            empty, k);
}

// Where `left < c`, the source, its targets and the target's rank among them taken: the
// pick's selections in the men's and kings' loops. The profile-guided build made branches of
// them as plain selections (the hit is one source in several, so the profile calls them
// predictable), which missed at the source picked, every other step or so; conditional moves
// in assembly stay moves.
[[gnu::always_inline]] inline void pick_if_within(std::uint32_t left, std::uint32_t c,
                                                  std::uint8_t sq, Bitboard targets,
                                                  std::uint8_t& source, Bitboard& chosen,
                                                  std::uint32_t& at) {
#if defined(__x86_64__) && defined(__GNUC__)
    std::uint32_t s = source, q = sq;
    asm("cmpl %[c], %[left]\n\t"
        "cmovbl %[q], %[s]\n\t"
        "cmovbq %[targets], %[chosen]\n\t"
        "cmovbl %[left], %[at]"
        : [s] "+r"(s), [chosen] "+r"(chosen), [at] "+r"(at)
        : [c] "r"(c), [left] "r"(left), [q] "r"(q), [targets] "r"(targets)
        : "cc");
    source = static_cast<std::uint8_t>(s);
#else
    const bool hit = left < c;
    source = hit ? sq : source;
    chosen = hit ? targets : chosen;
    at = hit ? left : at;
#endif
}

// write_quiet's mask, and the k-th (from 0) action of the generator's order for k =
// draw(action count), as source and destination, picked on the way: a random player's pick
// costs a few instructions a man while the listing has the targets at hand, where finding it
// later from the board walks the sources again with a branch that misses at the one picked.
// The kings come first in that order and are walked again only when one of theirs is picked.
template <Team T, typename Draw>
inline std::uint32_t write_quiet_picked(const Board& b, std::uint8_t* mask, Draw&& draw,
                                        std::uint8_t& from, std::uint8_t& to) {
    const Bitboard occupied = b.occupied();
    const Bitboard empty = ~occupied;
    Bitboard kings = 0, men = 0;
    const Bitboard my_men = quiet_sources<T>(b, kings, men);
    const auto man_count =
        static_cast<std::uint32_t>(std::popcount(step<Direction::Left>(my_men) & empty) +
                                   std::popcount(step<Direction::Right>(my_men) & empty) +
                                   std::popcount(step<FORWARD<T>>(my_men) & empty));
    std::uint32_t king_count = 0;
    // Each king's targets kept for the pick (a board may hold any number of kings).
    Bitboard king_targets[64];
    std::uint8_t king_squares[64];
    unsigned king_total = 0;
    for (Bitboard rest = kings; rest != 0; rest &= rest - 1, ++king_total) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = king_slides_at(sq, occupied) & empty;
        std::memcpy(mask + 8 * std::size_t{sq}, &targets, 8);
        king_count += static_cast<std::uint32_t>(std::popcount(targets));
        king_targets[king_total] = targets;
        king_squares[king_total] = sq;
    }
    const std::uint32_t n = king_count + man_count;
    const std::uint32_t k = n != 0 ? draw(n) : 0;
    // Past the pick, `left` wraps round and no later source is taken.
    std::uint32_t left = k - king_count;
    std::uint32_t at = 0;
    Bitboard chosen = 0;
    std::uint8_t source = 0;
    for (Bitboard rest = men; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        const Bitboard targets = PAWN_MOVES[index(T)][sq] & empty;
        std::memcpy(mask + 8 * std::size_t{sq}, &targets, 8);
        const auto c = static_cast<std::uint32_t>(std::popcount(targets));
        pick_if_within(left, c, sq, targets, source, chosen, at);
        left -= c;
    }
    if (k < king_count) {
        // The kings' targets as the listing found them, the king picked as the men's loop
        // picks a man, without a branch at the one picked.
        std::uint32_t rest_k = k, king_at = 0;
        Bitboard king_chosen = 0;
        std::uint8_t king_source = 0;
        for (unsigned i = 0; i < king_total; ++i) {
            const auto c = static_cast<std::uint32_t>(std::popcount(king_targets[i]));
            pick_if_within(rest_k, c, king_squares[i], king_targets[i], king_source, king_chosen,
                           king_at);
            rest_k -= c;
        }
        from = king_source;
        to = nth_square_at_once(king_chosen, king_at);
        return n;
    }
    from = source;
    to = nth_man_target(chosen | (Bitboard{1} << 63), at);
    return n;
}

// The quiet action from `from` to `to` as the generator makes it: a man ending on its
// promotion row is crowned.
inline Action quiet_action(const Board& b, std::uint8_t from, std::uint8_t to) {
    const Bitboard f = Bitboard{1} << from;
    const Bitboard t = Bitboard{1} << to;
    const Bitboard kings = (b.kings & f) != 0 ? f | t : t & PROMOTION_ROW[index(b.turn)];
    // The side by a mask, not a branch: a batch's games are each on their own turn.
    const Bitboard white = Bitboard{0} - Bitboard{b.turn == Team::White};
    return Action{(f | t) & white, (f | t) & ~white, kings};
}

// The captures of a position where every capture takes one piece, the most common kind: no
// man's jump and no king's hop, from any of its landings, can go on. Each is then a whole
// action with its ends for its index, and the generator lists them as its searches meet them:
// kings ascending, each left, right, up, down and every hop's landings nearest first, then
// men ascending, each left, right, forward. The men are tested set-wise on the jumps of the
// board, as the generator's man search tests them, the kings by the scans its king search
// makes. False for any other position, whose lists then mean nothing: the generator lists it.
template <Team T>
inline bool single_jumps(const Board& b, ActionList& list, std::vector<std::uint32_t>& indices) {
    using enum Direction;
    constexpr Direction F = FORWARD<T>;
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    const Bitboard men = own & ~b.kings;
    const PawnJumps j = pawn_jumps<T>(b);
    const Bitboard left = men & j.from[index(Left)];
    const Bitboard right = men & j.from[index(Right)];
    const Bitboard forward = men & j.from[index(F)];
    // After a sideways jump a man may go on the same way or forward, after a forward one
    // either way or forward.
    const Bitboard on =
        (jump<Left>(left) & (j.from[index(Left)] | j.from[index(F)])) |
        (jump<Right>(right) & (j.from[index(Right)] | j.from[index(F)])) |
        (jump<F>(forward) & (j.from[index(Left)] | j.from[index(Right)] | j.from[index(F)]));
    if (on != 0) return false;
    list.clear();
    indices.clear();
    const auto add = [&](Bitboard at, Bitboard over, Bitboard landing, Bitboard kings) {
        const Bitboard moved = at | landing;
        list.push_back(T == Team::White ? Action{moved, over, kings} : Action{over, moved, kings});
        indices.push_back(std::uint32_t{lowest_square(at)} * 64 + lowest_square(landing));
    };
    for (Bitboard rest = own & b.kings; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        const std::uint8_t sq = lowest_square(at);
        bool alone = true;
        for_each_direction<DIRECTIONS>([&]<Direction D>() {
            if (!alone) return;
            const Hop hop = scan<D>(own, opp, sq);
            if (hop.over == 0) return;
            const Bitboard taken_king = hop.over & b.kings;
            for (Bitboard landings = hop.landings; landings != 0 && alone;) {
                const Bitboard landing = nearest<D>(landings);
                landings ^= landing;
                const Bitboard after = own ^ at ^ landing;
                const Bitboard left_over = opp ^ hop.over;
                const std::uint8_t to = lowest_square(landing);
                for_each_direction<king_continuations<D>()>([&]<Direction E>() {
                    if (scan<E>(after, left_over, to).over != 0) alone = false;
                });
                add(at, hop.over, landing, at | landing | taken_king);
            }
        });
        if (!alone) return false;
    }
    for (Bitboard rest = left | right | forward; rest != 0; rest &= rest - 1) {
        const Bitboard at = lowest_bit(rest);
        const auto man = [&](Bitboard over, Bitboard landing) {
            Bitboard kings = b.kings & (at | over);
            if ((landing & PROMOTION_ROW[index(T)]) != 0) kings ^= landing;
            add(at, over, landing, kings);
        };
        if ((at & left) != 0) man(step<Left>(at), jump<Left>(at));
        if ((at & right) != 0) man(step<Right>(at), jump<Right>(at));
        if ((at & forward) != 0) man(step<F>(at), jump<F>(at));
    }
    return !list.empty();
}

inline bool single_jumps(const Board& b, ActionList& list, std::vector<std::uint32_t>& indices) {
    return b.turn == Team::White ? single_jumps<Team::White>(b, list, indices)
                                 : single_jumps<Team::Black>(b, list, indices);
}

}  // namespace vorn::env
