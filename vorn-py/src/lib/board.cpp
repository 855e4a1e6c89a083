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
#include "vorn/fen.hpp"
#include "hash.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "vorn/perft.hpp"
#include "ref.hpp"
#include "vorn/svg.hpp"

namespace vorn::py {

namespace {

const vorn::Board& board_of(PyObject* self) noexcept {
    return as<BoardObject>(self)->value;
}
Counter& counter(PyObject* self) noexcept {
    return as<BoardObject>(self)->access;
}

Signature<0> NEW{"Board.__new__()", {}};
PyObject* board_new(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    if (!bind(NEW, args, kwargs)) return nullptr;
    return new_board(vorn::new_board());
}

Signature<4> FROM_SQUARES{"Board.from_squares()",
                          {"turn", "white_squares", "black_squares", "king_squares"}};
PyObject* board_from_squares(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_SQUARES, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto turn = convert<vorn::Team>(FROM_SQUARES, *bound, 0);
    if (!turn) return nullptr;
    const auto white = convert<std::vector<vorn::Square>>(FROM_SQUARES, *bound, 1);
    if (!white) return nullptr;
    const auto black = convert<std::vector<vorn::Square>>(FROM_SQUARES, *bound, 2);
    if (!black) return nullptr;
    const auto kings = convert<std::vector<vorn::Square>>(FROM_SQUARES, *bound, 3);
    if (!kings) return nullptr;
    return new_board(vorn::from_squares(*turn, *white, *black, *kings));
}

PyObject* board_turn(PyObject* self, void*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return new_team(board_of(self).turn);
}

PyObject* board_actions(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return action_list(board_of(self));
}

PyObject* board_distinct_actions(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return distinct_action_list(board_of(self));
}

Signature<1> APPLY{"Board.apply()", {"action"}};
PyObject* board_apply(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    const auto bound = bind(APPLY, args, nargs, kwnames);
    if (!bound) return nullptr;
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const auto action = convert<vorn::Action>(APPLY, *bound, 0);
    if (!action) return nullptr;
    return new_board(vorn::apply(board_of(self), *action));
}

PyObject* board_status(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return new_status(vorn::status(board_of(self)));
}

// The square-list members: one new Square per set bit of a bitboard, ascending.
template <vorn::Bitboard (*Set)(const vorn::Board&)>
PyObject* board_squares(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return square_list(Set(board_of(self)));
}

vorn::Bitboard white_set(const vorn::Board& b) noexcept {
    return b.white();
}
vorn::Bitboard black_set(const vorn::Board& b) noexcept {
    return b.black();
}
vorn::Bitboard king_set(const vorn::Board& b) noexcept {
    return b.kings;
}
vorn::Bitboard friendly_set(const vorn::Board& b) noexcept {
    return b.friendly();
}
vorn::Bitboard hostile_set(const vorn::Board& b) noexcept {
    return b.hostile();
}

PyObject* board_rotate(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return new_board(vorn::rotate(board_of(self)));
}

Signature<1> PERFT{"Board.perft()", {"depth"}};
PyObject* board_perft(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    const auto bound = bind(PERFT, args, nargs, kwnames);
    if (!bound) return nullptr;
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const auto depth = convert_depth(PERFT, *bound, 0);
    if (!depth) return nullptr;
    try {
        return PyLong_FromUnsignedLongLong(vorn::perft(board_of(self), *depth));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// The bitboard members: one set as an unsigned 64-bit int.
template <vorn::Bitboard (*Set)(const vorn::Board&)>
PyObject* board_bitboard(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return PyLong_FromUnsignedLongLong(Set(board_of(self)));
}

std::array<std::uint64_t, 4> words_of(const vorn::Board& b) noexcept {
    return {b.white(), b.black(), b.kings, vorn::index(b.turn)};
}

PyObject* board_bitboards(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return int_tuple(words_of(board_of(self)));
}

PyObject* board_to_array(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return int_list(words_of(board_of(self)));
}

// from_bitboards, and the module's _restore_board that unpickles boards with the same
// arguments; each names itself in its messages.
Signature<4> FROM_BITBOARDS{"Board.from_bitboards()", {"turn", "white", "black", "kings"}};
Signature<4> RESTORE_BOARD{"vorn._restore_board()", {"turn", "white", "black", "kings"}};
template <Signature<4>& SIG>
PyObject* board_from_bitboards(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) noexcept {
    const auto bound = bind(SIG, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto turn = convert<std::uint8_t>(SIG, *bound, 0);
    if (!turn) return nullptr;
    const auto white = convert<std::uint64_t>(SIG, *bound, 1);
    if (!white) return nullptr;
    const auto black = convert<std::uint64_t>(SIG, *bound, 2);
    if (!black) return nullptr;
    const auto kings = convert<std::uint64_t>(SIG, *bound, 3);
    if (!kings) return nullptr;
    const std::optional<vorn::Board> board = vorn::from_bitboards(*turn, *white, *black, *kings);
    if (!board) {
        raise_text(PyExc_ValueError, vorn::TURN_ERROR);
        return nullptr;
    }
    return new_board(*board);
}

Signature<1> FROM_FEN{"Board.from_fen()", {"text"}};
PyObject* board_from_fen(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_FEN, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto text = convert<std::string_view>(FROM_FEN, *bound, 0);
    if (!text) return nullptr;
    try {
        const auto parsed = vorn::from_fen(*text);
        if (const auto* error = std::get_if<vorn::FenError>(&parsed)) {
            raise_text(PyExc_ValueError, error->message);
            return nullptr;
        }
        return new_board(std::get<vorn::Board>(parsed));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// Boards that no text describes are refused rather than written as another board's text.
PyObject* board_fen(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const vorn::Board& b = board_of(self);
    try {
        if (const std::optional<vorn::FenError> error = vorn::fen_error(b)) {
            raise_text(PyExc_ValueError, error->message);
            return nullptr;
        }
        const std::string text = vorn::to_fen(b);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

Signature<1> PARSE_ACTION{"Board.parse_action()", {"text"}};
PyObject* board_parse_action(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) noexcept {
    const auto bound = bind(PARSE_ACTION, args, nargs, kwnames);
    if (!bound) return nullptr;
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const auto text = convert<std::string_view>(PARSE_ACTION, *bound, 0);
    if (!text) return nullptr;
    return parsed_action(board_of(self), *text, (*bound)[0]);
}

Signature<1> READ_MOVE{"Board.read_move()", {"text"}};
PyObject* board_read_move(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    const auto bound = bind(READ_MOVE, args, nargs, kwnames);
    if (!bound) return nullptr;
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const auto text = convert<std::string_view>(READ_MOVE, *bound, 0);
    if (!text) return nullptr;
    return read_move_action(board_of(self), *text, (*bound)[0]);
}

PyObject* board_repr_svg(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    return svg_text(board_of(self).state(), 0);
}

PyObject* board_reduce(PyObject* self, PyObject*) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const vorn::Board& b = board_of(self);
    return reduction("_restore_board",
                     Ref{Py_BuildValue("(iKKK)", static_cast<int>(vorn::index(b.turn)), b.white(),
                                       b.black(), b.kings)});
}

PyObject* board_repr(PyObject* self) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const vorn::Board& b = board_of(self);
    return PyUnicode_FromFormat("Board(turn=%s, white=%d, black=%d, kings=%d)",
                                b.turn == vorn::Team::White ? "Team.White" : "Team.Black",
                                std::popcount(b.white()), std::popcount(b.black()),
                                std::popcount(b.kings));
}

PyObject* board_str(PyObject* self) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    try {
        const std::string text = vorn::display(board_of(self));
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// The turn, then the two-element piece array (its length, then its items), then the kings.
Py_hash_t board_hash(PyObject* self) noexcept {
    const Shared access{counter(self)};
    if (!access) return -1;
    const vorn::Board& b = board_of(self);
    return HashMessage<40>{}
        .word(vorn::index(b.turn))
        .word(2)
        .word(b.white())
        .word(b.black())
        .word(b.kings)
        .hash();
}

PyObject* board_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    const Shared access{counter(self)};
    if (!access) return nullptr;
    const auto equal = [](PyObject* a, PyObject* b) { return board_of(a) == board_of(b); };
    return compare_by_equality(equal, types.board, self, other, op);
}

constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;
constexpr int STATIC_FAST = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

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
    {"actions", board_actions, METH_NOARGS,
     "actions($self)\n--\n\nReturns all legal actions from the current position."},
    {"apply", as_method(board_apply), FAST,
     "apply($self, action)\n--\n\n"
     "Applies an action and returns a new board with the turn swapped."},
    {"status", board_status, METH_NOARGS, "status($self)\n--\n\nReturns the current game status."},
    {"white_pieces", board_squares<white_set>, METH_NOARGS,
     "white_pieces($self)\n--\n\nReturns the squares occupied by white pieces."},
    {"black_pieces", board_squares<black_set>, METH_NOARGS,
     "black_pieces($self)\n--\n\nReturns the squares occupied by black pieces."},
    {"kings", board_squares<king_set>, METH_NOARGS,
     "kings($self)\n--\n\nReturns the squares occupied by kings."},
    {"friendly_pieces", board_squares<friendly_set>, METH_NOARGS,
     "friendly_pieces($self)\n--\n\nReturns the squares occupied by the current player's pieces."},
    {"hostile_pieces", board_squares<hostile_set>, METH_NOARGS,
     "hostile_pieces($self)\n--\n\nReturns the squares occupied by the opponent's pieces."},
    {"rotate", board_rotate, METH_NOARGS,
     "rotate($self)\n--\n\nReturns a rotated copy of the board (180 degrees)."},
    {"perft", as_method(board_perft), FAST,
     "perft($self, depth)\n--\n\n"
     "Runs a perft (performance test) at the given depth.\n"
     "\n"
     "Returns the number of leaf nodes (positions) at that depth."},
    {"white_bitboard", board_bitboard<white_set>, METH_NOARGS,
     "white_bitboard($self)\n--\n\n"
     "Returns the white pieces bitboard as a u64.\n"
     "\n"
     "Each bit represents a square (bit 0 = A1, bit 63 = H8).\n"
     "A set bit indicates a white piece on that square."},
    {"black_bitboard", board_bitboard<black_set>, METH_NOARGS,
     "black_bitboard($self)\n--\n\nReturns the black pieces bitboard as a u64."},
    {"kings_bitboard", board_bitboard<king_set>, METH_NOARGS,
     "kings_bitboard($self)\n--\n\n"
     "Returns the kings bitboard as a u64.\n"
     "\n"
     "This is a subset of white_bitboard | black_bitboard."},
    {"bitboards", board_bitboards, METH_NOARGS,
     "bitboards($self)\n--\n\n"
     "Returns all bitboards as a tuple: (white, black, kings, turn).\n"
     "\n"
     "Turn is 0 for White, 1 for Black.\n"
     "Useful for ML feature extraction."},
    {"to_array", board_to_array, METH_NOARGS,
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
    {"fen", board_fen, METH_NOARGS,
     "fen($self)\n--\n\n"
     "Returns the position as a FEN text, which from_fen reads back into an equal board.\n"
     "\n"
     "The White list comes first and each list is in ascending square order\n"
     "(a1, b1, ..., h8), so equal boards give equal texts. Raises ValueError for a\n"
     "board that no FEN text describes: one with a square in both piece sets or a\n"
     "king bit on an empty square."},
    {"parse_action", as_method(board_parse_action), FAST,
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
    {"read_move", as_method(board_read_move), FAST,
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
    {"_repr_svg_", board_repr_svg, METH_NOARGS,
     "_repr_svg_($self)\n--\n\n"
     "Returns an SVG picture of the board, which Jupyter shows in place of the text.\n"
     "\n"
     "Rank 8 is at the top, files a-h and ranks 1-8 are labelled; men are white or\n"
     "black discs and kings the same discs with a ring and a K."},
    {"distinct_actions", board_distinct_actions, METH_NOARGS,
     "distinct_actions($self)\n--\n\n"
     "Returns the legal actions with one entry per distinct action.\n"
     "\n"
     "actions() lists every capture sequence, so a king that can take the same\n"
     "pieces along several walks appears once per walk; here actions with equal\n"
     "deltas count as one, in the order actions() first lists them and with the\n"
     "same paths. Front-ends and searches want this list; the sequences are\n"
     "never all walked, so it stays fast where actions() lists thousands."},
    {"__reduce__", board_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a board comes back from its turn and three bitboards."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef BOARD_PROPERTIES[] = {
    {"turn", board_turn, nullptr, "Returns the current team's turn.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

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

PyTypeObject* make_board_type() noexcept {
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
    PyType_Spec spec{
        .name = "builtins.Board",
        .basicsize = sizeof(BoardObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    return make_type(spec);
}

PyObject* svg_text(const vorn::State& state, vorn::Bitboard highlight) noexcept {
    try {
        const std::string text = vorn::board_svg(state, highlight);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* restore_board(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return board_from_bitboards<RESTORE_BOARD>(module, args, nargs, kwnames);
}

}  // namespace vorn::py
