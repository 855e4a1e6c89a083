#include "actiongen/king_graph.hpp"

#include <algorithm>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VORN_NARROW_KING_GRAPH)
#include <immintrin.h>
#define VORN_WIDE_FILLS 1
#endif

#include "actiongen/king_captures.hpp"

namespace vorn {

namespace {

// The index of the lowest square of x, never 0: no test for an empty set.
[[gnu::always_inline]] inline unsigned square_of(Bitboard x) {
    return static_cast<unsigned>(__builtin_ctzll(x));
}

// The empty squares past the piece on `sq` going D, up to the next occupied square or the
// edge. Without branches: whether a line is blocked is as good as a coin toss.
template <Direction D>
[[gnu::always_inline]] inline Bitboard run(unsigned sq, Bitboard empty) {
    const Bitboard beyond = KING_RAYS[index(D)][sq];
    const Bitboard blockers = beyond & ~empty;
    if constexpr (ASCENDING<D>) {
        return beyond & (lowest_bit(blockers) - 1);  // all of it when nothing blocks
    } else {
        // Above the highest blocker, all of it when nothing blocks (64 zeros, no shift). The
        // highest blocker is below the piece, so never square 63: the shift is at most 63.
        const int zeros = std::countl_zero(blockers);
        return beyond & (~Bitboard{0} << (64 - zeros));
    }
}

// The pieces to take going D from the squares `at` of a key (by way in), with `empty` the
// empty squares and `left` the opponent pieces still on the board: the piece past each run of
// empty squares, where it is one to take with an empty square behind it.
template <Direction D>
[[gnu::always_inline]] inline Bitboard over_going(const std::array<Bitboard, 4>& at, Bitboard empty,
                                                  Bitboard left) {
    constexpr bool ALONG_ROW = D == Direction::Left || D == Direction::Right;
    const Bitboard from = at[index(D)] | (ALONG_ROW ? at[2] | at[3] : at[0] | at[1]);
    return step<D>(fill<D>(from, empty)) & left & step<reverse(D)>(empty);
}

#if defined(VORN_WIDE_FILLS)
// over_going of the four ways at once, a way to each lane of a 32-byte vector: a shift of
// its own in each lane (a count of 64 empties it), so the twelve shifts of the four fills are
// three pairs.
struct WideShift {
    __m256i left, right, mask;
};
[[gnu::target("avx2")]] inline __m256i shifted(__m256i x, const WideShift& s) {
    return _mm256_and_si256(
        _mm256_or_si256(_mm256_sllv_epi64(x, s.left), _mm256_srlv_epi64(x, s.right)), s.mask);
}
[[gnu::target("avx2")]] inline std::array<Bitboard, 4> overs_wide(const std::array<Bitboard, 4>& at,
                                                                  Bitboard empty, Bitboard left) {
    // By lane: left, right, up and down, as step and jump shift them.
    const WideShift one{
        _mm256_setr_epi64x(64, 1, 8, 64), _mm256_setr_epi64x(1, 64, 64, 8),
        _mm256_setr_epi64x(0x7f7f7f7f7f7f7f7f, static_cast<long long>(0xfefefefefefefefe), -1, -1)};
    const WideShift two{
        _mm256_setr_epi64x(64, 2, 16, 64), _mm256_setr_epi64x(2, 64, 64, 16),
        _mm256_setr_epi64x(0x3f3f3f3f3f3f3f3f, static_cast<long long>(0xfcfcfcfcfcfcfcfc), -1, -1)};
    const WideShift four{
        _mm256_setr_epi64x(64, 4, 32, 64), _mm256_setr_epi64x(4, 64, 64, 32),
        _mm256_setr_epi64x(0x0f0f0f0f0f0f0f0f, static_cast<long long>(0xf0f0f0f0f0f0f0f0), -1, -1)};
    const WideShift back{
        one.right, one.left,
        _mm256_setr_epi64x(static_cast<long long>(0xfefefefefefefefe), 0x7f7f7f7f7f7f7f7f, -1, -1)};
    const __m256i ways = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.data()));
    // Come going one way, the king may go on any way but back.
    __m256i from = _mm256_or_si256(ways, _mm256_or_si256(_mm256_permute4x64_epi64(ways, 0x0a),
                                                         _mm256_permute4x64_epi64(ways, 0x5f)));
    __m256i open = _mm256_set1_epi64x(static_cast<long long>(empty));
    const __m256i behind = shifted(open, back);
    from = _mm256_or_si256(from, _mm256_and_si256(open, shifted(from, one)));
    open = _mm256_and_si256(open, shifted(open, one));
    from = _mm256_or_si256(from, _mm256_and_si256(open, shifted(from, two)));
    open = _mm256_and_si256(open, shifted(open, two));
    from = _mm256_or_si256(from, _mm256_and_si256(open, shifted(from, four)));
    const __m256i over = _mm256_and_si256(_mm256_and_si256(shifted(from, one), behind),
                                          _mm256_set1_epi64x(static_cast<long long>(left)));
    std::array<Bitboard, 4> out;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()), over);
    return out;
}

// The pieces of `set` by their place among `opp`'s: the pieces a key took.
[[gnu::target("bmi2")]] inline Bitboard deposited(std::uint32_t set, Bitboard opp) {
    return _pdep_u64(set, opp);
}

// The actions of those of eight hops (their squares `from` and actions `reach`) that are
// made from `at`, of the hops `on` (a bit each), in two vectors of four.
[[gnu::target("avx2")]] inline Bitboard eight_wide(const Bitboard* from, const Bitboard* reach,
                                                   Bitboard at, unsigned on) {
    const __m256i square = _mm256_set1_epi64x(static_cast<long long>(at));
    const __m256i bits = _mm256_set1_epi64x(on), zero = _mm256_setzero_si256();
    __m256i any = zero;
    for (unsigned h = 0; h != 8; h += 4) {
        const __m256i lane = _mm256_setr_epi64x(1ll << h, 2ll << h, 4ll << h, 8ll << h);
        const __m256i read = _mm256_cmpeq_epi64(_mm256_and_si256(bits, lane), lane);
        const __m256i missed = _mm256_cmpeq_epi64(
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + h)),
                             square),
            zero);
        any = _mm256_or_si256(
            any, _mm256_and_si256(
                     read,
                     _mm256_andnot_si256(
                         missed, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reach + h)))));
    }
    const __m128i half =
        _mm_or_si128(_mm256_castsi256_si128(any), _mm256_extracti128_si256(any, 1));
    return static_cast<Bitboard>(_mm_cvtsi128_si64(half) | _mm_extract_epi64(half, 1));
}
#endif

// The hops over the pieces `over` going D from a key, with `empty` its empty squares; `n` and
// `h` count the keys and hops made. The key past the last is written whatever: it is no key
// until counted.
template <Direction D, bool Wide>
[[gnu::always_inline]] inline void hops_going(auto* keys, auto* hops, std::uint16_t* index_of,
                                              const std::uint32_t* place, Bitboard over,
                                              Bitboard empty, std::uint32_t set, Bitboard taken,
                                              std::size_t& n, std::size_t& h) {
    constexpr Direction BACK = reverse(D);
    for (Bitboard rest = over; rest != 0; rest &= rest - 1) {
        const unsigned sq = square_of(rest);
        const Bitboard landings = run<D>(sq, empty);
        const std::uint32_t to_set = set | place[sq];
        // Never 0 for a set of one piece or more: that is the first key's. Picked without a
        // branch: whether the set is new is a coin toss.
        const std::size_t known = index_of[to_set];
        auto& fresh = keys[n];  // its squares already none: see build
        // Where the processor deposits bits in one instruction, a key's pieces come from its
        // set as it is reached, not written at every hop.
        if constexpr (!Wide) fresh.taken = taken | lowest_bit(rest);
        fresh.set = to_set;
        const std::size_t is_new = known == 0;
        const std::size_t to = known | (n & (0 - is_new));
        index_of[to_set] = static_cast<std::uint16_t>(to);
        n += is_new;
        keys[to].at[index(D)] |= landings;
        hops[h] = {landings, run<BACK>(sq, empty), static_cast<std::uint32_t>(to | index(D) << 16)};
        ++h;
    }
}

}  // namespace

// By layers of taken sets: a key's hops make keys of one piece more, which come after every
// key of its own layer, so each key's squares are all known before its hops are made.
template <bool Wide>
void KingGraph::forward() {
    std::size_t n = 1, h = 0;
    Key* keys = keys_.data();
    Hop* hops = hops_.data();
    std::uint16_t* const index_of = index_.data();
    const std::uint32_t* const place = place_.data();
    const Bitboard empty_at_start = empty_, opp = opp_;
    std::size_t key_room = keys_.size(), hop_room = hops_.size();
    for (std::size_t k = 0; k < n; ++k) {
        // A key makes at most a hop per piece and way, each writing the key past the last.
        if (n + MOST_HOPS + 1 > key_room || h + MOST_HOPS > hop_room) [[unlikely]] {
            make_room(n + MOST_HOPS + 1, h + MOST_HOPS);
            keys = keys_.data();
            hops = hops_.data();
            key_room = keys_.size();
            hop_room = hops_.size();
        }
        Key& key = keys[k];
        const std::uint32_t set = key.set;
#if defined(VORN_WIDE_FILLS)
        if constexpr (Wide) key.taken = deposited(set, opp);
#endif
        const Bitboard taken = key.taken;
        const Bitboard empty = empty_at_start | taken, left = opp & ~taken;
        std::array<Bitboard, 4> over;
#if defined(VORN_WIDE_FILLS)
        if constexpr (Wide) over = overs_wide(key.at, empty, left);
#endif
        if constexpr (!Wide)
            over = {over_going<Direction::Left>(key.at, empty, left),
                    over_going<Direction::Right>(key.at, empty, left),
                    over_going<Direction::Up>(key.at, empty, left),
                    over_going<Direction::Down>(key.at, empty, left)};
        const std::size_t first = h;
        Span span{static_cast<std::uint32_t>(first), {}};
        hops_going<Direction::Left, Wide>(keys, hops, index_of, place, over[0], empty, set, taken,
                                          n, h);
        span.ends[0] = static_cast<std::uint8_t>(h - first);
        hops_going<Direction::Right, Wide>(keys, hops, index_of, place, over[1], empty, set, taken,
                                           n, h);
        span.ends[1] = static_cast<std::uint8_t>(h - first);
        hops_going<Direction::Up, Wide>(keys, hops, index_of, place, over[2], empty, set, taken, n,
                                        h);
        span.ends[2] = static_cast<std::uint8_t>(h - first);
        hops_going<Direction::Down, Wide>(keys, hops, index_of, place, over[3], empty, set, taken,
                                          n, h);
        span.ends[3] = static_cast<std::uint8_t>(h - first);
        keys[k].hops = span;
    }
    key_count_ = n;
}

[[gnu::noinline, gnu::flatten]] void KingGraph::forward_narrow() {
    forward<false>();
}

#if defined(VORN_WIDE_FILLS)
// Where the processor has them, the four ways' fills in one vector and the bit scans of one
// instruction each, which the portable build cannot assume.
[[gnu::noinline, gnu::flatten, gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]] void
KingGraph::forward_wide() {
    forward<true>();
}
#endif

Bitboard KingGraph::final_bits(std::uint32_t k, Bitboard squares) const {
    const Key& key = keys_[k];
    const Bitboard all = key.at[0] | key.at[1] | key.at[2] | key.at[3];
    Bitboard out = 0;
    for (Bitboard rest = squares; rest != 0; rest &= rest - 1)
        out |= Bitboard{1} << (key.live.first +
                               static_cast<unsigned>(std::popcount(all & (lowest_bit(rest) - 1))));
    return out;
}

// The final actions reachable from the squares `at` of key k (not of the last layer), come
// going `came`, through its hops that lead to an action. Nearly every key has at most eight
// (95% of those asked for in the 215,132-sequence position): those are read as eight, masked,
// where loops of one to eight turns ended in mispredicted branches.
template <bool Wide>
[[gnu::always_inline]] inline Bitboard KingGraph::live_reach(std::uint32_t k, Direction came,
                                                             Bitboard at) const {
    const Span span = keys_[k].live;
    const std::size_t back = index(reverse(came));
    const Bitboard* const from = froms_.data() + span.first;
    const Bitboard* const reach = reaches_.data() + span.first;
    const unsigned skip = span.ends[(back + 3) & 3] & (0 - unsigned{back != 0});
    const unsigned resume = span.ends[back], n = span.ends[3];
    Bitboard out = 0;
    if (n <= 8) [[likely]] {
        // The hops to read, a bit each: all but those going back. Past the key's own, the
        // links read are another key's or stale, all masked.
        const unsigned on = ((1u << n) - 1) & ~((1u << resume) - (1u << skip));
#if defined(VORN_WIDE_FILLS)
        if constexpr (Wide) return eight_wide(from, reach, at, on);
#endif
#if defined(__SSE4_1__)
        const __m128i square = _mm_set1_epi64x(static_cast<long long>(at));
        const __m128i bits = _mm_set1_epi64x(on), zero = _mm_setzero_si128();
        __m128i any = zero;
        for (unsigned h = 0; h != 8; h += 2) {
            const __m128i lane = _mm_set_epi64x(2ll << h, 1ll << h);
            const __m128i read = _mm_cmpeq_epi64(_mm_and_si128(bits, lane), lane);
            const __m128i met = _mm_cmpeq_epi64(
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + h)), square),
                zero);
            any = _mm_or_si128(
                any,
                _mm_and_si128(
                    read, _mm_andnot_si128(
                              met, _mm_loadu_si128(reinterpret_cast<const __m128i*>(reach + h)))));
        }
        return static_cast<Bitboard>(_mm_cvtsi128_si64(any) | _mm_extract_epi64(any, 1));
#else
        for (unsigned h = 0; h != 8; ++h)
            out |= reach[h] & (0 - (Bitboard{(from[h] & at) != 0} & (on >> h)));
        return out;
#endif
    }
    for (std::size_t h = 0; h != skip; ++h) out |= reach[h] & (0 - Bitboard{(from[h] & at) != 0});
    for (std::size_t h = resume; h != n; ++h) out |= reach[h] & (0 - Bitboard{(from[h] & at) != 0});
    return out;
}

[[gnu::always_inline]] inline Bitboard KingGraph::reach_at(std::uint32_t k, Direction came,
                                                           Bitboard at) const {
    return last(k) ? final_bits(k, at) : live_reach<false>(k, came, at);
}

// The search from the square `at` of key k, come going `came` (any way when `first`),
// through the hops that reach an action not done yet, the ways in Order.
template <auto Order, bool Walk, typename F>
void KingGraph::visit(std::uint32_t k, Direction came, bool first, Bitboard at, std::uint8_t depth,
                      F& f) {
    if (last(k)) {
        const Bitboard bit = final_bits(k, at);
        done_ |= bit;
        if constexpr (Walk)
            f(std::countr_zero(bit), walk_, static_cast<std::uint8_t>(depth + 1));
        else
            f(keys_[k].taken, at, std::countr_zero(bit));
        return;
    }
    const Span span = keys_[k].live;
    for_each_direction<Order>([&]<Direction D>() {
        if (done_ == all_ || (!first && D == reverse(came))) return;
        constexpr std::size_t WAY = index(D);
        const std::size_t end = span.first + span.ends[WAY];
        for (std::size_t h = span.first + (WAY == 0 ? 0 : span.ends[WAY - 1]); h != end; ++h) {
            if (!(froms_[h] & at)) continue;
            const Step& hop = steps_[h];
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

[[gnu::noinline]] void KingGraph::make_room(std::size_t keys, std::size_t hops) {
    // Whole powers of two, as trim counts them.
    if (keys_.size() < keys) keys_.resize(std::bit_ceil(keys));
    if (hops_.size() < hops) {
        const std::size_t room = std::bit_ceil(hops);
        hops_.resize(room);
        froms_.resize(room + 7);
        reaches_.resize(room + 7);
        steps_.resize(room);
    }
}

bool KingGraph::build(Bitboard own, Bitboard opp, Bitboard origin) {
    if (index_.empty()) index_.resize(std::size_t{1} << MOST_OPPONENTS);
    // Past the keys made, no key's squares are written (storage comes zeroed), so a key made
    // needs none emptied as it comes.
    for (std::size_t k = 0; k < key_count_; ++k) {
        index_[keys_[k].set] = 0;
        keys_[k].at = {};
    }
    {
        std::uint32_t bit = 1;
        for (Bitboard rest = opp; rest != 0; rest &= rest - 1, bit <<= 1)
            place_[lowest_square(rest)] = bit;
    }
    opp_ = opp;
    origin_ = origin;
    empty_ = ~((own | opp) ^ origin);
    most_ = 0;
    finals_ = 0;
    make_room(MOST_HOPS + 2, MOST_HOPS);
    keys_[0].at = {origin, origin, origin, origin};
    keys_[0].taken = 0;
    keys_[0].set = 0;
#if defined(VORN_WIDE_FILLS)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                             __builtin_cpu_supports("lzcnt");
    if (wide)
        forward_wide();
    else
        forward_narrow();
#else
    forward_narrow();
#endif
    // The last layer's keys, at the end, take the most pieces.
    most_ = static_cast<std::uint32_t>(std::popcount(keys_[key_count_ - 1].set));
    last_start_ = static_cast<std::uint32_t>(key_count_);
    while (last_start_ != 0 &&
           static_cast<std::uint32_t>(std::popcount(keys_[last_start_ - 1].set)) == most_)
        --last_start_;
    if (most_ == 0) return true;
    for (std::size_t k = last_start_; k < key_count_; ++k) {
        Key& key = keys_[k];
        key.live.first = static_cast<std::uint32_t>(finals_);
        finals_ +=
            static_cast<std::size_t>(std::popcount(key.at[0] | key.at[1] | key.at[2] | key.at[3]));
    }
    if (finals_ > 64) return false;
    if (walked_.size() < key_count_) walked_.resize(key_count_, Walked{{}, 0});
#if defined(VORN_WIDE_FILLS)
    if (wide)
        backward_wide();
    else
        backward_narrow();
#else
    backward_narrow();
#endif
    return true;
}

// Latest keys first: the keys were made by layers of taken sets, so a key's hops lead to later
// keys, whose hops know their actions. A hop's are those of the hops on from its landings,
// exactly: the walks then never follow a hop that leads to no action they still look for. The
// final keys alone say which actions there are, but not their order: in the 215,132-sequence
// position a walk told nothing of what lies ahead visits 54,230 of the 127,548 squares by key
// and way before it has all 62, one told only whether a square leads to any action 13,049,
// and one told which actions 294. Most hops (54% there) lead only to squares that end short
// of the most pieces: a key's squares that go on to an action, by the way come (in place of
// its squares reached, once its hops are known), answer those with one test, and only the
// hops that do lead on are kept, so the others are never read again.
template <bool Wide>
void KingGraph::backward() {
    std::uint32_t lives = 0;
    Key* const keys = keys_.data();
    const Hop* const hops = hops_.data();
    Bitboard* const froms = froms_.data();
    Bitboard* const reaches = reaches_.data();
    Step* const steps = steps_.data();
    for (std::size_t k = last_start_; k-- != 0;) {
        const Span span = keys[k].hops;
        // First which hops lead on, without branches (about half do, at random), then theirs.
        std::array<std::uint32_t, MOST_HOPS> on;
        std::size_t n = 0;
        for (std::uint32_t h = span.first, end = h + span.ends[3]; h != end; ++h) {
            const std::uint32_t to = hops[h].to;
            on[n] = h;
            n += (hops[h].landings & keys[to & 0xffff].at[to >> 16]) != 0;
        }
        std::array<Bitboard, 4> out{};  // by the way a live hop goes: the squares it is made from
        std::array<std::uint8_t, 4> count{};
        const std::uint32_t first = lives;
        for (std::size_t i = 0; i != n; ++i) {
            const Hop& hop = hops[on[i]];
            const std::uint32_t to = hop.to & 0xffff, way = hop.to >> 16;
            // Never 0: some hop on from its landings leads to an action.
            const Bitboard reach =
                last(to) ? final_bits(to, hop.landings)
                         : live_reach<Wide>(to, static_cast<Direction>(way), hop.landings);
            froms[lives] = hop.from;
            reaches[lives] = reach;
            steps[lives] = Step{hop.landings, to};
            ++lives;
            out[way] |= hop.from;
            ++count[way];
        }
        Key& key = keys[k];
        key.live = Span{first,
                        {count[0], static_cast<std::uint8_t>(count[0] + count[1]),
                         static_cast<std::uint8_t>(count[0] + count[1] + count[2]),
                         static_cast<std::uint8_t>(count[0] + count[1] + count[2] + count[3])}};
        // Come going one way, the king may go on any way but back. In place of the squares
        // reached, which only the last layer's keys are asked for again: less to keep in cache.
        key.at = {out[0] | out[2] | out[3], out[1] | out[2] | out[3], out[0] | out[1] | out[2],
                  out[0] | out[1] | out[3]};
    }
}

[[gnu::noinline, gnu::flatten]] void KingGraph::backward_narrow() {
    backward<false>();
}

#if defined(VORN_WIDE_FILLS)
// As forward_wide: a key's eight hops read as two vectors of four.
[[gnu::noinline, gnu::flatten, gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]] void
KingGraph::backward_wide() {
    backward<true>();
}
#endif

void KingGraph::trim(std::size_t most) {
    if (keys_.size() <= most && hops_.size() <= 4 * most) return;
    for (std::size_t k = 0; k < key_count_; ++k) index_[keys_[k].set] = 0;
    key_count_ = 0;
    keys_ = {};
    walked_ = {};
    hops_ = {};
    froms_ = {};
    reaches_ = {};
    steps_ = {};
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
