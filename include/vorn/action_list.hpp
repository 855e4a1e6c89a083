#pragma once

// The list type that move generation fills.

#include <vector>

#include "vorn/action.hpp"

namespace vorn {

// Actions in generation order. Clearing keeps the storage, so a reused list allocates only
// when it outgrows its capacity.
using ActionList = std::vector<Action>;

// The capacity the engine gives a new list: most positions have fewer actions.
inline constexpr std::size_t INITIAL_ACTIONS = 32;

}  // namespace vorn
