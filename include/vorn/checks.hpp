#pragma once

// Checks for what a front-end is handed: whether an action is one of a position's legal
// actions (and playing it only then), whether a board keeps the invariants the engine relies
// on, and whether it could arise in play. Nothing here changes what the constructors accept.

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"
#include "vorn/game.hpp"
#include "vorn/square.hpp"

namespace vorn {

// Whether `a` is one of the legal actions of `b`, compared by deltas. Throws std::bad_alloc
// only.
bool is_legal(const Board& b, const Action& a);

// Plays `a` when it is legal in the current position and returns true; otherwise returns
// false and leaves the record unchanged. Throws std::bad_alloc only, and then leaves the
// record as it was.
bool play_checked(GameRecord& g, const Action& a);

// What can be wrong with a board. The first two break invariants the engine relies on (the
// grid, the notation and FEN read such a board in one way, the move search in another); the
// others are allowed by the engine but cannot come from a game played from the start.
enum class BoardProblem : std::uint8_t {
    BothColours = 0,        // a square in both piece sets
    LoneKing = 1,           // a king bit on an empty square
    TooManyPieces = 2,      // more than the 16 pieces a side starts with
    ManOnCrowningRank = 3,  // a man on the rank where it would have been crowned
    ManBehindStart = 4,     // a man behind the ranks its side starts on, which men never reach
};

constexpr bool breaks_invariants(BoardProblem p) {
    return p == BoardProblem::BothColours || p == BoardProblem::LoneKing;
}

// One problem with the squares that show it; `team` is the side concerned, White for the two
// problems that belong to no side.
struct BoardFault {
    BoardProblem problem;
    Team team;
    Bitboard squares;
    friend constexpr bool operator==(const BoardFault&, const BoardFault&) = default;
};

// Every fault of `b`: the broken invariants first, then the rest, White's before Black's, each
// problem once per side with all its squares. Empty for a board that could arise in play.
std::vector<BoardFault> board_faults(const Board& b);

// No square in both sets and no king bit on an empty square: the boards fen() can write.
constexpr bool is_well_formed(const Board& b) {
    return (b.white() & b.black()) == 0 && (b.kings & ~b.occupied()) == 0;
}

// Well formed, at most 16 pieces a side, no man on its crowning rank and none behind the
// ranks its side starts on. These are necessary for a position of a game from the start,
// not sufficient: the side not to move may, say, have no way to have made its last move.
bool could_arise_in_play(const Board& b);

// The fault in words, naming its squares: "a white and a black piece share d4",
// "White has 17 pieces, more than the 16 a side starts with".
std::string describe(const BoardFault& f);

}  // namespace vorn
