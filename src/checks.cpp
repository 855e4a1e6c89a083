/*
 * Tests an action against the legal list of a position, and finds what in a board could not have
 * come from play. The faults are collected as data, a problem with its team and squares, which
 * describe turns into a sentence. The board checks work on the bitboards alone, while the action
 * checks list the position's distinct actions on each call.
 */
#include "vorn/checks.hpp"

#include <array>
#include <bit>
#include <string_view>

#include "vorn/actions.hpp"

namespace vorn {

namespace {

// The rank each side's men would be crowned on, and the one behind the ranks it starts on.
constexpr std::array<Bitboard, 2> CROWNING_RANK = PROMOTION_ROW;
// Indexed by team: squares 0 to 7 for White, 56 to 63 for Black.
constexpr std::array<Bitboard, 2> BEHIND_START{0x00000000000000ff, 0xff00000000000000};
constexpr int PIECES_PER_SIDE = 16;

std::string square_list(Bitboard squares) {
    std::string out;
    for_each_square(squares, [&](std::uint8_t sq) {
        if (!out.empty()) out += ", ";
        const std::array<char, 2> name = square_name(Square{sq});
        out.append(name.data(), name.size());
    });
    return out;
}

std::string men_on(Team t, Bitboard squares) {
    // A fault carries at least one square, so anything but a single bit reads as plural.
    const bool one = std::has_single_bit(squares);
    return std::string{team_name(t)} + (one ? " man on " : " men on ") + square_list(squares) +
           (one ? " stands" : " stand");
}

}  // namespace

bool is_legal(const Board& b, const Action& a) {
    for (const Action& listed : distinct_actions(b))
        if (listed == a) return true;
    return false;
}

bool play_checked(GameRecord& g, const Action& a) {
    // An illegal action returns before make_move, so the record stays unchanged.
    if (!is_legal(g.board, a)) return false;
    make_move(g, a);
    return true;
}

std::vector<BoardFault> board_faults(const Board& b) {
    std::vector<BoardFault> faults;
    // This fault and the next belong to no side: White is a filler that describe does not read.
    if (const Bitboard both = b.white() & b.black())
        faults.push_back({BoardProblem::BothColours, Team::White, both});
    if (const Bitboard lone = b.kings & ~b.occupied())
        faults.push_back({BoardProblem::LoneKing, Team::White, lone});
    for (const Team t : {Team::White, Team::Black}) {
        const Bitboard own = b.pieces[index(t)];
        // Kings may stand on any rank, so the two rank checks below look at men alone.
        const Bitboard men = own & ~b.kings;
        // 17 pieces are a fault, 16 are not; a square shared by both colours counts for each side.
        if (std::popcount(own) > PIECES_PER_SIDE)
            faults.push_back({BoardProblem::TooManyPieces, t, own});
        if (const Bitboard crowned = men & CROWNING_RANK[index(t)])
            faults.push_back({BoardProblem::ManOnCrowningRank, t, crowned});
        if (const Bitboard behind = men & BEHIND_START[index(t)])
            faults.push_back({BoardProblem::ManBehindStart, t, behind});
    }
    return faults;
}

bool could_arise_in_play(const Board& b) {
    return board_faults(b).empty();
}

std::string describe(const BoardFault& f) {
    switch (f.problem) {
        case BoardProblem::BothColours:
            return "a white and a black piece share " + square_list(f.squares);
        case BoardProblem::LoneKing:
            return "a king mark without a piece on " + square_list(f.squares);
        case BoardProblem::TooManyPieces:
            return std::string{team_name(f.team)} + " has " +
                   std::to_string(std::popcount(f.squares)) +
                   " pieces, more than the 16 a side starts with";
        case BoardProblem::ManOnCrowningRank:
            return men_on(f.team, f.squares) + " on the rank where " +
                   (std::has_single_bit(f.squares) ? "it" : "they") + " would have been crowned";
        case BoardProblem::ManBehindStart:
            return men_on(f.team, f.squares) + " behind the ranks " +
                   std::string{team_name(f.team)} + " starts on";
    }
    return {};
}

}  // namespace vorn
