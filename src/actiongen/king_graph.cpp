#include "actiongen/king_graph.hpp"

#include <algorithm>

#include "actiongen/king_captures.hpp"

namespace vorn {

namespace {

// The empty squares past `piece` going D, up to the next occupied square or the edge.
template <Direction D>
constexpr Bitboard run(Bitboard piece, Bitboard empty) {
    const Bitboard beyond = KING_RAYS[index(D)][lowest_square(piece)];
    const Bitboard blockers = beyond & ~empty;
    if constexpr (ASCENDING<D>) {
        return beyond & (lowest_bit(blockers) - 1);  // all of it when nothing blocks
    } else {
        const Bitboard above = blockers ? Bitboard{2} << (63 - std::countl_zero(blockers)) : 1;
        return beyond & (0 - above);
    }
}
static_assert(run<Direction::Right>(1, ~Bitboard{0x10}) == 0xe);
static_assert(run<Direction::Left>(0x80, ~Bitboard{0x8}) == 0x70);
static_assert(run<Direction::Down>(Bitboard{1} << 24, ~Bitboard{0}) == 0x10101);
static_assert(run<Direction::Up>(1, ~Bitboard{0}) == 0x0101010101010100);

}  // namespace

Bitboard KingGraph::final_bits(std::uint32_t k, Bitboard squares) const {
    const Key& key = keys_[k];
    const std::array<Bitboard, 4>& at = at_[k];
    const Bitboard all = at[0] | at[1] | at[2] | at[3];
    Bitboard out = 0;
    for (Bitboard rest = squares; rest != 0; rest &= rest - 1)
        out |= Bitboard{1} << (key.first_final +
                               static_cast<unsigned>(std::popcount(all & (lowest_bit(rest) - 1))));
    return out;
}

// The final actions reachable from the squares `at` of key k, come going `came`.
[[gnu::always_inline]] inline Bitboard KingGraph::reach_at(std::uint32_t k, Direction came,
                                                           Bitboard at) const {
    const Key& key = keys_[k];
    if (last(k)) return final_bits(k, at);
    const std::size_t back = index(reverse(came));
    const Link* links = links_.get() + key.first_hop;
    const std::size_t skip = back == 0 ? 0 : key.ends[back - 1], resume = key.ends[back];
    const std::size_t n = key.ends[3];
    Bitboard out = 0;
    // Without branches: whether a hop goes on from `at` is as good as a coin toss.
    for (std::size_t h = 0; h != skip; ++h)
        out |= links[h].reach & (0 - Bitboard{(links[h].from & at) != 0});
    for (std::size_t h = resume; h != n; ++h)
        out |= links[h].reach & (0 - Bitboard{(links[h].from & at) != 0});
    return out;
}

// reach_at over the hops of `key` that lead to an action, which are all a hop into it needs.
// Most keys have at most four: those are read as four, masked, where loops of two to four
// turns ended in mispredicted branches (a quarter of those of a large graph).
[[gnu::always_inline]] inline Bitboard KingGraph::live_reach(const Key& key, Direction came,
                                                             Bitboard at) const {
    const std::size_t back = index(reverse(came));
    const Link* links = links_.get() + hop_room_ + key.first_live;
    const std::size_t skip = key.live_ends[(back + 3) & 3] & (0 - std::size_t{back != 0});
    const std::size_t resume = key.live_ends[back], n = key.live_ends[3];
    Bitboard out = 0;
    if (n <= 4) [[likely]] {
        // Past the key's own, the links read are another key's or zeros, all masked.
        for (std::size_t h = 0; h != 4; ++h) {
            const Bitboard on = Bitboard{(links[h].from & at) != 0} & Bitboard{h < n} &
                                (Bitboard{h < skip} | Bitboard{h >= resume});
            out |= links[h].reach & (0 - on);
        }
        return out;
    }
    for (std::size_t h = 0; h != skip; ++h)
        out |= links[h].reach & (0 - Bitboard{(links[h].from & at) != 0});
    for (std::size_t h = resume; h != n; ++h)
        out |= links[h].reach & (0 - Bitboard{(links[h].from & at) != 0});
    return out;
}

// The search from the square `at` of key k, come going `came` (any way when `first`),
// through the hops that reach an action not done yet, the ways in Order.
template <auto Order, bool Walk, typename F>
void KingGraph::visit(std::uint32_t k, Direction came, bool first, Bitboard at, std::uint8_t depth,
                      F& f) {
    const Key& key = keys_[k];
    if (last(k)) {
        const Bitboard bit = final_bits(k, at);
        done_ |= bit;
        if constexpr (Walk)
            f(std::countr_zero(bit), walk_, static_cast<std::uint8_t>(depth + 1));
        else
            f(key.taken, at, std::countr_zero(bit));
        return;
    }
    for_each_direction<Order>([&]<Direction D>() {
        if (done_ == all_ || (!first && D == reverse(came))) return;
        constexpr std::size_t WAY = index(D);
        const std::size_t end = key.first_hop + key.ends[WAY];
        for (std::size_t h = key.first_hop + (WAY == 0 ? 0 : key.ends[WAY - 1]); h != end; ++h) {
            const Hop& hop = hops_[h];
            if (!(links_[h].from & at)) continue;
            for (Bitboard rest = hop.landings; rest != 0 && done_ != all_;) {
                const Bitboard landing = nearest<D>(rest);
                rest ^= landing;
                Walked& to = walked_[hop.key];
                if (to.walk != walk_count_) {
                    to.walk = walk_count_;
                    to.seen = {};
                }
                if ((to.seen[index(D)] & landing) != 0) continue;
                if ((reach_at(hop.key, D, landing) & ~done_) == 0) continue;
                to.seen[index(D)] |= landing;
                if constexpr (Walk) walk_[depth + 1u] = lowest_square(landing);
                visit<Order, Walk>(hop.key, D, false, landing, static_cast<std::uint8_t>(depth + 1),
                                   f);
            }
            return;  // one piece is first on the line
        }
    });
}

// The hops going D from the squares `at` of key k (by way in), with `empty` the empty squares
// and `left` the opponent pieces still on the board. The keys' storage never moves here.
template <Direction D>
[[gnu::always_inline]] inline void KingGraph::hops_of(std::uint32_t set, Bitboard taken,
                                                      const std::array<Bitboard, 4>& at,
                                                      Bitboard empty, Bitboard left,
                                                      std::size_t& count) {
    constexpr Direction BACK = reverse(D);
    constexpr bool ALONG_ROW = D == Direction::Left || D == Direction::Right;
    const Bitboard from = at[index(D)] | (ALONG_ROW ? at[2] | at[3] : at[0] | at[1]);
    if (from == 0) return;
    // The piece past each run of empty squares, where it is one to take with an empty square
    // behind it.
    const Bitboard over = step<D>(fill<D>(from, empty)) & left & step<BACK>(empty);
    // Through locals: the stores of bitboards could otherwise be the count's, read again
    // after each.
    Hop* const hops = hops_.get();
    Link* const links = links_.get();
    std::uint16_t* const keys_of = index_.data();
    for (Bitboard rest = over; rest != 0; rest &= rest - 1) {
        const Bitboard piece = lowest_bit(rest);
        const Bitboard landings = run<D>(piece, empty);
        const std::uint32_t to_set = set | 1u << place_[lowest_square(piece)];
        // Never 0 for a set of one piece or more: that is the first key's.
        std::uint32_t to = keys_of[to_set];
        if (to == 0) {
            to = static_cast<std::uint32_t>(keys_.size());
            keys_of[to_set] = static_cast<std::uint16_t>(to);
            keys_.push_back(Key{to_set, 0, {}, 0, taken | piece});
            at_.push_back({});
        }
        at_[to][index(D)] |= landings;
        links[count] = Link{run<BACK>(piece, empty), 0};
        hops[count++] = Hop{landings, to, D};
    }
}

bool KingGraph::build(Bitboard own, Bitboard opp, Bitboard origin) {
    if (index_.empty()) index_.resize(std::size_t{1} << MOST_OPPONENTS);
    for (const Key& key : keys_) index_[key.set] = 0;
    keys_.clear();
    hop_count_ = 0;
    {
        std::uint8_t n = 0;
        for (Bitboard rest = opp; rest != 0; rest &= rest - 1) place_[lowest_square(rest)] = n++;
    }
    opp_ = opp;
    origin_ = origin;
    empty_ = ~((own | opp) ^ origin);
    most_ = 0;
    finals_ = 0;
    keys_.push_back(Key{0, 0, {}, 0, 0});
    at_.clear();
    at_.push_back({origin, origin, origin, origin});
    // By layers of taken sets: a key's hops make keys of one piece more, which come after every
    // key of its own layer, so each key's squares are all known before its hops are made.
    for (std::uint32_t k = 0; k < keys_.size(); ++k) {
        // A key makes at most a hop per piece and way.
        if (hop_count_ + 4 * MOST_OPPONENTS > hop_room_) grow_hops();
        // Copied: the hops add keys, which may move them.
        const std::uint32_t set = keys_[k].set;
        const Bitboard taken = keys_[k].taken;
        const std::array<Bitboard, 4> at = at_[k];
        const Bitboard empty = empty_ | taken, left = opp & ~taken;
        const std::size_t first = hop_count_;
        std::size_t count = first;
        std::array<std::uint8_t, 4> ends;
        hops_of<Direction::Left>(set, taken, at, empty, left, count);
        ends[0] = static_cast<std::uint8_t>(count - first);
        hops_of<Direction::Right>(set, taken, at, empty, left, count);
        ends[1] = static_cast<std::uint8_t>(count - first);
        hops_of<Direction::Up>(set, taken, at, empty, left, count);
        ends[2] = static_cast<std::uint8_t>(count - first);
        hops_of<Direction::Down>(set, taken, at, empty, left, count);
        ends[3] = static_cast<std::uint8_t>(count - first);
        hop_count_ = count;
        keys_[k].first_hop = static_cast<std::uint32_t>(first);
        keys_[k].ends = ends;
    }
    // The last layer's keys, at the end, take the most pieces.
    most_ = static_cast<std::uint32_t>(std::popcount(keys_.back().taken));
    last_start_ = static_cast<std::uint32_t>(keys_.size());
    while (last_start_ != 0 &&
           static_cast<std::uint32_t>(std::popcount(keys_[last_start_ - 1].taken)) == most_)
        --last_start_;
    if (most_ == 0) return true;
    for (std::size_t k = last_start_; k < keys_.size(); ++k) {
        const std::array<Bitboard, 4>& at = at_[k];
        keys_[k].first_final = static_cast<std::uint32_t>(finals_);
        finals_ += static_cast<std::size_t>(std::popcount(at[0] | at[1] | at[2] | at[3]));
    }
    if (finals_ > 64) return false;
    if (walked_.size() < keys_.size()) walked_.resize(keys_.size(), Walked{{}, 0});
    // Latest keys first: the keys were made by layers of taken sets, so a key's hops lead to
    // later keys, whose hops know their actions. A hop's are those of the hops on from its
    // landings, exactly: the walks then never follow a hop that leads to no action they still
    // look for. The final keys alone say which actions there are, but not their order: in the
    // 215,132-sequence position a walk told nothing of what lies ahead visits 54,230 of the
    // 127,548 squares by key and way before it has all 62, one told only whether a square
    // leads to any action 13,049, and one told which actions 294. Most hops (54% there) lead
    // only to squares that end short of the most pieces: a key's squares that go on to an
    // action, by the way come (in place of its squares reached, once its hops are known),
    // answer those with one test, and the hops that do lead on are kept apart, so the others
    // are never read again.
    Link* live = links_.get() + hop_room_;  // the second half of the links' room
    std::uint32_t lives = 0;
    for (std::size_t k = keys_.size(); k-- != 0;) {
        Key& key = keys_[k];
        if (last(static_cast<std::uint32_t>(k))) continue;
        std::array<Bitboard, 4> out{};  // by the way a live hop goes: the squares it is made from
        std::array<std::uint32_t, 4> count{};
        key.first_live = lives;
        for (std::size_t h = key.first_hop, end = h + key.ends[3]; h != end; ++h) {
            const Hop& hop = hops_[h];
            const std::size_t way = index(hop.way);
            Bitboard reach;
            if (last(hop.key))
                reach = final_bits(hop.key, hop.landings);
            else if ((hop.landings & at_[hop.key][way]) == 0)
                reach = 0;
            else
                reach = live_reach(keys_[hop.key], hop.way, hop.landings);
            links_[h].reach = reach;
            if (reach == 0) continue;
            live[lives++] = Link{links_[h].from, reach};
            out[way] |= links_[h].from;
            ++count[way];
        }
        // Three links past the key's own are read with them: never left unwritten.
        for (std::size_t pad = 0; pad != 3; ++pad) live[lives + pad] = Link{0, 0};
        key.live_ends = {static_cast<std::uint8_t>(count[0]),
                         static_cast<std::uint8_t>(count[0] + count[1]),
                         static_cast<std::uint8_t>(count[0] + count[1] + count[2]),
                         static_cast<std::uint8_t>(count[0] + count[1] + count[2] + count[3])};
        // Come going one way, the king may go on any way but back.
        // In place of the squares reached, which only the last layer's keys are asked for
        // again: less to keep in cache.
        at_[k] = {out[0] | out[2] | out[3], out[1] | out[2] | out[3], out[0] | out[1] | out[2],
                  out[0] | out[1] | out[3]};
    }
    return true;
}

void KingGraph::grow_hops() {
    const std::size_t room = std::max<std::size_t>(2 * hop_room_, 1024);
    // Left as they come: only the hops made are ever read.
    std::unique_ptr<Hop[]> more(new Hop[room]);
    std::copy(hops_.get(), hops_.get() + hop_count_, more.get());
    hops_ = std::move(more);
    // Twice the hops: the second half holds the live hops once the graph is made.
    std::unique_ptr<Link[]> more_links(new Link[2 * room + 3]);
    std::copy(links_.get(), links_.get() + hop_count_, more_links.get());
    links_ = std::move(more_links);
    hop_room_ = room;
}

void KingGraph::trim(std::size_t most) {
    if (keys_.capacity() <= most && hop_room_ <= 4 * most) return;
    for (const Key& key : keys_) index_[key.set] = 0;
    keys_ = {};
    walked_ = {};
    hops_.reset();
    links_.reset();
    at_ = {};
    hop_room_ = 0;
    hop_count_ = 0;
}

void KingGraph::first_order(std::array<Final, 64>& out) {
    if (finals_ == 0) return;
    done_ = 0;
    all_ = finals_ == 64 ? ~Bitboard{0} : (Bitboard{1} << finals_) - 1;
    std::size_t n = 0;
    auto found = [&](Bitboard taken, Bitboard to, int i) {
        out[n++] = Final{taken, to, static_cast<unsigned>(i)};
    };
    ++walk_count_;
    visit<DIRECTIONS, false>(0, Direction::Left, true, origin_, 0, found);
}

void KingGraph::rebuilt_walks(Bitboard wanted, std::array<ActionPath, 64>& out) {
    if (wanted == 0) return;
    done_ = ~wanted;
    all_ = ~Bitboard{0};
    walk_ = {};
    walk_[0] = lowest_square(origin_);
    auto found = [&](int i, const std::array<std::uint8_t, MAX_PATH>& walk, std::uint8_t len) {
        ActionPath& p = out[static_cast<std::size_t>(i)];
        p.squares = walk;
        p.len = len;
    };
    ++walk_count_;
    visit<REBUILD_ORDER, true>(0, Direction::Left, true, origin_, 0, found);
}

}  // namespace vorn
