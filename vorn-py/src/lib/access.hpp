#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "messages.hpp"

namespace vorn::py {

// The access counter beside the value of a Board or Game: 0 free, n > 0 held by n readers,
// -1 held by one writer.
using AccessCounter = std::int64_t;
inline constexpr std::size_t COUNTER_ALIGNMENT = std::atomic_ref<AccessCounter>::required_alignment;

// Shared access for the guard's lifetime; false (RuntimeError set) while a writer holds it.
class Shared {
public:
    explicit Shared(AccessCounter& counter) noexcept : counter_{counter} {
        std::atomic_ref<AccessCounter> c{counter_};
        AccessCounter seen = c.load(std::memory_order_relaxed);
        do {
            if (seen == -1) {
                PyErr_SetString(PyExc_RuntimeError, ALREADY_MUTABLY_BORROWED);
                return;
            }
        } while (!c.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed));
        held_ = true;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        if (held_) std::atomic_ref<AccessCounter>{counter_}.fetch_sub(1, std::memory_order_release);
    }
    explicit operator bool() const noexcept { return held_; }

private:
    AccessCounter& counter_;
    bool held_ = false;
};

// Exclusive access for the guard's lifetime; false (RuntimeError set) while anyone holds it.
class Exclusive {
public:
    explicit Exclusive(AccessCounter& counter) noexcept : counter_{counter} {
        AccessCounter expected = 0;
        held_ = std::atomic_ref<AccessCounter>{counter_}.compare_exchange_strong(
            expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
        if (!held_) PyErr_SetString(PyExc_RuntimeError, ALREADY_BORROWED);
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() {
        if (held_) std::atomic_ref<AccessCounter>{counter_}.store(0, std::memory_order_release);
    }
    explicit operator bool() const noexcept { return held_; }

private:
    AccessCounter& counter_;
    bool held_ = false;
};

namespace detail {
template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

// What a function returns when it fails with an exception set: null for an object, false for
// a flag, nothing for an optional value, -1 for a hash.
template <typename Result>
constexpr Result failed() noexcept {
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else if constexpr (std::is_same_v<Result, bool>)
        return false;
    else if constexpr (detail::is_optional<Result>)
        return std::nullopt;
    else
        return -1;
}

// Calls f() with the access of `Guard` (Shared or Exclusive) held for the call: f's result,
// or the failure value with RuntimeError set when the access is refused.
template <typename Guard, typename F>
auto with_access(AccessCounter& counter, F&& f) noexcept -> decltype(f()) {
    const Guard access{counter};
    if (!access) return failed<decltype(f())>();
    return f();
}

}  // namespace vorn::py
