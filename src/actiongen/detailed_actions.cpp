#include "actiongen/detailed_actions.hpp"

#include <bit>
#include <limits>

#include "actiongen/actiongen.hpp"
#include "actiongen/generate.hpp"

namespace vorn {

namespace {

// Keeps the squares of the sequence under way and a copy of each one collected. Sequences of
// a single capture need no walk: their two squares are the action's own.
struct WalkTrail {
    std::vector<CaptureWalk>& walks;
    CaptureWalk current{};

    void start(std::uint8_t sq) {
        current.squares[0] = sq;
        current.len = 1;
    }
    void push(std::uint8_t sq) { current.squares[current.len++] = sq; }
    void pop() { current.squares[--current.len] = 0; }
    void cleared() { walks.clear(); }
    void collected(std::uint32_t captures) {
        if (captures >= 2) walks.push_back(current);
    }
};

// The place of a hop from `from` to `to` in the reconstruction's order: right, left, up, down
// (a man's forward is up or down), then nearest landing first.
unsigned hop_rank(std::uint8_t from, std::uint8_t to) {
    if ((from >> 3u) == (to >> 3u))
        return to > from ? 0u + static_cast<unsigned>(to - from)
                         : 8u + static_cast<unsigned>(from - to);
    return to > from ? 16u + static_cast<unsigned>(to - from) / 8u
                     : 24u + static_cast<unsigned>(from - to) / 8u;
}

// Whether the reconstruction would reach walk `a` before walk `b` (two walks of one action):
// the lower source first, as kings are tried in ascending order, then the first hop where
// they part.
bool reached_first(const CaptureWalk& a, const CaptureWalk& b) {
    if (a.squares[0] != b.squares[0]) return a.squares[0] < b.squares[0];
    for (std::uint8_t i = 1; i < a.len && i < b.len; ++i)
        if (a.squares[i] != b.squares[i])
            return hop_rank(a.squares[i - 1], a.squares[i]) <
                   hop_rank(b.squares[i - 1], b.squares[i]);
    return false;
}

std::uint64_t hash_of(const Action& a) {
    return (a.white * 0x9e3779b97f4a7c15 ^ a.black * 0xc2b2ae3d27d4eb4f ^
            a.kings * 0x165667b19e3779f9) *
           0xff51afd7ed558ccd;
}

constexpr std::uint32_t EMPTY_SLOT = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t KEPT_ACTIONS = 4096;
// Up to this many actions, comparing every pair is cheaper than a table.
constexpr std::size_t SMALL_LIST = 8;

}  // namespace

DetailedActions::DetailedActions() = default;
DetailedActions::~DetailedActions() = default;

void DetailedActions::generate(const Board& b) {
    before_ = b;
    expander_.reset();
    actions_.clear();
    walks_.clear();
    if (b.white() & b.black()) {
        actions_into(b, actions_);
        expander_ = std::make_unique<DetailExpander>(b.turn, b);
        return;
    }
    if (b.turn == Team::White)
        generate_for<Team::White>(b);
    else
        generate_for<Team::Black>(b);
}

// The generation of generate_actions, with the walks of the captures kept.
template <Team T>
void DetailedActions::generate_for(const Board& b) {
    if (b.pieces[index(T)] == 0) return;
    WalkTrail trail{walks_};
    if (!generate_captures<T>(b, actions_, trail)) {
        generate_quiet_moves<T>(b, actions_);
        return;
    }
    if (walks_.size() > 1) settle_repeated_actions();
}

// Two sequences that take the same pieces and end on the same square make equal actions,
// listed twice; both report the walk the reconstruction finds first. Such repeats are rare,
// so one pass with a small hash table finds them.
void DetailedActions::settle_repeated_actions() {
    const std::size_t n = actions_.size();
    if (n <= SMALL_LIST) {
        bool repeated = false;
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t first = 0; first < i; ++first)
                if (actions_[first] == actions_[i]) {
                    repeated = true;
                    if (reached_first(walks_[i], walks_[first])) walks_[first] = walks_[i];
                    break;
                }
        if (!repeated) return;
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t first = 0; first < i; ++first)
                if (actions_[first] == actions_[i]) {
                    walks_[i] = walks_[first];
                    break;
                }
        return;
    }
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * n));
    const int shift = 64 - std::countr_zero(size);
    slots_.assign(size, EMPTY_SLOT);
    bool repeated = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t h = static_cast<std::size_t>(hash_of(actions_[i]) >> shift);
        while (slots_[h] != EMPTY_SLOT && actions_[slots_[h]] != actions_[i]) h = (h + 1) & (size - 1);
        if (slots_[h] == EMPTY_SLOT) {
            slots_[h] = static_cast<std::uint32_t>(i);
        } else {
            repeated = true;
            const std::size_t first = slots_[h];
            if (reached_first(walks_[i], walks_[first])) walks_[first] = walks_[i];
        }
    }
    if (!repeated) return;
    // The first of each group now holds the walk to report; the others take it.
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t h = static_cast<std::size_t>(hash_of(actions_[i]) >> shift);
        while (actions_[slots_[h]] != actions_[i]) h = (h + 1) & (size - 1);
        if (slots_[h] != i) walks_[i] = walks_[slots_[h]];
    }
}

void DetailedActions::path_into(std::size_t i, ActionPath& out) const {
    const Action& a = actions_[i];
    if (expander_) {
        out = (*expander_)(a);
        return;
    }
    const Team mover = before_.turn;
    const ActionEnds e = ends_of(a, mover, before_);
    out.is_capture = team_delta(a, opponent(mover)) != 0;
    out.is_promotion = crowns(a, mover, before_, e);
    if (!walks_.empty()) {
        out.squares = walks_[i].squares;
        out.len = walks_[i].len;
    } else {
        out.squares = {};
        out.squares[0] = e.source;
        out.squares[1] = e.destination;
        out.len = 2;
    }
}

void DetailedActions::trim() {
    if (actions_.capacity() > KEPT_ACTIONS) {
        actions_ = ActionList{};
        actions_.reserve(INITIAL_ACTIONS);
        walks_ = std::vector<CaptureWalk>{};
        slots_ = std::vector<std::uint32_t>{};
    }
    expander_.reset();
}

}  // namespace vorn
