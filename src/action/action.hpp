#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "bitboard.hpp"
#include "board.hpp"
#include "square.hpp"

namespace vorn {

// Three XOR deltas turning the position before a move into the one after it.
struct Action {
    Bitboard white;
    Bitboard black;
    Bitboard kings;
    friend constexpr bool operator==(const Action&, const Action&) = default;
};

// The board after the action, with the turn passed. Nothing is verified.
constexpr Board apply(const Board& b, const Action& a) {
    return Board{opponent(b.turn), {b.pieces[0] ^ a.white, b.pieces[1] ^ a.black},
                 b.kings ^ a.kings};
}

constexpr Bitboard team_delta(const Action& a, Team t) {
    return t == Team::White ? a.white : a.black;
}

// Room for the source and one landing per capturable piece: a sequence takes at most every
// opponent piece of the board, so no sequence the generator makes can overflow it.
inline constexpr std::size_t MAX_PATH = 65;

// The detailed form: the visited squares, source first, and the capture and promotion flags.
struct ActionPath {
    bool is_capture;
    bool is_promotion;
    std::array<std::uint8_t, MAX_PATH> squares;  // entries past len are 0
    std::uint8_t len;                            // 1..MAX_PATH
};

inline constexpr std::array<Bitboard, 2> PROMOTION_ROW{0xff00000000000000, 0x00000000000000ff};

// Expands an action made for board `before` (whose side to move is `mover`).
ActionPath to_detailed(const Action& a, Team mover, const Board& before);

// The flags and the source and destination of an action: its whole detailed form unless it
// captures several pieces, whose walk replaces the two squares.
ActionPath to_outline(const Action& a, Team mover, const Board& before);

// Expands every action of one list made for `before`, giving what to_detailed gives for each.
// Capture paths come from one search per moving piece that serves all of its sequences, so a
// list of thousands of long captures costs about as much as generating it.
class DetailExpander {
public:
    DetailExpander(Team mover, const Board& before);
    ~DetailExpander();
    DetailExpander(const DetailExpander&) = delete;
    DetailExpander& operator=(const DetailExpander&) = delete;

    ActionPath operator()(const Action& a);

private:
    struct Trees;
    Team mover_;
    Board before_;
    std::unique_ptr<Trees> trees_;
};

// "d3-d4", "d4xd6xf6", "d7-d8=K".
std::string to_notation(const ActionPath& p);

}  // namespace vorn
