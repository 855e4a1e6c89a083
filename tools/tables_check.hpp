#pragma once

#include <cstdint>

#include "vorn/tables.hpp"

namespace vorn::tools {

// Solves the game graph of `roots` random positions of every material of up to `pieces`
// pieces forwards and compares each of its positions with the tables; prints one line per
// material and every disagreement (the first ten), and returns 0 when all agree.
int check_tables(const Tables& tables, int pieces, int roots, std::uint64_t seed);

// For `roots` random positions of every material of exactly `pieces` pieces, searches forwards
// (exhaustively, with a memo and no tables) whether the game is decided within `most` plies and
// in how many, and compares with the tables: a position they call won or lost within `most`
// plies must be found so in exactly as many, and any other must not be decided that soon.
// Prints one line per material and the disagreements (the first ten); returns 0 when all agree.
int check_horizon(const Tables& tables, int pieces, int roots, unsigned most, std::uint64_t seed);

}  // namespace vorn::tools
