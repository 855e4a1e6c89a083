#pragma once

// Actions: the three XOR deltas of a move, apply, and the detailed form (the squares a move
// visits, capture and promotion flags) with its notation. An action is only meaningful with
// the board it was generated for; nothing here checks that it is legal there. Every function
// leaves its arguments unchanged.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"
#include "vorn/square.hpp"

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
    return Board{
        opponent(b.turn), {b.pieces[0] ^ a.white, b.pieces[1] ^ a.black}, b.kings ^ a.kings};
}

// The delta of team t: the mover's moved piece, or the opponent's captured pieces.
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

// The row on which each team's men are crowned, indexed by team.
inline constexpr std::array<Bitboard, 2> PROMOTION_ROW{0xff00000000000000, 0x00000000000000ff};

// The detailed form of an action made for board `before` (whose side to move is `mover`): the
// squares its piece visits, found by rebuilding the capture path over the captured pieces.
// Where several paths make one action, the one the rebuild order (right, left, up, down,
// nearest landing first) reaches first. Throws std::bad_alloc only.
ActionPath to_detailed(const Action& a, Team mover, const Board& before);

// The moving piece's squares before and after an action made for `before`. A king that comes
// back to its own square leaves no trace in its side's delta; squares are then taken from
// whichever bits exist, so only real squares are ever reported.
struct ActionEnds {
    std::uint8_t source;
    std::uint8_t destination;
    Bitboard source_bits;
    Bitboard destination_bits;
};

// The ends of the action made for `before`, whose side to move is `mover`.
constexpr ActionEnds ends_of(const Action& a, Team mover, const Board& before) {
    const Bitboard own = team_delta(a, mover);
    const Bitboard mine = before.pieces[index(mover)];
    ActionEnds e{0, 0, own & mine, own & ~mine};
    e.source = e.source_bits        ? lowest_square(e.source_bits)
               : e.destination_bits ? lowest_square(e.destination_bits)
                                    : 0;
    e.destination = e.destination_bits ? lowest_square(e.destination_bits) : e.source;
    return e;
}

// Whether the action crowns a man: it ends on the mover's last row as a king it was not.
constexpr bool crowns(const Action& a, Team mover, const Board& before, const ActionEnds& e) {
    return (e.destination_bits & PROMOTION_ROW[index(mover)]) != 0 &&
           (e.destination_bits & a.kings) != 0 && (e.source_bits & before.kings) == 0;
}

// Expands every action of one list made for `before`, giving what to_detailed gives for each.
// Capture paths come from one search per moving piece that serves all of its sequences, so a
// list of thousands of long captures costs about as much as generating it.
class DetailExpander {
public:
    DetailExpander(Team mover, const Board& before);
    ~DetailExpander();
    DetailExpander(const DetailExpander&) = delete;
    DetailExpander& operator=(const DetailExpander&) = delete;

    // What to_detailed(a, mover, before) gives. Throws std::bad_alloc only.
    ActionPath operator()(const Action& a);

private:
    struct Trees;
    Team mover_;
    Board before_;
    std::unique_ptr<Trees> trees_;
};

// What keeps a team, an action and a detailed form from being one that move generation and
// to_detailed give together, field by field.
enum class ActionMismatch : std::uint8_t {
    PathSquares,    // len outside 1..MAX_PATH, a square past 63, or a nonzero entry past len
    CaptureFlag,    // is_capture is not whether the opponent's delta has pieces
    PathLength,     // not 2 squares for a quiet move, nor one more than the pieces captured
    PathWalk,       // a hop that neither a man nor a king of the mover makes over the captures
    MoverDelta,     // the mover's delta is not the path's source and destination
    KingsDelta,     // the kings delta is not the captured kings with the mover's move or crowning
    PromotionFlag,  // is_promotion is not whether a man is crowned
};
std::string_view message(ActionMismatch m);

// The first field in which (mover, a, p) disagree, or none when they are what to_detailed gives
// for an action that move generation makes for some board whose side to move is `mover`:
// - a quiet move has the path source, destination: a man's step left, right or forward, or a
//   king's slide along a row or column;
// - a capture's path walks: each hop goes along a row or column, never back the way the last
//   one came, over exactly one captured piece not yet taken, and lands off the ones not yet
//   taken (the source and pieces taken count as empty); a man's hops jump an adjacent piece
//   left, right or forward;
// - the mover's delta is source XOR destination (0 for a king that comes home), the opponent's
//   delta the captured pieces, and the kings delta some of the captured pieces XOR the king's
//   source and destination, or XOR the man's destination when it ends on its last row (and
//   some of the squares a man hops on from: the marks it clears on a board with king marks on
//   empty squares); the promotion flag says that a man was crowned;
// - or the path holds one square and a king captured two or more: the form to_detailed gives
//   where no walk over the captured pieces is found (a king that takes a piece sharing its
//   square on a board whose colours overlap). The square is then one of the mover's delta that
//   is also captured, or any square when that delta is 0.
// Whether the board held the pieces, or a longer capture existed, cannot be told from the
// action and is not judged.
std::optional<ActionMismatch> mismatch_of(Team mover, const Action& a, const ActionPath& p);

// The notation of a detailed form: its squares in lower case joined by "-" for a quiet move
// and "x" for a capture, then "=K" when it crowns: "d3-d4", "d4xd6xf6", "d7-d8=K".
std::string to_notation(const ActionPath& p);

// Room for the longest notation: two characters per square, a separator between squares, "=K".
inline constexpr std::size_t NOTATION_CAPACITY = 3 * MAX_PATH + 1;

// The same text written into `out`, which has room for NOTATION_CAPACITY characters; returns
// its length. Nothing is allocated and no terminating NUL is written.
std::size_t write_notation(const ActionPath& p, char* out) noexcept;

}  // namespace vorn
