// Counts perft from the start position, then plays one game of random legal actions and
// prints it move by move, using nothing but the engine's installed face.
//
//     play [DEPTH [SEED]]     perft to DEPTH (default 6), then the game of SEED (default 1)

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "vorn/action.hpp"
#include "vorn/actions.hpp"
#include "vorn/game.hpp"
#include "vorn/perft.hpp"
#include "vorn/status.hpp"

namespace {

std::uint64_t argument(int argc, char** argv, int i, std::uint64_t fallback) {
    return i < argc ? std::stoull(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t depth = argument(argc, argv, 1, 6);
    const std::uint64_t seed = argument(argc, argv, 2, 1);

    for (std::uint64_t d = 1; d <= depth; ++d)
        std::printf("perft %llu %llu\n", static_cast<unsigned long long>(d),
                    static_cast<unsigned long long>(vorn::perft(vorn::START_BOARD, d)));

    // The generator's own output, not a distribution, so every platform plays the same game.
    std::mt19937_64 random{seed};
    vorn::GameRecord game = vorn::new_game();
    std::printf("game %llu\n", static_cast<unsigned long long>(seed));
    while (vorn::status(game).kind == vorn::StatusKind::InProgress) {
        const vorn::ActionList legal = vorn::actions(game.board);
        const vorn::Action& chosen = legal[random() % legal.size()];
        const vorn::ActionPath path = vorn::to_detailed(chosen, game.board.turn, game.board);
        std::printf("%zu %s\n", game.history.size() + 1, vorn::to_notation(path).c_str());
        vorn::make_move(game, chosen);
    }
    std::printf("result %s after %zu plies\n", vorn::display(vorn::status(game)).c_str(),
                game.history.size());
    return 0;
}
