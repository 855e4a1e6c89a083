#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vorn::env {

// Threads kept between calls: a step of a thousand games takes tens of microseconds, less
// than starting a thread. Helpers spin briefly for the next call, then sleep on the counter.
class Workers {
public:
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
    // Runs work(part) for every part 0..threads()-1, part 0 on the calling thread, and returns
    // once all are done.
    void run(const std::function<void(unsigned)>& work);

private:
    void serve(unsigned part);

    std::vector<std::thread> helpers_;
    const std::function<void(unsigned)>* work_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<unsigned> pending_{0};
    std::atomic<bool> closing_{false};
};

}  // namespace vorn::env
