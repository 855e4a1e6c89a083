// Boards, move generation, apply and perft through the face.

#include <array>
#include <cstdint>
#include <optional>

#include "check.hpp"
#include "vorn/action.hpp"
#include "vorn/actions.hpp"
#include "vorn/board.hpp"
#include "vorn/perft.hpp"
#include "vorn/square.hpp"
#include "vorn/status.hpp"

namespace {

// The leaves a plain recursion over the face finds, to hold perft against.
std::uint64_t leaves(const vorn::Board& b, std::uint64_t depth) {
    if (depth == 0) return 1;
    const vorn::ActionList list = vorn::actions(b);
    if (list.empty()) return 1;
    std::uint64_t n = 0;
    for (const vorn::Action& a : list) n += leaves(vorn::apply(b, a), depth - 1);
    return n;
}

}  // namespace

int main() {
    const vorn::Board start = vorn::START_BOARD;
    constexpr std::array<std::uint64_t, 6> START_COUNTS{8, 64, 708, 7538, 85090, 931312};
    for (std::uint64_t d = 1; d <= START_COUNTS.size(); ++d)
        CHECK(vorn::perft(start, d) == START_COUNTS[d - 1]);
    CHECK(vorn::perft(start, 0) == 1);
    CHECK(leaves(start, 4) == vorn::perft(start, 4));

    // Quiet moves of the start: the eight men of rank 3 step forward, nothing else.
    const vorn::ActionList first = vorn::actions(start);
    CHECK(first.size() == 8);
    for (const vorn::Action& a : first) {
        CHECK(a.black == 0 && a.kings == 0 && std::popcount(a.white) == 2);
        const vorn::Board after = vorn::apply(start, a);
        CHECK(after.turn == vorn::Team::Black);
        CHECK(vorn::apply(after, a) == vorn::Board{vorn::Team::White, start.pieces, start.kings});
    }

    // A king on d1 takes four men; the only legal action, and its path crosses d3 twice.
    using vorn::Square;
    const std::array white{Square{3}};
    const std::array black{Square{19}, Square{45}, Square{30}, Square{17}};
    const vorn::Board kings = vorn::from_squares(vorn::Team::White, white, black, white);
    const vorn::ActionList captures = vorn::actions(kings);
    CHECK(captures.size() == 1);
    CHECK(vorn::to_notation(vorn::to_detailed(captures[0], kings.turn, kings)) == "d1xd6xg6xg3xa3");
    CHECK(vorn::distinct_actions(kings) == captures);

    // Every generated action agrees with its detailed form; a forged field is named.
    for (const vorn::Board& b : {start, kings}) {
        for (const vorn::Action& a : vorn::actions(b))
            CHECK(vorn::mismatch_of(b.turn, a, vorn::to_detailed(a, b.turn, b)) == std::nullopt);
    }
    vorn::ActionPath path = vorn::to_detailed(captures[0], kings.turn, kings);
    vorn::Action forged = captures[0];
    forged.kings ^= 1;
    CHECK(vorn::mismatch_of(kings.turn, forged, path) == vorn::ActionMismatch::KingsDelta);
    path.squares[2] = 44;  // e6 for g6: the hop from d6 takes nothing
    CHECK(vorn::mismatch_of(kings.turn, captures[0], path) == vorn::ActionMismatch::PathWalk);
    CHECK(vorn::mismatch_of(vorn::Team::Black, first[0],
                            vorn::to_detailed(first[0], vorn::Team::White, start)) ==
          vorn::ActionMismatch::CaptureFlag);

    // distinct_actions keeps the first of equal actions, in order.
    vorn::ActionList all;
    vorn::ActionList distinct;
    vorn::actions_into(start, all);
    vorn::distinct_actions_into(start, distinct);
    CHECK(all == distinct);

    // Rotation turns the board and swaps the colours; twice is the identity.
    CHECK(vorn::rotate(start) == start);
    CHECK(vorn::rotate(vorn::rotate(kings)) == kings);
    CHECK(vorn::from_bitboards(2, 0, 0, 0) == std::nullopt);

    CHECK(vorn::status(start) == vorn::IN_PROGRESS);
    const vorn::Board bare{vorn::Team::White, {0, 1}, 0};
    CHECK(vorn::status(bare) == vorn::won(vorn::Team::Black));
    return vorn_test::result("board_and_actions");
}
