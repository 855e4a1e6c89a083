#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

// Up to this many actions, comparing every pair costs less than sorting.
inline constexpr std::size_t PAIRWISE_REPEATS = 32;

// Whether a list generated for `b` may hold one action twice: only a king reaches one outcome
// by two sequences, and only when it takes two pieces or more (one capture fixes its way).
inline bool may_repeat(const Board& b, const ActionList& list) {
    if (list.size() < 2 || (b.friendly() & b.kings) == 0) return false;
    return std::popcount(team_delta(list[0], opponent(b.turn))) >= 2;
}

// Leaves one entry per distinct action in `list`, in an unspecified order, and in
// `multiplicity` how many sequences made each; the order of a count does not matter.
inline void collapse_repeats(ActionList& list, std::vector<std::uint64_t>& multiplicity) {
    std::size_t kept = 0;
    multiplicity.clear();
    if (list.size() <= PAIRWISE_REPEATS) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::size_t j = 0;
            while (j < kept && !(list[j] == list[i])) ++j;
            if (j < kept) {
                ++multiplicity[j];
            } else {
                list[kept++] = list[i];
                multiplicity.push_back(1);
            }
        }
    } else {
        std::sort(list.begin(), list.end(), [](const Action& a, const Action& b) {
            if (a.white != b.white) return a.white < b.white;
            if (a.black != b.black) return a.black < b.black;
            return a.kings < b.kings;
        });
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (kept > 0 && list[kept - 1] == list[i]) {
                ++multiplicity.back();
            } else {
                list[kept++] = list[i];
                multiplicity.push_back(1);
            }
        }
    }
    list.resize(kept);
}

}  // namespace vorn
