#pragma once

// Lists of captures made without the capture search's sets, for positions whose captures
// take few hops to find, in the search's nodes and the environment's listings (those sets took
// a fifth of the search's time). Each lists the actions as the distinct listing does, in its
// order, or gives up (false) and leaves the position to it.

#include <bit>
#include <cstddef>

#include "actiongen/generate.hpp"
#include "actiongen/pawn_captures.hpp"
#include "search/evaluation.hpp"
#include "vorn/actions.hpp"

namespace vorn::few {

// Each file that lists with these keeps copies of its own: a profile-guided build shapes each
// by its own file's calls (the search's nodes, the environment's steps), where one copy shared
// between them would be laid out for whichever the linker kept.
namespace {

// Whether some king of `kings` (side T's) can take: its way in a direction ends on an
// opponent's piece with an empty square behind it.
[[gnu::always_inline]] inline bool kings_take(Bitboard kings, Bitboard opp, Bitboard empty) {
    using enum Direction;
    if (kings == 0) return false;
    const search::Openings o = search::openings_of(empty);
    if (std::has_single_bit(kings)) {
        const unsigned sq = static_cast<unsigned>(std::countr_zero(kings));
        const search::Rays rays = search::rays_at(sq, ~empty);
        const Bitboard above = ~((Bitboard{2} << sq) - 1);
        const Bitboard below = kings - 1;
        return (((rays.row & above & o.toward<Right>()) | (rays.row & below & o.toward<Left>()) |
                 (rays.file & above & o.toward<Up>()) | (rays.file & below & o.toward<Down>())) &
                opp) != 0;
    }
    return (((step<Up>(fill<Up>(kings, empty)) & o.toward<Up>()) |
             (step<Down>(fill<Down>(kings, empty)) & o.toward<Down>()) |
             (step<Left>(fill<Left>(kings, empty)) & o.toward<Left>()) |
             (step<Right>(fill<Right>(kings, empty)) & o.toward<Right>())) &
            opp) != 0;
}

// The hop of the king on `at` in direction D as the side's whole list, when no landing of it
// goes on (the piece it takes is off the board and the king off its square, as in the capture
// search): one action a landing, nearest first, as the capture search lists them.
template <Team T, Direction D>
bool king_hop_alone(const Board& b, Bitboard at, const Hop& hop, ActionList& list) {
    const Bitboard own = b.pieces[index(T)] ^ at;
    const Bitboard opp = b.pieces[index(opponent(T))] ^ hop.over;
    bool onward = false;
    for (Bitboard rest = hop.landings; rest != 0 && !onward; rest &= rest - 1) {
        const Bitboard landing = lowest_bit(rest);
        for_each_direction<king_continuations<D>()>([&]<Direction C>() {
            onward |= scan<C>(own | landing, opp, lowest_square(landing)).over != 0;
        });
    }
    if (onward) return false;
    list.clear();
    const Bitboard kings = hop.over & b.kings;
    for (Bitboard rest = hop.landings; rest != 0;) {
        const Bitboard landing = nearest<D>(rest);
        rest ^= landing;
        list.push_back(action_of<T>(at | landing, hop.over, at | landing | kings));
    }
    return true;
}

// A position where the side's only capture is one king's single hop (no man can jump): its
// list without the capture search; false when there is another hop or a landing goes on.
template <Team T>
[[gnu::noinline]] bool lone_king_hop(const Board& b, ActionList& list) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    int hops = 0;
    Bitboard at = 0;
    Hop hop{};
    std::size_t way = 0;
    for (Bitboard rest = own & b.kings; rest != 0; rest &= rest - 1) {
        const Bitboard king = lowest_bit(rest);
        for_each_direction<DIRECTIONS>([&]<Direction D>() {
            const Hop h = scan<D>(own, opp, lowest_square(king));
            if (h.over == 0) return;
            ++hops;
            at = king;
            hop = h;
            way = index(D);
        });
        if (hops > 1) return false;
    }
    if (hops != 1) return false;
    using enum Direction;
    switch (way) {
        case index(Left):
            return king_hop_alone<T, Left>(b, at, hop, list);
        case index(Right):
            return king_hop_alone<T, Right>(b, at, hop, list);
        case index(Up):
            return king_hop_alone<T, Up>(b, at, hop, list);
        default:
            return king_hop_alone<T, Down>(b, at, hop, list);
    }
}

// The capture search listing each action once with the list itself, for captures of a few
// hops: the capture search's sets cut a king's hop made a second time, which can only end its
// sequences as the first time did (listed then, or dropped as too short then and now, as the
// maximum only grows), so made again it lists nothing new, and a sequence whose action is
// listed already is found on the list. Past FEW_HOPS hops that follow another, counted over
// the whole search, every later hop is cut and the list is left to the capture search.
inline constexpr std::size_t FEW_HOPS = 24;

struct ListTrail {
    ActionList& list;
    std::size_t made = 0;
    void start(std::uint8_t) {}
    void hop(std::uint32_t, std::uint8_t) {}
    void back(std::uint32_t) {}
    void cleared() {}
    void collected(std::uint32_t captures, Mover, bool) {
        if (captures < 2) return;
        const Action& a = list.back();
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (list[i] == a) {
                list.pop_back();
                return;
            }
        }
    }
    bool hopped_before(Bitboard, Direction, Bitboard taken) {
        return taken != 0 && ++made > FEW_HOPS;
    }
    bool over() const { return made > FEW_HOPS; }
};

// The captures of a position where a king can take, when they take few hops to find; false
// leaves the list to the capture search.
template <Team T>
[[gnu::noinline]] bool few_hop_captures(const Board& b, ActionList& list) {
    list.clear();
    ListTrail trail{list};
    generate_captures<T>(b, list, trail);
    return !trail.over();
}

// The captures where only men (`men`, those with a first jump) can take, as the capture
// search lists them.
template <Team T>
[[gnu::noinline]] bool men_captures(const Board& b, const PawnJumps& j, Bitboard men,
                                    ActionList& list) {
    list.clear();
    ListTrail trail{list};
    CaptureSearch<ListTrail> s{b, list, 0, trail};
    generate_pawn_captures_with_board<T>(s, j, men);
    return true;
}

// Most positions with a capture pending have one way to take: a single man with one jump,
// and at most one way on after each. Then the list is that sequence, made here without the
// capture search and its sets (which took a fifth of the search's time). Where only men
// take in some other way, the men's search lists them as the capture search would, without
// the kings' search and its sets; false leaves the list to the capture search. A man never
// comes back to a square, so the board before the sequence tells every jump of it, as it
// does the capture search.
// `KingHop` false skips the test for a king's lone hop, for callers that know it fails.
template <Team T, bool KingHop = true>
[[gnu::always_inline]] inline bool lone_capture(const Board& b, ActionList& list) {
    using enum Direction;
    constexpr Direction F = FORWARD<T>;
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    const PawnJumps j = pawn_jumps<T>(b);
    const Bitboard men = own & ~b.kings;
    Bitboard left = men & j.from[index(Left)];
    Bitboard right = men & j.from[index(Right)];
    Bitboard forward = men & j.from[index(F)];
    if ((left | right | forward) == 0) return KingHop && lone_king_hop<T>(b, list);
    if (kings_take(own & b.kings, opp, ~(own | opp))) return false;
    const Bitboard from = left | right | forward;
    if (std::popcount(left) + std::popcount(right) + std::popcount(forward) != 1)
        return men_captures<T>(b, j, from, list);
    Bitboard over = 0, at = 0;
    for (;;) {
        over |= step<Left>(left) | step<Right>(right) | step<F>(forward);
        at = jump<Left>(left) | jump<Right>(right) | jump<F>(forward);
        // No way back along the row: after a sideways jump, the same way or forward.
        const Bitboard next_left = right == 0 ? at & j.from[index(Left)] : 0;
        const Bitboard next_right = left == 0 ? at & j.from[index(Right)] : 0;
        forward = at & j.from[index(F)];
        left = next_left;
        right = next_right;
        const int ways = (left != 0) + (right != 0) + (forward != 0);
        if (ways == 0) break;
        if (ways > 1) return men_captures<T>(b, j, from, list);
    }
    list.clear();
    list.push_back(
        action_of<T>(from | at, over, (b.kings & over) | (at & PROMOTION_ROW[index(T)])));
    return true;
}

}  // namespace

}  // namespace vorn::few
