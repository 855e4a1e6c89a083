#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actiongen/generate.hpp"
#include "actiongen/king_graph.hpp"
#include "mix.hpp"
#include "vorn/action.hpp"
#include "vorn/actions.hpp"

namespace vorn {

namespace {

// A set that empties in constant time: each slot carries the stamp of the filling it belongs
// to, so a new filling is one increment. Open addressing, at most half full.
template <typename Key, typename Hash>
class StampedSet {
public:
    void clear() {
        count_ = 0;
        if (++stamp_ != 0) return;
        for (Slot& slot : slots_) slot.stamp = 0;
        stamp_ = 1;
    }

    // Gives back the storage of a set that grew past `most` slots: a rare position with
    // tens of thousands of hops would otherwise keep megabytes in every thread that met it.
    void trim(std::size_t most) {
        if (slots_.size() <= most) return;
        slots_ = {};
        count_ = 0;
        stamp_ = 1;
        shift_ = 64;
    }

    // Adds `key`; returns whether it was there already.
    bool insert(const Key& key) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        // The mixer's high bits depend on every bit of the key, so they pick the slot.
        for (std::size_t i = Hash{}(key) >> shift_;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.stamp != stamp_) {
                slot = Slot{key, stamp_};
                ++count_;
                return false;
            }
            if (slot.key == key) return true;
        }
    }

private:
    struct Slot {
        Key key;
        std::uint32_t stamp;
    };

    [[gnu::noinline]] void grow() {
        std::vector<Slot> old(slots_.size() < 256 ? 256 : 2 * slots_.size(), Slot{Key{}, 0});
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        const std::uint32_t filling = stamp_;
        stamp_ = 1;
        count_ = 0;
        for (const Slot& slot : old)
            if (slot.stamp == filling) insert(slot.key);
    }

    std::vector<Slot> slots_;
    std::uint32_t stamp_ = 1;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
};

// The king's hops a search has made, grouped by the pieces their sequence took before: a hop
// is that set, the piece it jumps and the way it goes. Wherever on the line before that piece
// the king stood, the hop lands on the same squares and everything after it is the same; with
// the king the sequence started from, that fixes what the sequence can still do. Every hop
// from one square, and from each landing of one hop, shares the taken set, so one slot holds
// them all, a bit per piece and way: a search touches one slot per square it reaches, which
// stays in cache while it makes that square's hops, where a slot per hop missed the cache at
// almost every hop. A slot is the taken set and a bit per piece's place among the opponent's
// and way: one word against at most 16 pieces (every board of play), so the set of a dense
// position fits in the second-level cache, two against 32, four against more.
// Open addressing, at most three quarters full; an empty slot holds no taken set (a sequence's
// first hops are never asked about), and the slots filled are kept in order to empty them again.
template <std::size_t Words>
class TakenSets {
public:
    void clear() {
        for (const std::uint32_t i : filled_) slots_[i] = Slot{};
        filled_.clear();
    }

    // Gives back the storage of a set that grew past `most` slots: a rare position with
    // tens of thousands of taken sets would otherwise keep megabytes in every thread.
    void trim(std::size_t most) {
        if (slots_.size() <= most) return;
        slots_ = {};
        filled_ = {};
        shift_ = 64;
    }

    // Adds bit `bit` to the hops after `taken` (never 0); returns whether it was there already.
    bool insert(Bitboard taken, unsigned bit) {
        Bitboard& word = find(taken).hops[bit >> 6];
        const Bitboard mask = Bitboard{1} << (bit & 63);
        const bool had = (word & mask) != 0;
        word |= mask;
        return had;
    }

private:
    struct Slot {
        Bitboard taken = 0;
        Bitboard hops[Words] = {};
    };

    Slot& find(Bitboard taken) {
        if (4 * (filled_.size() + 1) > 3 * slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        // The mixer's high bits depend on every bit of the key, so they pick the slot.
        for (std::size_t i = mix(taken) >> shift_;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.taken == taken) return slot;
            if (slot.taken == 0) {
                slot.taken = taken;
                filled_.push_back(static_cast<std::uint32_t>(i));
                return slot;
            }
        }
    }

    [[gnu::noinline]] void grow() {
        std::vector<Slot> old(slots_.size() < 64 ? 64 : 2 * slots_.size());
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        std::vector<std::uint32_t> was;
        was.swap(filled_);
        filled_.reserve(slots_.size());
        for (const std::uint32_t i : was) {
            Slot& moved = find(old[i].taken);
            for (std::size_t w = 0; w < Words; ++w) moved.hops[w] = old[i].hops[w];
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> filled_;
    unsigned shift_ = 64;
};

class HopSet {
public:
    // Empties the set for a search against `opponents`, the opponent's pieces before it.
    void clear(Bitboard opponents) {
        opponents_ = opponents;
        const int n = std::popcount(opponents);
        words_ = n <= 16 ? 1 : n <= 32 ? 2 : 4;
        one_.clear();
        two_.clear();
        four_.clear();
    }

    void trim(std::size_t most) {
        one_.trim(2 * most);
        two_.trim(2 * most);
        four_.trim(most);
    }

    // Adds the hop over `over` going `direction` after `taken`; returns whether it was there.
    bool insert(Bitboard taken, Bitboard over, std::uint8_t direction) {
        // The jumped piece's place among the opponent's pieces, and the way.
        const unsigned bit =
            4 * static_cast<unsigned>(std::popcount(opponents_ & (over - 1))) + direction;
        if (words_ == 1) return one_.insert(taken, bit);
        return words_ == 2 ? two_.insert(taken, bit) : four_.insert(taken, bit);
    }

private:
    TakenSets<1> one_;
    TakenSets<2> two_;
    TakenSets<4> four_;
    Bitboard opponents_ = 0;
    unsigned words_ = 1;
};

struct ActionHash {
    std::size_t operator()(const Action& a) const {
        return static_cast<std::size_t>(mix(mix(a.white, a.black), a.kings));
    }
};

// Makes the capture search list each action once. A king's hop made a second time can only
// end its sequences as the first time did (listed then, or dropped as too short then and now,
// as the maximum only grows), so the king search skips it; a first hop is made only once.
// A collected sequence whose deltas are already listed is taken back off the list. Past
// `budget` new hops the search gives up, cutting every later hop, and says so in `over`.
struct DistinctTrail {
    ActionList& list;
    HopSet& hops;
    StampedSet<Action, ActionHash>& listed;
    Bitboard opponents;
    std::size_t budget = SIZE_MAX;
    std::size_t made = 0;
    bool emptied = false;

    bool over() const { return made > budget; }

    void start(std::uint8_t) { hops.clear(opponents); }
    void hop(std::uint32_t, std::uint8_t) {}
    void back(std::uint32_t) {}
    void cleared() {
        listed.clear();
        emptied = true;
    }
    void collected(std::uint32_t captures, Mover, bool) {
        if (captures >= 2 && listed.insert(list.back())) list.pop_back();
    }
    bool hopped_before(Bitboard piece, Direction d, Bitboard taken) {
        if (taken == 0) return false;
        if (hops.insert(taken, piece, static_cast<std::uint8_t>(d))) return true;
        return ++made > budget;
    }
};

// Kept per thread, so a search calling this at every node allocates only while its sets grow;
// sets past KEPT_SLOTS (a MiB of slots each) are given back after the call.
struct DistinctSets {
    HopSet hops;
    StampedSet<Action, ActionHash> listed;
    KingGraph graph;
};
thread_local DistinctSets distinct_sets;
constexpr std::size_t KEPT_SLOTS = std::size_t{1} << 15;
// A graph's storage is kept up to 16,384 keys and four hops each (some 5 MiB): a graph of
// 12,000 keys that gave its storage back paid more to fault it in again than to make its hops.
constexpr std::size_t KEPT_KEYS = std::size_t{1} << 14;

// The new hops after which the search of one sequence at a time hands the kings to their
// graphs: about where the graphs, which pay for each key's four ways whatever its hops, come
// out ahead (a 100-hop budget cost a 200-hop position 2.1x its instructions), while the hops
// searched in vain stay a small part of what the graphs then do. Nearly every position of
// play stays well below it.
constexpr std::size_t SEARCH_HOPS = 250;

// The king captures from each king's graph, then the men's from their search, listed as the
// search lists them; with `paths`, the rebuild's walk of each king capture of two or more
// pieces (the rest zero, for to_detailed). A king that comes back to its own square takes the
// walk to_detailed finds for it: the lowest king's that makes it, which lists it first, and
// that king's first in the rebuild order. Returns false, the list in no particular state,
// for a board with overlapping colours or more than 16 opponent pieces and when a graph has
// more final actions than it can tell apart.
template <Team T>
[[gnu::noinline]] bool graph_captures(const Board& b, ActionList& list,
                                      std::vector<ActionPath>* paths) {
    DistinctSets& sets = distinct_sets;
    KingGraph& graph = sets.graph;
    const Bitboard own = b.pieces[index(T)], opp = b.pieces[index(opponent(T))];
    if ((own & opp) != 0 || std::popcount(opp) > static_cast<int>(KingGraph::MOST_OPPONENTS))
        return false;
    list.clear();
    sets.listed.clear();
    if (paths) paths->clear();
    std::uint32_t most = 0;
    for (Bitboard rest = own & b.kings; rest != 0; rest &= rest - 1) {
        const Bitboard origin = lowest_bit(rest);
        if (!graph.build(own, opp, origin)) return false;
        const std::uint32_t n = graph.most();
        if (n == 0 || n < most) continue;
        if (n > most) {
            most = n;
            list.clear();
            sets.listed.clear();
            if (paths) paths->clear();
        }
        std::array<KingGraph::Final, 64> finals;
        graph.first_order(finals);
        std::array<std::uint32_t, 64> entry{};  // by place in the graph: the list's entry
        Bitboard listed = 0;                    // the places of the actions this king lists first
        for (std::size_t f = 0; f < graph.finals(); ++f) {
            const auto [taken, to, at] = finals[f];
            const Bitboard moved = origin ^ to;
            const Action a = action_of<T>(moved, taken, moved ^ (taken & b.kings));
            // Two kings that each come back to their own square with the same pieces make
            // one action.
            if (n >= 2 && sets.listed.insert(a)) continue;
            entry[at] = static_cast<std::uint32_t>(list.size());
            listed |= Bitboard{1} << at;
            list.push_back(a);
        }
        if (paths && n >= 2 && listed != 0) {
            std::array<ActionPath, 64> walks;  // on the stack: per-thread storage is scarce
            graph.rebuilt_walks(listed, walks);
            paths->resize(list.size());
            for (Bitboard left = listed; left != 0; left &= left - 1) {
                const ActionPath& walk = walks[lowest_square(left)];
                ActionPath& p = (*paths)[entry[lowest_square(left)]];
                p.squares = walk.squares;
                p.len = walk.len;
            }
        }
    }
    graph.trim(KEPT_KEYS);
    const PawnJumps j = pawn_jumps<T>(b);
    const Bitboard men_that_jump = jumpers<T>(b, j);
    if (men_that_jump != 0) {
        DistinctTrail trail{list, sets.hops, sets.listed, opp};
        CaptureSearch<DistinctTrail> s{b, list, most, trail};
        generate_pawn_captures_with_board<T>(s, j, men_that_jump);
        if (paths && trail.emptied) paths->clear();
    }
    if (paths) paths->resize(list.size());
    return true;
}

// Returns whether `paths` (when given) holds the walks of the king captures, found by their
// graphs; otherwise the walks are left to the rebuild.
template <Team T>
bool generate_distinct_actions(const Board& b, ActionList& list, std::vector<ActionPath>* paths) {
    list.clear();
    if (b.pieces[index(T)] == 0) return false;
    DistinctSets& sets = distinct_sets;
    sets.listed.clear();
    const Bitboard opp = b.pieces[index(opponent(T))];
    bool captured = false, walked = false;
    // One call of the search, so that it stays inlined as it was before the graphs came. A
    // board the graphs cannot take pays the budget's hops twice, a small part of its many.
    for (std::size_t budget = SEARCH_HOPS;; budget = SIZE_MAX) {
        DistinctTrail trail{list, sets.hops, sets.listed, opp, budget};
        captured = generate_captures<T>(b, list, trail);
        if (!trail.over()) break;
        walked = graph_captures<T>(b, list, paths);
        if (walked) {
            captured = !list.empty();
            break;
        }
        list.clear();
        sets.listed.clear();
    }
    sets.hops.trim(KEPT_SLOTS);
    sets.listed.trim(KEPT_SLOTS);
    if (captured) return walked;
    // Quiet moves never repeat: each joins its own pair of squares.
    generate_quiet_moves<T>(b, list);
    return false;
}

// Finds, for each king capture of two or more pieces in a distinct list (a king that comes
// back to its own square leaves no own delta, and is left to to_detailed), the walk the rebuild
// order reaches first among those that make it: what to_detailed gives. The search walks in
// the rebuild order and skips repeated hops as the listing does; the first walk it reaches
// for an action is then the first of all that make it (a skipped hop's walks to any action
// come after one through its first visit), so every walk is found with no hop made twice.
template <Team T>
class RebuildWalks {
public:
    RebuildWalks(const Board& b, const ActionList& list, std::vector<ActionPath>& paths,
                 HopSet& hops)
        : b_(b), list_(list), paths_(paths), hops_(hops) {
        slots_.assign(std::bit_ceil(2 * list.size() + 1), NONE);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Action& a = list[i];
            const Bitboard taken = team_delta(a, opponent(T));
            if (!std::has_single_bit(taken) && taken != 0 &&
                (b.kings & team_delta(a, T) & b.pieces[index(T)]) != 0) {
                place(i);
                ++remaining_;
            }
        }
    }

    // Searches from each king of the side to move, ascending, until every walk is found.
    void run() {
        for (Bitboard rest = b_.pieces[index(T)] & b_.kings; rest != 0 && remaining_ != 0;
             rest &= rest - 1) {
            origin_ = lowest_bit(rest);
            hops_.clear(b_.pieces[index(opponent(T))]);
            walk_.squares[0] = lowest_square(origin_);
            first_hops(origin_);
        }
    }

private:
    static constexpr std::uint32_t NONE = 0xffffffff;

    std::size_t slot_of(const Action& a) const {
        return static_cast<std::size_t>(mix(mix(a.white, a.black), a.kings) >> shift_);
    }
    void place(std::size_t i) {
        std::size_t h = slot_of(list_[i]);
        while (slots_[h] != NONE) h = (h + 1) & (slots_.size() - 1);
        slots_[h] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t find(const Action& a) const {
        for (std::size_t h = slot_of(a); slots_[h] != NONE; h = (h + 1) & (slots_.size() - 1))
            if (list_[slots_[h]] == a) return slots_[h];
        return NONE;
    }

    // The rebuild order without the way back after a hop that came going Incoming.
    template <Direction Incoming>
    static constexpr auto continuations() {
        std::array<Direction, 3> out{};
        std::size_t n = 0;
        for (const Direction d : REBUILD_ORDER)
            if (d != reverse(Incoming)) out[n++] = d;
        return out;
    }

    // The hops going D from `at`; returns whether there is one. Directions are known when
    // compiled, as in the listing's search, so the scans are inlined.
    template <Direction D>
    [[gnu::always_inline]] bool hops_from(Bitboard at, Bitboard taken, std::uint8_t depth) {
        const Hop hop = scan<D>(b_.pieces[index(T)] ^ origin_,
                                b_.pieces[index(opponent(T))] ^ taken, lowest_square(at));
        if (hop.over == 0) return false;
        if (taken != 0 && hops_.insert(taken, hop.over, static_cast<std::uint8_t>(D))) return true;
        for (Bitboard rest = hop.landings; rest != 0 && remaining_ != 0;) {
            const Bitboard landing = nearest<D>(rest);
            rest ^= landing;
            walk_.squares[depth + 1u] = lowest_square(landing);
            visit<D>(landing, taken | hop.over, static_cast<std::uint8_t>(depth + 1));
        }
        return true;
    }

    void first_hops(Bitboard at) {
        for_each_direction<REBUILD_ORDER>([&]<Direction D>() {
            if (remaining_ != 0) hops_from<D>(at, 0, 0);
        });
    }

    template <Direction Incoming>
    void visit(Bitboard at, Bitboard taken, std::uint8_t depth) {
        bool continued = false;
        for_each_direction<continuations<Incoming>()>([&]<Direction D>() {
            if (remaining_ != 0 && hops_from<D>(at, taken, depth)) continued = true;
        });
        if (continued || remaining_ == 0 || depth < 2) return;  // a single capture has one walk
        const Bitboard moved = origin_ ^ at;
        const std::uint32_t i = find(action_of<T>(moved, taken, moved ^ (taken & b_.kings)));
        if (i == NONE || paths_[i].len != 0) return;
        ActionPath& p = paths_[i];
        p.squares = walk_.squares;
        p.len = static_cast<std::uint8_t>(depth + 1);
        --remaining_;
    }

    const Board& b_;
    const ActionList& list_;
    std::vector<ActionPath>& paths_;
    HopSet& hops_;
    std::vector<std::uint32_t> slots_;
    unsigned shift_ = 64;
    std::size_t remaining_ = 0;
    Bitboard origin_ = 0;
    ActionPath walk_{};
};

}  // namespace

void distinct_detailed_actions(const Board& b, ActionList& list, std::vector<ActionPath>& paths) {
    const bool walked = b.turn == Team::White
                            ? generate_distinct_actions<Team::White>(b, list, &paths)
                            : generate_distinct_actions<Team::Black>(b, list, &paths);
    if (!walked) paths.assign(list.size(), ActionPath{});
    // Boards whose colours overlap, where searches and rebuild may part ways, and men's
    // captures, whose walk is the only one, are rebuilt one by one.
    if (!walked && (b.white() & b.black()) == 0 && (b.friendly() & b.kings) != 0) {
        if (b.turn == Team::White)
            RebuildWalks<Team::White>{b, list, paths, distinct_sets.hops}.run();
        else
            RebuildWalks<Team::Black>{b, list, paths, distinct_sets.hops}.run();
        distinct_sets.hops.trim(KEPT_SLOTS);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (paths[i].len != 0) {
            paths[i].is_capture = true;  // kings are never crowned
            continue;
        }
        paths[i] = to_detailed(list[i], b.turn, b);
    }
}

void distinct_actions_into(const Board& b, ActionList& list) {
    if (b.turn == Team::White)
        generate_distinct_actions<Team::White>(b, list, nullptr);
    else
        generate_distinct_actions<Team::Black>(b, list, nullptr);
}

ActionList distinct_actions(const Board& b) {
    ActionList list;
    list.reserve(INITIAL_ACTIONS);
    distinct_actions_into(b, list);
    return list;
}

}  // namespace vorn
