#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vorn::env {

// Threads kept between calls: a step of a thousand games takes tens of microseconds, less
// than starting a thread. Helpers spin briefly for the next call, then sleep on the counter.
// A helper that wakes late, after the call has closed, stays out of it, so the work should
// share itself out as it goes (a counter of chunks) rather than wait for every part: on a busy
// machine a helper may not run for milliseconds.
class Workers {
public:
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
    // Runs work(part) on the calling thread (part 0) and on every helper that joins before
    // the caller's own part is done (parts 1..threads()-1, each at most once), and returns
    // once all that joined are done.
    void run(const std::function<void(unsigned)>& work);

private:
    void serve(unsigned part);

    // A helper's word: the last call it joined or was shut out of, above STATE_BITS, and
    // whether it is inside that call. Each on a line of its own, written by its helper and by
    // the caller alone: helpers joining one word at once queued for it, about a microsecond
    // for the last of seven.
    static constexpr int STATE_BITS = 2;
    static constexpr std::uint64_t INSIDE = 1;
    static constexpr std::uint64_t OUT = 2;
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> word{0};
    };

    std::vector<std::thread> helpers_;
    std::unique_ptr<Slot[]> slots_;
    // The process that started the helpers: a child of fork has none of them.
    long owner_ = 0;
    // The call's work beside the counter that announces it, both written as the call starts:
    // a helper woken by the one finds the other on the same line. Apart from everything
    // written during a call, so that spinning helpers do not pull the line away.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    const std::function<void(unsigned)>* work_ = nullptr;
    std::atomic<bool> closing_{false};
    alignas(64) std::atomic<std::size_t> started_{0};
};

}  // namespace vorn::env
