#pragma once

// The state of a game as the board alone decides it, and its display texts. Nothing here
// changes its argument.

#include <cstdint>
#include <string>

#include "vorn/board.hpp"
#include "vorn/square.hpp"

namespace vorn {

enum class StatusKind : std::uint8_t { InProgress = 0, Draw = 1, Won = 2 };

// `team` is the winner for Won and White otherwise.
struct GameStatus {
    StatusKind kind;
    Team team;
    friend constexpr bool operator==(const GameStatus& a, const GameStatus& b) {
        return a.kind == b.kind && (a.kind != StatusKind::Won || a.team == b.team);
    }
};

// The three statuses, and the winner's.
inline constexpr GameStatus IN_PROGRESS{StatusKind::InProgress, Team::White};
inline constexpr GameStatus DRAW{StatusKind::Draw, Team::White};
constexpr GameStatus won(Team t) {
    return GameStatus{StatusKind::Won, t};
}

// The bare-board rule: no pieces, one against one, blocked side to move, blocked opponent.
GameStatus status(const Board& b);

// "In Progress", "Draw", "Won by White".
std::string display(GameStatus s);

// Status line, turn line and grid.
std::string display(const Board& b);

}  // namespace vorn
