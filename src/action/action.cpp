#include "action/action.hpp"

#include <array>
#include <memory>
#include <unordered_set>

namespace vorn {

namespace {

struct Step {
    std::int8_t dr;
    std::int8_t dc;
};

// Reconstruction tries right, left, then forward for men, and right, left, up, down for kings.
constexpr std::array<std::array<Step, 3>, 2> PAWN_DIRECTIONS{{
    {{{0, 1}, {0, -1}, {1, 0}}},
    {{{0, 1}, {0, -1}, {-1, 0}}},
}};
constexpr std::array<Step, 4> KING_DIRECTIONS{{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}};

constexpr std::uint8_t NO_DIRECTION = 4;

constexpr bool on_board(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }
constexpr Bitboard bit(int r, int c) { return Bitboard{1} << (r * 8 + c); }
constexpr std::uint8_t square_of(int r, int c) { return static_cast<std::uint8_t>(r * 8 + c); }

struct FailedState {
    Bitboard remaining;
    std::uint8_t sq;
    std::uint8_t previous;
    friend bool operator==(const FailedState&, const FailedState&) = default;
};
struct FailedStateHash {
    std::size_t operator()(const FailedState& f) const noexcept {
        return (f.remaining * 0x9e3779b97f4a7c15) ^ (std::size_t{f.sq} << 3) ^ f.previous;
    }
};

// Finds, on the board before the action, a walk that captures exactly `captured` and ends on
// `destination`: every hop crosses only empty squares, jumps one captured piece and lands on an
// empty square. The start square and the pieces already jumped count as empty.
class PathSearch {
public:
    PathSearch(Bitboard occupied_before, Bitboard captured, Bitboard destination, bool king,
               Team mover)
        : occupied_before_(occupied_before),
          captured_(captured),
          destination_(destination),
          king_(king),
          forward_(mover == Team::White ? 0 : 1) {}

    // Fills `out` (source first) and returns its length, or 0 when no walk exists.
    std::uint8_t run(std::uint8_t source, std::array<std::uint8_t, MAX_PATH>& out) {
        start_ = Bitboard{1} << source;
        len_ = 0;
        failed_.reset();
        steps_ = 0;
        if (!search(source, captured_, NO_DIRECTION)) return 0;
        out[0] = source;
        for (std::uint8_t i = 0; i < len_; ++i) out[i + 1] = landings_[i];
        return static_cast<std::uint8_t>(len_ + 1);
    }

private:
    bool occupied(Bitboard remaining, int r, int c) const {
        const Bitboard jumped = captured_ & ~remaining;
        return (occupied_before_ & ~start_ & ~jumped & bit(r, c)) != 0;
    }

    bool search(std::uint8_t sq, Bitboard remaining, std::uint8_t previous) {
        if (remaining == 0) return len_ > 0 && (Bitboard{1} << landings_[len_ - 1]) == destination_;
        const FailedState state{remaining, sq, previous};
        if (failed_ && failed_->contains(state)) return false;
        if (king_ ? king_hops(sq, remaining, previous) : pawn_hops(sq, remaining, previous))
            return true;
        // Plain depth-first search is exponential on crowded boards; remember dead ends once
        // a search has run long enough for that to matter.
        if (++steps_ > 256 && !failed_) failed_ = std::make_unique<Failed>();
        if (failed_) failed_->insert(state);
        return false;
    }

    bool reverses(std::uint8_t previous, std::uint8_t d, const Step& s) const {
        if (previous == NO_DIRECTION) return false;
        const Step& p = king_ ? KING_DIRECTIONS[previous] : PAWN_DIRECTIONS[forward_][previous];
        (void)d;
        return s.dr == -p.dr && s.dc == -p.dc;
    }

    bool land(int r, int c, Bitboard remaining, Bitboard over, std::uint8_t d) {
        landings_[len_++] = square_of(r, c);
        if (search(square_of(r, c), remaining & ~over, d)) return true;
        --len_;
        return false;
    }

    bool pawn_hops(std::uint8_t sq, Bitboard remaining, std::uint8_t previous) {
        const int r = sq / 8, c = sq % 8;
        for (std::uint8_t d = 0; d < 3; ++d) {
            const Step s = PAWN_DIRECTIONS[forward_][d];
            if (reverses(previous, d, s)) continue;
            const int lr = r + 2 * s.dr, lc = c + 2 * s.dc;
            if (!on_board(lr, lc)) continue;
            const Bitboard over = bit(r + s.dr, c + s.dc);
            if (!(over & remaining) || occupied(remaining, lr, lc)) continue;
            if (land(lr, lc, remaining, over, d)) return true;
        }
        return false;
    }

    bool king_hops(std::uint8_t sq, Bitboard remaining, std::uint8_t previous) {
        const int r0 = sq / 8, c0 = sq % 8;
        for (std::uint8_t d = 0; d < 4; ++d) {
            const Step s = KING_DIRECTIONS[d];
            if (reverses(previous, d, s)) continue;
            int r = r0 + s.dr, c = c0 + s.dc;
            while (on_board(r, c) && !occupied(remaining, r, c)) r += s.dr, c += s.dc;
            if (!on_board(r, c) || !(bit(r, c) & remaining)) continue;
            const Bitboard over = bit(r, c);
            const Bitboard after = remaining & ~over;
            for (r += s.dr, c += s.dc; on_board(r, c) && !occupied(after, r, c);
                 r += s.dr, c += s.dc)
                if (land(r, c, remaining, over, d)) return true;
        }
        return false;
    }

    using Failed = std::unordered_set<FailedState, FailedStateHash>;

    Bitboard occupied_before_;
    Bitboard captured_;
    Bitboard destination_;
    bool king_;
    std::size_t forward_;
    Bitboard start_ = 0;
    std::array<std::uint8_t, MAX_PATH - 1> landings_{};
    std::uint8_t len_ = 0;
    std::unique_ptr<Failed> failed_;
    std::uint32_t steps_ = 0;
};

}  // namespace

ActionPath to_detailed(const Action& a, Team mover, const Board& before) {
    ActionPath p{};
    const Bitboard own = team_delta(a, mover);
    const Bitboard mine = before.pieces[index(mover)];
    const Bitboard source_bits = own & mine;
    const Bitboard destination_bits = own & ~mine;
    const Bitboard captured = team_delta(a, opponent(mover));
    p.is_capture = captured != 0;
    p.is_promotion = (destination_bits & PROMOTION_ROW[index(mover)]) != 0 &&
                     (destination_bits & a.kings) != 0 && (source_bits & before.kings) == 0;
    // Squares are taken from whichever bits exist, so only real squares are ever reported.
    const std::uint8_t source = source_bits ? lowest_square(source_bits)
                                : destination_bits ? lowest_square(destination_bits)
                                                   : 0;
    const std::uint8_t destination = destination_bits ? lowest_square(destination_bits) : source;
    if (!std::has_single_bit(captured) && captured != 0) {
        if (own != 0) {
            PathSearch search{before.occupied(), captured, Bitboard{1} << destination,
                              (source_bits & before.kings) != 0, mover};
            p.len = search.run(source, p.squares);
            if (p.len == 0) {
                p.squares[0] = source;
                p.len = 1;
            }
            return p;
        }
        // A king that comes back to its own square leaves no trace in its side's delta: find
        // the king from which a walk over exactly the captured pieces returns home.
        const Bitboard kings = mine & before.kings;
        for (Bitboard rest = kings; rest != 0; rest &= rest - 1) {
            const std::uint8_t sq = lowest_square(rest);
            PathSearch search{before.occupied(), captured, Bitboard{1} << sq, true, mover};
            p.len = search.run(sq, p.squares);
            if (p.len != 0) return p;
        }
        p.squares[0] = kings ? lowest_square(kings) : 0;
        p.len = 1;
        return p;
    }
    p.squares[0] = source;
    p.squares[1] = destination;
    p.len = 2;
    return p;
}

std::string to_notation(const ActionPath& p) {
    constexpr std::string_view FILES = "abcdefgh";
    constexpr std::string_view RANKS = "12345678";
    std::string out;
    out.reserve(static_cast<std::size_t>(p.len) * 3 + 2);
    for (std::uint8_t i = 0; i < p.len; ++i) {
        if (i > 0) out += p.is_capture ? 'x' : '-';
        out += FILES[p.squares[i] & 7u];
        out += RANKS[p.squares[i] >> 3u];
    }
    if (p.is_promotion) out += "=K";
    return out;
}

}  // namespace vorn
