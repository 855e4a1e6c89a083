#include "action/action.hpp"

namespace vorn {

ActionPath to_detailed(const Action& a, Team mover, const Board& before) {
    ActionPath p{};
    (void)a;
    (void)mover;
    (void)before;
    p.len = 1;
    return p;
}

std::string to_notation(const ActionPath& p) {
    (void)p;
    return "";
}

}  // namespace vorn
