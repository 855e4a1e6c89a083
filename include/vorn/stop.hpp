#pragma once

#include <atomic>

namespace vorn {

// A request to stop a long computation (a count, a search, a batch of games, a table
// build): any thread may set it, the computation polls it as it goes and ends early, with
// whatever partial result it has, which the caller then discards or reports as stopped.
// Polling is one relaxed load of a word that nobody writes until the request, so a
// computation may read it at every node. Setting it twice is setting it once; it stays set
// until reset.
class StopFlag {
public:
    StopFlag() noexcept = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    void request() noexcept { requested_.store(true, std::memory_order_release); }
    bool requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    void reset() noexcept { requested_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> requested_{false};
};

// What a computation that runs on its caller's thread consults every few thousand steps
// when it cannot leave the thread to a watcher (a call that must keep the interpreter lock
// checks for signals here). It answers whether to stop; an empty one never does.
struct Checkpoint {
    bool (*check)(void* context) noexcept = nullptr;
    void* context = nullptr;

    bool operator()() const noexcept { return check != nullptr && check(context); }
};

}  // namespace vorn
