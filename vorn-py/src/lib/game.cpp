/*
 * Exposes the engine's mutable game record to Python as the type Game and rebuilds pickled games.
 * Each object holds one record in its own storage beside an access counter, and methods reach the
 * record through reading or changing, which go through that counter. A typical call binds its
 * arguments to a Signature, enters the record, runs the engine and turns the result into a Python
 * object, with null standing for a raised error. game_object constructs the record and
 * game_dealloc destroys it. game_reduce writes a start board and packed moves, which restore_game
 * takes back in the same field order.
 */
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access.hpp"
#include "bind.hpp"
#include "convert.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "perft.hpp"
#include "ref.hpp"
#include "vorn/checks.hpp"
#include "vorn/fen.hpp"
#include "vorn/perft.hpp"

namespace vorn::py {

namespace {

// The counter sits in the object itself, so access is tracked per game: a call in progress on one
// game does not bar calls on another.
AccessCounter& counter(PyObject* self) noexcept {
    return as<GameObject>(self)->access;
}

// read(record) under shared access, change(record) under exclusive access: the result, or the
// failure value when access is refused.
template <typename F>
auto reading(PyObject* self, F&& read) noexcept {
    // std::as_const hands the callback a const record, so a reader that tries to modify the game
    // through it does not compile.
    return with_access<Shared>(counter(self), [&] { return read(std::as_const(record_of(self))); });
}
template <typename F>
auto changing(PyObject* self, F&& change) noexcept {
    // The callback gets the record non-const, so code that writes to the game has to come through
    // here and not through reading.
    return with_access<Exclusive>(counter(self), [&] { return change(record_of(self)); });
}

// A method without arguments (or a getter) whose result Read makes from the record.
template <PyObject* (*Read)(const vorn::GameRecord&) noexcept>
PyObject* game_reader(PyObject* self, PyObject*) noexcept {
    // Read is a template argument, so each result function gets a C function of its own with the
    // METH_NOARGS signature. The unnamed second parameter exists only for that signature.
    return reading(self, [](const vorn::GameRecord& value) { return Read(value); });
}
template <PyObject* (*Read)(const vorn::GameRecord&) noexcept>
PyObject* game_getter(PyObject* self, void*) noexcept {
    // The unnamed parameter is the getter's closure pointer, which GAME_PROPERTIES leaves null.
    return reading(self, [](const vorn::GameRecord& value) { return Read(value); });
}

// A new Game object holding the record that `make` returns, or null with MemoryError.
template <typename Make>
PyObject* game_object(Make make) noexcept {
    // types.game must be filled in before this runs, because the new object's type is taken from
    // there.
    GameObject* object = allocate<GameObject>(types.game);
    if (!object) return nullptr;
    // The counter must start at zero, with no access in progress, because the first method call on
    // the object already goes through it.
    object->access = 0;
    // The storage is raw memory until this placement new completes. make() is called inside
    // fits_in_memory as well, so an allocation that fails while the record is being built also
    // ends in the MemoryError below.
    if (!fits_in_memory([&] { ::new (object->storage) vorn::GameRecord(make()); })) {
        // Dropping the reference instead would run game_dealloc, which calls the destructor on a
        // record that was never constructed.
        dealloc<GameObject>(&object->ob_base);  // no record to destroy yet
        return PyErr_NoMemory();
    }
    return &object->ob_base;
}

void game_dealloc(PyObject* self) noexcept {
    // The record was made by placement new, so nothing destroys it implicitly. This has to come
    // before the memory is released, or whatever the record owns, such as its history, would leak.
    record_of(self).~GameRecord();
    dealloc<GameObject>(self);
}

Signature<0> NEW{"Game.__new__()", {}};
// The requested type is ignored and types.game is used instead. That works because the type spec
// does not ask for Py_TPFLAGS_BASETYPE, so no subclass is expected here.
PyObject* game_new(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    if (!bind(NEW, args, kwargs)) return nullptr;
    return game_object([] { return vorn::new_game(); });
}

Signature<1> FROM_BOARD{"Game.from_board()", {"board"}};
PyObject* game_from_board(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_BOARD, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto board = convert<vorn::Board>(FROM_BOARD, *bound, 0);
    if (!board) return nullptr;
    // Capturing board by reference is enough, since game_object calls make before it returns.
    return game_object([&] { return vorn::game_from_board(*board); });
}

PyObject* board_of(const vorn::GameRecord& g) noexcept {
    return board_object(g.board);
}

PyObject* turn_of(const vorn::GameRecord& g) noexcept {
    return new_team(g.board.turn);
}

PyObject* actions_of(const vorn::GameRecord& g) noexcept {
    return action_list(g.board);
}

PyObject* distinct_actions_of(const vorn::GameRecord& g) noexcept {
    return distinct_action_list(g.board);
}

PyObject* status_of(const vorn::GameRecord& g) noexcept {
    return new_status(vorn::status(g));
}

// The signature carries the method's name along with its parameter names, and both bind and
// convert receive it.
Signature<1> MAKE_MOVE{"Game.make_move()", {"action"}};
PyObject* game_make_move(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(MAKE_MOVE, args, nargs, kwnames);
    if (!bound) return nullptr;
    // Binding needs only the call's arguments, so it is done before exclusive access is taken. If
    // the conversion inside fails, the lambda returns before the record has been touched.
    return changing(self, [&](vorn::GameRecord& g) -> PyObject* {
        const auto action = convert<vorn::Action>(MAKE_MOVE, *bound, 0);
        if (!action) return nullptr;
        // This function is noexcept, so an exception leaving it would end the process; the
        // engine's work therefore runs inside engine_call. Py_RETURN_NONE returns from the inner
        // lambda, and its value is passed out through both wrappers.
        return engine_call([&] {
            // No legality test is made here. game_play is the route that refuses illegal actions.
            vorn::make_move(g, *action);
            Py_RETURN_NONE;
        });
    });
}

PyObject* game_undo_move(PyObject* self, PyObject*) noexcept {
    // The engine's answer becomes the Python bool, so an undo with nothing to take back is
    // reported as False and not as an error.
    return changing(self, [](vorn::GameRecord& g) { return PyBool_FromLong(vorn::undo_move(g)); });
}

PyObject* halfmove_clock_of(const vorn::GameRecord& g) noexcept {
    return PyLong_FromLong(g.halfmove_clock);
}

PyObject* move_count_of(const vorn::GameRecord& g) noexcept {
    // This is the length of the current history, not a separate running total, so it shrinks when
    // entries are removed.
    return PyLong_FromSize_t(g.history.size());
}

PyObject* threefold_of(const vorn::GameRecord& g) noexcept {
    return PyBool_FromLong(vorn::is_threefold_repetition(g));
}

PyObject* position_count_of(const vorn::GameRecord& g) noexcept {
    return PyLong_FromLong(vorn::position_count(g));
}

PyObject* game_clear_history(PyObject* self, PyObject*) noexcept {
    // Besides the history this changes what line_start gives, so start_board, line and pickling
    // afterwards begin from the position at this call.
    return changing(self, [](vorn::GameRecord& g) {
        return engine_call([&] {
            vorn::clear_history(g);
            Py_RETURN_NONE;
        });
    });
}

Signature<1> PERFT{"Game.perft()", {"depth"}};
PyObject* game_perft(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    const auto bound = bind(PERFT, args, nargs, kwnames);
    if (!bound) return nullptr;
    // Exclusive access is taken although only a count comes back: the search works on the game's
    // own record and not on a copy, so no other method may use that record until it ends.
    return changing(self, [&](vorn::GameRecord& g) -> PyObject* {
        // Depth has a converter of its own in place of the general convert, and a refused value
        // returns before any search starts.
        const auto depth = convert_depth(PERFT, *bound, 0);
        if (!depth) return nullptr;
        return engine_call(
            [&] { return perft_count_object(vorn::perft(g, *depth, signal_checkpoint())); });
    });
}

// parse_action and read_move: the action that Read finds for the text on the game's board.
Signature<1> PARSE_ACTION{"Game.parse_action()", {"text"}};
Signature<1> READ_MOVE{"Game.read_move()", {"text"}};
// SIG is a reference parameter, so both instantiations share this body while keeping their own
// method name for errors. Pairing PARSE_ACTION with parsed_action and READ_MOVE with
// read_move_action is left to the method table. Shared access is enough because only the board is
// read.
template <Signature<1>& SIG, ActionReader Read>
PyObject* game_text_action(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    const auto bound = bind(SIG, args, nargs, kwnames);
    if (!bound) return nullptr;
    return reading(self, [&](const vorn::GameRecord& g) {
        return action_from_text<Read>(SIG, *bound, g.board);
    });
}

PyObject* start_board_of(const vorn::GameRecord& g) noexcept {
    return board_object(vorn::line_start(g));
}

PyObject* line_of(const vorn::GameRecord& g) noexcept {
    // The history alone is not enough: the team and the detailed form of an action depend on the
    // position it was played in, so the start board is passed along with it.
    return line_actions(vorn::line_start(g), g.history);
}

// Plays a move given as an Action or as text, the text read as read_move reads it, and
// returns the action played with its detailed form in the position it was played in.
Signature<1> PLAY{"Game.play()", {"move"}};
PyObject* game_play(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    const auto bound = bind(PLAY, args, nargs, kwnames);
    if (!bound) return nullptr;
    // This is a borrowed pointer, kept alive by the caller's arguments for the length of the call.
    PyObject* move = (*bound)[0];
    return changing(self, [&](vorn::GameRecord& g) -> PyObject* {
        // A copy, because g.board changes once the move is played, while the detailed form and the
        // error text must describe the position before it.
        const vorn::Board before = g.board;
        return engine_call([&]() -> PyObject* {
            if (PyUnicode_Check(move)) {
                const auto text = convert<std::string_view>(PLAY, *bound, 0);
                if (!text) return nullptr;
                // The action object is created before the game changes, so a failed reading or
                // allocation leaves the game as it was.
                Ref played{read_move_action(before, *text, move)};
                if (!played) return nullptr;
                // The unchecked make_move is enough here, because read_move_action yields only an
                // action that is legal on this same board.
                vorn::make_move(g, as<ActionObject>(played.get())->action);
                return played.release();
            }
            const auto action = convert<vorn::Action>(PLAY, *bound, 0);
            if (!action) return nullptr;
            // Built before play_checked for the same reason as in the text branch: once the move
            // is played, nothing is left that could fail. If the move turns out to be illegal, Ref
            // drops the object.
            Ref played{new_action_object(before.turn, *action,
                                         vorn::to_detailed(*action, before.turn, before))};
            if (!played) return nullptr;
            if (!vorn::play_checked(g, *action)) {
                // The move is named as its object shows it, whichever position it came from.
                const std::string notation = vorn::to_notation(as<ActionObject>(move)->path);
                // The cast to ActionObject above relies on convert having accepted move as an
                // action. The FEN string is a temporary that lives until the end of this
                // statement, so the pointers are valid only during the call.
                raise_illegal_move(notation.c_str(), vorn::to_fen(before).c_str());
                return nullptr;
            }
            return played.release();
        });
    });
}

// The last move is tinted where its mover's delta has bits: the square it left and the one
// it reached.
vorn::Bitboard last_move_squares(const vorn::GameRecord& g) noexcept {
    // The side to move has already switched, so the last mover is the opponent of the current
    // turn. After White opens with d3-d4 it is Black's turn, the opponent is White, and White's
    // delta has the bits d3 and d4. With an empty history back() would be undefined, so no squares
    // are given.
    return g.history.empty()
               ? 0
               : vorn::team_delta(g.history.back().delta, vorn::opponent(g.board.turn));
}

PyObject* svg_of(const vorn::GameRecord& g) noexcept {
    return svg_text(g.board.state(), last_move_squares(g));
}

PyObject* game_svg(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    return reading(self, [&](const vorn::GameRecord& g) {
        // The options are passed on unparsed, and the last move's squares go along as the tint to
        // use when no highlight is given.
        return svg_with_options(g.board.state(), last_move_squares(g), args, kwargs);
    });
}

// The board the current line began on (the game's first position, or the one of the last
// clear_history) and the line's actions as bytes: replaying them rebuilds the history, the
// position counts and the clock exactly.
PyObject* game_reduce(PyObject* self, PyObject*) noexcept {
    return reading(self, [](const vorn::GameRecord& g) {
        return engine_call([&]() -> PyObject* {
            const vorn::Board start = vorn::line_start(g);
            const std::vector<std::uint8_t> bytes = vorn::line_bytes(g);
            // For a game without moves the vector is empty and data() may be null; with size 0
            // Python still returns an empty bytes object.
            const Ref history{PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<Py_ssize_t>(bytes.size()))};
            if (!history) return nullptr;
            // The tuple's order must match the parameters of RESTORE_GAME: turn, white, black,
            // kings, history. In the format, i takes an int, which is why the turn index is cast,
            // K takes an unsigned 64-bit value, and O adds a reference of its own, so history can
            // still release the one it holds.
            return reduction(
                "_restore_game",
                Ref{Py_BuildValue("(iKKKO)", static_cast<int>(vorn::index(start.turn)),
                                  start.white(), start.black(), start.kings, history.get())});
        });
    });
}

PyObject* game_repr(PyObject* self) noexcept {
    return reading(self, [](const vorn::GameRecord& g) {
        // The arguments are variadic, so their types must fit the format exactly: size() matches
        // %zu and the clock is cast for %u. With White to move, 12 history entries and a clock of
        // 3, the text is Game(turn=Team.White, moves=12, halfmove_clock=3).
        return PyUnicode_FromFormat("Game(turn=%s, moves=%zu, halfmove_clock=%u)",
                                    g.board.turn == vorn::Team::White ? "Team.White" : "Team.Black",
                                    g.history.size(), static_cast<unsigned>(g.halfmove_clock));
    });
}

// The bare board's display: its status line is the board rule's, not the game's.
PyObject* game_str(PyObject* self) noexcept {
    return reading(self, [](const vorn::GameRecord& g) {
        return engine_call([&] { return new_str(vorn::display(g.board)); });
    });
}

// Handlers with these flags take an argument array, a count and a tuple of keyword names.
// as_method hides the handler's real type, so the flags in the table must be kept in step with its
// signature by hand.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// The table has to outlive the type, because Python's method descriptors keep pointers into it. In
// each docstring the first line up to the -- marker is read by Python as the text signature and
// left out of __doc__, so its layout must be kept. The all-null entry ends the table.
PyMethodDef GAME_METHODS[] = {
    {"from_board", as_method(game_from_board), FAST | METH_STATIC,
     "from_board(board)\n--\n\nCreates a game from an existing board position."},
    {"board", game_reader<board_of>, METH_NOARGS,
     "board($self)\n--\n\nReturns the current board state."},
    {"actions", game_reader<actions_of>, METH_NOARGS,
     "actions($self)\n--\n\nReturns all legal actions from the current position."},
    {"status", game_reader<status_of>, METH_NOARGS,
     "status($self)\n--\n\nReturns the current game status (including draw conditions)."},
    {"make_move", as_method(game_make_move), FAST,
     "make_move($self, action)\n--\n\nMakes a move and updates the game state."},
    {"undo_move", game_undo_move, METH_NOARGS,
     "undo_move($self)\n--\n\nUndoes the last move. Returns true if a move was undone."},
    {"is_threefold_repetition", game_reader<threefold_of>, METH_NOARGS,
     "is_threefold_repetition($self)\n--\n\n"
     "Returns true if the current position has occurred 3+ times."},
    {"position_count", game_reader<position_count_of>, METH_NOARGS,
     "position_count($self)\n--\n\nReturns how many times the current position has occurred."},
    {"clear_history", game_clear_history, METH_NOARGS,
     "clear_history($self)\n--\n\nClears the game history and resets the halfmove clock."},
    {"perft", as_method(game_perft), FAST,
     "perft($self, depth)\n--\n\nRuns a perft (performance test) at the given depth."},
    {"parse_action", as_method(game_text_action<PARSE_ACTION, parsed_action>), FAST,
     "parse_action($self, text)\n--\n\n"
     "Returns the legal action of the current position whose notation is `text`.\n"
     "\n"
     "The text is read as Board.parse_action reads it: square letters in either\n"
     "case, and a capture also as its source and destination alone (\"d1xa3\") if\n"
     "exactly one legal capture goes from that square to that one. Raises\n"
     "ValueError for a malformed text, for a text that names no legal action and\n"
     "for a short capture that fits several.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "game = vorn.Game()\n"
     "for text in [\"d3-d4\", \"d6-d5\", \"d4xd8=K\"]:  # the last is d4xd6xd8=K\n"
     "    game.make_move(game.parse_action(text))\n"
     "print(game.move_count)  # 3\n"
     "```"},
    {"read_move", as_method(game_text_action<READ_MOVE, read_move_action>), FAST,
     "read_move($self, text)\n--\n\n"
     "Returns the distinct legal action of the current position that the move text\n"
     "`text` names, read as Board.read_move reads it."},
    {"start_board", game_reader<start_board_of>, METH_NOARGS,
     "start_board($self)\n--\n\n"
     "Returns the board the game's line starts from: its first position, or the\n"
     "current one at the last clear_history()."},
    {"line", game_reader<line_of>, METH_NOARGS,
     "line($self)\n--\n\n"
     "Returns the actions played since start_board(), oldest first, as a new list.\n"
     "\n"
     "Applying them in order to start_board() gives board(); each action carries the\n"
     "team that played it and its detailed form in the position it was played in.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "game = vorn.Game()\n"
     "game.make_move(game.read_move(\"d3-d4\"))\n"
     "[a.notation() for a in game.line()]  # ['d3-d4']\n"
     "```"},
    {"_repr_svg_", game_reader<svg_of>, METH_NOARGS,
     "_repr_svg_($self)\n--\n\n"
     "Returns an SVG picture of the current position, which Jupyter shows in place\n"
     "of the text, with the last move's source and destination squares tinted."},
    {"distinct_actions", game_reader<distinct_actions_of>, METH_NOARGS,
     "distinct_actions($self)\n--\n\n"
     "Returns the legal actions of the current position, one entry per distinct\n"
     "action, as Board.distinct_actions gives them."},
    {"play", as_method(game_play), FAST,
     "play($self, move)\n--\n\n"
     "Plays a legal move, given as an Action or as text, and returns the action played.\n"
     "\n"
     "Text is read as read_move() reads it (spaces around, upper-case squares, \":\"\n"
     "for \"x\", a capture by its two end squares). Raises ValueError, naming the\n"
     "move and the position, for a move that is not one of the position's legal\n"
     "actions (compared by deltas) and for text that names none or several; the\n"
     "game is then unchanged. make_move() plays any action unchecked, for moves\n"
     "taken from actions() in a loop that needs the speed.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "game = vorn.Game()\n"
     "game.play(\"d3-d4\")                # Action('d3-d4')\n"
     "game.play(game.actions()[0])        # Black's first listed action\n"
     "```"},
    {"svg", as_method(game_svg), METH_VARARGS | METH_KEYWORDS,
     "svg($self, /, *, size=None, bottom=None, coordinates=True, highlight=None,\n"
     "    action=None)\n--\n\n"
     "Returns an SVG picture of the current position, drawn as Board.svg() draws it.\n"
     "\n"
     "A highlight that is None tints the last move's source and destination squares,\n"
     "as _repr_svg_() does; pass highlight=[] for none."},
    {"__reduce__", game_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a game comes back by replaying its moves from the\n"
     "position its history starts at, so undo, repetition counts and the halfmove\n"
     "clock carry over."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these properties read-only: assigning to one raises AttributeError. Like
// the method table, this one must outlive the type.
PyGetSetDef GAME_PROPERTIES[] = {
    {"turn", game_getter<turn_of>, nullptr, "Returns the current team's turn.", nullptr},
    {"halfmove_clock", game_getter<halfmove_clock_of>, nullptr,
     "Returns the number of half-moves since the last capture.", nullptr},
    {"move_count", game_getter<move_count_of>, nullptr,
     "Returns the number of moves made in this game.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* GAME_DOC =
    "Game()\n--\n\n"
    "A mutable game with history tracking for proper draw detection.\n"
    "\n"
    "`Game` wraps [`Board`] and adds history tracking for:\n"
    "- **Threefold repetition**: Draw when same position occurs 3 times\n"
    "- **150-move rule**: Draw after 150 moves without capture\n"
    "- **Undo functionality**: Revert to previous positions\n"
    "\n"
    "Use `Game` for playing full games. For pure move generation (AI search, perft),\n"
    "use [`Board`] directly for better performance.\n"
    "\n"
    "# Example\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "game = vorn.Game()\n"
    "\n"
    "# Play moves (mutates game state)\n"
    "while not game.status().is_over():\n"
    "    actions = game.actions()\n"
    "    game.make_move(actions[0])\n"
    "\n"
    "    # Check draw conditions\n"
    "    if game.is_threefold_repetition():\n"
    "        print(\"Draw by repetition!\")\n"
    "        break\n"
    "\n"
    "# Undo moves\n"
    "game.undo_move()\n"
    "\n"
    "# Query state\n"
    "print(f\"Moves: {game.move_count}\")\n"
    "print(f\"Halfmove clock: {game.halfmove_clock}\")\n"
    "```";

}  // namespace

PyTypeObject* make_game_type() noexcept {
    // slots and form are locals, so make_type must be finished with both when it returns; the
    // tables they point to are static.
    PyType_Slot slots[] = {
        doc_slot(GAME_DOC),
        slot(Py_tp_new, &game_new),
        slot(Py_tp_dealloc, &game_dealloc),
        slot(Py_tp_repr, &game_repr),
        slot(Py_tp_str, &game_str),
        slot(Py_tp_methods, GAME_METHODS),
        slot(Py_tp_getset, GAME_PROPERTIES),
        {0, nullptr},
    };
    PyType_Spec form{
        .name = "builtins.Game",
        .basicsize = sizeof(GameObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    return make_type(form);
}

namespace {
Signature<5> RESTORE_GAME{"vorn._restore_game()", {"turn", "white", "black", "kings", "history"}};
}  // namespace

// Counterpart of game_reduce, called with the values from its tuple. Every value is converted and
// tested again, since the function can be called from Python with other arguments.
PyObject* restore_game(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    const auto bound = bind(RESTORE_GAME, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The history arrives as a span, a view that owns nothing, so the caller's bytes object must
    // stay alive until the actions have been copied out of it.
    const auto values = convert_all<std::uint8_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                    std::span<const std::uint8_t>>(RESTORE_GAME, *bound);
    if (!values) return nullptr;
    const auto& [turn, white, black, kings, history] = *values;
    // Up to here the four numbers are only known to fit their integer types; the game is built
    // from the board this returns, never from the raw values.
    const auto start = checked_board(turn, white, black, kings);
    if (!start) return nullptr;
    // The game accepts any deltas, as make_move does.
    static_assert(vorn::LINE_ACTION_BYTES == 24, "HISTORY_LENGTH names the size");
    return engine_call([&]() -> PyObject* {
        // Each action takes 24 bytes, so a history of 72 bytes holds three. The test below asks
        // whether there is a result, not whether it has entries: an empty list of actions goes on
        // and gives a game with no moves.
        const std::optional<std::vector<vorn::Action>> actions = vorn::actions_from_bytes(history);
        if (!actions) {
            PyErr_SetString(PyExc_ValueError, HISTORY_LENGTH);
            return nullptr;
        }
        // Replaying the line through the engine restores the derived state, so the pickled form
        // needs no fields for the clock or the position counts.
        return game_object([&] { return vorn::game_from_line(*start, *actions); });
    });
}

}  // namespace vorn::py
