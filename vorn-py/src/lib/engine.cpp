/*
 * Exposes the game engine to Python as a type that searches positions and plays moves, plus two
 * read-only record types that carry the results. Arguments are checked and turned into limits and
 * a root first. The search then runs on its own thread while the calling thread alternates between
 * waiting without the interpreter lock and running Python code with it. Reports and the end of the
 * search cross between the two under one mutex. A busy flag keeps searching and clearing apart on
 * one engine, while a stop flag can be raised at any time. The types are created once and reused.
 */
#include <Python.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <structmember.h>
#include <system_error>
#include <thread>

#include "access.hpp"
#include "bind.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"
#include "vorn/search.hpp"
#include "vorn/status.hpp"

namespace vorn::py {

namespace {

// The engine and what a running search shares with the threads that may stop it.
struct EngineState {
    vorn::Engine engine;
    // Raised by engine_stop from another thread, and by run_search itself for a cancel, a signal
    // or a failing callback. The searching threads are handed its address, so it has to outlive
    // them; run_search joins before it returns.
    vorn::StopFlag stop;
    // Held by run_search and engine_clear, which both change the engine. It is taken with
    // exchange, so of two simultaneous callers exactly one sees false and goes on, and the other
    // raises instead of waiting.
    std::atomic<bool> busy{false};
    // The size as the caller gave it, in MiB, kept for the property and the repr; the engine's
    // options carry the same size in bytes.
    std::size_t table_mb;
    std::optional<vorn::Tables> endgames;  // answers the root when it holds it
    EngineState(const vorn::EngineOptions& o, std::size_t mb, std::optional<vorn::Tables> t)
        : engine{o}, table_mb{mb}, endgames{std::move(t)} {}
};

// The Python object holds just a pointer, because its memory comes zeroed from tp_alloc and no C++
// constructor runs on it. The state is created with new in engine_new and deleted in
// engine_dealloc.
struct EngineObject {
    PyObject_HEAD EngineState* state;
};

// Results are plain records of Python objects: every field is set once, when it is made.
struct LineObject {
    PyObject_HEAD PyObject* action;
    PyObject* score;
    PyObject* win_in;
    PyObject* pv;
};

struct ResultObject {
    PyObject_HEAD PyObject* action;
    PyObject* score;
    PyObject* win_in;
    PyObject* pv;
    PyObject* depth;
    PyObject* seldepth;
    PyObject* nodes;
    PyObject* time;
    PyObject* lines;
};

PyTypeObject* engine_type = nullptr;
PyTypeObject* result_type = nullptr;
PyTypeObject* line_type = nullptr;

// Named strength levels, weakest first; each is one limit.
struct Level {
    // Exactly one of nodes and seconds must be set in each entry: levels_dict reads seconds
    // without a test whenever nodes is empty.
    const char* name;
    std::optional<std::uint64_t> nodes;
    std::optional<double> seconds;
};
constexpr std::array<Level, 6> LEVELS{{
    {"novice", 30, std::nullopt},
    {"easy", 300, std::nullopt},
    {"medium", 5'000, std::nullopt},
    {"hard", 100'000, std::nullopt},
    {"expert", 2'000'000, std::nullopt},
    {"full", std::nullopt, 2.0},
}};

// The search thread is woken no later than this to let the caller's thread run signal
// handlers, look at the cancel object and pass on progress.
constexpr auto WAKE_INTERVAL = std::chrono::milliseconds{5};
constexpr Py_ssize_t MAX_THREADS = 256;

// Valid once engine_new has stored the state. No method can see the object earlier, since it is
// returned only after that.
EngineState& state_of(PyObject* self) noexcept {
    return *as<EngineObject>(self)->state;
}

// A score that stands for a decided game becomes an infinity, so Python compares it correctly
// against every finite score. Zero plies to the end counts as lost, since only a positive count
// gives plus infinity. Other scores are scaled to men: one and a half times MAN_SCORE reads 1.5.
PyObject* score_object(vorn::Score s) noexcept {
    if (const auto plies = vorn::plies_to_end(s))
        return PyFloat_FromDouble(*plies > 0 ? HUGE_VAL : -HUGE_VAL);
    return PyFloat_FromDouble(static_cast<double>(s) / vorn::MAN_SCORE);
}

PyObject* win_in_object(vorn::Score s) noexcept {
    if (const auto plies = vorn::plies_to_end(s)) return PyLong_FromLong(*plies);
    Py_RETURN_NONE;
}

// The actions of a line as Action objects, each made for the board it is played on.
PyObject* pv_object(const vorn::Board& root, const std::vector<vorn::Action>& pv) noexcept {
    // Advances with the line, so action i is built on the board reached after actions 0 to i-1.
    // This relies on tuple_of calling the function in index order.
    vorn::Board before = root;
    return tuple_of(pv.size(), [&](std::size_t i) {
        PyObject* action = action_object(before, pv[i]);
        before = vorn::apply(before, pv[i]);
        return action;
    });
}

PyObject* line_object(const vorn::Board& root, const vorn::SearchLine& line) noexcept {
    // A line's pv starts with its action; one given without a pv still shows the action.
    Ref pv{pv_object(root, line.pv)};
    // Three cases: a failed pv leaves the action null so the check below returns the error, a
    // non-empty pv shares its first item with a new reference, and an empty one builds the action
    // from the line itself.
    Ref action{!pv                          ? nullptr
               : PyTuple_GET_SIZE(pv.get()) ? Py_NewRef(PyTuple_GET_ITEM(pv.get(), 0))
                                            : action_object(root, line.action)};
    Ref score{score_object(line.score)};
    Ref win_in{win_in_object(line.score)};
    // The pv needs no test of its own, because a null pv has already made the action null.
    if (!action || !score || !win_in) return nullptr;
    LineObject* object = PyObject_New(LineObject, line_type);
    if (!object) return nullptr;
    // From here nothing can fail, so each reference moves from its Ref into the record and the
    // record owns it. PyObject_New leaves the fields uninitialised, which is why all four must be
    // set before anyone can drop the object.
    object->action = action.release();
    object->score = score.release();
    object->win_in = win_in.release();
    object->pv = pv.release();
    return reinterpret_cast<PyObject*>(object);
}

// Builds the record handed both to on_depth and to the caller of search. Everything that can fail
// is made before the object where possible, so the error paths mostly just let the Refs drop what
// they hold.
PyObject* result_object(const vorn::Board& root, const vorn::SearchResult& r) noexcept {
    Ref lines{
        tuple_of(r.lines.size(), [&](std::size_t i) { return line_object(root, r.lines[i]); })};
    if (!lines) return nullptr;
    Ref depth{PyLong_FromLong(r.depth)};
    Ref seldepth{PyLong_FromLong(r.seldepth)};
    Ref nodes{PyLong_FromUnsignedLongLong(r.nodes)};
    // The count is in nanoseconds: 2,500,000,000 becomes 2.5 seconds.
    Ref time{PyFloat_FromDouble(static_cast<double>(r.time.count()) / 1e9)};
    if (!depth || !seldepth || !nodes || !time) return nullptr;
    ResultObject* object = PyObject_New(ResultObject, result_type);
    if (!object) return nullptr;
    // Without lines there is no best action: the record gets None, a score of 0.0, None and an
    // empty tuple. engine_play recognises this case by the None action and leaves the game alone.
    if (r.lines.empty()) {
        object->action = Py_NewRef(Py_None);
        object->score = PyFloat_FromDouble(0.0);
        object->win_in = Py_NewRef(Py_None);
        object->pv = PyTuple_New(0);
    } else {
        // The top-level fields share the first line's objects, so result.action and
        // result.lines[0].action are the same object. The pointer is borrowed from the tuple,
        // which stays alive through its Ref until it moves into the record below.
        const auto* first = reinterpret_cast<LineObject*>(PyTuple_GET_ITEM(lines.get(), 0));
        object->action = Py_NewRef(first->action);
        object->score = Py_NewRef(first->score);
        object->win_in = Py_NewRef(first->win_in);
        object->pv = Py_NewRef(first->pv);
    }
    object->depth = depth.release();
    object->seldepth = seldepth.release();
    object->nodes = nodes.release();
    object->time = time.release();
    object->lines = lines.release();
    // The two allocations of the empty case are tested only here, after all nine fields hold
    // something. Dropping the object earlier would make result_dealloc read fields that were never
    // set.
    if (!object->score || !object->pv) {
        Py_DECREF(object);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(object);
}

void line_dealloc(PyObject* self) noexcept {
    auto* o = reinterpret_cast<LineObject*>(self);
    Py_XDECREF(o->action);
    Py_XDECREF(o->score);
    Py_XDECREF(o->win_in);
    Py_XDECREF(o->pv);
    // The type is read before the memory is freed and released after it. Instances of a heap type
    // own a reference to their type, which PyObject_New took, so leaving out the decrement would
    // leak one per record.
    PyTypeObject* type = Py_TYPE(self);
    PyObject_Free(self);
    Py_DECREF(type);
}

void result_dealloc(PyObject* self) noexcept {
    auto* o = reinterpret_cast<ResultObject*>(self);
    // XDECREF rather than DECREF, because result_object may drop a record whose score or pv could
    // not be allocated and is still null.
    for (PyObject* field : {o->action, o->score, o->win_in, o->pv, o->depth, o->seldepth, o->nodes,
                            o->time, o->lines})
        Py_XDECREF(field);
    PyTypeObject* type = Py_TYPE(self);
    PyObject_Free(self);
    Py_DECREF(type);
}

PyObject* line_repr(PyObject* self) noexcept {
    const auto* o = reinterpret_cast<LineObject*>(self);
    return PyUnicode_FromFormat("SearchLine(action=%S, score=%R, win_in=%R, pv=%R)", o->action,
                                o->score, o->win_in, o->pv);
}

PyObject* result_repr(PyObject* self) noexcept {
    const auto* o = reinterpret_cast<ResultObject*>(self);
    return PyUnicode_FromFormat("SearchResult(action=%S, score=%R, win_in=%R, depth=%R, nodes=%R)",
                                o->action, o->score, o->win_in, o->depth, o->nodes);
}

// Reads the limits of a search or a move: a level's limit first, then the explicit ones in
// its place. False with an exception set for a value out of range or an unknown level.
bool read_limits(PyObject* level, PyObject* depth, PyObject* nodes, PyObject* time,
                 vorn::SearchLimits& limits) noexcept {
    // The level comes first so that an explicit limit of the same kind overwrites it. Each
    // explicit limit writes its own field alone: level "easy" with nodes=1000 ends with 1000
    // nodes, while "easy" with depth=4 carries 300 nodes and depth 4 together.
    if (level != Py_None) {
        if (!PyUnicode_Check(level)) {
            raise_cannot_cast(level, "str");
            name_argument("level");
            return false;
        }
        const Level* found = nullptr;
        for (const Level& l : LEVELS)
            if (PyUnicode_CompareWithASCIIString(level, l.name) == 0) found = &l;
        if (!found) {
            PyErr_Format(PyExc_ValueError, UNKNOWN_LEVEL, level);
            return false;
        }
        limits.nodes = found->nodes;
        if (found->seconds)
            limits.time =
                std::chrono::nanoseconds{static_cast<std::int64_t>(*found->seconds * 1e9)};
    }
    if (depth != Py_None) {
        const long d = PyLong_AsLong(depth);
        // -1 is both a possible value and the error signal, so the pending exception decides. A
        // real -1 passes this line and is refused by the range check below.
        if (d == -1 && PyErr_Occurred()) return false;
        if (d < 1 || d > vorn::MAX_DEPTH) {
            PyErr_Format(PyExc_ValueError, DEPTH_RANGE, vorn::MAX_DEPTH);
            return false;
        }
        limits.depth = static_cast<int>(d);
    }
    if (nodes != Py_None) {
        // A negative number or one past 64 bits already fails in this conversion, which leaves
        // zero as the one value to refuse by hand.
        const unsigned long long n = PyLong_AsUnsignedLongLong(nodes);
        if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
        if (n == 0) {
            PyErr_SetString(PyExc_ValueError, NODES_RANGE);
            return false;
        }
        limits.nodes = n;
    }
    if (time != Py_None) {
        const double seconds = PyFloat_AsDouble(time);
        if (seconds == -1.0 && PyErr_Occurred()) return false;
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused too. The upper bound also keeps the conversion below in range: 1e9 seconds are
        // 1e18 nanoseconds, under the signed 64-bit limit of about 9.2e18.
        if (!(seconds > 0.0) || seconds > 1e9) {
            PyErr_SetString(PyExc_ValueError, TIME_RANGE);
            return false;
        }
        limits.time = std::chrono::nanoseconds{static_cast<std::int64_t>(seconds * 1e9)};
    }
    return true;
}

// Progress and the end of a search, handed from the search threads to the caller's.
struct Mailbox {
    // Guards reports and done. The search thread takes it without ever needing the interpreter
    // lock, and the calling thread takes it only after giving that lock up, so neither can block
    // the other by holding both.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<vorn::SearchResult> reports;
    bool done = false;
};

// Runs the search on a thread of its own while the caller's thread, without the interpreter
// lock, wakes every few milliseconds to run signal handlers, watch `cancel` and call
// `on_depth`. Ctrl-C and a raising callback stop the search and raise; a cancel stops it and
// returns the best result so far.
PyObject* run_search(PyObject* self, const vorn::SearchRoot& root, const vorn::SearchLimits& limits,
                     const vorn::StopFlag* cancel, PyObject* on_depth) noexcept {
    EngineState& st = state_of(self);
    // A root the endgame tables hold needs no search: they know its best action.
    if (st.endgames) {
        // Answered before the busy flag is taken, so such a root gets its result even while
        // another search runs on this engine. The limits, cancel and on_depth play no part on this
        // path.
        std::optional<vorn::SearchResult> known;
        if (!fits_in_memory([&] { known = vorn::table_root(*st.endgames, root); }))
            return PyErr_NoMemory();
        if (known) return result_object(root.board, *known);
    }
    if (st.busy.exchange(true)) {
        PyErr_SetString(PyExc_RuntimeError, ENGINE_BUSY);
        return nullptr;
    }
    // Frees the engine on every way out, including the failure to start a thread. It is built only
    // after the exchange succeeded, so a refused call never clears the flag of the search that is
    // running.
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false); }
    } release{st.busy};
    // Clears a request left over from an earlier search or from a stop made while the engine was
    // idle. It must follow the busy check: a second caller resetting the flag first would undo a
    // stop meant for the running search.
    st.stop.reset();
    Mailbox mail;
    vorn::SearchResult result;
    bool out_of_memory = false;
    // Stays empty when on_depth is None. Then no reports are ever queued, and the loop below never
    // tries to call None.
    vorn::DepthCallback report;
    if (on_depth != Py_None)
        report = [&mail](const vorn::SearchResult& r) {
            // Runs on a search thread without the interpreter lock, so it must not touch Python
            // objects. It only copies the result into the mailbox; the calling thread turns it
            // into a record.
            const std::lock_guard<std::mutex> lock{mail.mutex};
            mail.reports.push_back(r);
            mail.wake.notify_all();
        };
    std::thread searcher;
    try {
        // The thread works on this function's locals by reference. Once it has started, every path
        // must therefore reach the join below; returning early would also destroy a joinable
        // std::thread, which terminates the process.
        searcher = std::thread{[&] {
            out_of_memory =
                !fits_in_memory([&] { result = st.engine.search(root, limits, &st.stop, report); });
            // Written after the result and out_of_memory are final, so seeing done under the same
            // mutex means the search has ended. A failed allocation is passed on as a flag, since
            // this thread holds no interpreter lock with which to raise.
            const std::lock_guard<std::mutex> lock{mail.mutex};
            mail.done = true;
            mail.wake.notify_all();
        }};
    } catch (const std::system_error&) {
        PyErr_SetString(PyExc_RuntimeError, NO_SEARCH_THREAD);
        return nullptr;
    }
    bool failed = false;
    for (;;) {
        std::deque<vorn::SearchResult> reports;
        bool done;
        // Other Python threads run during this wait, which is what lets one of them call
        // engine.stop(). The inner block releases the mutex before the interpreter lock is taken
        // back; otherwise a report could stall until this thread got that lock.
        Py_BEGIN_ALLOW_THREADS;
        {
            std::unique_lock<std::mutex> lock{mail.mutex};
            mail.wake.wait_for(lock, WAKE_INTERVAL,
                               [&] { return mail.done || !mail.reports.empty(); });
            // Reports and done are taken together under the lock. The final pass thus still
            // delivers reports queued just before the end, because done is acted on only after
            // they are handled.
            reports.swap(mail.reports);
            done = mail.done;
        }
        Py_END_ALLOW_THREADS;
        // After a failure the loop keeps waiting for the search to end, but runs no more Python
        // code, so the first exception stays pending and is the one the caller sees. Later reports
        // are taken from the mailbox and dropped.
        if (!failed) {
            for (const vorn::SearchResult& r : reports) {
                const Ref info{result_object(root.board, r)};
                const Ref returned{info ? PyObject_CallOneArg(on_depth, info.get()) : nullptr};
                if (!returned) {
                    failed = true;
                    break;
                }
            }
            // Signal handlers run here, as the interpreter lock is held again; an exception from
            // one, such as KeyboardInterrupt, ends the search like a raising callback.
            if (!failed && PyErr_CheckSignals() < 0) failed = true;
            // Only a request: the loop goes round until the search thread reports done. A cancel
            // does not set failed, so the result found so far is still returned.
            if (failed || (cancel && cancel->requested())) st.stop.request();
        }
        if (done) break;
    }
    searcher.join();
    if (failed) return nullptr;
    if (out_of_memory) return PyErr_NoMemory();
    return result_object(root.board, result);
}

// The root of a search over a Board or a Game; false with TypeError for anything else.
bool read_root(PyObject* position, vorn::SearchRoot& root) noexcept {
    if (Py_IS_TYPE(position, types.board))
        return engine_call([&] {
            root = vorn::root_of(as<BoardObject>(position)->value);
            return true;
        });
    if (Py_IS_TYPE(position, types.game))
        return with_access<Shared>(as<GameObject>(position)->access, [&] {
            return engine_call([&] {
                root = vorn::root_of(record_of(position));
                return true;
            });
        });
    raise_cannot_cast(position, "Board | Game");
    name_argument("position");
    return false;
}

PyObject* engine_search(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"position", "depth",  "nodes",    "time", "level",
                                  "multipv",  "cancel", "on_depth", nullptr};
    PyObject* position;
    PyObject* depth = Py_None;
    PyObject* nodes = Py_None;
    PyObject* time = Py_None;
    PyObject* level = Py_None;
    Py_ssize_t multipv = 1;
    PyObject* cancel = Py_None;
    PyObject* on_depth = Py_None;
    // The letters after O follow the order of names and of the pointers: four objects, n for the
    // Py_ssize_t multipv, then two objects. A new keyword has to be added in all three places. The
    // dollar sign makes everything after position keyword-only.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOOnOO:search", const_cast<char**>(names),
                                     &position, &depth, &nodes, &time, &level, &multipv, &cancel,
                                     &on_depth))
        return nullptr;
    vorn::SearchLimits limits;
    if (!read_limits(level, depth, nodes, time, limits)) return nullptr;
    if (multipv < 1 || multipv > 256) {
        PyErr_SetString(PyExc_ValueError, MULTIPV_RANGE);
        return nullptr;
    }
    limits.multipv = static_cast<unsigned>(multipv);
    if (on_depth != Py_None && !PyCallable_Check(on_depth)) {
        PyErr_SetString(PyExc_TypeError, ON_DEPTH_CALLABLE);
        return nullptr;
    }
    // Two levels of empty: no value means the argument was wrong and an exception is set, while a
    // null pointer inside means there is no flag to watch, which run_search tests for.
    const auto cancel_flag = convert_cancel(cancel, "cancel");
    if (!cancel_flag) return nullptr;
    vorn::SearchRoot root;
    // Read last, because converting the limits can run Python code through __index__ or __float__.
    // The root then shows the position as it stands after that code.
    if (!read_root(position, root)) return nullptr;
    return run_search(self, root, limits, *cancel_flag, on_depth);
}

PyObject* engine_play(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"game", "level", "depth", "nodes", "time", "cancel", nullptr};
    PyObject* game;
    PyObject* level = Py_None;
    PyObject* depth = Py_None;
    PyObject* nodes = Py_None;
    PyObject* time = Py_None;
    PyObject* cancel = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOOO:play", const_cast<char**>(names),
                                     &game, &level, &depth, &nodes, &time, &cancel))
        return nullptr;
    // Checked here although read_root checks too: read_root also accepts a Board, and the code
    // below treats the object as a Game.
    if (!Py_IS_TYPE(game, types.game)) {
        raise_cannot_cast(game, "Game");
        name_argument("game");
        return nullptr;
    }
    vorn::SearchLimits limits;
    // The default level applies only when no limit at all is given. play(game) searches 5,000
    // nodes, whereas play(game, depth=6) is bounded by depth alone.
    if (level == Py_None && depth == Py_None && nodes == Py_None && time == Py_None) {
        const Ref medium{PyUnicode_FromString("medium")};
        if (!medium || !read_limits(medium.get(), depth, nodes, time, limits)) return nullptr;
    } else if (!read_limits(level, depth, nodes, time, limits)) {
        return nullptr;
    }
    const auto cancel_flag = convert_cancel(cancel, "cancel");
    if (!cancel_flag) return nullptr;
    vorn::SearchRoot root;
    if (!read_root(game, root)) return nullptr;
    const std::size_t moves_before = record_of(game).history.size();
    Ref result{run_search(self, root, limits, *cancel_flag, Py_None)};
    if (!result) return nullptr;
    PyObject* action = reinterpret_cast<ResultObject*>(result.get())->action;
    if (action == Py_None) return result.release();
    // The comparison and the move happen under one exclusive access, so nothing can change the
    // game between them.
    return with_access<Exclusive>(as<GameObject>(game)->access, [&]() -> PyObject* {
        vorn::GameRecord& g = record_of(game);
        // Both tests are needed: the same board can come up again later in a game, and an equal
        // number of moves says nothing about the position.
        if (g.board != root.board || g.history.size() != moves_before) {
            PyErr_SetString(PyExc_RuntimeError, GAME_CHANGED);
            return nullptr;
        }
        return engine_call([&]() -> PyObject* {
            // The result is released only after the move succeeds. If make_move throws, the Ref
            // still owns the record and frees it.
            vorn::make_move(g, as<ActionObject>(action)->action);
            return result.release();
        });
    });
}

PyObject* engine_stop(PyObject* self, PyObject*) noexcept {
    // Does not look at busy, since its purpose is to reach an engine that is in use. It returns at
    // once, without waiting for the search to end.
    state_of(self).stop.request();
    Py_RETURN_NONE;
}

PyObject* engine_clear(PyObject* self, PyObject*) noexcept {
    EngineState& st = state_of(self);
    // The flag is held over the unlocked clear, so a search started meanwhile from another Python
    // thread is refused and cannot read a table that is being emptied.
    if (st.busy.exchange(true)) {
        PyErr_SetString(PyExc_RuntimeError, ENGINE_BUSY);
        return nullptr;
    }
    Py_BEGIN_ALLOW_THREADS;
    st.engine.clear();
    Py_END_ALLOW_THREADS;
    st.busy.store(false);
    Py_RETURN_NONE;
}

PyObject* features_tuple(const vorn::Features& f) noexcept {
    return tuple_of(f.size(), [&](std::size_t i) { return PyLong_FromLong(f[i]); });
}

std::optional<vorn::Board> board_argument(PyObject* board) noexcept {
    if (Py_IS_TYPE(board, types.board)) return as<BoardObject>(board)->value;
    raise_cannot_cast(board, "Board");
    name_argument("board");
    return std::nullopt;
}

PyObject* engine_features(PyObject*, PyObject* board) noexcept {
    const auto b = board_argument(board);
    if (!b) return nullptr;
    return features_tuple(vorn::features(*b));
}

// Reads only the board and the engine's options, so it does not take the busy flag and also works
// during a search.
PyObject* engine_evaluate(PyObject* self, PyObject* board) noexcept {
    const auto b = board_argument(board);
    if (!b) return nullptr;
    const vorn::Score s = vorn::evaluate(*b, state_of(self).engine.options().weights);
    return PyFloat_FromDouble(static_cast<double>(s) / vorn::MAN_SCORE);
}

PyObject* weights_dict(const vorn::EvalWeights& w) noexcept {
    Ref dict{PyDict_New()};
    if (!dict) return nullptr;
    for (std::size_t i = 0; i < vorn::FEATURE_COUNT; ++i) {
        const Ref value{PyLong_FromLong(w.weights[i])};
        // The name is passed as a C string, so the entries of FEATURE_NAMES must end in a null
        // character, which a string_view does not promise by itself. The dict takes its own
        // reference to the value.
        if (!value ||
            PyDict_SetItemString(dict.get(), vorn::FEATURE_NAMES[i].data(), value.get()) < 0)
            return nullptr;
    }
    return dict.release();
}

PyObject* engine_weights(PyObject* self, void*) noexcept {
    return weights_dict(state_of(self).engine.options().weights);
}

PyObject* engine_threads(PyObject* self, void*) noexcept {
    return PyLong_FromUnsignedLong(state_of(self).engine.options().threads);
}

PyObject* engine_table_mb(PyObject* self, void*) noexcept {
    return PyLong_FromSize_t(state_of(self).table_mb);
}

std::optional<std::int32_t> weight_value(PyObject* value) noexcept {
    const long w = PyLong_AsLong(value);
    if (w == -1 && PyErr_Occurred()) return std::nullopt;
    if (w < -100'000 || w > 100'000) {
        PyErr_SetString(PyExc_ValueError, WEIGHT_RANGE);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(w);
}

// "default", "material", a mapping from feature names to weights (others 0) or a sequence of
// one weight per feature.
std::optional<vorn::EvalWeights> read_weights(PyObject* o) noexcept {
    // Strings are handled first because a str is itself a sequence: left to the last branch, an
    // unknown preset would be split into characters and give a misleading error.
    if (PyUnicode_Check(o)) {
        if (PyUnicode_CompareWithASCIIString(o, "default") == 0) return vorn::DEFAULT_WEIGHTS;
        if (PyUnicode_CompareWithASCIIString(o, "material") == 0) return vorn::MATERIAL_WEIGHTS;
        PyErr_Format(PyExc_ValueError, UNKNOWN_PRESET, o);
        return std::nullopt;
    }
    // Starts with every weight at zero, which is how features absent from a dict come to weigh
    // nothing.
    vorn::EvalWeights w{};
    if (PyDict_Check(o)) {
        Py_ssize_t pos = 0;
        PyObject* key;
        PyObject* value;
        while (PyDict_Next(o, &pos, &key, &value)) {
            // A linear search for the key's index. A key that is not a str matches no name, so i
            // runs to FEATURE_COUNT and it is reported like an unknown name.
            std::size_t i = 0;
            while (i < vorn::FEATURE_COUNT &&
                   !(PyUnicode_Check(key) &&
                     PyUnicode_CompareWithASCIIString(key, vorn::FEATURE_NAMES[i].data()) == 0))
                ++i;
            if (i == vorn::FEATURE_COUNT) {
                PyErr_Format(PyExc_ValueError, UNKNOWN_FEATURE, key);
                return std::nullopt;
            }
            const auto v = weight_value(value);
            if (!v) return std::nullopt;
            w.weights[i] = *v;
        }
        return w;
    }
    // Accepts any iterable: a list or tuple is used as it is, others are copied into a list. The
    // items read below are borrowed from it, so it must stay alive through the loop.
    const Ref items{PySequence_Fast(o, WEIGHTS_TYPE)};
    if (!items) return std::nullopt;
    if (PySequence_Fast_GET_SIZE(items.get()) != static_cast<Py_ssize_t>(vorn::FEATURE_COUNT)) {
        PyErr_Format(PyExc_ValueError, WEIGHTS_LENGTH, vorn::FEATURE_COUNT);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < vorn::FEATURE_COUNT; ++i) {
        const auto v =
            weight_value(PySequence_Fast_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i)));
        if (!v) return std::nullopt;
        w.weights[i] = *v;
    }
    return w;
}

PyObject* engine_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"threads", "table_mb", "weights", "tables", nullptr};
    Py_ssize_t threads = 1;
    Py_ssize_t table_mb = 16;
    PyObject* weights = nullptr;
    PyObject* tables = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$nnOO:Engine", const_cast<char**>(names),
                                     &threads, &table_mb, &weights, &tables))
        return nullptr;
    std::optional<vorn::Tables> endgames;
    if (tables != Py_None) {
        const vorn::Tables* t = tables_value(tables, "tables");
        if (!t) return nullptr;
        endgames = *t;
    }
    if (threads < 1 || threads > MAX_THREADS) {
        PyErr_Format(PyExc_ValueError, THREADS_RANGE, MAX_THREADS);
        return nullptr;
    }
    const std::size_t largest_mb = vorn::largest_table_bytes() >> 20;
    // The lower bound is tested first, so a negative size never reaches the cast, where it would
    // turn into a huge number. The limit is in whole MiB, rounded down, which keeps the shift to
    // bytes within it: 16 becomes 16,777,216.
    if (table_mb < 1 || static_cast<std::size_t>(table_mb) > largest_mb) {
        PyErr_Format(PyExc_ValueError, TABLE_RANGE, largest_mb);
        return nullptr;
    }
    vorn::EngineOptions options;
    options.threads = static_cast<unsigned>(threads);
    options.table_bytes = static_cast<std::size_t>(table_mb) << 20;
    if (weights) {
        const auto w = read_weights(weights);
        if (!w) return nullptr;
        options.weights = *w;
    }
    // Must come before the state is created, because that moves the tables out of endgames.
    if (endgames) options.table_probe = vorn::search_probe(*endgames);
    // tp_alloc returns zeroed memory, so state is null until it is set below. If building the
    // state fails, dropping self runs engine_dealloc, where deleting a null pointer does nothing.
    Ref self{type->tp_alloc(type, 0)};
    if (!self) return nullptr;
    EngineState* st = nullptr;
    // Unlocked: a large table takes a while to clear.
    if (!fits_in_memory_unlocked([&] {
            st = new EngineState{options, static_cast<std::size_t>(table_mb), std::move(endgames)};
        }))
        return PyErr_NoMemory();
    as<EngineObject>(self.get())->state = st;
    return self.release();
}

void engine_dealloc(PyObject* self) noexcept {
    delete as<EngineObject>(self)->state;
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* engine_repr(PyObject* self) noexcept {
    const EngineState& st = state_of(self);
    return PyUnicode_FromFormat("Engine(threads=%u, table_mb=%zu)", st.engine.options().threads,
                                st.table_mb);
}

constexpr int KEYWORDS = METH_VARARGS | METH_KEYWORDS;

// Functions that take keywords have a third parameter, so they are cast to PyCFunction by way of
// void (*)(), which avoids a warning about mismatched function types; the KEYWORDS flags tell the
// interpreter the real form. The text up to the "--" line of each doc becomes the signature that
// Python's inspect shows.
PyMethodDef ENGINE_METHODS[] = {
    {"search", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(engine_search)), KEYWORDS,
     "search($self, position, /, *, depth=None, nodes=None, time=None, level=None, multipv=1,\n"
     "       cancel=None, on_depth=None)\n--\n\n"
     "Searches a Board or a Game and returns a SearchResult.\n"
     "\n"
     "Limits: `depth` in plies, `nodes` (positions the search moves into), `time` in\n"
     "seconds, or a named `level` (explicit limits replace the level's); with none the\n"
     "search runs until stopped. A Game's history counts: a position that occurred\n"
     "before is a draw, and so is the 150th action without a capture. `multipv` asks\n"
     "for that many best lines. `on_depth(result)` is called after each completed\n"
     "depth. The interpreter lock is released while searching; `engine.stop()` from\n"
     "another thread, or `cancel.cancel()` on the vorn.Cancel given as `cancel`, ends\n"
     "the search with the best result so far, and Ctrl-C raises KeyboardInterrupt. A\n"
     "finished game gives a result without action."},
    {"play", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(engine_play)), KEYWORDS,
     "play($self, game, /, *, level=None, depth=None, nodes=None, time=None, cancel=None)\n"
     "--\n\n"
     "Searches the game's position and makes the best action on the game; returns the\n"
     "SearchResult. Without limits it plays at level \"medium\". A finished game is\n"
     "left as it is (the result has no action)."},
    {"stop", engine_stop, METH_NOARGS,
     "stop($self)\n--\n\n"
     "Asks the running search, if any, to stop and return its best result so far.\n"
     "Safe from any thread."},
    {"clear", engine_clear, METH_NOARGS,
     "clear($self)\n--\n\n"
     "Forgets the transposition table and the move-ordering statistics: a search on one\n"
     "thread with a node or depth limit then gives the same result every time."},
    {"features", engine_features, METH_O | METH_STATIC,
     "features(board, /)\n--\n\n"
     "Returns the evaluation's feature counts of a board from its side to move's point\n"
     "of view, one int per name of Engine.FEATURES."},
    {"evaluate", engine_evaluate, METH_O,
     "evaluate($self, board, /)\n--\n\n"
     "Returns the static evaluation of a board in men, from its side to move's point of\n"
     "view: the engine's weights times Engine.features(board)."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef ENGINE_PROPERTIES[] = {
    {"threads", engine_threads, nullptr, "The number of search threads.", nullptr},
    {"table_mb", engine_table_mb, nullptr, "The transposition table's size in MiB.", nullptr},
    {"weights", engine_weights, nullptr,
     "The evaluation weights, in hundredths of a man per unit of each feature.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* ENGINE_DOC =
    "Engine(*, threads=1, table_mb=16, weights=\"default\", tables=None)\n--\n\n"
    "A search engine: iterative deepening alpha-beta with a transposition table shared\n"
    "by `threads` threads. `weights` is \"default\" (fitted), \"material\" (a man 1, a\n"
    "king 3), a dict from feature names to weights in hundredths of a man (missing\n"
    "names weigh 0) or a sequence of one weight per name of Engine.FEATURES. With\n"
    "`tables` (a vorn.Tables) a root the tables hold is answered with their best action\n"
    "and the search scores the positions they hold by their value.";

#if PY_VERSION_HEX >= 0x030C0000
// Python 3.12 provides these names in Python.h under a Py_ prefix; earlier versions have the old
// ones from structmember.h. With this member type a null field raises AttributeError when read.
constexpr int OBJECT_MEMBER = Py_T_OBJECT_EX;
constexpr int READ_ONLY = Py_READONLY;
#else
constexpr int OBJECT_MEMBER = T_OBJECT_EX;
constexpr int READ_ONLY = READONLY;
#endif

PyMemberDef LINE_MEMBERS[] = {
    {"action", OBJECT_MEMBER, offsetof(LineObject, action), READ_ONLY, "The line's first action."},
    {"score", OBJECT_MEMBER, offsetof(LineObject, score), READ_ONLY,
     "The score in men for the side to move; inf or -inf for a won or lost line."},
    {"win_in", OBJECT_MEMBER, offsetof(LineObject, win_in), READ_ONLY,
     "Plies to the end of a won (positive) or lost (negative) line, else None."},
    {"pv", OBJECT_MEMBER, offsetof(LineObject, pv), READ_ONLY,
     "The principal variation: a tuple of actions, the first action included."},
    {nullptr, 0, 0, 0, nullptr},
};

PyMemberDef RESULT_MEMBERS[] = {
    {"action", OBJECT_MEMBER, offsetof(ResultObject, action), READ_ONLY,
     "The best action, or None when the game has ended."},
    {"score", OBJECT_MEMBER, offsetof(ResultObject, score), READ_ONLY,
     "The best line's score in men for the side to move; inf or -inf when won or lost."},
    {"win_in", OBJECT_MEMBER, offsetof(ResultObject, win_in), READ_ONLY,
     "Plies to the end of a won (positive) or lost (negative) game, else None."},
    {"pv", OBJECT_MEMBER, offsetof(ResultObject, pv), READ_ONLY,
     "The principal variation of the best line."},
    {"depth", OBJECT_MEMBER, offsetof(ResultObject, depth), READ_ONLY,
     "The deepest depth completed, in plies."},
    {"seldepth", OBJECT_MEMBER, offsetof(ResultObject, seldepth), READ_ONLY,
     "The deepest ply reached, extensions included."},
    {"nodes", OBJECT_MEMBER, offsetof(ResultObject, nodes), READ_ONLY,
     "Positions the search moved into, over all threads."},
    {"time", OBJECT_MEMBER, offsetof(ResultObject, time), READ_ONLY, "Seconds the search took."},
    {"lines", OBJECT_MEMBER, offsetof(ResultObject, lines), READ_ONLY,
     "The best lines, best first: a tuple of SearchLine (one unless multipv asked more)."},
    {nullptr, 0, 0, 0, nullptr},
};

// Shared by the two record types. Instantiation from Python is disallowed, so line_object and
// result_object are the only makers and no record with unset fields can reach a repr or a member
// read.
PyTypeObject* make_record_type(const char* name, const char* doc, PyMemberDef* members,
                               destructor dealloc, reprfunc repr, int basicsize) noexcept {
    PyType_Slot slots[] = {
        doc_slot(doc),          slot(Py_tp_dealloc, dealloc),
        slot(Py_tp_repr, repr), slot(Py_tp_members, members),
        {0, nullptr},
    };
    PyType_Spec form{
        .name = name,
        .basicsize = basicsize,
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .slots = slots,
    };
    return make_type(form);
}

// The levels as a dict from name to the keyword arguments of the one limit each sets.
PyObject* levels_dict() noexcept {
    Ref dict{PyDict_New()};
    if (!dict) return nullptr;
    for (const Level& l : LEVELS) {
        // Each value can be passed straight back as keyword arguments: "novice" maps to {"nodes":
        // 30} and "full" to {"time": 2.0}. The K format reads an unsigned 64-bit integer and d a
        // double.
        const Ref value{l.nodes ? Py_BuildValue("{sK}", "nodes", *l.nodes)
                                : Py_BuildValue("{sd}", "time", *l.seconds)};
        if (!value || PyDict_SetItemString(dict.get(), l.name, value.get()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* feature_names() noexcept {
    return tuple_of(vorn::FEATURE_COUNT,
                    [](std::size_t i) { return new_str(vorn::FEATURE_NAMES[i]); });
}

PyTypeObject* make_engine_type() noexcept {
    PyType_Slot slots[] = {
        doc_slot(ENGINE_DOC),
        slot(Py_tp_new, &engine_new),
        slot(Py_tp_dealloc, &engine_dealloc),
        slot(Py_tp_repr, &engine_repr),
        slot(Py_tp_methods, ENGINE_METHODS),
        slot(Py_tp_getset, ENGINE_PROPERTIES),
        {0, nullptr},
    };
    PyType_Spec form{
        .name = "builtins.Engine",
        .basicsize = sizeof(EngineObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    Ref type{reinterpret_cast<PyObject*>(make_type(form))};
    if (!type) return nullptr;
    const Ref features{feature_names()};
    const Ref levels{levels_dict()};
    const Ref material{weights_dict(vorn::MATERIAL_WEIGHTS)};
    const Ref hand_set{weights_dict(vorn::DEFAULT_WEIGHTS)};
    // The keys repeat the preset names that read_weights accepts, so a new preset belongs in both
    // places. The O format adds references of its own, and the Refs still drop theirs.
    const Ref presets{material && hand_set ? Py_BuildValue("{sOsO}", "default", hand_set.get(),
                                                           "material", material.get())
                                           : nullptr};
    // These attributes are set after the type exists, which works because it is not flagged
    // immutable. A failure drops the half-built type, and add_search_classes then keeps no pointer
    // to it.
    if (!features || !levels || !presets ||
        PyObject_SetAttrString(type.get(), "FEATURES", features.get()) < 0 ||
        PyObject_SetAttrString(type.get(), "LEVELS", levels.get()) < 0 ||
        PyObject_SetAttrString(type.get(), "PRESETS", presets.get()) < 0)
        return nullptr;
    return reinterpret_cast<PyTypeObject*>(type.release());
}

constexpr const char* RESULT_DOC =
    "What Engine.search returns: the best action, its score and principal variation,\n"
    "the depth reached, the nodes searched, the time taken and every line asked for.";
constexpr const char* LINE_DOC = "One of a search's best lines: its first action, score and pv.";

}  // namespace

bool add_search_classes(PyObject* module) noexcept {
    // Each type is made on the first call and kept in its global, so a repeated call adds the same
    // classes again. If a later one fails, those already made stay and are reused by the next
    // attempt.
    if (!engine_type && !(engine_type = make_engine_type())) return false;
    if (!result_type &&
        !(result_type = make_record_type("builtins.SearchResult", RESULT_DOC, RESULT_MEMBERS,
                                         &result_dealloc, &result_repr, sizeof(ResultObject))))
        return false;
    if (!line_type &&
        !(line_type = make_record_type("builtins.SearchLine", LINE_DOC, LINE_MEMBERS, &line_dealloc,
                                       &line_repr, sizeof(LineObject))))
        return false;
    // PyModule_AddObjectRef takes its own reference, so the globals keep theirs and remain valid
    // for PyObject_New even if the name is deleted from the module.
    return PyModule_AddObjectRef(module, "Engine", reinterpret_cast<PyObject*>(engine_type)) == 0 &&
           PyModule_AddObjectRef(module, "SearchResult",
                                 reinterpret_cast<PyObject*>(result_type)) == 0 &&
           PyModule_AddObjectRef(module, "SearchLine", reinterpret_cast<PyObject*>(line_type)) == 0;
}

}  // namespace vorn::py
