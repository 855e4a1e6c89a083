#include "vorn/actions.hpp"

#include "actiongen/generate.hpp"

namespace vorn {

void actions_into(const Board& b, ActionList& list) {
    if (b.turn == Team::White)
        generate_actions<Team::White>(b, list);
    else
        generate_actions<Team::Black>(b, list);
}

void distinct_actions_into(const Board& b, ActionList& list) {
    actions_into(b, list);
    // Repeats exist only among captures of two or more pieces, and lists are short but for
    // rare lattices, so a quadratic pass over the survivors is the cheap case.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < kept && !seen; ++j) seen = list[j] == list[i];
        if (!seen) list[kept++] = list[i];
    }
    list.resize(kept);
}

ActionList distinct_actions(const Board& b) {
    ActionList list;
    list.reserve(INITIAL_ACTIONS);
    distinct_actions_into(b, list);
    return list;
}

ActionList actions(const Board& b) {
    ActionList list;
    list.reserve(INITIAL_ACTIONS);
    actions_into(b, list);
    return list;
}

}  // namespace vorn
