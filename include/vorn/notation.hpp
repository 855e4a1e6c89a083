#pragma once

// Reading move notation back into the legal action it names. Writing it is to_notation in
// action.hpp.

#include <cstdint>
#include <string_view>
#include <variant>

#include "vorn/action.hpp"
#include "vorn/board.hpp"

namespace vorn {

// Why a text names no single legal action.
enum class ParseActionError : std::uint8_t {
    Malformed = 0,      // not squares joined by one separator, with an optional "=K"
    NoLegalAction = 1,  // well formed, but no legal action of the position is written so
    Ambiguous = 2,      // a short capture form that fits captures with different deltas
};

// The legal action of `b` that `text` names: the text equals the action's notation, square
// letters in either case ("d3-d4", "D3-D4", "d4xd6xf6", "d7-d8=K"), or it is the short form
// "source x destination" of a capture (with "=K" when it crowns) and exactly one distinct
// capture goes from that source to that destination. Actions with equal deltas count as one;
// the first in generation order is returned. Throws std::bad_alloc only.
std::variant<Action, ParseActionError> parse_action(const Board& b, std::string_view text);

}  // namespace vorn
