#include "vorn/action.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "actiongen/tables.hpp"
#include "mix.hpp"

namespace vorn {

namespace {

struct Step {
    int dr;
    int dc;
};

constexpr Step step_of(Direction d) {
    return Step{row_step(d), col_step(d)};
}

// The rebuild order as row and column steps: a king's tries every direction, a man's leaves
// out the one behind it.
constexpr std::array<Step, 3> pawn_rebuild_order(Team t) {
    std::array<Step, 3> out{};
    std::size_t n = 0;
    const Direction back = t == Team::White ? Direction::Down : Direction::Up;
    for (Direction d : REBUILD_ORDER)
        if (d != back) out[n++] = step_of(d);
    return out;
}
constexpr std::array<std::array<Step, 3>, 2> PAWN_DIRECTIONS{pawn_rebuild_order(Team::White),
                                                             pawn_rebuild_order(Team::Black)};
constexpr std::array<Step, 4> KING_DIRECTIONS{step_of(REBUILD_ORDER[0]), step_of(REBUILD_ORDER[1]),
                                              step_of(REBUILD_ORDER[2]), step_of(REBUILD_ORDER[3])};

constexpr bool reverses(const Step& s, const Step& previous) {
    return s.dr == -previous.dr && s.dc == -previous.dc;
}

constexpr std::uint8_t NO_DIRECTION = 4;

constexpr std::uint8_t square_of(int r, int c) {
    return static_cast<std::uint8_t>(r * 8 + c);
}

struct PathKey {
    Bitboard jumped;
    std::uint8_t sq;
    friend bool operator==(const PathKey&, const PathKey&) = default;
};
struct VisitKey {
    Bitboard jumped;
    std::uint8_t sq;
    std::uint8_t previous;
    friend bool operator==(const VisitKey&, const VisitKey&) = default;
};
struct VisitKeyHash {
    std::size_t operator()(const VisitKey& k) const noexcept {
        return mix(k.jumped, (std::uint64_t{k.sq} << 8) | k.previous);
    }
};

struct Walk {
    std::array<std::uint8_t, MAX_PATH> squares;
    std::uint8_t len;
};

// Every walk of one piece from `source` on the board before the action, depth first with
// directions in table order and landings nearest first: each hop crosses only empty squares,
// jumps one piece of `jumpable` and lands on an empty square, where the start square and the
// pieces already jumped count as empty. It keeps, for each (pieces jumped, square reached) after
// `target` jumps, the first walk that gets there, which is what a search for that one capture
// would find first. With `wanted` set it stops as soon as that one is found.
class PathTree {
public:
    PathTree(const Board& before, Team mover, std::uint8_t source, Bitboard jumpable,
             std::uint8_t target, const PathKey* wanted)
        : occupied_(before.occupied() & ~(Bitboard{1} << source)),
          jumpable_(jumpable),
          king_((before.kings >> source) & 1),
          forward_(mover == Team::White ? 0 : 1),
          target_(target),
          wanted_(wanted) {
        walk_.squares[0] = source;
        walk_.len = 1;
        visit(source, 0, NO_DIRECTION);
        // Walks are kept in the order found; a stable sort keeps the first of equal keys first.
        if (found_.size() > LINEAR_LOOKUP)
            std::stable_sort(found_.begin(), found_.end(),
                             [](const Found& a, const Found& b) { return key_less(a.key, b.key); });
    }

    const Walk* find(const PathKey& key) const {
        if (found_.size() <= LINEAR_LOOKUP) {
            for (const Found& f : found_)
                if (f.key == key) return &f.walk;
            return nullptr;
        }
        const auto it =
            std::lower_bound(found_.begin(), found_.end(), key,
                             [](const Found& f, const PathKey& k) { return key_less(f.key, k); });
        return it != found_.end() && it->key == key ? &it->walk : nullptr;
    }

private:
    bool empty(Bitboard jumped, int r, int c) const {
        return ((occupied_ & ~jumped) & bit_at(r, c)) == 0;
    }

    void visit(std::uint8_t sq, Bitboard jumped, std::uint8_t previous) {
        if (walk_.len - 1 == target_) {
            const PathKey key{jumped, sq};
            if (!wanted_) {
                found_.push_back(Found{key, walk_});
            } else if (key == *wanted_) {
                found_.push_back(Found{key, walk_});
                done_ = true;
            }
            return;
        }
        // Two walks that meet in the same state go on alike, so only the first one is
        // followed; small searches finish before remembering states would pay for itself.
        const VisitKey state{jumped, sq, previous};
        const bool remember = ++visits_ > 64;
        if (remember && visited_.contains(state)) return;
        if (king_)
            king_hops(sq, jumped, previous);
        else
            pawn_hops(sq, jumped, previous);
        if (remember) visited_.insert(state);
    }

    void land(int r, int c, Bitboard jumped, std::uint8_t d) {
        walk_.squares[walk_.len++] = square_of(r, c);
        visit(square_of(r, c), jumped, d);
        --walk_.len;
    }

    void pawn_hops(std::uint8_t sq, Bitboard jumped, std::uint8_t previous) {
        const int r = sq / 8, c = sq % 8;
        for (std::uint8_t d = 0; d < 3 && !done_; ++d) {
            const Step s = PAWN_DIRECTIONS[forward_][d];
            if (previous != NO_DIRECTION && reverses(s, PAWN_DIRECTIONS[forward_][previous]))
                continue;
            const int lr = r + 2 * s.dr, lc = c + 2 * s.dc;
            if (!on_board(lr, lc)) continue;
            const Bitboard over = bit_at(r + s.dr, c + s.dc);
            if (!(over & jumpable_ & ~jumped) || !empty(jumped, lr, lc)) continue;
            land(lr, lc, jumped | over, d);
        }
    }

    void king_hops(std::uint8_t sq, Bitboard jumped, std::uint8_t previous) {
        const int r0 = sq / 8, c0 = sq % 8;
        for (std::uint8_t d = 0; d < 4 && !done_; ++d) {
            const Step s = KING_DIRECTIONS[d];
            if (previous != NO_DIRECTION && reverses(s, KING_DIRECTIONS[previous])) continue;
            int r = r0 + s.dr, c = c0 + s.dc;
            while (on_board(r, c) && empty(jumped, r, c)) r += s.dr, c += s.dc;
            if (!on_board(r, c) || !(bit_at(r, c) & jumpable_ & ~jumped)) continue;
            const Bitboard after = jumped | bit_at(r, c);
            for (r += s.dr, c += s.dc; on_board(r, c) && empty(after, r, c) && !done_;
                 r += s.dr, c += s.dc)
                land(r, c, after, d);
        }
    }

    Bitboard occupied_;
    Bitboard jumpable_;
    bool king_;
    std::size_t forward_;
    std::uint8_t target_;
    const PathKey* wanted_;
    bool done_ = false;
    std::uint32_t visits_ = 0;
    Walk walk_{};
    struct Found {
        PathKey key;
        Walk walk;
    };
    // Short lists are searched in place; long ones are sorted once and bisected.
    static constexpr std::size_t LINEAR_LOOKUP = 16;
    static bool key_less(const PathKey& a, const PathKey& b) {
        return a.jumped != b.jumped ? a.jumped < b.jumped : a.sq < b.sq;
    }
    std::vector<Found> found_;
    std::unordered_set<VisitKey, VisitKeyHash> visited_;
};

// The flags and the two-square form every action starts from; captures of several pieces
// replace the squares with their walk.
ActionPath outline(const Action& a, Team mover, const Board& before, const ActionEnds& e) {
    ActionPath p{};
    p.is_capture = team_delta(a, opponent(mover)) != 0;
    p.is_promotion = crowns(a, mover, before, e);
    p.squares[0] = e.source;
    p.squares[1] = e.destination;
    p.len = 2;
    return p;
}

void take_walk(ActionPath& p, const std::optional<Walk>& w, std::uint8_t fallback) {
    if (w) {
        p.squares = w->squares;
        p.len = w->len;
    } else {
        p.squares = {};
        p.squares[0] = fallback;
        p.len = 1;
    }
}

// The detailed form of `a`; `walk_of(source, key)` finds the first walk from `source` that
// jumps exactly key.jumped and ends on key.sq, if any. A king that comes back to its own
// square leaves no trace in its side's delta: the walk is then sought from each king in turn,
// home again.
template <typename WalkOf>
ActionPath detail(const Action& a, Team mover, const Board& before, WalkOf&& walk_of) {
    const ActionEnds e = ends_of(a, mover, before);
    ActionPath p = outline(a, mover, before, e);
    const Bitboard captured = team_delta(a, opponent(mover));
    if (captured == 0 || std::has_single_bit(captured)) return p;
    if (team_delta(a, mover) != 0) {
        take_walk(p, walk_of(e.source, PathKey{captured, e.destination}), e.source);
        return p;
    }
    const Bitboard kings = before.pieces[index(mover)] & before.kings;
    for (Bitboard rest = kings; rest != 0; rest &= rest - 1) {
        const std::uint8_t sq = lowest_square(rest);
        if (const std::optional<Walk> w = walk_of(sq, PathKey{captured, sq})) {
            take_walk(p, w, 0);
            return p;
        }
    }
    take_walk(p, std::nullopt, kings ? lowest_square(kings) : 0);
    return p;
}

std::optional<Walk> copy_of(const Walk* w) {
    if (!w) return std::nullopt;
    return *w;
}

std::uint8_t captures_of(const PathKey& key) {
    return static_cast<std::uint8_t>(std::popcount(key.jumped));
}

}  // namespace

// One action needs one walk: the search jumps only the captured pieces and stops at the walk.
ActionPath to_detailed(const Action& a, Team mover, const Board& before) {
    return detail(a, mover, before, [&](std::uint8_t source, const PathKey& wanted) {
        const PathTree tree{before, mover, source, wanted.jumped, captures_of(wanted), &wanted};
        return copy_of(tree.find(wanted));
    });
}

struct DetailExpander::Trees {
    struct Entry {
        std::uint8_t source;
        std::uint8_t target;
        std::unique_ptr<PathTree> tree;
    };
    std::vector<Entry> entries;

    const PathTree& of(const Board& before, Team mover, std::uint8_t source, std::uint8_t target) {
        for (const Entry& e : entries)
            if (e.source == source && e.target == target) return *e.tree;
        const Bitboard jumpable = before.pieces[index(opponent(mover))];
        entries.push_back(
            Entry{source, target,
                  std::make_unique<PathTree>(before, mover, source, jumpable, target, nullptr)});
        return *entries.back().tree;
    }
};

DetailExpander::DetailExpander(Team mover, const Board& before) : mover_(mover), before_(before) {}

DetailExpander::~DetailExpander() = default;

// A list needs many walks: one search per piece and number of captures keeps every walk.
ActionPath DetailExpander::operator()(const Action& a) {
    return detail(a, mover_, before_, [&](std::uint8_t source, const PathKey& wanted) {
        if (!trees_) trees_ = std::make_unique<Trees>();
        return copy_of(trees_->of(before_, mover_, source, captures_of(wanted)).find(wanted));
    });
}

std::size_t write_notation(const ActionPath& p, char* out) noexcept {
    std::size_t n = 0;
    for (std::uint8_t i = 0; i < p.len; ++i) {
        if (i > 0) out[n++] = p.is_capture ? 'x' : '-';
        const std::array<char, 2> name = square_name(Square{p.squares[i]});
        out[n++] = name[0];
        out[n++] = name[1];
    }
    if (p.is_promotion) {
        out[n++] = '=';
        out[n++] = 'K';
    }
    return n;
}

namespace {

// Whether a man, a king, or both of the mover's side could have walked a path.
struct Walkers {
    bool pawn;
    bool king;
};

constexpr int sign(int x) {
    return (x > 0) - (x < 0);
}

bool is_pawn_direction(const Step& s, Team mover) {
    const auto& directions = PAWN_DIRECTIONS[index(mover)];
    return std::any_of(directions.begin(), directions.end(),
                       [&](const Step& d) { return d.dr == s.dr && d.dc == s.dc; });
}

Walkers walkers_of(Team mover, const ActionPath& p, Bitboard captured) {
    Walkers w{true, true};
    Bitboard left = captured;  // pieces not yet taken
    std::optional<Step> previous;
    for (std::uint8_t i = 1; i < p.len; ++i) {
        const int r0 = p.squares[i - 1] / 8, c0 = p.squares[i - 1] % 8;
        const int dr = p.squares[i] / 8 - r0, dc = p.squares[i] % 8 - c0;
        if ((dr != 0) == (dc != 0)) return Walkers{false, false};
        const Step s{sign(dr), sign(dc)};
        const int length = dr * s.dr + dc * s.dc;
        if (captured == 0) {
            w.pawn = length == 1 && is_pawn_direction(s, mover);
            return w;
        }
        if (previous && reverses(s, *previous)) return Walkers{false, false};
        Bitboard crossed = 0;
        for (int k = 1; k < length; ++k) crossed |= bit_at(r0 + k * s.dr, c0 + k * s.dc);
        const Bitboard taken = crossed & left;
        if (!std::has_single_bit(taken) || (to_mask(Square{p.squares[i]}) & left)) {
            return Walkers{false, false};
        }
        w.pawn = w.pawn && length == 2 && is_pawn_direction(s, mover);
        left ^= taken;
        previous = s;
    }
    return w;
}

}  // namespace

static_assert(MAX_PATH == 65, "the path message names the capacity");
std::string_view message(ActionMismatch m) {
    switch (m) {
        case ActionMismatch::PathSquares:
            return "path must hold 1 to 65 squares in range 0-63";
        case ActionMismatch::CaptureFlag:
            return "is_capture must say whether the opponent's delta holds captured pieces";
        case ActionMismatch::PathLength:
            return "path must hold 2 squares for a quiet move and one more than the pieces "
                   "captured for a capture";
        case ActionMismatch::PathWalk:
            return "path does not walk: each hop goes along a row or column as the mover's man or "
                   "king can, over exactly one captured piece";
        case ActionMismatch::MoverDelta:
            return "the mover's delta must hold the path's source and destination";
        case ActionMismatch::KingsDelta:
            return "the kings delta must be the captured kings with the mover's move or a man's "
                   "crowning";
        case ActionMismatch::PromotionFlag:
            return "is_promotion must say whether the action crowns a man";
    }
    return "";
}

std::optional<ActionMismatch> mismatch_of(Team mover, const Action& a, const ActionPath& p) {
    if (p.len == 0 || p.len > MAX_PATH) return ActionMismatch::PathSquares;
    for (std::size_t i = 0; i < MAX_PATH; ++i)
        if (i < p.len ? p.squares[i] > 63 : p.squares[i] != 0) return ActionMismatch::PathSquares;
    const Bitboard captured = team_delta(a, opponent(mover));
    const Bitboard own = team_delta(a, mover);
    if (p.is_capture != (captured != 0)) return ActionMismatch::CaptureFlag;
    const int taken = std::popcount(captured);
    const bool no_walk = p.len == 1 && taken >= 2;
    if (!no_walk && p.len != (captured == 0 ? 2 : taken + 1)) return ActionMismatch::PathLength;

    const Bitboard source = to_mask(Square{p.squares[0]});
    const Bitboard destination = to_mask(Square{p.squares[p.len - 1]});
    Walkers w = no_walk ? Walkers{false, true} : walkers_of(mover, p, captured);
    if (source == destination) w.pawn = false;  // only a king comes home
    if (!w.pawn && !w.king) return ActionMismatch::PathWalk;

    // A king that takes a piece on its own square has both squares of its delta captured.
    const Bitboard moved = no_walk ? own : source ^ destination;
    if (no_walk ? own != 0 && (std::popcount(own) != 2 || !(own & captured & source))
                : own != moved)
        return ActionMismatch::MoverDelta;

    // The kings delta holds each captured king, which may be any of the captured pieces. A man
    // also clears the king mark of each square it hops on from, which only a board with marks
    // on empty squares has.
    Bitboard landings = 0;
    for (std::uint8_t i = 1; i + 1 < p.len; ++i) landings |= to_mask(Square{p.squares[i]});
    const auto fits = [&](Bitboard mover_kings, Bitboard unmarked) {
        return captured == 0 ? a.kings == mover_kings
                             : ((a.kings ^ mover_kings) & ~(captured | unmarked)) == 0;
    };
    const Bitboard crowned = destination & PROMOTION_ROW[index(mover)];
    const bool pawn = w.pawn && fits(crowned, landings);
    const bool king = w.king && fits(moved, 0);
    if (!pawn && !king) return ActionMismatch::KingsDelta;

    const bool pawn_promotion = (crowned & a.kings) != 0;
    if (!(pawn && p.is_promotion == pawn_promotion) && !(king && !p.is_promotion))
        return ActionMismatch::PromotionFlag;
    return std::nullopt;
}

std::string to_notation(const ActionPath& p) {
    std::array<char, NOTATION_CAPACITY> text;
    return std::string(text.data(), write_notation(p, text.data()));
}

}  // namespace vorn
