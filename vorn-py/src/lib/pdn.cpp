/*
 * Carries games between the engine's game-file reader and writer and plain Python tuples. For
 * reading, a capsule owns an engine reader that lives across calls; each feed first parses text
 * into C++ values with no Python object touched, then turns those values into (is_error, fields)
 * pairs. A busy flag on the reader turns away a call that overlaps another. Writing goes the other
 * way: arguments are checked and copied into an engine game first, and only then does the engine
 * produce text or a description of why it cannot.
 */
#include "vorn/pdn.hpp"

#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bind.hpp"
#include "convert.hpp"
#include "keyword_only.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// PyCapsule_GetPointer compares this name before giving out the pointer, so a capsule of another
// kind ends in an exception, not in a wrong cast to ReaderHolder.
constexpr const char* READER_CAPSULE = "vorn._PdnReader";

// One reader per capsule; a capsule is not for two calls at once.
struct ReaderHolder {
    vorn::PdnReader reader;
    // The interpreter lock cannot guard the reader, since parsing runs without it; this flag does,
    // and Busy is what takes and clears it.
    std::atomic<bool> busy{false};
};

// Runs when the last reference to the capsule goes, and frees the reader with any state it kept
// between feeds.
void reader_destructor(PyObject* capsule) noexcept {
    delete static_cast<ReaderHolder*>(PyCapsule_GetPointer(capsule, READER_CAPSULE));
}

// A game as the reader gave it, with each action's detailed form worked out while the lock
// is released.
struct ReadGame {
    vorn::PdnGame game;
    // paths[i] belongs to actions[i] of the game; game_item indexes both with one counter, so the
    // lengths must match.
    std::vector<vorn::ActionPath> paths;
};
using ReadItem = std::variant<ReadGame, vorn::PdnError>;

PyObject* notes_tuple(const std::vector<vorn::PdnNote>& notes) noexcept {
    return tuple_of(notes.size(), [&](std::size_t i) -> PyObject* {
        Ref text{new_str(notes[i].text)};
        if (!text) return nullptr;
        // "O" takes its own reference to the text, so the Ref still releases the one made here.
        return Py_BuildValue("(nO)", static_cast<Py_ssize_t>(notes[i].ply), text.get());
    });
}

PyObject* tags_tuple(const std::vector<vorn::PdnTag>& tags) noexcept {
    return tuple_of(tags.size(), [&](std::size_t i) -> PyObject* {
        Ref name{new_str(tags[i].name)};
        Ref value{new_str(tags[i].value)};
        if (!name || !value) return nullptr;
        return PyTuple_Pack(2, name.get(), value.get());
    });
}

// (False, (tags, start, actions, comments, annotations, result)).
PyObject* game_item(const ReadGame& read) noexcept {
    const vorn::PdnGame& g = read.game;
    Ref tags{tags_tuple(g.tags)};
    if (!tags) return nullptr;
    vorn::Team mover = g.start.turn;
    // Sides alternate strictly from the start board's turn: if White starts, items 0 and 2 are
    // White's and item 1 is Black's. The running mover is right only because tuple_of calls in
    // index order.
    Ref actions{tuple_of(g.actions.size(), [&](std::size_t i) {
        PyObject* action = new_action_object(mover, g.actions[i], read.paths[i]);
        mover = vorn::opponent(mover);
        return action;
    })};
    if (!actions) return nullptr;
    Ref start{board_object(g.start)};
    Ref comments{notes_tuple(g.comments)};
    Ref annotations{notes_tuple(g.annotations)};
    Ref result{new_str(g.result)};
    if (!start || !comments || !annotations || !result) return nullptr;
    return Py_BuildValue("(O(OOOOOO))", Py_False, tags.get(), start.get(), actions.get(),
                         comments.get(), annotations.get(), result.get());
}

// (True, (game, line, column, token, message, ply or None, fen)).
PyObject* error_item(const vorn::PdnError& e) noexcept {
    Ref token{new_str(e.token)};
    Ref message{new_str(e.message)};
    Ref fen{new_str(e.fen)};
    if (!token || !message || !fen) return nullptr;
    // The test is whether a ply is present, not whether it is nonzero: ply 0 comes out as 0, and
    // None means the error has no ply.
    Ref ply{e.ply ? PyLong_FromSize_t(*e.ply) : Py_NewRef(Py_None)};
    if (!ply) return nullptr;
    return Py_BuildValue("(O(nnnOOOO))", Py_True, static_cast<Py_ssize_t>(e.game),
                         static_cast<Py_ssize_t>(e.line), static_cast<Py_ssize_t>(e.column),
                         token.get(), message.get(), ply.get(), fen.get());
}

// Feeds the text and takes every game it completes, with no Python object touched; a stop
// request ends it between two games.
std::vector<ReadItem> read_games(vorn::PdnReader& reader, std::string_view text, bool last,
                                 const vorn::StopFlag& stop) {
    std::vector<ReadItem> items;
    reader.feed(text, last);
    // The check stands before each item is taken, so a game already taken gets all its paths and
    // is never left half filled.
    while (!stop.requested()) {
        auto next = reader.next();
        // An empty result means the text fed so far completes nothing more.
        if (!next) break;
        if (auto* error = std::get_if<vorn::PdnError>(&*next)) {
            items.emplace_back(std::move(*error));
            continue;
        }
        // The game is moved out of the reader's item, so from here on it must be read through
        // read.game.
        ReadGame read{std::move(std::get<vorn::PdnGame>(*next)), {}};
        read.paths.reserve(read.game.actions.size());
        vorn::Board before = read.game.start;
        for (const vorn::Action& a : read.game.actions) {
            // A path is worked out on the board before its action, so the board advances only
            // afterwards.
            read.paths.push_back(vorn::to_detailed(a, before.turn, before));
            before = vorn::apply(before, a);
        }
        items.emplace_back(std::move(read));
    }
    return items;
}

// Claims a reader for the length of a scope. Test it right after making it: false means another
// call has the reader and RuntimeError is set, so it must be made while holding the interpreter
// lock.
class Busy {
public:
    explicit Busy(ReaderHolder& holder) noexcept : holder_{holder} {
        // exchange sets the flag and returns its old value in one step, so of two threads arriving
        // together just one sees false and holds the reader.
        held_ = !holder_.busy.exchange(true);
        if (!held_) PyErr_SetString(PyExc_RuntimeError, ALREADY_BORROWED);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() {
        // A refused claim must leave the flag alone, or it would release the reader under the call
        // that is still using it.
        if (held_) holder_.busy.store(false);
    }
    explicit operator bool() const noexcept { return held_; }

private:
    ReaderHolder& holder_;
    bool held_ = false;
};

// The order of the names fixes the indexes used on the bound arguments; the first three may be
// positional, and cancel is by keyword only.
Signature<4> PDN_FEED{"vorn._pdn_feed()", {"reader", "text", "last", "cancel"}};

// Converts an item of a (ply, text) sequence.
bool note_of(PyObject* item, vorn::PdnNote& note) {
    // The size check must come first, because PyTuple_GET_ITEM does no checking of its own.
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
        PyErr_SetString(PyExc_TypeError, PDN_NOTE_PAIR);
        return false;
    }
    const Py_ssize_t ply = PyLong_AsSsize_t(PyTuple_GET_ITEM(item, 0));
    // -1 is also the conversion's error mark, so only a pending exception tells failure apart. A
    // real -1 goes on to the ValueError below.
    if (ply == -1 && PyErr_Occurred()) return false;
    if (ply < 0) {
        PyErr_SetString(PyExc_ValueError, PDN_NOTE_PLY);
        return false;
    }
    const auto text = From<std::string_view>::convert(PyTuple_GET_ITEM(item, 1));
    if (!text) return false;
    note = vorn::PdnNote{static_cast<std::size_t>(ply), std::string{*text}};
    return true;
}

// Calls `each` on every item of a tuple or list, stopping at the first false.
template <typename Each>
bool for_each_item(PyObject* sequence, const char* what, Each each) {
    // PySequence_Fast raises TypeError with `what` as its message when the argument cannot be
    // iterated. The Ref keeps the sequence alive while its borrowed items are visited, and `each`
    // must set an exception before returning false, since callers just return null.
    const Ref fast{PySequence_Fast(sequence, what)};
    if (!fast) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!each(items[i])) return false;
    return true;
}

// Converts a sequence of (name, value) pairs of str.
bool tags_of(PyObject* sequence, std::vector<vorn::PdnTag>& tags) {
    return for_each_item(sequence, PDN_TAGS, [&](PyObject* item) {
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
            PyErr_SetString(PyExc_TypeError, PDN_TAG_PAIR);
            return false;
        }
        const auto name = From<std::string_view>::convert(PyTuple_GET_ITEM(item, 0));
        if (!name) return false;
        const auto value = From<std::string_view>::convert(PyTuple_GET_ITEM(item, 1));
        if (!value) return false;
        // Both strings are copied, and pairs are kept in the order given, repeated names included.
        tags.push_back(vorn::PdnTag{std::string{*name}, std::string{*value}});
        return true;
    });
}

Signature<3> PDN_TAGS_OF{"vorn._pdn_tags()", {"tags", "start", "result"}};

// pdn_write relies on comments and annotations standing next to each other, at indexes 3 and 4.
Signature<7> PDN_WRITE{"vorn._pdn_write()",
                       {"tags", "start", "actions", "comments", "annotations", "result", "full"}};

}  // namespace

PyObject* pdn_reader(PyObject*, PyObject*) noexcept {
    ReaderHolder* holder = new (std::nothrow) ReaderHolder;
    if (!holder) return PyErr_NoMemory();
    PyObject* capsule = PyCapsule_New(holder, READER_CAPSULE, reader_destructor);
    // The destructor belongs to the capsule, so without a capsule the holder has to be freed by
    // hand.
    if (!capsule) delete holder;
    return capsule;
}

// Parsing is a long call: it runs with the interpreter lock released and stops for Ctrl-C or
// the cancel object; the caller hands the text over in pieces of a few milliseconds' work.
PyObject* pdn_feed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    const auto bound = bind_keyword_only<3>(PDN_FEED, args, nargs, kwnames);
    if (!bound) return nullptr;
    auto* holder = static_cast<ReaderHolder*>(PyCapsule_GetPointer((*bound)[0], READER_CAPSULE));
    if (!holder) return nullptr;
    const auto text = convert<std::string_view>(PDN_FEED, *bound, 1);
    if (!text) return nullptr;
    const auto last = convert<bool>(PDN_FEED, *bound, 2);
    if (!last) return nullptr;
    const auto cancel = convert_cancel((*bound)[3], "cancel");
    if (!cancel) return nullptr;
    // Claimed only once every argument has converted, and held until the function returns, so the
    // result list is built before another feed can start.
    const Busy busy{*holder};
    if (!busy) return nullptr;
    // The lambda uses the holder and the text by reference without the interpreter lock; the
    // caller's references to the arguments keep both alive until the call ends.
    auto read = long_call(*cancel, [&](const vorn::StopFlag& stop) {
        return read_games(holder->reader, *text, *last, stop);
    });
    if (!read) return nullptr;
    const std::vector<ReadItem>& items = *read;
    return list_of(items.size(), [&](std::size_t i) {
        return std::holds_alternative<ReadGame>(items[i])
                   ? game_item(std::get<ReadGame>(items[i]))
                   : error_item(std::get<vorn::PdnError>(items[i]));
    });
}

PyObject* pdn_tags(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    const auto bound = bind(PDN_TAGS_OF, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The vectors and strings built inside can throw std::bad_alloc, which must not leave a
    // noexcept function; engine_call turns it into MemoryError.
    return engine_call([&]() -> PyObject* {
        std::vector<vorn::PdnTag> tags;
        if (!tags_of((*bound)[0], tags)) return nullptr;
        const auto start = convert<vorn::Board>(PDN_TAGS_OF, *bound, 1);
        if (!start) return nullptr;
        const auto result = convert<std::string_view>(PDN_TAGS_OF, *bound, 2);
        if (!result) return nullptr;
        return tags_tuple(vorn::written_tags(tags, *start, *result));
    });
}

// The text, or (message, ply or None, fen) for a game that cannot be written.
PyObject* pdn_write(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    const auto bound = bind(PDN_WRITE, args, nargs, kwnames);
    if (!bound) return nullptr;
    return engine_call([&]() -> PyObject* {
        // START_BOARD only fills the field until the caller's board replaces it below.
        vorn::PdnGame game{{}, vorn::START_BOARD, {}, {}, {}, {}};
        if (!tags_of((*bound)[0], game.tags)) return nullptr;
        const auto start = convert<vorn::Board>(PDN_WRITE, *bound, 1);
        if (!start) return nullptr;
        game.start = *start;
        const bool actions_ok = for_each_item((*bound)[2], PDN_ACTIONS, [&](PyObject* item) {
            const auto action = From<vorn::Action>::convert(item);
            if (!action) return false;
            game.actions.push_back(*action);
            return true;
        });
        if (!actions_ok) return nullptr;
        // Pass 0 reads argument 3 into the comments and pass 1 reads argument 4 into the
        // annotations, under the same checks.
        for (std::size_t k = 0; k < 2; ++k) {
            std::vector<vorn::PdnNote>& notes = k == 0 ? game.comments : game.annotations;
            const bool ok = for_each_item((*bound)[3 + k], PDN_NOTES, [&](PyObject* item) {
                vorn::PdnNote note;
                if (!note_of(item, note)) return false;
                notes.push_back(std::move(note));
                return true;
            });
            if (!ok) return nullptr;
        }
        const auto result = convert<std::string_view>(PDN_WRITE, *bound, 5);
        if (!result) return nullptr;
        game.result = std::string{*result};
        const auto full = convert<bool>(PDN_WRITE, *bound, 6);
        if (!full) return nullptr;
        const auto written =
            vorn::write_pdn(game, *full ? vorn::MoveStyle::Full : vorn::MoveStyle::Short);
        if (const auto* text = std::get_if<std::string>(&written)) return new_str(*text);
        // A game the engine cannot write is returned as a tuple with no exception set, so the
        // caller tells the outcomes apart by type: str for text, tuple for a failure.
        const auto& e = std::get<vorn::PdnWriteError>(written);
        Ref message{new_str(e.message)};
        Ref fen{new_str(e.fen)};
        if (!message || !fen) return nullptr;
        Ref ply{e.ply ? PyLong_FromSize_t(*e.ply) : Py_NewRef(Py_None)};
        if (!ply) return nullptr;
        return PyTuple_Pack(3, message.get(), ply.get(), fen.get());
    });
}

}  // namespace vorn::py
