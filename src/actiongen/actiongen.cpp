#include "actiongen/actiongen.hpp"

namespace vorn {

ActionList actions(const Board& b) {
    ActionList list;
    actions_into(b, list);
    return list;
}

void actions_into(const Board& b, ActionList& list) {
    (void)b;
    list.clear();
}

bool has_pawn_capture(const Board& b) {
    (void)b;
    return false;
}

Bitboard king_slides(std::uint8_t sq, Bitboard occupied) {
    (void)sq;
    (void)occupied;
    return 0;
}

}  // namespace vorn
