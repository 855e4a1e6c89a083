#pragma once

#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "messages.hpp"
#include "vorn/stop.hpp"

// Long calls: how a member that may compute for more than a few milliseconds (a count, a
// search, a batch of steps, reading a file, building a table) shares the interpreter.
//
// The C++ work is a callable taking `const vorn::StopFlag&`; it must not touch any Python
// object (it runs without the interpreter lock) and should poll the flag every millisecond or
// so, ending early when it is set (its result is then thrown away). The member converts its
// arguments first, copying whatever the work reads out of Python objects, then calls
//
//     const auto result = long_call(cancel, [&](const vorn::StopFlag& stop) {
//         return vorn::some_count(board, depth, stop);
//     });
//     if (!result) return nullptr;  // the exception is set
//     ...build the Python result from *result with the lock held...
//
// `long_call` runs the work on a worker thread and releases the lock on the calling thread,
// which wakes every few milliseconds: on the main thread it takes the lock back for a moment
// to run signal handlers (so Ctrl-C raises KeyboardInterrupt well within 0.1 s), and on any
// thread it looks at the caller's vorn.Cancel. Either one requests the stop, waits for the work
// to end and returns nothing, with the handler's exception (KeyboardInterrupt) or
// vorn.Cancelled set. An exception thrown by the work comes out as MemoryError for
// std::bad_alloc and RuntimeError otherwise; work that returns void gives std::monostate.
//
// The caller's objects stay as they were: the work has only copies, or the member holds the
// object's access guard across the call (then other threads meet the access errors, as they
// would while the lock is held). Other Python threads run meanwhile; a call from a thread
// other than the main one never takes the lock until the work is done.
//
// Members take the cancel object as the keyword-only argument `cancel=` (None or a
// vorn.Cancel), bound with bind_keyword_only (keyword_only.hpp) and read with
// convert_cancel. long_call raises Cancelled whenever it sees the cancel before the work has
// ended, which is what a count wants; a search that a Cancel stops gives its best result so
// far instead, so it keeps its own wait loop of the same shape (Engine.search does) and uses
// convert_cancel and signal handling as here.
namespace vorn::py {

// The vorn.Cancel class and the vorn.Cancelled exception, made by add_long_call_members.
inline PyTypeObject* cancel_type = nullptr;
inline PyObject* cancelled_error = nullptr;

// Adds Cancel and Cancelled to the module (beside __all__, which they do not join).
bool add_long_call_members(PyObject* module) noexcept;

// The cancel argument: null for an absent argument or None, else the flag of a vorn.Cancel,
// which the call's arguments keep alive; TypeError naming the argument for anything else.
std::optional<const vorn::StopFlag*> convert_cancel(PyObject* value,
                                                    const char* parameter) noexcept;

// For the calls that keep the lock for their whole run (Board.perft, Game.perft): a
// checkpoint that runs the signal handlers on the calling thread. The first exception a
// handler raises stops the computation and stays set for the call to return.
inline vorn::Checkpoint signal_checkpoint() noexcept {
    return {[](void*) noexcept { return PyErr_CheckSignals() < 0; }, nullptr};
}

namespace detail {

// How often the waiting thread looks at signals and the cancel object.
inline constexpr std::chrono::milliseconds LONG_CALL_POLL{2};

// Whether this is the thread that runs signal handlers: the interpreter's main thread.
bool runs_signal_handlers() noexcept;

// Maps what the work threw to a Python exception.
void raise_work_failure(const std::exception_ptr& failure) noexcept;
void raise_thread_failure(const std::system_error& e) noexcept;

// A thread kept for the next long call: starting and ending a thread of its own took a call of
// a millisecond about a tenth of its time, and the end's release of the thread's stack
// interrupted every other thread of the process. Runs job(arg) there and returns true, or
// returns false, running nothing, while another call has it or after a fork (the child has no
// such thread). After true, the caller waits with kept_done before the job's objects go.
bool run_kept(void (*job)(void*), void* arg) noexcept;
void kept_done() noexcept;

}  // namespace detail

template <typename Work>
auto long_call(const vorn::StopFlag* cancel, Work&& work) noexcept {
    using Returned = std::invoke_result_t<Work&, const vorn::StopFlag&>;
    using Result = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;
    std::optional<Result> result;
    if (cancel && cancel->requested()) {
        PyErr_SetString(cancelled_error, CANCELLED);
        return result;
    }
    const bool handles_signals = detail::runs_signal_handlers();

    struct State {
        vorn::StopFlag stop;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr failure;
        std::optional<Result> value;
    } shared;

    const auto run = [&shared, &work]() noexcept {
        try {
            if constexpr (std::is_void_v<Returned>) {
                work(std::as_const(shared.stop));
                shared.value.emplace();
            } else {
                shared.value.emplace(work(std::as_const(shared.stop)));
            }
        } catch (...) {
            shared.failure = std::current_exception();
        }
        const std::lock_guard lock{shared.mutex};
        shared.done = true;
        shared.finished.notify_one();
    };

    std::thread worker;
    PyThreadState* saved = PyEval_SaveThread();
    using Run = decltype(run);
    const bool kept = detail::run_kept([](void* r) noexcept { (*static_cast<const Run*>(r))(); },
                                       const_cast<void*>(static_cast<const void*>(&run)));
    if (!kept) {
        try {
            worker = std::thread{run};
        } catch (const std::system_error& e) {
            PyEval_RestoreThread(saved);
            detail::raise_thread_failure(e);
            return result;
        }
    }
    enum class Stopped { No, Signal, Cancel } stopped = Stopped::No;
    {
        std::unique_lock lock{shared.mutex};
        while (
            !shared.finished.wait_for(lock, detail::LONG_CALL_POLL, [&] { return shared.done; })) {
            if (stopped != Stopped::No) continue;
            lock.unlock();
            if (cancel && cancel->requested()) {
                stopped = Stopped::Cancel;
            } else if (handles_signals) {
                PyEval_RestoreThread(saved);
                // A handler's exception stays set on this thread while the lock is away.
                if (PyErr_CheckSignals() < 0) stopped = Stopped::Signal;
                saved = PyEval_SaveThread();
            }
            if (stopped != Stopped::No) shared.stop.request();
            lock.lock();
        }
    }
    if (kept)
        detail::kept_done();
    else
        worker.join();
    PyEval_RestoreThread(saved);
    if (stopped == Stopped::Signal) return result;
    if (stopped == Stopped::Cancel) {
        PyErr_SetString(cancelled_error, CANCELLED);
        return result;
    }
    if (shared.failure) {
        detail::raise_work_failure(shared.failure);
        return result;
    }
    result = std::move(shared.value);
    return result;
}

}  // namespace vorn::py
