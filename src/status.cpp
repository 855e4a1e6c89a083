#include "vorn/status.hpp"

#include <bit>

#include "actiongen/tables.hpp"

namespace vorn {

namespace {

// Steps and jumps of one square decide it for kings too: a king with an empty neighbour can
// slide, and one whose neighbours are all occupied can only capture, landing right behind.
template <Team T>
bool is_blocked_of(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    const Bitboard my_kings = own & b.kings;
    const Bitboard empty = ~b.occupied();
    return (reach<Direction::Left>(own, opp, empty) | reach<Direction::Right>(own, opp, empty) |
            reach<FORWARD<T>>(own, opp, empty) |
            reach<reverse(FORWARD<T>)>(my_kings, opp, empty)) == 0;
}

// Whether the side not to move could move is whether the side to move of the rotated board
// could; every term of the test maps onto the other side's under the rotation, so it is asked
// of that side directly, without reversing three bitboards.
template <Team T>
GameStatus status_of(const Board& b) {
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(opponent(T))];
    if (own == 0) return won(opponent(T));
    if (opp == 0) return won(T);
    if (std::has_single_bit(own) && std::has_single_bit(opp)) return DRAW;
    if (is_blocked_of<T>(b)) return won(opponent(T));
    if (is_blocked_of<opponent(T)>(b)) return won(T);
    return IN_PROGRESS;
}

}  // namespace

GameStatus status(const Board& b) {
    return b.turn == Team::White ? status_of<Team::White>(b) : status_of<Team::Black>(b);
}

std::string display(GameStatus s) {
    switch (s.kind) {
        case StatusKind::InProgress:
            return "In Progress";
        case StatusKind::Draw:
            return "Draw";
        case StatusKind::Won:
            return "Won by " + std::string{team_name(s.team)};
    }
    return "";
}

std::string display(const Board& b) {
    return "Status: " + display(status(b)) + "\nTurn: " + std::string{team_name(b.turn)} + "\n" +
           grid(b.state());
}

}  // namespace vorn
