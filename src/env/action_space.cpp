/*
 * Maps the legal actions of a position to indices and back, tells why a board's game ended or
 * cannot start, and seeds each game's generator. An action's index is its ends, source * 64 +
 * target; captures that share ends are told apart by moving all but one into extra slots. An index
 * therefore has meaning only together with its board, and both directions list the position's
 * actions anew to resolve it.
 */
#include <algorithm>
#include <vector>

#include "mix.hpp"
#include "vorn/actions.hpp"
#include "vorn/detailed_actions.hpp"
#include "vorn/env.hpp"

namespace vorn {

namespace {

// A loop leaves no trace in the mover's delta, so its source is the first square of the walk
// that actions() lists first for it: several kings may make the same loop.
std::uint32_t loop_ends(const Board& b, const Action& a) {
    DetailedActions detailed;
    detailed.generate(b);
    ActionPath path{};
    for (std::size_t i = 0; i < detailed.size(); ++i)
        if (detailed.action(i) == a) {
            detailed.path_into(i, path);
            break;
        }
    // A loop ends where it starts, so source and target are equal: square 10 gives 10 * 64 + 10 =
    // 650.
    const std::uint32_t sq = path.squares[0];
    return sq * 64 + sq;
}

std::uint32_t ends_of_action(const Board& b, const Action& a) {
    const Bitboard own = team_delta(a, b.turn);
    if (own == 0) return loop_ends(b, a);
    const Bitboard mine = b.friendly();
    // The mover's delta holds the square left and the square reached, and the board before the
    // action tells them apart. From 8 to 16 gives 8 * 64 + 16 = 528.
    return std::uint32_t{lowest_square(own & mine)} * 64 + lowest_square(own & ~mine);
}

struct Keyed {
    std::uint32_t ends;
    Bitboard captured;
    // Position in the distinct list, which sorting would otherwise lose.
    std::uint32_t at;
};

}  // namespace

// `indices` must be at least as long as `distinct`. False means that the extra slots ran out.
bool action_indices(const Board& b, std::span<const Action> distinct,
                    std::span<std::uint32_t> indices) {
    for (std::size_t i = 0; i < distinct.size(); ++i) indices[i] = ends_of_action(b, distinct[i]);
    // Quiet actions and single captures have distinct ends; only longer captures can share.
    if (distinct.size() < 2 || team_delta(distinct[0], opponent(b.turn)) == 0) return true;
    // Pairs are cheap to compare in short lists; long ones are sorted anyway.
    bool shared = distinct.size() > 16;
    for (std::size_t i = 1; i < distinct.size() && !shared; ++i)
        for (std::size_t j = 0; j < i && !shared; ++j) shared = indices[i] == indices[j];
    if (!shared) return true;
    std::vector<Keyed> keyed(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i)
        keyed[i] = Keyed{indices[i], team_delta(distinct[i], opponent(b.turn)),
                         static_cast<std::uint32_t>(i)};
    // Equal ends become neighbours, and the captured sets order them whatever the order of the
    // list.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
        return x.ends != y.ends ? x.ends < y.ends : x.captured < y.captured;
    });
    std::uint32_t extra = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        // The first of each group keeps its ends. If the first shared group is three captures on
        // 528, the other two take ENDS_SLOTS and ENDS_SLOTS + 1; `extra` runs on across groups.
        if (k == 0 || keyed[k].ends != keyed[k - 1].ends) continue;
        // Past the last slot an action gets the index no mask holds.
        indices[keyed[k].at] = extra < EXTRA_SLOTS ? ENDS_SLOTS + extra : ACTION_SPACE;
        ++extra;
    }
    return extra <= EXTRA_SLOTS;
}

std::optional<std::uint32_t> action_index(const Board& b, const Action& a) {
    const ActionList list = distinct_actions(b);
    std::vector<std::uint32_t> indices(list.size());
    // An overflow fails the whole position, even for an action whose own index fits.
    if (!action_indices(b, list, indices)) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == a) return indices[i];
    return std::nullopt;
}

std::optional<Action> index_action(const Board& b, std::uint32_t index) {
    if (index >= ACTION_SPACE) return std::nullopt;
    const ActionList list = distinct_actions(b);
    std::vector<std::uint32_t> indices(list.size());
    if (!action_indices(b, list, indices)) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (indices[i] == index) return list[i];
    return std::nullopt;
}

EndReason board_end_reason(const Board& b) {
    if (status(b).kind == StatusKind::InProgress) return EndReason::None;
    if (b.pieces[0] == 0 || b.pieces[1] == 0) return EndReason::NoPieces;
    if (std::has_single_bit(b.pieces[0]) && std::has_single_bit(b.pieces[1]))
        return EndReason::OneAgainstOne;
    return EndReason::Blocked;
}

std::optional<const char*> env_board_error(const Board& b) {
    // The bit tests come first, so status and the listing get a board whose bitboards agree.
    if ((b.pieces[0] & b.pieces[1]) != 0) return "a square holds a white and a black piece";
    if ((b.kings & ~b.occupied()) != 0) return "a king bit lies on an empty square";
    if (status(b).kind != StatusKind::InProgress) return "the game is already over";
    const ActionList list = distinct_actions(b);
    std::vector<std::uint32_t> indices(list.size());
    if (!action_indices(b, list, indices))
        return "more actions share their ends than the extra slots hold";
    return std::nullopt;
}

Xoshiro game_generator(std::uint64_t seed, std::uint64_t game) {
    // Mixing the game number before the xor keeps seed 1, game 2 apart from seed 2, game 1: a
    // plain xor gives 3 for both.
    std::uint64_t state = splitmix(seed ^ splitmix(game));
    Xoshiro g{};
    for (std::uint64_t& word : g.s) {
        state += 0x9e3779b97f4a7c15;
        word = splitmix(state);
    }
    return g;
}

}  // namespace vorn
