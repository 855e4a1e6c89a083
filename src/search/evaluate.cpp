/*
 * Forwards feature and score requests to the inline terms, signed for the side to move.
 */
#include "search/evaluation.hpp"
#include "vorn/search.hpp"

namespace vorn {

Features features(const Board& b) {
    return search::features_of(b);
}

Score evaluate(const Board& b, const EvalWeights& w) {
    return search::evaluate_with(b, w);
}

}  // namespace vorn
