/*
 * Provides the Python object that stops long calls, together with the thread and the error
 * conversion such calls rely on. A cancel object embeds a stop flag, and convert_cancel lends out
 * a pointer to it. One detached thread is kept for reuse: run claims it and posts a job, done
 * waits for that job and gives the claim back, so each successful run needs one matching done.
 * add_long_call_members must have created the type before convert_cancel can recognise an
 * instance.
 */
#include <Python.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "bind.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// The flag is stored inside the object, so a pointer to it is good only while somebody holds a
// reference to the object.
struct CancelObject {
    PyObject_HEAD vorn::StopFlag flag;
};

vorn::StopFlag& flag_of(PyObject* self) noexcept {
    return reinterpret_cast<CancelObject*>(self)->flag;
}

Signature<0> NEW{"Cancel.__new__()", {}};
PyObject* cancel_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    if (!bind(NEW, args, kwargs)) return nullptr;
    // tp_alloc returns zeroed memory and runs no C++ constructor, so the flag has to be
    // constructed in place before anyone uses it.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    ::new (&flag_of(self)) vorn::StopFlag{};
    return self;
}

void cancel_dealloc(PyObject* self) noexcept {
    // An instance of a heap type owns a reference to its type. The type is read first, since self
    // is gone after tp_free, and released last, since tp_free is called through it.
    PyTypeObject* type = Py_TYPE(self);
    flag_of(self).~StopFlag();
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* cancel_cancel(PyObject* self, PyObject*) noexcept {
    flag_of(self).request();
    Py_RETURN_NONE;
}

PyObject* cancel_reset(PyObject* self, PyObject*) noexcept {
    flag_of(self).reset();
    Py_RETURN_NONE;
}

PyObject* cancel_cancelled(PyObject* self, void*) noexcept {
    return PyBool_FromLong(flag_of(self).requested());
}

PyObject* cancel_repr(PyObject* self) noexcept {
    return PyUnicode_FromString(flag_of(self).requested() ? "Cancel(cancelled=True)"
                                                          : "Cancel(cancelled=False)");
}

PyMethodDef CANCEL_METHODS[] = {
    {"cancel", cancel_cancel, METH_NOARGS,
     "cancel($self)\n--\n\n"
     "Stops every long call running with this object, from any thread.\n"
     "\n"
     "It stays cancelled until reset(): a call given it then raises Cancelled at once."},
    {"reset", cancel_reset, METH_NOARGS,
     "reset($self)\n--\n\n"
     "Makes the object usable again for new calls."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef CANCEL_GETSET[] = {
    {"cancelled", cancel_cancelled, nullptr, "Whether cancel() was called since the last reset().",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot CANCEL_SLOTS[] = {
    slot(Py_tp_new, cancel_new),
    slot(Py_tp_dealloc, cancel_dealloc),
    slot(Py_tp_repr, cancel_repr),
    slot(Py_tp_methods, CANCEL_METHODS),
    slot(Py_tp_getset, CANCEL_GETSET),
    doc_slot("Cancel()\n--\n\n"
             "Stops long calls from another thread.\n"
             "\n"
             "Pass it to a long call as cancel=...; cancel() from any thread makes the call end\n"
             "within a few milliseconds. A count raises vorn.Cancelled, a search returns its\n"
             "best result so far. Safe to share between threads and calls."),
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE there are no subclasses, so the exact type test in convert_cancel
// misses no valid object.
PyType_Spec CANCEL_SPEC{
    .name = "vorn.Cancel",
    .basicsize = static_cast<int>(sizeof(CancelObject)),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = CANCEL_SLOTS,
};

// Read once, with the lock held: the identity of the thread that runs signal handlers.
std::atomic<unsigned long> main_thread_ident{0};

// Fails with 0, or with the all-ones value from the integer conversion, and leaves the Python
// error set; runs_signal_handlers clears it.
unsigned long find_main_thread() noexcept {
    const Ref threading{PyImport_ImportModule("threading")};
    if (!threading) return 0;
    const Ref main{PyObject_CallMethod(threading.get(), "main_thread", nullptr)};
    if (!main) return 0;
    const Ref ident{PyObject_GetAttrString(main.get(), "ident")};
    if (!ident) return 0;
    return PyLong_AsUnsignedLong(ident.get());
}

// Declared early because the fork handler in the constructor has to reach the instance through a
// function without captures.
class KeptThread;
KeptThread& kept_thread() noexcept;

// The kept long-call thread. Never destroyed: it waits for jobs until the process ends.
class KeptThread {
public:
    KeptThread() {
#if defined(__unix__) || defined(__APPLE__)
        // Only the forking thread exists in the child, yet started_ is copied as true. With lost_
        // set, run refuses there; otherwise a job would be posted to nobody and done would wait
        // forever.
        pthread_atfork(nullptr, nullptr, [] { kept_thread().lost_ = true; });
#endif
    }

    // Never queues: false means the job was not taken, because the thread is busy, lost or could
    // not be started. After true, arg must stay valid until done returns.
    bool run(void (*job)(void*), void* arg) noexcept {
        if (lost_ || claimed_.exchange(true, std::memory_order_acquire)) return false;
        if (!started_) {
            try {
                std::thread{[this] { serve(); }}.detach();
            } catch (const std::system_error&) {
                // The claim is given back so that a later call can try again to start the thread.
                claimed_.store(false, std::memory_order_release);
                return false;
            }
            started_ = true;
        }
        {
            // Job and argument are set under the mutex, so the waiting thread sees both or neither
            // and cannot miss the wake-up.
            const std::lock_guard lock{mutex_};
            job_ = job;
            arg_ = arg;
        }
        ++given_;
        posted_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
        return true;
    }

    // Back once the job has returned on the kept thread and nothing of it runs any more.
    void done() noexcept {
        // The third job makes given_ 3; while done_ is still 2 this sleeps, and it ends once done_
        // reaches 3.
        for (std::uint64_t d; (d = done_.load(std::memory_order_acquire)) < given_;)
            done_.wait(d, std::memory_order_acquire);
        // Pairs with the acquire in run, so the next claimant sees the current started_ and
        // given_.
        claimed_.store(false, std::memory_order_release);
    }

private:
    void serve() noexcept {
        for (std::uint64_t seen = 0;;) {
            // Looks out for the next call a while before it sleeps: a program calling again at
            // once (self-play of a batch after a batch) would otherwise wait for it to wake.
            for (int i = 0; i < SPINS && posted_.load(std::memory_order_acquire) == seen; ++i) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            void (*job)(void*);
            void* arg;
            {
                std::unique_lock lock{mutex_};
                // The job pointer decides, not the counter, which covers spurious wake-ups and a
                // job posted before the wait began.
                wake_.wait(lock, [this] { return job_ != nullptr; });
                job = std::exchange(job_, nullptr);
                arg = arg_;
                // The counter may still lack this job's increment, as run adds it after unlocking.
                // That merely cuts the next spin short.
                seen = posted_.load(std::memory_order_relaxed);
            }
            job(arg);
            done_.fetch_add(1, std::memory_order_release);
            done_.notify_all();
        }
    }

    // Some 50 microseconds.
    static constexpr int SPINS = 2000;

    std::atomic<bool> claimed_{false};
    // Written by the call that holds the claim alone.
    bool started_ = false;
    // Plain because run and done touch it only while holding the claim.
    std::uint64_t given_ = 0;
    bool lost_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    void (*job_)(void*) = nullptr;
    void* arg_ = nullptr;
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> done_{0};
};

KeptThread& kept_thread() noexcept {
    static KeptThread* const kept = new KeptThread;
    return *kept;
}

}  // namespace

// Three outcomes: a flag to watch, an engaged null pointer when no cancel object was given, and
// nullopt after an error was raised. Test the optional before the pointer.
std::optional<const vorn::StopFlag*> convert_cancel(PyObject* value,
                                                    const char* parameter) noexcept {
    if (!value || value == Py_None) return nullptr;
    if (Py_IS_TYPE(value, cancel_type)) return &flag_of(value);
    raise_cannot_cast(value, "Cancel");
    name_argument(parameter);
    return std::nullopt;
}

namespace detail {

bool runs_signal_handlers() noexcept {
    unsigned long main = main_thread_ident.load(std::memory_order_relaxed);
    if (main == 0) {
        main = find_main_thread();
        // Without an answer every thread checks: a signal check off the main thread is a no-op.
        if (main == 0 || main == static_cast<unsigned long>(-1)) {
            PyErr_Clear();
            return true;
        }
        // Relaxed order is enough: threads racing here store the same number, and no other data
        // depends on it.
        main_thread_ident.store(main, std::memory_order_relaxed);
    }
    return PyThread_get_thread_ident() == main;
}

// Rethrows to find the type; failure must not be null. bad_alloc is caught first because it is
// itself a std::exception.
void raise_work_failure(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_RuntimeError, WORK_FAILED, e.what());
    } catch (...) {
        PyErr_Format(PyExc_RuntimeError, WORK_FAILED, "unknown error");
    }
}

void raise_thread_failure(const std::system_error& e) noexcept {
    PyErr_Format(PyExc_RuntimeError, THREAD_START, e.what());
}

bool run_kept(void (*job)(void*), void* arg) noexcept {
    return kept_thread().run(job, arg);
}

void kept_done() noexcept {
    kept_thread().done();
}

}  // namespace detail

bool add_long_call_members(PyObject* module) noexcept {
    // Created once and kept in globals, so a repeated call adds the same type and exception again,
    // and except clauses keep matching.
    if (!cancel_type &&
        !(cancel_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&CANCEL_SPEC))))
        return false;
    if (!cancelled_error &&
        !(cancelled_error = PyErr_NewExceptionWithDoc(
              "vorn.Cancelled",
              "Raised by a long count that its vorn.Cancel stopped before it finished.",
              PyExc_Exception, nullptr)))
        return false;
    // PyModule_AddObjectRef takes its own reference, so the globals keep theirs.
    return PyModule_AddObjectRef(module, "Cancel", reinterpret_cast<PyObject*>(cancel_type)) == 0 &&
           PyModule_AddObjectRef(module, "Cancelled", cancelled_error) == 0;
}

}  // namespace vorn::py
