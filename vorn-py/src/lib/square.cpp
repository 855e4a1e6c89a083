/*
 * Defines the Python Square type with 64 shared instances, one per board square, and the helper
 * that unpickling uses to get them back. make_square_type builds the type and adds the instances
 * as class attributes named by write_name. The static constructors check their input and end in
 * new_square, while instance methods read the stored value through square_of or index_of.
 * square_reduce stores the index and restore_square turns it into a class attribute lookup, which
 * needs types.square to be set by then.
 */
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "bind.hpp"
#include "compare.hpp"
#include "convert.hpp"
#include "hash.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// self must be a SquareObject: nothing is checked here, as the type's own slots and methods are
// called on instances.
vorn::Square square_of(PyObject* self) noexcept {
    return as<SquareObject>(self)->value;
}
std::uint8_t index_of(PyObject* self) noexcept {
    return as<SquareObject>(self)->value.index;
}

// Writes the upper-case name ("D4") into two characters.
void write_name(vorn::Square s, char* out) noexcept {
    // No terminating zero is written; a caller that needs a C string supplies it, as
    // make_square_type does with a zeroed array of three.
    const std::array<char, 2> name = vorn::square_name(s, vorn::LetterCase::Upper);
    out[0] = name[0];
    out[1] = name[1];
}

Signature<1> FROM_NOTATION{"Square.from_notation()", {"notation"}};
PyObject* square_from_notation(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_NOTATION, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto text = convert<std::string_view>(FROM_NOTATION, *bound, 0);
    if (!text) return nullptr;
    const auto parsed = vorn::from_notation(*text);
    // The parser reports failure as the other alternative of the variant, and its message becomes
    // the text of the ValueError.
    if (const auto* error = std::get_if<vorn::ParseSquareError>(&parsed)) {
        raise_text(PyExc_ValueError, vorn::message(*error));
        return nullptr;
    }
    return new_square(std::get<vorn::Square>(parsed));
}

Signature<2> FROM_ROW_COL{"Square.from_row_col()", {"row", "col"}};
PyObject* square_from_row_col(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_ROW_COL, args, nargs, kwnames);
    if (!bound) return nullptr;
    // Conversion to uint8_t rejects what does not fit 0 to 255, and from_row_col rejects the rest
    // outside the board: row 8 passes here and fails there with ROW_COL_RANGE.
    const auto row = convert<std::uint8_t>(FROM_ROW_COL, *bound, 0);
    if (!row) return nullptr;
    const auto col = convert<std::uint8_t>(FROM_ROW_COL, *bound, 1);
    if (!col) return nullptr;
    const std::optional<vorn::Square> square = vorn::from_row_col(*row, *col);
    if (!square) {
        PyErr_SetString(PyExc_ValueError, ROW_COL_RANGE);
        return nullptr;
    }
    return new_square(*square);
}

PyObject* square_row(PyObject* self, PyObject*) noexcept {
    return PyLong_FromLong(vorn::row(square_of(self)));
}

PyObject* square_col(PyObject* self, PyObject*) noexcept {
    return PyLong_FromLong(vorn::col(square_of(self)));
}

PyObject* square_notation(PyObject* self, PyObject*) noexcept {
    char name[2];
    write_name(square_of(self), name);
    return new_str(std::string_view{name, 2});
}

Signature<1> MANHATTAN{"Square.manhattan()", {"other"}};
PyObject* square_manhattan(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    const auto bound = bind(MANHATTAN, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto other = convert<vorn::Square>(MANHATTAN, *bound, 0);
    if (!other) return nullptr;
    // The distance is the row difference plus the column difference: A1 to C2 gives 1 + 2 = 3.
    return PyLong_FromLong(vorn::manhattan(square_of(self), *other));
}

PyObject* square_to_mask(PyObject* self, PyObject*) noexcept {
    // H8 is bit 63, so its mask, 9223372036854775808, needs the unsigned conversion.
    return PyLong_FromUnsignedLongLong(vorn::to_mask(square_of(self)));
}

Signature<1> FROM_MASK{"Square.from_mask()", {"mask"}};
PyObject* square_from_mask(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    const auto bound = bind(FROM_MASK, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto mask = convert<std::uint64_t>(FROM_MASK, *bound, 0);
    if (!mask) return nullptr;
    // The result is empty unless exactly one bit is set: 0 and 3 both raise ValueError, while
    // 134217728 (1 << 27) gives D4.
    const std::optional<vorn::Square> square = vorn::from_mask(*mask);
    if (!square) {
        PyErr_SetString(PyExc_ValueError, MASK_ONE_BIT);
        return nullptr;
    }
    return new_square(*square);
}

PyObject* square_repr(PyObject* self) noexcept {
    char text[] = "Square.??";
    // The prefix "Square." is 7 characters long, so the name overwrites the two question marks;
    // sizeof counts the terminating zero, hence 10 - 1 = 9 characters.
    write_name(square_of(self), text + 7);
    return new_str(std::string_view{text, sizeof text - 1});
}

PyObject* square_str(PyObject* self) noexcept {
    return square_notation(self, nullptr);
}

PyObject* square_int(PyObject* self) noexcept {
    return PyLong_FromLong(index_of(self));
}

Py_hash_t square_hash(PyObject* self) noexcept {
    // Hashes the same index that square_richcompare compares, so equal squares have equal hashes,
    // as dicts and sets require.
    return HashMessage<8>{}.word(index_of(self)).hash();
}

PyObject* square_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return compare_enumeration(&index_of, types.square, self, other, op);
}

PyObject* square_reduce(PyObject* self, PyObject*) noexcept {
    // Builds the argument tuple for the restoring function, (27,) for D4. Pickles hold this
    // function name and the index, so both must keep their meaning for old pickles to load.
    return reduction("_restore_square", Ref{Py_BuildValue("(i)", index_of(self))});
}

// With METH_STATIC the first argument is null, which is why the functions using these flags leave
// it unnamed.
constexpr int STATIC_FAST = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Python reads the opening line of each text, up to the -- marker, as the signature of the method;
// the null entry ends the table.
PyMethodDef SQUARE_METHODS[] = {
    {"from_notation", as_method(square_from_notation), STATIC_FAST,
     "from_notation(notation)\n--\n\n"
     "Creates a square from algebraic notation (e.g., \"d4\", \"H8\")."},
    {"from_row_col", as_method(square_from_row_col), STATIC_FAST,
     "from_row_col(row, col)\n--\n\n"
     "Creates a square from row and column indices (0-7 each)."},
    {"row", square_row, METH_NOARGS,
     "row($self)\n--\n\n"
     "Returns the row (rank) of this square (0-7, where 0 is rank 1)."},
    {"col", square_col, METH_NOARGS,
     "col($self)\n--\n\n"
     "Returns the column (file) of this square (0-7, where 0 is file A)."},
    {"notation", square_notation, METH_NOARGS,
     "notation($self)\n--\n\n"
     "Returns the algebraic notation for this square (e.g., \"D4\")."},
    {"manhattan", as_method(square_manhattan), METH_FASTCALL | METH_KEYWORDS,
     "manhattan($self, other)\n--\n\n"
     "Returns the Manhattan distance to another square.\n"
     "\n"
     "Useful for heuristics (e.g., distance to promotion row)."},
    {"to_mask", square_to_mask, METH_NOARGS,
     "to_mask($self)\n--\n\n"
     "Returns this square as a bitboard mask (u64 with one bit set)."},
    {"from_mask", as_method(square_from_mask), STATIC_FAST,
     "from_mask(mask)\n--\n\n"
     "Creates a square from a bitboard mask.\n"
     "\n"
     "The mask must have exactly one bit set."},
    {"__reduce__", square_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a square comes back as its shared class attribute, such as "
     "Square.D4."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* SQUARE_DOC =
    "A square on the 8x8 board.\n"
    "\n"
    "Squares are identified using algebraic notation (A1-H8).\n"
    "The board is indexed with A1 at bottom-left (bit 0) and H8 at top-right (bit 63).\n"
    "\n"
    "# Bitboard Representation\n"
    "Each square maps to a single bit in a 64-bit integer:\n"
    "- Bit index = row * 8 + column\n"
    "- Row 0 = rank 1, Row 7 = rank 8\n"
    "- Column 0 = file A, Column 7 = file H\n"
    "\n"
    "# Example\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "# Create from notation\n"
    "sq = vorn.Square.from_notation(\"d4\")\n"
    "\n"
    "# Create from indices\n"
    "sq = vorn.Square.from_row_col(3, 3)  # D4\n"
    "\n"
    "# Query properties\n"
    "print(sq.row())       # 3\n"
    "print(sq.col())       # 3\n"
    "print(sq.notation())  # \"D4\"\n"
    "\n"
    "# Bitboard operations\n"
    "mask = sq.to_mask()  # 1 << 27\n"
    "sq2 = vorn.Square.from_mask(mask)\n"
    "\n"
    "# Distance for heuristics\n"
    "dist = vorn.Square.D4.manhattan(vorn.Square.H8)  # 8\n"
    "```";

}  // namespace

PyTypeObject* make_square_type() noexcept {
    // The Ref owns the type while it is being filled, so a failure for one square releases the
    // type and the instances already in it.
    Ref type{reinterpret_cast<PyObject*>(
        make_value_type<SquareObject>("builtins.Square", {.doc = SQUARE_DOC,
                                                          .repr = &square_repr,
                                                          .str = &square_str,
                                                          .hash = &square_hash,
                                                          .richcompare = &square_richcompare,
                                                          .methods = SQUARE_METHODS,
                                                          .as_int = &square_int}))};
    if (!type) return nullptr;
    // A1, B1, ..., H8: the 64 squares in index order, each one shared object.
    for (std::uint8_t index = 0; index < 64; ++index) {
        // The index is row * 8 + column, so 8 is A2 and 27 is D4.
        const vorn::Square square{index};
        char name[3] = {};
        write_name(square, name);
        if (!add_instance<SquareObject>(type.get(), name,
                                        [&](SquareObject& object) { object.value = square; }))
            return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(type.release());
}

namespace {
Signature<1> RESTORE_SQUARE{"vorn._restore_square()", {"index"}};
}  // namespace

// Gives back a pickled or copied square by its index: 27 becomes the name "D4", which is looked up
// on the class. The result is the object the class holds, so identity tests still work after a
// round trip.
PyObject* restore_square(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(RESTORE_SQUARE, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto index = convert<std::uint8_t>(RESTORE_SQUARE, *bound, 0);
    if (!index) return nullptr;
    // Values 64 to 255 fit the uint8_t but name no square, so they must not reach write_name.
    if (*index > 63) {
        PyErr_SetString(PyExc_ValueError, SQUARE_INDEX);
        return nullptr;
    }
    char name[3] = {};
    write_name(vorn::Square{*index}, name);
    // PyObject_GetAttrString returns a new reference, which the caller takes over.
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(types.square), name);
}

}  // namespace vorn::py
