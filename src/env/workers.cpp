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

Workers::Workers(unsigned threads)
    : slots_(new Slot[threads > 1 ? threads - 1 : 1]), owner_(this_process()) {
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
        static_cast<void>(slots_.release());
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
    std::atomic<std::uint64_t>& slot = slots_[part - 1].word;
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
        // In unless the caller has shut this helper out of the call already: either takes
        // the word from an earlier call's.
        std::uint64_t s = slot.load(std::memory_order_relaxed);
        if ((s >> STATE_BITS) >= now) continue;  // too late for that call
        if (!slot.compare_exchange_strong(s, (now << STATE_BITS) | INSIDE,
                                          std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        (*work_)(part);
        slot.store(now << STATE_BITS, std::memory_order_release);
        slot.notify_all();
    }
}

void Workers::run(const std::function<void(unsigned)>& work) {
    if (helpers_.empty()) {
        work(0);
        return;
    }
    work_ = &work;
    const std::uint64_t now = generation_.load(std::memory_order_relaxed) + 1;
    generation_.store(now, std::memory_order_release);
    generation_.notify_all();
    work(0);
    // Shut out every helper not in yet, then wait for those inside. Each word is read before it
    // is written: a helper that joined has mostly finished as well, and its word then needs no
    // locked instruction.
    const std::size_t n = helpers_.size();
    for (std::size_t p = 0; p < n; ++p) {
        std::atomic<std::uint64_t>& slot = slots_[p].word;
        std::uint64_t s = slot.load(std::memory_order_acquire);
        while ((s >> STATE_BITS) < now &&
               !slot.compare_exchange_weak(s, (now << STATE_BITS) | OUT, std::memory_order_acquire,
                                           std::memory_order_acquire)) {
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        std::atomic<std::uint64_t>& slot = slots_[p].word;
        const std::uint64_t inside = (now << STATE_BITS) | INSIDE;
        std::uint64_t s = slot.load(std::memory_order_acquire);
        for (int i = 0; i < SPINS && s == inside; ++i) {
            relax();
            s = slot.load(std::memory_order_acquire);
        }
        while (s == inside) {
            slot.wait(inside, std::memory_order_acquire);
            s = slot.load(std::memory_order_acquire);
        }
    }
}

}  // namespace vorn::env
