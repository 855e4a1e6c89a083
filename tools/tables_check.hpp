#pragma once

#include <cstdint>

#include "vorn/tables.hpp"

namespace vorn::tools {

// Solves the game graph of `roots` random positions of every material of up to `pieces`
// pieces forwards and compares each of its positions with the tables; prints one line per
// material and every disagreement (the first ten), and returns 0 when all agree.
int check_tables(const Tables& tables, int pieces, int roots, std::uint64_t seed);

}  // namespace vorn::tools
