#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

#include "messages.hpp"

namespace vorn::py {

// The access counter beside the value of a Board or Game: 0 free, n > 0 held by n readers,
// -1 held by one writer.
//
// Every member runs with the interpreter lock held and none releases it, so no two updates of
// one counter can interleave: each guard reads the counter and writes it back with single
// atomic accesses instead of a locked read-modify-write, which cost a third of a simple call.
using Counter = std::int64_t;
inline constexpr std::size_t COUNTER_ALIGNMENT = std::atomic_ref<Counter>::required_alignment;

// Shared access for the guard's lifetime; false (RuntimeError set) while a writer holds it.
class Shared {
public:
    explicit Shared(Counter& counter) noexcept : counter_{counter} {
        std::atomic_ref<Counter> c{counter_};
        const Counter seen = c.load(std::memory_order_relaxed);
        if (seen == -1) {
            PyErr_SetString(PyExc_RuntimeError, ALREADY_MUTABLY_BORROWED);
            return;
        }
        c.store(seen + 1, std::memory_order_relaxed);
        held_ = true;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        if (held_) {
            std::atomic_ref<Counter> c{counter_};
            c.store(c.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
    }
    explicit operator bool() const noexcept { return held_; }

private:
    Counter& counter_;
    bool held_ = false;
};

// Exclusive access for the guard's lifetime; false (RuntimeError set) while anyone holds it.
class Exclusive {
public:
    explicit Exclusive(Counter& counter) noexcept : counter_{counter} {
        std::atomic_ref<Counter> c{counter_};
        held_ = c.load(std::memory_order_relaxed) == 0;
        if (held_)
            c.store(-1, std::memory_order_relaxed);
        else
            PyErr_SetString(PyExc_RuntimeError, ALREADY_BORROWED);
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() {
        if (held_) std::atomic_ref<Counter>{counter_}.store(0, std::memory_order_relaxed);
    }
    explicit operator bool() const noexcept { return held_; }

private:
    Counter& counter_;
    bool held_ = false;
};

}  // namespace vorn::py
