/*
 * Picks the generator instantiation for the side to move, turning a run-time team into a template
 * argument.
 */
#include "actiongen/generate.hpp"
#include "vorn/actions.hpp"

namespace vorn {

void actions_into(const Board& b, ActionList& list) {
    if (b.turn == Team::White)
        generate_actions<Team::White>(b, list);
    else
        generate_actions<Team::Black>(b, list);
}

ActionList actions(const Board& b) {
    ActionList list;
    // Reserved before generation so that a list within this size need not regrow while it fills.
    list.reserve(INITIAL_ACTIONS);
    actions_into(b, list);
    return list;
}

}  // namespace vorn
