#include <cstddef>
#include <cstdint>
#include <vector>

#include "actiongen/generate.hpp"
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

    // Adds `key`; returns whether it was there already.
    bool insert(const Key& key) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash{}(key)&mask;; i = (i + 1) & mask) {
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
        const std::uint32_t filling = stamp_;
        stamp_ = 1;
        count_ = 0;
        for (const Slot& slot : old)
            if (slot.stamp == filling) insert(slot.key);
    }

    std::vector<Slot> slots_;
    std::uint32_t stamp_ = 1;
    std::size_t count_ = 0;
};

constexpr std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccd;
    x ^= x >> 33;
    return x;
}

// A king's hop: the piece it jumps, the way it goes and the pieces its sequence took before.
// Wherever on the line before that piece the king stood, the hop lands on the same squares
// and everything after it is the same; with the king the sequence started from, that fixes
// what the sequence can still do.
struct KingHop {
    Bitboard taken;
    std::uint8_t over;
    std::uint8_t direction;
    friend constexpr bool operator==(const KingHop&, const KingHop&) = default;
};
struct KingHopHash {
    std::size_t operator()(const KingHop& k) const {
        return static_cast<std::size_t>(
            mix(k.taken ^ (std::uint64_t{k.over} << 58) ^ (std::uint64_t{k.direction} << 56)));
    }
};
struct ActionHash {
    std::size_t operator()(const Action& a) const {
        return static_cast<std::size_t>(mix(a.white ^ mix(a.black ^ mix(a.kings))));
    }
};

// Makes the capture search list each action once. A king's hop made a second time can only
// end its sequences as the first time did (listed then, or dropped as too short then and now,
// as the maximum only grows), so the king search skips it; a first hop is made only once.
// A collected sequence whose deltas are already listed is taken back off the list.
struct DistinctTrail {
    ActionList& list;
    StampedSet<KingHop, KingHopHash>& hops;
    StampedSet<Action, ActionHash>& listed;

    void start(std::uint8_t) { hops.clear(); }
    void hop(std::uint32_t, std::uint8_t) {}
    void back(std::uint32_t) {}
    void cleared() { listed.clear(); }
    void collected(std::uint32_t captures, Mover, bool) {
        if (captures >= 2 && listed.insert(list.back())) list.pop_back();
    }
    bool hopped_before(Bitboard over, Direction d, Bitboard taken) {
        return taken != 0 &&
               hops.insert(KingHop{taken, lowest_square(over), static_cast<std::uint8_t>(d)});
    }
};

// Kept per thread, so a search calling this at every node allocates only while its sets grow.
struct DistinctSets {
    StampedSet<KingHop, KingHopHash> hops;
    StampedSet<Action, ActionHash> listed;
};
thread_local DistinctSets distinct_sets;

template <Team T>
void generate_distinct_actions(const Board& b, ActionList& list) {
    list.clear();
    if (b.pieces[index(T)] == 0) return;
    DistinctSets& sets = distinct_sets;
    sets.listed.clear();
    if (generate_captures<T>(b, list, DistinctTrail{list, sets.hops, sets.listed})) return;
    // Quiet moves never repeat: each joins its own pair of squares.
    generate_quiet_moves<T>(b, list);
}

}  // namespace

void distinct_actions_into(const Board& b, ActionList& list) {
    if (b.turn == Team::White)
        generate_distinct_actions<Team::White>(b, list);
    else
        generate_distinct_actions<Team::Black>(b, list);
}

ActionList distinct_actions(const Board& b) {
    ActionList list;
    list.reserve(INITIAL_ACTIONS);
    distinct_actions_into(b, list);
    return list;
}

}  // namespace vorn
