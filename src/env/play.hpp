#pragma once

#include <array>
#include <cstdint>

#include "actiongen/tables.hpp"
#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/env.hpp"
#include "vorn/game.hpp"
#include "vorn/status.hpp"

namespace vorn::env {

// Positions since the last capture or man move off its row. Neither can be undone (pieces only
// leave, men never step back, crowning is for good), so no earlier position can come again
// and these alone decide repetition. The clock ends the game at 150 actions without a capture,
// so the window never holds more than 151 boards, 150 of them before the current one.
inline constexpr std::size_t WINDOW = 152;

// One game as the record plays it: board, clock and repetition window. The window's boards
// before the current one live apart from the rest, which a step reads for every game; each
// action writes the board it leaves there and counts it only when the action can be undone.
struct Play {
    Board board;
    std::uint16_t clock;
    std::uint16_t seen_count;  // boards before the current one
    std::uint32_t plies;
    // One bit per value of the key's top seven bits among the window's boards, the current one
    // included, once the window is long enough to hold a third occurrence: most new positions
    // miss it and are counted without a scan.
    std::array<std::uint64_t, 2> filter;
    Board* seen;
};

struct Result {
    GameStatus status;
    EndReason reason;
};

inline void forget_window(Play& p) {
    p.seen_count = 0;
    p.filter = {};
}

// A board comes back four plies later at the earliest (each side's action would have to
// undo itself otherwise), so its third occurrence needs eight boards before it in the window.
inline constexpr std::size_t THIRD_AFTER = 8;

inline void note_filter(Play& p, const Board& b) {
    const std::uint64_t top = position_key(b) >> 57;
    p.filter[top >> 6] |= std::uint64_t{1} << (top & 63);
}

// Adds the current board to the window and returns its occurrences there, itself included, or
// 1 when the window is too short for a third: the filter is kept only from then on, built from
// the window's boards once it is long enough, so that most positions need no key at all.
inline std::uint32_t note_position(Play& p) {
    if (p.seen_count < THIRD_AFTER) return 1;
    if (p.seen_count == THIRD_AFTER) [[unlikely]]
        for (std::size_t i = 0; i < THIRD_AFTER; ++i) note_filter(p, p.seen[i]);
    const std::uint64_t top = position_key(p.board) >> 57;
    std::uint64_t& word = p.filter[top >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (top & 63);
    std::uint32_t n = 1;
    if ((word & bit) != 0)
        for (std::size_t i = 0; i < p.seen_count; ++i) n += p.seen[i] == p.board ? 1u : 0u;
    word |= bit;
    return n;
}

inline void start(Play& p, const Board& b) {
    p.board = b;
    p.clock = 0;
    p.plies = 0;
    forget_window(p);
    note_position(p);
}

// Whether both sides have a piece that can step, and more than one piece between them: then
// the board alone does not end the game, as almost every position shows by steps alone. The
// rules' test also looks for jumps, which only a side without a step needs.
template <Team T>
inline bool can_both_step(const Board& b) {
    using enum Direction;
    constexpr Team O = opponent(T);
    const Bitboard own = b.pieces[index(T)];
    const Bitboard opp = b.pieces[index(O)];
    const Bitboard empty = ~(own | opp);
    const Bitboard mine = step<Left>(own) | step<Right>(own) | step<FORWARD<T>>(own) |
                          step<reverse(FORWARD<T>)>(own & b.kings);
    const Bitboard theirs = step<Left>(opp) | step<Right>(opp) | step<FORWARD<O>>(opp) |
                            step<reverse(FORWARD<O>)>(opp & b.kings);
    // Tested together rather than one after another: each test is a branch, and the step
    // asks this of every position.
    return static_cast<bool>(static_cast<unsigned>((mine & empty) != 0) &
                             static_cast<unsigned>((theirs & empty) != 0) &
                             static_cast<unsigned>(((own & (own - 1)) | (opp & (opp - 1))) != 0));
}

// What the game record's status gives, with the rule that decides it.
inline Result judge(const Play& p, std::uint32_t occurrences) {
    const bool stepping = p.board.turn == Team::White ? can_both_step<Team::White>(p.board)
                                                      : can_both_step<Team::Black>(p.board);
    const GameStatus bare = stepping ? IN_PROGRESS : status(p.board);
    if (bare.kind != StatusKind::InProgress) return {bare, board_end_reason(p.board)};
    if (occurrences > 2) return {DRAW, EndReason::Repetition};
    if (p.clock > 149) return {DRAW, EndReason::ActionLimit};
    return {IN_PROGRESS, EndReason::None};
}

// Makes a legal action as the game record does and judges the new position.
inline Result advance(Play& p, const Action& a) {
    const Board before = p.board;
    // The sides by a mask, not a branch: a batch's games are each on their own turn.
    const Bitboard white = Bitboard{0} - Bitboard{before.turn == Team::White};
    const bool capture = ((a.black & white) | (a.white & ~white)) != 0;
    const Bitboard own = (a.white & white) | (a.black & ~white);
    const Bitboard from = own & before.friendly();
    const Bitboard to = own & ~before.friendly();
    // Squares on one row differ in their low three bits only. The top bit keeps the counts of
    // trailing zeros off the zero case (a king's capture back to its own square, which forgets
    // the window anyway) and the two tests are made together, without a branch between.
    constexpr Bitboard TOP = Bitboard{1} << 63;
    const bool man_advances = static_cast<bool>(
        static_cast<unsigned>((from & ~before.kings) != 0) &
        static_cast<unsigned>((lowest_square(from | TOP) ^ lowest_square(to | TOP)) >= 8));
    p.board = apply(before, a);
    ++p.plies;
    // Restarted by a mask, not a branch: captures come in no order a predictor could follow.
    const unsigned ticked = p.clock < 0xfffe ? p.clock + 1u : 0xffffu;
    p.clock = static_cast<std::uint16_t>(ticked & (0u - static_cast<unsigned>(!capture)));
    // Written whatever the action and kept only past one that can be undone: the step fetches
    // the window's next line ahead for every game anyway, and a test of which it was missed
    // about as often as men move forward.
    const bool kept = !(capture || man_advances);
    p.seen[p.seen_count] = before;
    p.seen_count = static_cast<std::uint16_t>((p.seen_count + 1) & (0u - unsigned{kept}));
    const std::uint64_t keep_filter = std::uint64_t{0} - std::uint64_t{kept};
    p.filter[0] &= keep_filter;
    p.filter[1] &= keep_filter;
    return judge(p, note_position(p));
}

}  // namespace vorn::env
