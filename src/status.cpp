/*
 * Wraps the inline status rules in an ordinary function and renders a status or a whole board as
 * text.
 */
#include "vorn/status.hpp"

#include "status_of.hpp"

namespace vorn {

GameStatus status(const Board& b) {
    return rules::status_of(b);
}

std::string display(GameStatus s) {
    switch (s.kind) {
        case StatusKind::InProgress:
            return "In Progress";
        case StatusKind::Draw:
            return "Draw";
        case StatusKind::Won:
            // A string literal and a string_view cannot be joined with +, hence the std::string.
            return "Won by " + std::string{team_name(s.team)};
    }
    return "";
}

std::string display(const Board& b) {
    return "Status: " + display(status(b)) + "\nTurn: " + std::string{team_name(b.turn)} + "\n" +
           grid(b.state());
}

}  // namespace vorn
