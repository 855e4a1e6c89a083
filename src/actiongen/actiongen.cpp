#include "vorn/actions.hpp"

#include "actiongen/generate.hpp"

namespace vorn {

Bitboard king_slides(std::uint8_t sq, Bitboard occupied) { return king_slides_at(sq, occupied); }

bool has_pawn_capture(const Board& b) {
    const Bitboard men = b.friendly() & ~b.kings;
    return b.turn == Team::White ? has_pawn_capture_of<Team::White>(b, men)
                                 : has_pawn_capture_of<Team::Black>(b, men);
}

void actions_into(const Board& b, ActionList& list) {
    if (b.turn == Team::White)
        generate_actions<Team::White>(b, list);
    else
        generate_actions<Team::Black>(b, list);
}

ActionList actions(const Board& b) {
    ActionList list;
    list.reserve(INITIAL_ACTIONS);
    actions_into(b, list);
    return list;
}

}  // namespace vorn
