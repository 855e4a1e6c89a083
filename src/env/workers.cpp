#include "env/workers.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace vorn::env {

namespace {

// Spins for a numpy player's work between two steps (tens of microseconds), not only for the
// next step called at once: a helper asleep on the counter wakes later than the step lasts,
// and its share falls to the others.
inline constexpr int SPINS = 20000;

long this_process() {
#if defined(__unix__) || defined(__APPLE__)
    return static_cast<long>(getpid());
#else
    return 0;
#endif
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

Workers::Workers(unsigned threads) : owner_(this_process()) {
    for (unsigned part = 1; part < threads; ++part)
        helpers_.emplace_back([this, part] { serve(part); });
    // Back only once every helper runs: the first call then has them all, and a fork just
    // after finds none still starting. A sanitizer's allocator, unlike the C library's, has no
    // fork handlers, and a lock a starting thread held then stays held in the child.
    for (std::size_t s; (s = started_.load(std::memory_order_acquire)) < helpers_.size();)
        started_.wait(s, std::memory_order_acquire);
}

Workers::~Workers() {
    if (owner_ != this_process()) {
        // A child of fork: the helpers stayed in the parent, and joining what is left of them
        // here never returns or crashes. Their handles are let go of unjoined. A call in the
        // child already runs without them, since none ever joins it.
        static_cast<void>(new std::vector<std::thread>(std::move(helpers_)));
        return;
    }
    closing_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void Workers::serve(unsigned part) {
    started_.fetch_add(1, std::memory_order_release);
    started_.notify_all();
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t now = generation_.load(std::memory_order_acquire);
        for (int i = 0; i < SPINS && now == seen; ++i) {
            relax();
            now = generation_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            generation_.wait(seen, std::memory_order_acquire);
            continue;
        }
        seen = now;
        if (closing_.load(std::memory_order_acquire)) return;
        const std::uint64_t call = (now << CALL_SHIFT) | OPEN;
        const std::uint64_t head = ~std::uint64_t{0} << 32;
        std::uint64_t e = entry_.load(std::memory_order_acquire);
        while ((e & head) == call &&
               !entry_.compare_exchange_weak(e, e + 1, std::memory_order_acquire,
                                             std::memory_order_acquire)) {
        }
        if ((e & head) != call) continue;  // too late for that call
        (*work_)(part);
        // The last helper out of a closed call wakes the caller.
        const std::uint64_t left = entry_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if ((left & OPEN) == 0 && (left & 0xffffffff) == 0) entry_.notify_all();
    }
}

void Workers::run(const std::function<void(unsigned)>& work) {
    if (helpers_.empty()) {
        work(0);
        return;
    }
    work_ = &work;
    const std::uint64_t now = generation_.load(std::memory_order_relaxed) + 1;
    entry_.store((now << CALL_SHIFT) | OPEN, std::memory_order_release);
    generation_.store(now, std::memory_order_release);
    generation_.notify_all();
    work(0);
    const std::uint64_t count = (std::uint64_t{1} << 32) - 1;
    std::uint64_t inside = entry_.fetch_and(~OPEN, std::memory_order_acq_rel) & count;
    for (int i = 0; i < SPINS && inside != 0; ++i)
        inside = entry_.load(std::memory_order_acquire) & count;
    while (inside != 0) {
        const std::uint64_t e = entry_.load(std::memory_order_acquire);
        if ((e & count) == 0) break;
        entry_.wait(e, std::memory_order_acquire);
        inside = entry_.load(std::memory_order_acquire) & count;
    }
}

}  // namespace vorn::env
