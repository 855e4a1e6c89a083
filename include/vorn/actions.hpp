#pragma once

#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

// Every legal action of the side to move, in the fixed order: king captures, man captures
// (longest only), otherwise quiet king moves then quiet man moves. Throws std::bad_alloc only.
ActionList actions(const Board& b);

// The same list, written into the caller's list after emptying it; its capacity is kept.
void actions_into(const Board& b, ActionList& list);

// One entry per distinct action (equal deltas are one action), in order of first appearance in
// `actions`. Searches, tables and front-ends want this list; `actions` keeps every sequence.
// Throws std::bad_alloc only.
ActionList distinct_actions(const Board& b);
void distinct_actions_into(const Board& b, ActionList& list);

// Whether any man of the side to move has a first jump.
bool has_pawn_capture(const Board& b);

// The squares a king on `sq` reaches along its row and column; each ray ends on and
// includes the first occupied square.
Bitboard king_slides(std::uint8_t sq, Bitboard occupied);

}  // namespace vorn
