#include "vorn/detailed_actions.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>

#include "actiongen/generate.hpp"
#include "mix.hpp"
#include "vorn/actions.hpp"

namespace vorn {

namespace {

// Keeps the squares of the sequence under way, cleared past its end, and the detailed form of
// each sequence collected. Sequences of a single capture need no walk: their two squares are
// the action's own. A form is written straight into its place in the kept storage, with the
// whole array of squares: a fixed copy is a few vector moves, where one of the walk's length
// would call memcpy, and a form built on the stack first would be read back before its last
// bytes were stored.
struct WalkTrail {
    std::vector<ActionPath>& walks;  // its size is storage; the first `kept` are the walks
    std::size_t kept = 0;
    std::size_t king_walks = 0;
    std::array<std::uint8_t, MAX_PATH> current{};

    void start(std::uint8_t sq) { current[0] = sq; }
    void hop(std::uint32_t captures, std::uint8_t sq) { current[captures] = sq; }
    void back(std::uint32_t captures) { current[captures] = 0; }
    void cleared() { kept = king_walks = 0; }
    void collected(std::uint32_t captures, Mover mover, bool crowned) {
        if (captures < 2) return;
        if (kept == walks.size()) grow();
        ActionPath& w = walks[kept++];
        w.is_capture = true;
        w.is_promotion = crowned;
        w.squares = current;
        w.len = static_cast<std::uint8_t>(captures + 1);
        king_walks += mover == Mover::King;
    }
    [[gnu::noinline]] void grow() { walks.resize(std::max<std::size_t>(2 * walks.size(), 16)); }
};

// The place of a hop from `from` to `to` in the rebuild order: its direction's place, then
// nearest landing first.
unsigned hop_rank(std::uint8_t from, std::uint8_t to) {
    const bool along_row = (from >> 3u) == (to >> 3u);
    const Direction d = along_row ? (to > from ? Direction::Right : Direction::Left)
                                  : (to > from ? Direction::Up : Direction::Down);
    const auto distance = static_cast<unsigned>(manhattan(Square{from}, Square{to}));
    return 8u * REBUILD_PLACE[index(d)] + distance;
}

// Whether the reconstruction would reach walk `a` before walk `b` (two walks of one action):
// the lower source first, as kings are tried in ascending order, then the first hop where
// they part.
bool reached_first(const ActionPath& a, const ActionPath& b) {
    if (a.squares[0] != b.squares[0]) return a.squares[0] < b.squares[0];
    for (std::uint8_t i = 1; i < a.len && i < b.len; ++i)
        if (a.squares[i] != b.squares[i])
            return hop_rank(a.squares[i - 1], a.squares[i]) <
                   hop_rank(b.squares[i - 1], b.squares[i]);
    return false;
}

constexpr std::size_t KEPT_ACTIONS = 4096;
constexpr unsigned CALLS_BEFORE_TRIM = 16;

}  // namespace

DetailedActions::DetailedActions() = default;
DetailedActions::~DetailedActions() = default;

void DetailedActions::generate(const Board& b) {
    before_ = b;
    expander_.reset();
    actions_.clear();
    walk_count_ = 0;
    chosen_.clear();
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
    walk_count_ = trail.kept;
    // Only a king can reach one outcome by two sequences: a man never turns back, so the pieces
    // it takes fix its way, and two men or a man and a king never make the same deltas.
    if (trail.king_walks > 1) settle_repeated_actions();
}

// Two sequences that take the same pieces and end on the same square make equal actions,
// listed twice; both report the walk the reconstruction finds first. One pass over an open
// hash table finds the repeats (slots hold index + 1, 0 when free); only when there are any
// does a second pass hand each repeat the walk its group settled on.
void DetailedActions::settle_repeated_actions() {
    slots_.assign(std::bit_ceil(2 * actions_.size()), 0);
    const std::size_t wrap = slots_.size() - 1;
    const int shift = 64 - std::countr_zero(slots_.size());
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const Action& a = actions_[i];
        auto h = static_cast<std::size_t>(mix(a.white, a.black) >> shift);
        while (slots_[h] != 0 && actions_[slots_[h] - 1u] != a) h = (h + 1) & wrap;
        if (slots_[h] == 0)
            slots_[h] = static_cast<std::uint32_t>(i + 1);
        else
            note_repeat(i, slots_[h] - 1u);
    }
    hand_out_walks();
}

// Action i equals the earlier action `first`, the first of its group. The first of a group
// keeps the index of the walk to report (its own or a later one); every later member points
// back at the first until hand_out_walks.
void DetailedActions::note_repeat(std::size_t i, std::size_t first) {
    if (chosen_.empty()) {
        chosen_.resize(actions_.size());
        std::iota(chosen_.begin(), chosen_.end(), std::uint32_t{0});
    }
    chosen_[i] = static_cast<std::uint32_t>(first);
    if (reached_first(walks_[i], walks_[chosen_[first]]))
        chosen_[first] = static_cast<std::uint32_t>(i);
}

// Every later member of a group takes the walk its first settled on.
void DetailedActions::hand_out_walks() {
    for (std::size_t i = 0; i < chosen_.size(); ++i)
        if (chosen_[i] < i) chosen_[i] = chosen_[chosen_[i]];
}

// Boards with overlapping colours keep no walks, so the expander comes first here.
void DetailedActions::path_from_action(std::size_t i, ActionPath& out) const {
    const Action& a = actions_[i];
    if (expander_) {
        out = (*expander_)(a);
        return;
    }
    const Team mover = before_.turn;
    const ActionEnds e = ends_of(a, mover, before_);
    out.is_capture = team_delta(a, opponent(mover)) != 0;
    out.is_promotion = crowns(a, mover, before_, e);
    out.squares = {};
    out.squares[0] = e.source;
    out.squares[1] = e.destination;
    out.len = 2;
}

void DetailedActions::trim() {
    expander_.reset();
    if (actions_.capacity() <= KEPT_ACTIONS && walks_.size() <= KEPT_ACTIONS) return;
    // A loop over one large board keeps the storage: given back after every call, it had its
    // pages faulted in anew each time (265 faults, 3.6x the time for 4,205 actions). It goes once
    // this many calls in a row did without it.
    const bool used = actions_.size() > KEPT_ACTIONS || walk_count_ > KEPT_ACTIONS;
    calls_without_large_ = used ? 0 : calls_without_large_ + 1;
    if (calls_without_large_ < CALLS_BEFORE_TRIM) return;
    calls_without_large_ = 0;
    actions_ = ActionList{};
    actions_.reserve(INITIAL_ACTIONS);
    walks_ = std::vector<ActionPath>{};
    walk_count_ = 0;
    slots_ = std::vector<std::uint32_t>{};
    chosen_ = std::vector<std::uint32_t>{};
}

}  // namespace vorn
