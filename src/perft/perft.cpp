#include "perft/perft.hpp"

namespace vorn {

std::uint64_t perft(const Board& b, std::uint64_t depth) {
    (void)b;
    (void)depth;
    return 1;
}

}  // namespace vorn
