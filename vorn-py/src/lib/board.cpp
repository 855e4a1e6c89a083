/*
 * Builds the Python type for an immutable board value: its constructors, queries, text and picture
 * output, hashing, comparison and pickling. Instance methods such as apply first bind their
 * arguments to a static signature, then take shared access on the object's counter, convert the
 * values and wrap the engine's answer in a Python object. Calls without arguments go through
 * templates that turn a plain function of the board into a C method or getter. Nothing here writes
 * to an existing board; apply and rotate wrap a new value in a new object. Failures travel up as
 * null, so the helper that failed must have set the Python error.
 */
#include <Python.h>

#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access.hpp"
#include "bind.hpp"
#include "compare.hpp"
#include "convert.hpp"
#include "hash.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "perft.hpp"
#include "ref.hpp"
#include "vorn/checks.hpp"
#include "vorn/fen.hpp"
#include "vorn/perft.hpp"
#include "vorn/svg.hpp"

namespace vorn::py {

namespace {

// The reference points into the Python object itself, not to a copy, so it is valid only while
// self is alive. Go through reading rather than calling this directly, so that the access counter
// covers the use.
const vorn::Board& board_of(PyObject* self) noexcept {
    return as<BoardObject>(self)->value;
}
// Returned as non-const because with_access works on the counter even when the board itself is
// only read.
AccessCounter& counter(PyObject* self) noexcept {
    return as<BoardObject>(self)->access;
}

// read(board) under shared access: its result, or the failure value when access is refused.
template <typename F>
auto reading(PyObject* self, F&& read) noexcept {
    // board_of runs inside the inner lambda, so the board is not touched before access has been
    // granted. The result type follows from read, which lets the same helper serve object results
    // and the Py_hash_t of board_hash.
    return with_access<Shared>(counter(self), [&] { return read(board_of(self)); });
}

// A method without arguments (or a getter) whose result Read makes from the board.
template <PyObject* (*Read)(const vorn::Board&) noexcept>
PyObject* board_reader(PyObject* self, PyObject*) noexcept {
    // Read is a template argument rather than a captured value, so each instantiation is an
    // ordinary function whose address fits a method table entry. The ignored second parameter is
    // the null that METH_NOARGS passes.
    return reading(self, [](const vorn::Board& value) { return Read(value); });
}
// The getter twin of board_reader: CPython calls getters with a void* closure as second argument,
// so the same function cannot serve both tables.
template <PyObject* (*Read)(const vorn::Board&) noexcept>
PyObject* board_getter(PyObject* self, void*) noexcept {
    return reading(self, [](const vorn::Board& value) { return Read(value); });
}

Signature<0> NEW{"Board.__new__()", {}};
// The requested type is ignored and board_object picks the type itself. That holds as long as the
// type cannot be subclassed, which make_board_type ensures by leaving out Py_TPFLAGS_BASETYPE.
PyObject* board_new(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    // Binding against an empty signature is what rejects stray arguments; none are expected, so
    // nothing of the result is kept.
    if (!bind(NEW, args, kwargs)) return nullptr;
    return board_object(vorn::new_board());
}

// The names are the accepted keywords, and their order must match both the type list given to
// convert_all and the order in which the result is unpacked. Swapping the two colours in one place
// alone would still compile, since both are lists of squares.
Signature<4> FROM_SQUARES{"Board.from_squares()",
                          {"turn", "white_squares", "black_squares", "king_squares"}};
PyObject* board_from_squares(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) noexcept {
    // Uses no access counter: the method is static, so there is no existing board to guard.
    const auto bound = bind(FROM_SQUARES, args, nargs, kwnames);
    if (!bound) return nullptr;
    using Squares = std::vector<vorn::Square>;
    const auto values = convert_all<vorn::Team, Squares, Squares, Squares>(FROM_SQUARES, *bound);
    if (!values) return nullptr;
    const auto& [turn, white, black, kings] = *values;
    // The king squares are passed on without being compared with the pieces here. is_well_formed
    // is the query that tells whether every king stands on a piece.
    return board_object(vorn::from_squares(turn, white, black, kings));
}

PyObject* turn_of(const vorn::Board& b) noexcept {
    return new_team(b.turn);
}

Signature<1> APPLY{"Board.apply()", {"action"}};
// Failures surface in a fixed order: a wrong argument list first, then refused access, then a
// value that is not an action. The board in self stays as it is, and the successor comes back as a
// new object.
PyObject* board_apply(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    const auto bound = bind(APPLY, args, nargs, kwnames);
    if (!bound) return nullptr;
    return reading(self, [&](const vorn::Board& b) -> PyObject* {
        const auto action = convert<vorn::Action>(APPLY, *bound, 0);
        if (!action) return nullptr;
        // The action is not matched against the legal ones at this point, which spares a search
        // the cost of generating them again. Callers holding an action from elsewhere can ask
        // is_legal first.
        return board_object(vorn::apply(b, *action));
    });
}

// Worked out from the position at each call; no status is stored here, so there is nothing to
// invalidate.
PyObject* status_of(const vorn::Board& b) noexcept {
    return new_status(vorn::status(b));
}

// The square-list members: one new Square per set bit of a bitboard, ascending.
template <vorn::Bitboard (*Set)(const vorn::Board&)>
PyObject* squares_of(const vorn::Board& b) noexcept {
    // For example, a set of 0x8000000000000001 has bits 0 and 63 and gives the list [A1, H8]; an
    // empty set gives an empty list.
    return square_list(Set(b));
}

// These small functions exist because squares_of and bitboard_of take a function pointer as
// template argument. They give member functions and the plain kings field one common signature.
vorn::Bitboard white_set(const vorn::Board& b) noexcept {
    return b.white();
}
vorn::Bitboard black_set(const vorn::Board& b) noexcept {
    return b.black();
}
// One mask holds the kings of both colours; intersect it with the white or black set to get the
// kings of one side.
vorn::Bitboard king_set(const vorn::Board& b) noexcept {
    return b.kings;
}
// Friendly and hostile are relative to the side to move, so the same pieces change from one set to
// the other when apply swaps the turn. Use white_set and black_set for an answer tied to a colour.
vorn::Bitboard friendly_set(const vorn::Board& b) noexcept {
    return b.friendly();
}
vorn::Bitboard hostile_set(const vorn::Board& b) noexcept {
    return b.hostile();
}

PyObject* rotated(const vorn::Board& b) noexcept {
    return board_object(vorn::rotate(b));
}

Signature<1> PERFT{"Board.perft()", {"depth"}};
// Shared access is held until the whole count has finished, because b refers to the board inside
// self and the engine reads it throughout.
PyObject* board_perft(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    const auto bound = bind(PERFT, args, nargs, kwnames);
    if (!bound) return nullptr;
    return reading(self, [&](const vorn::Board& b) -> PyObject* {
        // Converted before engine_call is entered, so a bad depth returns its own error without
        // any counting being started.
        const auto depth = convert_depth(PERFT, *bound, 0);
        if (!depth) return nullptr;
        return engine_call([&] {
            vorn::PerftOptions options;
            // Made afresh for each call and carried in the options, which is how the engine gets a
            // hook back to the Python side during a long count.
            options.checkpoint = signal_checkpoint();
            return perft_count_object(vorn::perft(b, *depth, options));
        });
    });
}

// The bitboard members: one set as an unsigned 64-bit int.
template <vorn::Bitboard (*Set)(const vorn::Board&)>
PyObject* bitboard_of(const vorn::Board& b) noexcept {
    // The unsigned conversion matters for the top square: a piece on H8 alone is bit 63 and must
    // come out as 9223372036854775808, where a signed conversion would give a negative number.
    return PyLong_FromUnsignedLongLong(Set(b));
}

// The single source of the word order for both bitboards and to_array, so the two cannot drift
// apart. The turn comes last here but first in from_bitboards, so the result cannot be unpacked
// straight into that constructor. With White to move, white 0xFF00, black 0xFF000000 and no kings,
// the words are 65280, 4278190080, 0 and 0.
std::array<std::uint64_t, 4> words_of(const vorn::Board& b) noexcept {
    return {b.white(), b.black(), b.kings, vorn::index(b.turn)};
}

PyObject* bitboard_tuple(const vorn::Board& b) noexcept {
    return int_tuple(words_of(b));
}

PyObject* bitboard_list(const vorn::Board& b) noexcept {
    return int_list(words_of(b));
}

// from_bitboards, and the module's _restore_board that unpickles boards with the same
// arguments; each names itself in its messages.
Signature<4> FROM_BITBOARDS{"Board.from_bitboards()", {"turn", "white", "black", "kings"}};
Signature<4> RESTORE_BOARD{"vorn._restore_board()", {"turn", "white", "black", "kings"}};
// The signature is a reference template argument because a method table entry has no room for
// extra data. Each instantiation becomes its own C function with its own name in error messages,
// while the checks stay shared, so unpickled values go through the same steps as a direct call.
template <Signature<4>& SIG>
PyObject* board_from_bitboards(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) noexcept {
    const auto bound = bind(SIG, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The turn is read as an 8-bit number rather than a Team, unlike in from_squares. This is what
    // lets __reduce__ store it as a plain int.
    const auto values =
        convert_all<std::uint8_t, std::uint64_t, std::uint64_t, std::uint64_t>(SIG, *bound);
    if (!values) return nullptr;
    // Spreads the tuple over the parameters of checked_board, so the order turn, white, black,
    // kings has to agree with its declaration. An empty result means the values were refused, and
    // null is returned without raising anything further here.
    const auto board = std::apply(checked_board, *values);
    if (!board) return nullptr;
    return board_object(*board);
}

Signature<1> FROM_FEN{"Board.from_fen()", {"text"}};
PyObject* board_from_fen(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_FEN, args, nargs, kwnames);
    if (!bound) return nullptr;
    // A string_view owns no characters. The caller's argument keeps the text alive for the
    // duration of this call, so the parsed result must not hold on to the view.
    const auto text = convert<std::string_view>(FROM_FEN, *bound, 0);
    if (!text) return nullptr;
    return engine_call([&]() -> PyObject* {
        const auto parsed = vorn::from_fen(*text);
        // The parser reports bad text as a value, not as an exception. get_if gives null when the
        // variant holds a board, so the std::get below is reached only when it cannot throw.
        if (const auto* error = std::get_if<vorn::FenError>(&parsed)) {
            raise_text(PyExc_ValueError, error->message);
            return nullptr;
        }
        return board_object(std::get<vorn::Board>(parsed));
    });
}

// Boards that no text describes are refused rather than written as another board's text.
PyObject* fen_of(const vorn::Board& b) noexcept {
    return engine_call([&]() -> PyObject* {
        // The check has to precede to_fen. A board with white 0x1 and black 0x1 has A1 in both
        // sets, and one with kings 0x1 and no pieces has a king on an empty square; both raise
        // ValueError here.
        if (const std::optional<vorn::FenError> error = vorn::fen_error(b)) {
            raise_text(PyExc_ValueError, error->message);
            return nullptr;
        }
        return new_str(vorn::to_fen(b));
    });
}

// parse_action and read_move: the action that Read finds for the text.
Signature<1> PARSE_ACTION{"Board.parse_action()", {"text"}};
Signature<1> READ_MOVE{"Board.read_move()", {"text"}};
// Two template arguments fix what differs between the two methods: the signature named in errors
// and the reader that interprets the text. Supporting a further notation takes another Signature,
// another ActionReader and a table entry.
template <Signature<1>& SIG, ActionReader Read>
PyObject* board_text_action(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) noexcept {
    const auto bound = bind(SIG, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The text is resolved while access is held, because the same words can name different
    // actions, or none, on different boards.
    return reading(self,
                   [&](const vorn::Board& b) { return action_from_text<Read>(SIG, *bound, b); });
}

Signature<1> IS_LEGAL{"Board.is_legal()", {"action"}};
PyObject* board_is_legal(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(IS_LEGAL, args, nargs, kwnames);
    if (!bound) return nullptr;
    return reading(self, [&](const vorn::Board& b) -> PyObject* {
        // An object of the wrong type is an error, not a False answer: the method returns False
        // only for a real action that this position does not have.
        const auto action = convert<vorn::Action>(IS_LEGAL, *bound, 0);
        if (!action) return nullptr;
        return engine_call([&] { return PyBool_FromLong(vorn::is_legal(b, *action)); });
    });
}

// Calls the engine directly, without the engine_call used by its neighbours. The function is
// noexcept, so this relies on is_well_formed not throwing; an exception leaving here would end the
// process.
PyObject* well_formed_of(const vorn::Board& b) noexcept {
    return PyBool_FromLong(vorn::is_well_formed(b));
}

PyObject* could_arise_in_play_of(const vorn::Board& b) noexcept {
    return engine_call([&] { return PyBool_FromLong(vorn::could_arise_in_play(b)); });
}

PyObject* problems_of(const vorn::Board& b) noexcept {
    return engine_call([&]() -> PyObject* {
        // The faults are collected in full first, since their number sets the length of the list;
        // string i then describes fault i. A board without faults gives an empty list, which is
        // false in a Python condition.
        const std::vector<vorn::BoardFault> faults = vorn::board_faults(b);
        return list_of(faults.size(),
                       [&](std::size_t i) { return new_str(vorn::describe(faults[i])); });
    });
}

// Receives the classic tuple and dict instead of a fastcall array and binds nothing itself: both
// are handed on unread to svg_with_options. Its table entry therefore needs VARARGS_KEYWORDS.
PyObject* board_svg(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    return reading(
        self, [&](const vorn::Board& b) { return svg_with_options(b.state(), 0, args, kwargs); });
}

// The zero is an empty highlight set, so no square is tinted.
PyObject* svg_of(const vorn::Board& b) noexcept {
    return svg_text(b.state(), 0);
}

PyObject* board_reduce(PyObject* self, PyObject*) noexcept {
    return reading(self, [](const vorn::Board& b) {
        // The string is the name under which pickle finds the rebuilding function in the module,
        // and it ends up inside stored pickles. Renaming it, or changing the order of the
        // arguments after it, would break data that was saved earlier.
        return reduction("_restore_board",
                         Ref{Py_BuildValue("(iKKK)", static_cast<int>(vorn::index(b.turn)),
                                           b.white(), b.black(), b.kings)});
    });
}

// A summary by piece counts, not a way to rebuild the board, so different boards may share one
// text. White to move with white 0xFF00, black 0xFF000000 and no kings gives
// Board(turn=Team.White, white=8, black=8, kings=0).
PyObject* board_repr(PyObject* self) noexcept {
    return reading(self, [](const vorn::Board& b) {
        return PyUnicode_FromFormat("Board(turn=%s, white=%d, black=%d, kings=%d)",
                                    b.turn == vorn::Team::White ? "Team.White" : "Team.Black",
                                    std::popcount(b.white()), std::popcount(b.black()),
                                    std::popcount(b.kings));
    });
}

// str() draws the position through the engine's display, while repr() above stays on one line for
// use in lists and error messages.
PyObject* board_str(PyObject* self) noexcept {
    return reading(self, [](const vorn::Board& b) {
        return engine_call([&] { return new_str(vorn::display(b)); });
    });
}

// The turn, then the two-element piece array (its length, then its items), then the kings.
Py_hash_t board_hash(PyObject* self) noexcept {
    return reading(self, [](const vorn::Board& b) {
        // Five 64-bit words make the 40 bytes named in the template argument, so a change in the
        // number of words must change that too. Python needs equal boards to hash alike, so
        // nothing may go in that the equality of boards ignores.
        return HashMessage<40>{}
            .word(vorn::index(b.turn))
            .word(2)
            .word(b.white())
            .word(b.black())
            .word(b.kings)
            .hash();
    });
}

PyObject* board_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return reading(self, [&](const vorn::Board&) {
        const auto equal = [](PyObject* a, PyObject* b) { return board_of(a) == board_of(b); };
        return compare_by_equality(equal, types.board, self, other, op);
    });
}

// The flags tell CPython which C signature to call, and the compiler does not check them against
// the function in the table. This one goes with the form that takes an argument array, its length
// and the keyword names.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;
constexpr int VARARGS_KEYWORDS = METH_VARARGS | METH_KEYWORDS;
// METH_STATIC makes CPython pass null as the first argument, which is why the constructors using
// it leave that parameter unnamed and must not touch it.
constexpr int STATIC_FAST = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The created type keeps pointing into this table, so it needs static lifetime, and the all-null
// entry marks its end. In each text, the part before the line with two dashes becomes the
// signature shown by help() and inspect; without that marker it would appear as ordinary
// documentation. Static methods leave out $self.
PyMethodDef BOARD_METHODS[] = {
    {"from_squares", as_method(board_from_squares), STATIC_FAST,
     "from_squares(turn, white_squares, black_squares, king_squares)\n--\n\n"
     "Creates a board from custom piece positions.\n"
     "\n"
     "Args:\n"
     "    turn: The team to move.\n"
     "    white_squares: List of squares with white pieces.\n"
     "    black_squares: List of squares with black pieces.\n"
     "    king_squares: List of squares that are kings (must be subset of pieces)."},
    {"actions", board_reader<action_list>, METH_NOARGS,
     "actions($self)\n--\n\nReturns all legal actions from the current position."},
    {"apply", as_method(board_apply), FAST,
     "apply($self, action)\n--\n\n"
     "Applies an action and returns a new board with the turn swapped."},
    {"status", board_reader<status_of>, METH_NOARGS,
     "status($self)\n--\n\nReturns the current game status."},
    {"white_pieces", board_reader<squares_of<white_set>>, METH_NOARGS,
     "white_pieces($self)\n--\n\nReturns the squares occupied by white pieces."},
    {"black_pieces", board_reader<squares_of<black_set>>, METH_NOARGS,
     "black_pieces($self)\n--\n\nReturns the squares occupied by black pieces."},
    {"kings", board_reader<squares_of<king_set>>, METH_NOARGS,
     "kings($self)\n--\n\nReturns the squares occupied by kings."},
    {"friendly_pieces", board_reader<squares_of<friendly_set>>, METH_NOARGS,
     "friendly_pieces($self)\n--\n\nReturns the squares occupied by the current player's pieces."},
    {"hostile_pieces", board_reader<squares_of<hostile_set>>, METH_NOARGS,
     "hostile_pieces($self)\n--\n\nReturns the squares occupied by the opponent's pieces."},
    {"rotate", board_reader<rotated>, METH_NOARGS,
     "rotate($self)\n--\n\nReturns a rotated copy of the board (180 degrees)."},
    {"perft", as_method(board_perft), FAST,
     "perft($self, depth)\n--\n\n"
     "Runs a perft (performance test) at the given depth.\n"
     "\n"
     "Returns the number of leaf nodes (positions) at that depth."},
    {"white_bitboard", board_reader<bitboard_of<white_set>>, METH_NOARGS,
     "white_bitboard($self)\n--\n\n"
     "Returns the white pieces bitboard as a u64.\n"
     "\n"
     "Each bit represents a square (bit 0 = A1, bit 63 = H8).\n"
     "A set bit indicates a white piece on that square."},
    {"black_bitboard", board_reader<bitboard_of<black_set>>, METH_NOARGS,
     "black_bitboard($self)\n--\n\nReturns the black pieces bitboard as a u64."},
    {"kings_bitboard", board_reader<bitboard_of<king_set>>, METH_NOARGS,
     "kings_bitboard($self)\n--\n\n"
     "Returns the kings bitboard as a u64.\n"
     "\n"
     "This is a subset of white_bitboard | black_bitboard."},
    {"bitboards", board_reader<bitboard_tuple>, METH_NOARGS,
     "bitboards($self)\n--\n\n"
     "Returns all bitboards as a tuple: (white, black, kings, turn).\n"
     "\n"
     "Turn is 0 for White, 1 for Black.\n"
     "Useful for ML feature extraction."},
    {"to_array", board_reader<bitboard_list>, METH_NOARGS,
     "to_array($self)\n--\n\n"
     "Returns the board state as a flat array of 4 u64 values.\n"
     "\n"
     "Order: [white_pieces, black_pieces, kings, turn_as_u64]\n"
     "Convenient for numpy: `np.array(board.to_array(), dtype=np.uint64)`"},
    {"from_bitboards", as_method(board_from_bitboards<FROM_BITBOARDS>), STATIC_FAST,
     "from_bitboards(turn, white, black, kings)\n--\n\n"
     "Creates a board from raw bitboards.\n"
     "\n"
     "Args:\n"
     "    turn: The team to move (0 = White, 1 = Black).\n"
     "    white: White pieces bitboard.\n"
     "    black: Black pieces bitboard.\n"
     "    kings: Kings bitboard (must be subset of white | black)."},
    {"from_fen", as_method(board_from_fen), STATIC_FAST,
     "from_fen(text)\n--\n\n"
     "Creates a board from a FEN text such as \"W:Wa3,b3,Kd4:Bd6,e7\".\n"
     "\n"
     "The text is the side to move (W or B), then the White and the Black piece\n"
     "lists, each after a colon and its letter. A list holds squares a1-h8 in\n"
     "lower case, separated by commas, a king prefixed by K; either list may be\n"
     "empty (\"B:W:Bd6\"). Raises ValueError naming what is wrong with a\n"
     "malformed text: an unknown square, a square listed twice or for both sides,\n"
     "a bad side letter or a missing list.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "board = vorn.Board.from_fen(\"W:Wa3,b3,Kd4:Bd6,e7\")\n"
     "print(board.kings())  # [Square.D4]\n"
     "print(board.fen())    # W:Wa3,b3,Kd4:Bd6,e7\n"
     "```"},
    {"fen", board_reader<fen_of>, METH_NOARGS,
     "fen($self)\n--\n\n"
     "Returns the position as a FEN text, which from_fen reads back into an equal board.\n"
     "\n"
     "The White list comes first and each list is in ascending square order\n"
     "(a1, b1, ..., h8), so equal boards give equal texts. Raises ValueError for a\n"
     "board that no FEN text describes: one with a square in both piece sets or a\n"
     "king bit on an empty square."},
    {"parse_action", as_method(board_text_action<PARSE_ACTION, parsed_action>), FAST,
     "parse_action($self, text)\n--\n\n"
     "Returns the legal action whose notation is `text`, as actions() lists it.\n"
     "\n"
     "Square letters may be upper or lower case (\"D3-D4\" is \"d3-d4\"). A capture\n"
     "may also be written as its source and destination alone (\"d1xa3\", ending in\n"
     "\"=K\" when it crowns) if exactly one legal capture goes from that square to\n"
     "that one. Raises ValueError for a malformed text, for a text that names no\n"
     "legal action and for a short capture that fits several.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "board = vorn.Board()\n"
     "action = board.parse_action(\"d3-d4\")\n"
     "board = board.apply(action)\n"
     "reply = board.parse_action(\"E6-E5\")  # Action('e6-e5')\n"
     "```"},
    {"read_move", as_method(board_text_action<READ_MOVE, read_move_action>), FAST,
     "read_move($self, text)\n--\n\n"
     "Returns the distinct legal action that the move text `text` names, read as game\n"
     "files and people write moves.\n"
     "\n"
     "Accepted: spaces around the text, upper- or lower-case squares, \"x\", \":\" or\n"
     "\"-\" between squares, \"=K\" or not, a capture by its two end squares alone, and\n"
     "a capture through any of the landing squares of a walk that makes it (a king\n"
     "may be shown landing on any empty square between its captures). Actions with\n"
     "equal deltas are one action. Raises ValueError, naming the text and the\n"
     "position, for a malformed text, a text that names no legal action and one that\n"
     "names several distinct actions. `parse_action` reads vorn's notation alone.\n"
     "\n"
     "# Example\n"
     "```python\n"
     "import vorn\n"
     "\n"
     "board = vorn.Board.from_fen(\"W:WKd1:Bd3,f6,g4,b3\")\n"
     "board.read_move(\" D1:A3 \")  # Action('d1xd6xg6xg3xa3')\n"
     "```"},
    {"_repr_svg_", board_reader<svg_of>, METH_NOARGS,
     "_repr_svg_($self)\n--\n\n"
     "Returns an SVG picture of the board, which Jupyter shows in place of the text.\n"
     "\n"
     "Rank 8 is at the top, files a-h and ranks 1-8 are labelled; men are white or\n"
     "black discs and kings the same discs with a ring and a K."},
    {"distinct_actions", board_reader<distinct_action_list>, METH_NOARGS,
     "distinct_actions($self)\n--\n\n"
     "Returns the legal actions with one entry per distinct action.\n"
     "\n"
     "actions() lists every capture sequence, so a king that can take the same\n"
     "pieces along several walks appears once per walk; here actions with equal\n"
     "deltas count as one, in the order actions() first lists them and with the\n"
     "same paths. Front-ends and searches want this list; the sequences are\n"
     "never all walked, so it stays fast where actions() lists thousands."},
    {"is_legal", as_method(board_is_legal), FAST,
     "is_legal($self, action)\n--\n\n"
     "Returns true if `action` is one of this position's legal actions.\n"
     "\n"
     "Actions are compared by their deltas, so an action listed by another position\n"
     "is legal here when this position lists one with the same deltas. apply() and\n"
     "Game.make_move() take any action unchecked; check with this first, or play\n"
     "with Game.play(), which refuses an illegal move."},
    {"is_well_formed", board_reader<well_formed_of>, METH_NOARGS,
     "is_well_formed($self)\n--\n\n"
     "Returns true if no square holds both colours and every king bit is on a piece.\n"
     "\n"
     "The engine relies on both; the constructors accept boards that break them,\n"
     "and such a board lists actions the grid and fen() do not describe. These are\n"
     "the boards fen() can write. problems() says what is wrong."},
    {"could_arise_in_play", board_reader<could_arise_in_play_of>, METH_NOARGS,
     "could_arise_in_play($self)\n--\n\n"
     "Returns true if the board is well formed and could come from a game: at most\n"
     "16 pieces a side, no man on the rank where it would have been crowned and\n"
     "none behind the ranks its side starts on.\n"
     "\n"
     "These conditions are necessary, not sufficient. problems() says which fail."},
    {"problems", board_reader<problems_of>, METH_NOARGS,
     "problems($self)\n--\n\n"
     "Returns what keeps the board from arising in play, one sentence per problem.\n"
     "\n"
     "The broken invariants come first (a square of both colours, a king bit on an\n"
     "empty square), then too many pieces, men on their crowning rank and men\n"
     "behind their starting ranks, White's before Black's; empty for a board that\n"
     "could arise in play."},
    {"svg", as_method(board_svg), VARARGS_KEYWORDS,
     "svg($self, /, *, size=None, bottom=None, coordinates=True, highlight=None,\n"
     "    action=None)\n--\n\n"
     "Returns an SVG picture of the board, drawn as asked.\n"
     "\n"
     "Args:\n"
     "    size: Width and height in pixels (the natural size, 352, when None).\n"
     "    bottom: The team whose first rank is at the bottom (White when None).\n"
     "    coordinates: Whether files and ranks are labelled; without them only the\n"
     "        board is shown.\n"
     "    highlight: Squares to tint.\n"
     "    action: An action to draw with its whole path: a line for each hop, an\n"
     "        arrowhead at its destination and a cross on each captured piece.\n"
     "\n"
     "Every square, highlight, piece, hop and captured mark carries a class and an\n"
     "id (\"square-d4\", \"highlight-d4\", \"piece-d4\", \"hop-1\", \"captured-d5\").\n"
     "_repr_svg_() is this picture with the default options."},
    {"__reduce__", board_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a board comes back from its turn and three bitboards."},
    {nullptr, nullptr, 0, nullptr},
};

// The null after the getter is the missing setter: assigning to turn raises AttributeError, which
// keeps boards immutable and their hashes stable.
PyGetSetDef BOARD_PROPERTIES[] = {
    {"turn", board_getter<turn_of>, nullptr, "Returns the current team's turn.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The first line has to start with the last part of the type's name followed by its parameters, or
// CPython will not take it as the constructor's signature.
constexpr const char* BOARD_DOC =
    "Board()\n--\n\n"
    "An immutable game board with piece positions and current turn.\n"
    "\n"
    "`Board` is the core type for game state. It uses **immutable semantics**:\n"
    "calling `apply()` returns a new board rather than modifying the original.\n"
    "This is ideal for game tree search and functional programming.\n"
    "\n"
    "For mutable game state with history tracking, use [`Game`] instead.\n"
    "\n"
    "# Creating Boards\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "# Standard starting position\n"
    "board = vorn.Board()\n"
    "\n"
    "# Custom position from squares\n"
    "board = vorn.Board.from_squares(\n"
    "    turn=vorn.Team.White,\n"
    "    white_squares=[vorn.Square.D4],\n"
    "    black_squares=[vorn.Square.E5],\n"
    "    king_squares=[vorn.Square.D4],\n"
    ")\n"
    "\n"
    "# Custom position from bitboards (for ML)\n"
    "board = vorn.Board.from_bitboards(turn=0, white=0xFF00, black=0xFF000000, kings=0)\n"
    "```\n"
    "\n"
    "# Playing Moves\n"
    "```python\n"
    "actions = board.actions()\n"
    "new_board = board.apply(actions[0])  # Returns new board\n"
    "```\n"
    "\n"
    "# ML Access\n"
    "```python\n"
    "white, black, kings, turn = board.bitboards()\n"
    "arr = board.to_array()  # For numpy\n"
    "```";

}  // namespace

// The slot array and the spec live on the stack, so make_type has to be finished with them when it
// returns. The method and property tables they point to are static and may be kept by the type.
PyTypeObject* make_board_type() noexcept {
    // Hash and comparison belong together: CPython makes a type unhashable when it fills the
    // comparison slot but not the hash slot, and boards could then no longer be dict keys or set
    // members.
    PyType_Slot slots[] = {
        doc_slot(BOARD_DOC),
        slot(Py_tp_new, &board_new),
        slot(Py_tp_dealloc, &dealloc<BoardObject>),
        slot(Py_tp_repr, &board_repr),
        slot(Py_tp_str, &board_str),
        slot(Py_tp_hash, &board_hash),
        slot(Py_tp_richcompare, &board_richcompare),
        slot(Py_tp_methods, BOARD_METHODS),
        slot(Py_tp_getset, BOARD_PROPERTIES),
        {0, nullptr},
    };
    // The default flags leave out permission to subclass. Adding it would require board_new to
    // allocate the type it is asked for.
    PyType_Spec form{
        .name = "builtins.Board",
        .basicsize = sizeof(BoardObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    return make_type(form);
}

// Works on a bare state, so no access counter is involved. A caller passing the state of a live
// board must hold access for the whole call, as svg_of does by running inside reading.
PyObject* svg_text(const vorn::State& state, vorn::Bitboard highlight) noexcept {
    return engine_call([&] { return new_str(vorn::board_svg(state, highlight)); });
}

// Gives the instantiation a name with external linkage, since the template itself sits in the
// unnamed namespace and cannot be reached from other source files.
PyObject* restore_board(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return board_from_bitboards<RESTORE_BOARD>(module, args, nargs, kwnames);
}

}  // namespace vorn::py
