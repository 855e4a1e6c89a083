#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

    static constexpr std::uint64_t OPEN = std::uint64_t{1} << 32;
    static constexpr int CALL_SHIFT = 33;

    std::vector<std::thread> helpers_;
    // The process that started the helpers: a child of fork has none of them.
    long owner_ = 0;
    const std::function<void(unsigned)>* work_ = nullptr;
    // Apart, so that helpers spinning on the generation do not pull away the word that
    // joining and finishing helpers write.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    // The call's generation above CALL_SHIFT, OPEN while the call takes helpers, and the
    // number of helpers inside it: a helper joins only the call it was woken for.
    alignas(64) std::atomic<std::uint64_t> entry_{0};
    std::atomic<bool> closing_{false};
    std::atomic<std::size_t> started_{0};
};

}  // namespace vorn::env
