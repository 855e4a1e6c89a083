/*
 * Turns engine moves into immutable-looking Python Action objects and back. Each object holds the
 * mover's team, three XOR bitboard deltas and the path of squares, and the methods answer from
 * those fields without a board. The listing, parsing and single-move functions run engine code
 * inside engine_call, then fill objects through new_action, either directly or through wrap.
 * Pickling goes the other way: action_reduce emits six values and restore_action checks them
 * before building an object, since the methods index the path unchecked. Listings share one
 * scratch buffer, guarded by a busy flag that depends on the interpreter lock.
 */
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "bind.hpp"
#include "compare.hpp"
#include "convert.hpp"
#include "hash.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"
#include "vorn/actions.hpp"
#include "vorn/detailed_actions.hpp"
#include "vorn/notation.hpp"

namespace vorn::py {

namespace {

// The reference points into the Python object and is good only while self is alive. The result of
// the cast is dereferenced at once, so self must really be an Action.
const ActionObject& action_object(PyObject* self) noexcept {
    return *as<ActionObject>(self);
}

// The object keeps the team as a number, written by new_action through vorn::index; this cast is
// the way back and relies on that number being a valid team.
vorn::Team mover_of(const ActionObject& a) noexcept {
    return static_cast<vorn::Team>(a.team);
}

// The opponent's delta: the captured pieces.
vorn::Bitboard captured_of(const ActionObject& a) noexcept {
    return vorn::team_delta(a.action, vorn::opponent(mover_of(a)));
}

// Reads the first path slot without a length check, which is why restore_action refuses an empty
// path.
PyObject* action_source(PyObject* self, PyObject*) noexcept {
    return new_square(vorn::Square{action_object(self).path.squares[0]});
}

PyObject* action_destination(PyObject* self, PyObject*) noexcept {
    const vorn::ActionPath& path = action_object(self).path;
    // The last visited square sits at len - 1: a path d4, d6, f6 has len 3, so index 2 gives f6. A
    // len of 0 would wrap around to a huge index.
    return new_square(vorn::Square{path.squares[path.len - 1u]});
}

PyObject* action_is_capture(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(action_object(self).path.is_capture);
}

PyObject* action_is_promotion(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(action_object(self).path.is_promotion);
}

// Every hop of a capture path takes one piece.
PyObject* action_capture_count(PyObject* self, PyObject*) noexcept {
    const vorn::ActionPath& path = action_object(self).path;
    // A capture path lists the start square plus one landing square per piece taken: d4xd6xf6 has
    // three squares and gives 2. A simple move also has two squares, so the flag has to decide,
    // not the length.
    return PyLong_FromLong(path.is_capture ? path.len - 1 : 0);
}

PyObject* action_path(PyObject* self, PyObject*) noexcept {
    const vorn::ActionPath& path = action_object(self).path;
    return list_of(path.len,
                   [&](std::size_t i) { return new_square(vorn::Square{path.squares[i]}); });
}

PyObject* action_notation(PyObject* self, PyObject*) noexcept {
    // The buffer is not treated as null-terminated; the length returned by write_notation marks
    // the end of the text.
    char text[vorn::NOTATION_CAPACITY];
    const std::size_t n = vorn::write_notation(action_object(self).path, text);
    return new_str(std::string_view{text, n});
}

PyObject* action_captured_pieces(PyObject* self, PyObject*) noexcept {
    return square_list(captured_of(action_object(self)));
}

PyObject* action_captured_bitboard(PyObject* self, PyObject*) noexcept {
    // Built as an unsigned value, so a bitboard with its top bit set does not come out as a
    // negative Python integer.
    return PyLong_FromUnsignedLongLong(captured_of(action_object(self)));
}

PyObject* action_delta(PyObject* self, PyObject*) noexcept {
    const vorn::Action& a = action_object(self).action;
    return int_tuple<3>({a.white, a.black, a.kings});
}

PyObject* action_delta_array(PyObject* self, PyObject*) noexcept {
    const vorn::Action& a = action_object(self).action;
    return int_list<3>({a.white, a.black, a.kings});
}

PyObject* action_repr(PyObject* self) noexcept {
    // The 10 extra bytes are the 8 characters of the opening text plus the closing quote and
    // parenthesis.
    char text[vorn::NOTATION_CAPACITY + 10] = "Action('";
    // Writing starts at offset 8, over the terminator of the opening text. For d3-d4 the notation
    // adds 5, so n is 13; the quote goes to 13, the parenthesis to 14, and the final length is 15.
    std::size_t n = 8 + vorn::write_notation(action_object(self).path, text + 8);
    text[n++] = '\'';
    text[n++] = ')';
    return new_str(std::string_view{text, n});
}

PyObject* action_str(PyObject* self) noexcept {
    // Passing null is fine because action_notation ignores its second argument.
    return action_notation(self, nullptr);
}

// The pair of piece deltas hashes as a two-element array: its length, then its items.
Py_hash_t action_hash(PyObject* self) noexcept {
    // Team and path are left out, in step with action_richcompare, which looks at the deltas
    // alone. Adding either here without changing the comparison would let equal actions hash
    // differently and break sets and dictionaries.
    const vorn::Action& a = action_object(self).action;
    return HashMessage<32>{}.word(2).word(a.white).word(a.black).word(a.kings).hash();
}

PyObject* action_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    // Only the deltas are compared, so two actions that reach the same result along different
    // paths are equal even though their notation may differ.
    const auto equal = [](PyObject* a, PyObject* b) {
        return action_object(a).action == action_object(b).action;
    };
    return compare_by_equality(equal, types.action, self, other, op);
}

// The team, the deltas, the promotion flag and the path as bytes; the capture flag follows
// from the deltas.
PyObject* action_reduce(PyObject* self, PyObject*) noexcept {
    const ActionObject& a = action_object(self);
    // Only the first len squares are stored, one byte each, so the length of the bytes object
    // carries len and needs no field of its own.
    const Ref path{PyBytes_FromStringAndSize(reinterpret_cast<const char*>(a.path.squares.data()),
                                             a.path.len)};
    if (!path) return nullptr;
    // The order of the values must match RESTORE_ACTION and the type list in restore_action. The O
    // format takes its own reference to the bytes, so the local Ref can still drop the one it
    // holds.
    return reduction(
        "_restore_action",
        Ref{Py_BuildValue("(iKKKOO)", static_cast<int>(a.team), a.action.white, a.action.black,
                          a.action.kings, a.path.is_promotion ? Py_True : Py_False, path.get())});
}

// The interpreter finds the end of this table by its null entry, so new methods go before it. The
// text up to the -- line in each docstring is what Python exposes as the signature.
PyMethodDef ACTION_METHODS[] = {
    {"source", action_source, METH_NOARGS,
     "source($self)\n--\n\nReturns the source square of this move."},
    {"destination", action_destination, METH_NOARGS,
     "destination($self)\n--\n\nReturns the destination square of this move."},
    {"is_capture", action_is_capture, METH_NOARGS,
     "is_capture($self)\n--\n\nReturns true if this move is a capture."},
    {"is_promotion", action_is_promotion, METH_NOARGS,
     "is_promotion($self)\n--\n\nReturns true if this move results in promotion to king."},
    {"capture_count", action_capture_count, METH_NOARGS,
     "capture_count($self)\n--\n\nReturns the number of pieces captured (0 for non-captures)."},
    {"path", action_path, METH_NOARGS,
     "path($self)\n--\n\nReturns the full path of squares visited during this move."},
    {"notation", action_notation, METH_NOARGS,
     "notation($self)\n--\n\n"
     "Returns the algebraic notation for this move (e.g., \"d3-d4\", \"d4xd6\")."},
    {"captured_pieces", action_captured_pieces, METH_NOARGS,
     "captured_pieces($self)\n--\n\n"
     "Returns the captured pieces as a list of squares.\n"
     "\n"
     "Empty list for non-captures."},
    {"captured_bitboard", action_captured_bitboard, METH_NOARGS,
     "captured_bitboard($self)\n--\n\n"
     "Returns the captured pieces as a bitboard (u64).\n"
     "\n"
     "Zero for non-captures."},
    {"delta", action_delta, METH_NOARGS,
     "delta($self)\n--\n\n"
     "Returns the action delta as a tuple of bitboards.\n"
     "\n"
     "Returns (white_delta, black_delta, kings_delta).\n"
     "XOR these with the board state to apply/unapply the action."},
    {"delta_array", action_delta_array, METH_NOARGS,
     "delta_array($self)\n--\n\n"
     "Returns the action delta as an array [white_delta, black_delta, kings_delta].\n"
     "\n"
     "Convenient for numpy: `np.array(action.delta_array(), dtype=np.uint64)`"},
    {"__reduce__", action_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: an action comes back with its team, deltas and path."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* ACTION_DOC =
    "A move in the game.\n"
    "\n"
    "Actions represent legal moves and provide both UI-friendly methods\n"
    "(notation, square lists) and ML-friendly methods (bitboard deltas).\n"
    "\n"
    "# Notation Format\n"
    "- Simple move: `d3-d4`\n"
    "- Capture: `d4xd6`\n"
    "- Multi-capture: `d4xd6xf6`\n"
    "- Promotion: `d7-d8=K`\n"
    "\n"
    "# Example\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "board = vorn.Board()\n"
    "for action in board.actions():\n"
    "    # UI methods\n"
    "    print(action.notation())     # \"a3-a4\"\n"
    "    print(action.source())       # Square.A3\n"
    "    print(action.destination())  # Square.A4\n"
    "    print(action.is_capture())   # False\n"
    "\n"
    "    # ML methods\n"
    "    w_delta, b_delta, k_delta = action.delta()\n"
    "    captured_bb = action.captured_bitboard()\n"
    "```";

// A new action object with its team and deltas; the caller writes its path.
ActionObject* new_action(vorn::Team team, const vorn::Action& action) noexcept {
    // On failure null goes straight back to the caller. On success the path is still unset, so it
    // must be written before the object reaches Python code or any method here.
    ActionObject* object = allocate<ActionObject>(types.action);
    if (!object) return nullptr;
    object->team = vorn::index(team);
    object->action = action;
    return object;
}

PyObject* wrap(vorn::Team team, const vorn::Action& action, const vorn::ActionPath& path) noexcept {
    ActionObject* object = new_action(team, action);
    if (!object) return nullptr;
    object->path = path;
    return &object->ob_base;
}

// One list, reused so that listing the actions allocates only the Python objects. Every
// listing runs under the interpreter lock, like the free lists; making the Python list can
// run a finalizer (or let another thread run) that lists actions again before this listing
// is done, and such a listing gets a list of its own.
struct Scratch {
    // Keeps its storage between listings, subject to the trim done when a ScratchList lets go of
    // it.
    vorn::DetailedActions list;
    // True while a ScratchList holds the list. It is a plain bool, not an atomic, so only the
    // interpreter lock keeps two threads from both seeing it false.
    bool busy = false;
};
Scratch shared_scratch;

// Hands out the shared list when it is free and a private one otherwise, and gives the shared one
// back at the end of the scope, on early returns and exceptions too. The constructor may allocate
// and throw, so it is created inside the engine_call lambda rather than directly in a noexcept
// function.
class ScratchList {
public:
    ScratchList() {
        if (shared_scratch.busy) {
            own_ = std::make_unique<vorn::DetailedActions>();
            list_ = own_.get();
        } else {
            // Claimed before anything can run Python code, so a nested listing takes the other
            // branch instead of overwriting moves still being read.
            shared_scratch.busy = true;
            shared_ = &shared_scratch;
            list_ = &shared_scratch.list;
        }
    }
    // A copy would release the shared list a second time, possibly while another listing is using
    // it.
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;
    ~ScratchList() {
        // A guard with a private list skips this, leaving the outer listing's busy flag alone;
        // own_ frees the private list.
        if (shared_) {
            shared_->list.trim();
            shared_->busy = false;
        }
    }
    vorn::DetailedActions& operator*() const { return *list_; }

private:
    // Non-null only in the guard that set the busy flag, which makes it the one that clears it.
    Scratch* shared_ = nullptr;
    std::unique_ptr<vorn::DetailedActions> own_;
    vorn::DetailedActions* list_ = nullptr;
};

}  // namespace

PyObject* new_action_object(vorn::Team team, const vorn::Action& action,
                            const vorn::ActionPath& path) noexcept {
    return wrap(team, action, path);
}

PyObject* action_list(const vorn::Board& board) noexcept {
    // board.turn is read again for each object while the Python list is being made, so the board
    // must stay alive and unchanged until this returns.
    return engine_call([&]() -> PyObject* {
        const ScratchList scratch;
        vorn::DetailedActions& actions = *scratch;
        actions.generate(board);
        return list_of(actions.size(), [&](std::size_t i) -> PyObject* {
            // The path goes straight into the object, not through a copy.
            ActionObject* object = new_action(board.turn, actions.action(i));
            if (!object) return nullptr;
            actions.path_into(i, object->path);
            return &object->ob_base;
        });
    });
}

// Takes the position before the move, because the path is worked out from the deltas and the
// pieces as they stood then.
PyObject* action_object(const vorn::Board& before, const vorn::Action& action) noexcept {
    return engine_call(
        [&] { return wrap(before.turn, action, vorn::to_detailed(action, before.turn, before)); });
}

PyObject* distinct_action_list(const vorn::Board& board) noexcept {
    return engine_call([&]() -> PyObject* {
        // The two containers are parallel: the path at index i belongs to the action at index i.
        // They are local, so this listing needs no ScratchList and nested calls cannot disturb it.
        vorn::ActionList actions;
        std::vector<vorn::ActionPath> paths;
        vorn::distinct_detailed_actions(board, actions, paths);
        return list_of(actions.size(), [&](std::size_t i) -> PyObject* {
            ActionObject* object = new_action(board.turn, actions[i]);
            if (!object) return nullptr;
            object->path = paths[i];
            return &object->ob_base;
        });
    });
}

PyObject* parsed_action(const vorn::Board& board, std::string_view text,
                        PyObject* text_object) noexcept {
    return engine_call([&]() -> PyObject* {
        const auto parsed = vorn::parse_action(board, text);
        // Text that does not parse to an action is reported as a Python exception; the original
        // string object goes along with the error for that purpose.
        if (const auto* error = std::get_if<vorn::ParseActionError>(&parsed)) {
            raise_parse_action(*error, text_object);
            return nullptr;
        }
        // Refers into parsed, which outlives its use in the next statement.
        const vorn::Action& action = std::get<vorn::Action>(parsed);
        return wrap(board.turn, action, vorn::to_detailed(action, board.turn, board));
    });
}

namespace {
// Not const, because bind fills in the interned keyword names on the first call that needs them.
Signature<6> RESTORE_ACTION{"vorn._restore_action()",
                            {"team", "white", "black", "kings", "is_promotion", "path"}};
}  // namespace

// Rebuilds an action from the values action_reduce produced, but anyone can call it with other
// values, so ranges are checked first and consistency last. Each failure returns null before an
// object is made.
PyObject* restore_action(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(RESTORE_ACTION, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The types follow the parameter order of RESTORE_ACTION one for one; reordering either list
    // alone would convert the wrong argument.
    const auto values = convert_all<std::uint8_t, std::uint64_t, std::uint64_t, std::uint64_t, bool,
                                    std::span<const std::uint8_t>>(RESTORE_ACTION, *bound);
    if (!values) return nullptr;
    const auto& [team, white, black, kings, is_promotion, squares] = *values;
    // Must come before the cast to Team below, as the team later selects which delta belongs to
    // the opponent.
    if (team > 1) {
        PyErr_SetString(PyExc_ValueError, TEAM_NUMBER);
        return nullptr;
    }
    // Every method reads squares[0] to squares[len - 1] as square indices.
    if (squares.empty() || squares.size() > vorn::MAX_PATH) {
        raise_path_length(squares.size());
        return nullptr;
    }
    // Zeroed first, so the slots past the given squares hold 0 rather than leftover memory.
    vorn::ActionPath path{};
    for (std::size_t i = 0; i < squares.size(); ++i) {
        // A byte can hold up to 255, but the board has 64 squares, numbered 0 to 63.
        if (squares[i] > 63) {
            PyErr_SetString(PyExc_ValueError, SQUARE_INDEX);
            return nullptr;
        }
        path.squares[i] = squares[i];
    }
    path.len = static_cast<std::uint8_t>(squares.size());
    const vorn::Action action{white, black, kings};
    const auto mover = static_cast<vorn::Team>(team);
    // Recomputed instead of being taken from the caller: any bit in the opponent's delta means a
    // piece was taken. It is set before mismatch_of, which receives the finished path.
    path.is_capture = vorn::team_delta(action, vorn::opponent(mover)) != 0;
    path.is_promotion = is_promotion;
    // The earlier checks cover each value by itself; this one compares team, deltas and path with
    // each other, and a disagreement becomes a ValueError.
    if (const auto mismatch = vorn::mismatch_of(mover, action, path)) {
        raise_text(PyExc_ValueError, vorn::message(*mismatch));
        return nullptr;
    }
    return wrap(mover, action, path);
}

PyTypeObject* make_action_type() noexcept {
    return make_value_type<ActionObject>("builtins.Action", {.doc = ACTION_DOC,
                                                             .repr = &action_repr,
                                                             .str = &action_str,
                                                             .hash = &action_hash,
                                                             .richcompare = &action_richcompare,
                                                             .methods = ACTION_METHODS});
}

}  // namespace vorn::py
