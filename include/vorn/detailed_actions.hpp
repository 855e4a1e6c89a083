#pragma once

// A position's actions together with their detailed forms, found in one pass: what a front-end
// or the Python binding lists.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/action_list.hpp"
#include "vorn/board.hpp"

namespace vorn {

// The actions of a position with their detailed forms: the list `actions` gives, in its order,
// and for each action what `to_detailed` gives. The capture search keeps the walk of every
// sequence it collects, so no path is searched for a second time; where several sequences
// make one action, the walk reported is the one the reconstruction order puts first. One
// object is meant to be reused: its storage stays between calls.
class DetailedActions {
public:
    DetailedActions();
    ~DetailedActions();
    DetailedActions(const DetailedActions&) = delete;
    DetailedActions& operator=(const DetailedActions&) = delete;

    // Replaces the list with the actions of `b` and their forms. Throws std::bad_alloc only;
    // the object is then empty but usable.
    void generate(const Board& b);

    // The number of actions, and action i (i < size()) as `actions` lists it.
    std::size_t size() const { return actions_.size(); }
    const Action& action(std::size_t i) const { return actions_[i]; }
    // Writes the detailed form of action i into `out`. The kept walks of a long capture list
    // are copied inline; every other form is worked out from the action.
    void path_into(std::size_t i, ActionPath& out) const {
        if (walk_count_ != 0)
            out = walks_[chosen_.empty() ? i : chosen_[i]];
        else
            path_from_action(i, out);
    }

    // Gives back storage a very long list left behind, once a run of calls did without it.
    void trim();

private:
    template <Team T>
    void generate_for(const Board& b);
    void path_from_action(std::size_t i, ActionPath& out) const;
    void settle_repeated_actions();
    void note_repeat(std::size_t i, std::size_t first);
    void hand_out_walks();

    Board before_{};
    ActionList actions_;
    // The detailed form of each action when they capture two or more, else none; past
    // walk_count_ the entries are only storage.
    std::vector<ActionPath> walks_;
    std::size_t walk_count_ = 0;
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint32_t> chosen_;  // the walk each action reports; empty without repeats
    // Boards whose colours overlap, where searches and generator may part ways, are expanded
    // by the reconstruction itself.
    std::unique_ptr<DetailExpander> expander_;
    unsigned calls_without_large_ = 0;  // calls since the storage last held a long list
};

}  // namespace vorn
