#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "actiongen/tables.hpp"
#include "vorn/action.hpp"

namespace vorn {

// One king's captures as a graph over the pieces taken so far, built set-wise. A sequence's
// future depends only on the pieces it took, the way it came and the square it stands on, so
// the states of one taken set (a key: against at most 16 opponent pieces, a 16-bit set) are
// four bitboards, the squares reached going each way. Each key holds its hops out: the way,
// the squares the hop is made from (the empty run before the piece), its landings and, once
// the graph is built, the final actions reachable through it, a bit each. Sets only grow, so
// keys made by layers of taken sets make every hop go from an earlier key to a later one: each
// key's hops are made once, for all the squares and ways that reach it, where the search of
// one sequence at a time made them once per way in and then once per landing. The walks of the
// listing and of the paths follow only hops that still lead to an action not found yet, so each
// visits a few squares per action.
class KingGraph {
public:
    static constexpr std::size_t MOST_OPPONENTS = 16;
    // A key makes at most a hop per piece and way.
    static constexpr std::size_t MOST_HOPS = 4 * MOST_OPPONENTS;

    // Builds the graph of the king on `origin` among `own` (the king's side, the king
    // included) and `opp` (at most 16 pieces, none on an own square); returns false when its
    // longest sequences make more than 64 actions, which the masks cannot hold.
    bool build(Bitboard own, Bitboard opp, Bitboard origin);

    // The most pieces a sequence takes, and the number of actions taking that many.
    std::uint32_t most() const { return most_; }
    std::size_t finals() const { return finals_; }

    // A final action: the pieces taken, the square the king ends on and its place in the
    // graph, which the walks report.
    struct Final {
        Bitboard taken;
        Bitboard destination;
        unsigned index;
    };

    // Each final action once, in the order of the generator's search (left, right, up, down,
    // nearest landing first); the first finals() entries are written.
    void first_order(std::array<Final, 64>& out);

    // The first walk in the rebuild order (right, left, up, down, nearest first) of each final
    // action of `wanted`, by its place: the squares and their number.
    void rebuilt_walks(Bitboard wanted, std::array<ActionPath, 64>& out);

    // Gives back storage past `most` keys after a rare large graph.
    void trim(std::size_t most);

private:
    // A run of a key's hops, grouped by the way they go: the first and the end of each way's,
    // counted from the first.
    struct Span {
        std::uint32_t first = 0;
        std::array<std::uint8_t, 4> ends{};
    };
    // Kept apart from the keys, which the hops write into while the graph is made: what the
    // walks need of a key.
    struct Walked {
        // The squares, by way in, walk `walk` has been through: every action reachable from
        // one is found once the walk leaves it, so no walk comes back to it.
        std::array<Bitboard, 4> seen;
        std::uint32_t walk;
    };
    // A hop that leads to an action, as the walks read it.
    struct Step {
        Bitboard landings;
        std::uint32_t key;
    };

    // A key, in one cache line: the passes that read a key at random (a hop's into the key it
    // leads to) read its squares and its hops' span together.
    struct alignas(64) Key {
        // The squares reached, by the way they were reached; once the graph is made, for
        // every key but the last layer's, those of them that go on to an action.
        std::array<Bitboard, 4> at;
        Bitboard taken;
        Span hops;  // its hops out, while the graph is made
        // Its hops out that lead to an action, in froms_, reaches_ and steps_; a final key's first
        // is the action of its lowest square.
        Span live;
        std::uint32_t set;  // the taken pieces by their place among the opponent's
    };
    // A hop while the graph is made: its landings, the squares it is made from and the key it
    // leads to, with its way above the key's 16 bits.
    struct Hop {
        Bitboard landings;
        Bitboard from;
        std::uint32_t to;
    };

    Bitboard final_bits(std::uint32_t k, Bitboard squares) const;
    // Whether key k is of the last layer: the keys come by layers of taken sets.
    bool last(std::uint32_t k) const { return k >= last_start_; }
    Bitboard reach_at(std::uint32_t k, Direction came, Bitboard at) const;
    template <bool Wide>
    Bitboard live_reach(std::uint32_t k, Direction came, Bitboard at) const;
    template <auto Order, bool Walk, typename F>
    void visit(std::uint32_t k, Direction came, bool first, Bitboard at, std::uint8_t depth, F& f);
    void make_room(std::size_t keys, std::size_t hops);
    template <bool Wide>
    void forward();
    void forward_narrow();
    void forward_wide();
    template <bool Wide>
    void backward();
    void backward_narrow();
    void backward_wide();

    std::vector<std::uint16_t> index_;  // by taken set: its key, 0 (the first key's) for none yet
    std::vector<Key> keys_;             // the first key_count_ are the graph's
    std::vector<Walked> walked_;        // by key; only grows, its stale entries are never read
    std::vector<Hop> hops_;
    // By hop that leads to an action, with seven spare past the last, read and masked: the
    // squares it is made from (the empty run before its piece) and the final actions its
    // landings lead to, a bit each, apart for reading a key's together.
    std::vector<Bitboard> froms_;
    std::vector<Bitboard> reaches_;
    std::vector<Step> steps_;
    // By square: an opponent piece's place among them, as its bit in a set, which every hop
    // adds to its key's.
    std::array<std::uint32_t, 64> place_{};
    std::size_t key_count_ = 0;
    Bitboard opp_ = 0;
    Bitboard empty_ = 0;  // with the king's own square empty, as it is once the king moves
    Bitboard origin_ = 0;
    std::uint32_t most_ = 0;
    std::uint32_t last_start_ = 0;  // the first key of the last layer
    std::uint32_t walk_count_ = 0;
    std::size_t finals_ = 0;
    Bitboard done_ = 0;
    Bitboard all_ = 0;
    std::array<std::uint8_t, MAX_PATH> walk_{};
};

}  // namespace vorn
