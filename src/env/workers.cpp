#include "env/workers.hpp"

namespace vorn::env {

namespace {

inline constexpr int SPINS = 20000;

}  // namespace

Workers::Workers(unsigned threads) {
    for (unsigned part = 1; part < threads; ++part)
        helpers_.emplace_back([this, part] { serve(part); });
}

Workers::~Workers() {
    closing_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void Workers::serve(unsigned part) {
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t now = generation_.load(std::memory_order_acquire);
        for (int i = 0; i < SPINS && now == seen; ++i)
            now = generation_.load(std::memory_order_acquire);
        if (now == seen) {
            generation_.wait(seen, std::memory_order_acquire);
            continue;
        }
        seen = now;
        if (closing_.load(std::memory_order_acquire)) return;
        (*work_)(part);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void Workers::run(const std::function<void(unsigned)>& work) {
    if (helpers_.empty()) {
        work(0);
        return;
    }
    work_ = &work;
    pending_.store(static_cast<unsigned>(helpers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    work(0);
    unsigned left = pending_.load(std::memory_order_acquire);
    for (int i = 0; i < SPINS && left != 0; ++i) left = pending_.load(std::memory_order_acquire);
    while (left != 0) {
        pending_.wait(left, std::memory_order_acquire);
        left = pending_.load(std::memory_order_acquire);
    }
}

}  // namespace vorn::env
