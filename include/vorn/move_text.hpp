#pragma once

// Moves as text: reading what people and other programs write, and writing the shortest text
// that names an action. `parse_action` (notation.hpp) reads vorn's own notation strictly; the
// reader here forgives the forms found in game files and typed by hand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

enum class ReadMoveError : std::uint8_t {
    Malformed = 0,      // not two or more squares joined by separators, with an optional "=K"
    NoLegalAction = 1,  // well formed, but no legal action of the position walks those squares
    Ambiguous = 2,      // several distinct actions (different deltas) walk those squares
};

// "malformed move", "no legal move", "ambiguous move".
std::string_view message(ReadMoveError e);

// The distinct legal action of `b` that `text` names. Accepted: spaces around the text, square
// letters in either case, "x", "X", ":" or "-" between squares, "=K" (or "=k") at the end or
// not. The first square is the mover's source and the last its destination; any squares
// between are landing squares of a capture, in order, and may be any subset of the landings
// of some walk of the action, so "d1xa3" and "d1xd6xa3" both name a capture that runs
// d1xd6xg6xg3xa3, and a king may be shown landing on any empty square between its captures.
// A move with "=K" must crown; one without may. Actions with equal deltas are one action.
// Throws std::bad_alloc only.
std::variant<Action, ReadMoveError> read_move(const Board& b, std::string_view text);

// The same, listing the actions into `scratch` (its capacity is kept between calls).
std::variant<Action, ReadMoveError> read_move(const Board& b, std::string_view text,
                                              ActionList& scratch);

// How a move is written: the game-file form names a capture by its two end squares, adding
// only as many landing squares as make it one distinct action, and never marks crowning;
// the full form is vorn's notation ("d4xd6xf6", "d7-d8=K").
enum class MoveStyle : std::uint8_t { Short = 0, Full = 1 };

// The text of `a` in `b`, which read_move reads back as `a`; nothing when `a` is not one of
// the legal actions of `b` (compared by deltas). Throws std::bad_alloc only.
std::optional<std::string> write_move(const Board& b, const Action& a, MoveStyle style);

// The same, appending to `out`; false (and `out` unchanged) when `a` is not legal in `b`.
bool write_move_into(const Board& b, const Action& a, MoveStyle style, ActionList& scratch,
                     std::string& out);

}  // namespace vorn
