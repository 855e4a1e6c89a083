#pragma once

#include <vector>

#include "vorn/action.hpp"

namespace vorn {

// Actions in generation order. Clearing keeps the storage, so a reused list allocates only
// when it outgrows its capacity.
using ActionList = std::vector<Action>;

inline constexpr std::size_t INITIAL_ACTIONS = 32;

}  // namespace vorn
