/*
 * Gives Python a value type around the engine's GameStatus, a kind plus a team that matters only
 * when the kind is Won. The slots and methods copy that value out of the StatusObject through
 * status_of and answer from the copy, so none of them changes the object. make_status_type gathers
 * the slots, the method table and the doc text into one type. Pickling is a round trip:
 * status_reduce writes kind and team as two ints, and restore_status checks both before it builds
 * the status again.
 */
#include <Python.h>

#include <cstdint>
#include <new>
#include <string>

#include "bind.hpp"
#include "compare.hpp"
#include "convert.hpp"
#include "hash.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// Casts without a check of its own, so `self` must already be a StatusObject.
vorn::GameStatus status_of(PyObject* self) noexcept {
    return as<StatusObject>(self)->value;
}
vorn::StatusKind kind_of(PyObject* self) noexcept {
    return status_of(self).kind;
}

PyObject* status_is_in_progress(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(kind_of(self) == vorn::StatusKind::InProgress);
}

PyObject* status_is_draw(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(kind_of(self) == vorn::StatusKind::Draw);
}

PyObject* status_is_won(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(kind_of(self) == vorn::StatusKind::Won);
}

// Defined as "not InProgress" rather than "Draw or Won", so a kind added later counts as over
// without a change here.
PyObject* status_is_over(PyObject* self, PyObject*) noexcept {
    return PyBool_FromLong(kind_of(self) != vorn::StatusKind::InProgress);
}

PyObject* status_winner(PyObject* self, PyObject*) noexcept {
    const vorn::GameStatus status = status_of(self);
    // The team field has no meaning for the other kinds, where it holds White, so the kind must be
    // tested before it is read.
    if (status.kind != vorn::StatusKind::Won) Py_RETURN_NONE;
    return new_team(status.team);
}

PyObject* status_repr(PyObject* self) noexcept {
    const vorn::GameStatus status = status_of(self);
    switch (status.kind) {
        case vorn::StatusKind::InProgress:
            return PyUnicode_FromString("GameStatus.InProgress");
        case vorn::StatusKind::Draw:
            return PyUnicode_FromString("GameStatus.Draw");
        // Won leaves the switch because its text also depends on the team, which is picked below.
        case vorn::StatusKind::Won:
            break;
    }
    return PyUnicode_FromString(status.team == vorn::Team::White ? "GameStatus.Won(Team.White)"
                                                                 : "GameStatus.Won(Team.Black)");
}

// Being noexcept, this function would end the process if a C++ exception left it, so the text is
// made inside engine_call and not directly in the body.
PyObject* status_str(PyObject* self) noexcept {
    return engine_call([&] { return new_str(vorn::display(status_of(self))); });
}

// The tag as one byte, and for Won the winner as an 8-byte word.
Py_hash_t status_hash(PyObject* self) noexcept {
    const vorn::GameStatus status = status_of(self);
    // Nine bytes is the longest message, one for the kind and eight for the winner; HashMessage
    // does not check its capacity, so a further field needs a larger number here. With the
    // numbering of STATUS_TAG, a draw hashes the single byte 1, and a win for team 1 hashes 2, 1
    // and seven zeros.
    HashMessage<9> message;
    message.byte(static_cast<std::uint8_t>(status.kind));
    if (status.kind == vorn::StatusKind::Won) message.word(vorn::index(status.team));
    return message.hash();
}

PyObject* status_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    // Equal statuses must also hash alike, so whatever this comparison tells apart or ignores has
    // to agree with status_hash.
    const auto equal = [](PyObject* a, PyObject* b) { return status_of(a) == status_of(b); };
    return compare_values(equal, types.status, self, other, op);
}

PyObject* status_reduce(PyObject* self, PyObject*) noexcept {
    const vorn::GameStatus status = status_of(self);
    // The order kind, then team is the parameter order of restore_status: a win for team 1 is
    // written as (2, 1), a draw as (1, 0).
    return reduction("_restore_status", Ref{Py_BuildValue("(ii)", static_cast<int>(status.kind),
                                                          static_cast<int>(index(status.team)))});
}

// CPython turns the part of each doc text before "--" into the method's signature, which works
// only while the name there matches the method's name. The null entry ends the table.
PyMethodDef STATUS_METHODS[] = {
    {"is_in_progress", status_is_in_progress, METH_NOARGS,
     "is_in_progress($self)\n--\n\nReturns true if the game is still in progress."},
    {"is_draw", status_is_draw, METH_NOARGS,
     "is_draw($self)\n--\n\nReturns true if the game ended in a draw."},
    {"is_won", status_is_won, METH_NOARGS,
     "is_won($self)\n--\n\nReturns true if the game has been won."},
    {"is_over", status_is_over, METH_NOARGS,
     "is_over($self)\n--\n\nReturns true if the game is over (draw or won)."},
    {"winner", status_winner, METH_NOARGS,
     "winner($self)\n--\n\nReturns the winning team if the game was won, otherwise None."},
    {"__reduce__", status_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a status comes back with its kind and winner."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* STATUS_DOC =
    "The current status of a game.\n"
    "\n"
    "A game can be in one of three states:\n"
    "- **In Progress**: The game is ongoing\n"
    "- **Draw**: The game ended in a draw (1v1, threefold repetition, or 150-move rule)\n"
    "- **Won**: A player has won (captured all pieces or blocked opponent)\n"
    "\n"
    "# Example\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "board = vorn.Board()\n"
    "status = board.status()\n"
    "if status.is_in_progress():\n"
    "    print(\"Game continues\")\n"
    "elif status.is_draw():\n"
    "    print(\"Draw!\")\n"
    "elif status.is_won():\n"
    "    print(f\"Winner: {status.winner()}\")\n"
    "```";

}  // namespace

PyTypeObject* make_status_type() noexcept {
    return make_value_type<StatusObject>("builtins.GameStatus", {.doc = STATUS_DOC,
                                                                 .repr = &status_repr,
                                                                 .str = &status_str,
                                                                 .hash = &status_hash,
                                                                 .richcompare = &status_richcompare,
                                                                 .methods = STATUS_METHODS});
}

namespace {
Signature<2> RESTORE_STATUS{"vorn._restore_status()", {"tag", "team"}};
}  // namespace

// Rebuilds a status from the pair that status_reduce wrote. Each failed step returns null with its
// exception set, and the tag is checked first, so (3, 5) is reported as a bad tag.
PyObject* restore_status(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    const auto bound = bind(RESTORE_STATUS, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto values = convert_all<std::uint8_t, std::uint8_t>(RESTORE_STATUS, *bound);
    if (!values) return nullptr;
    const auto [tag, team] = *values;
    // Both values are unsigned bytes, so an upper bound is enough. It must hold before the cast
    // below, which would accept a number that names no kind.
    if (tag > 2) {
        PyErr_SetString(PyExc_ValueError, STATUS_TAG);
        return nullptr;
    }
    if (team > 1) {
        PyErr_SetString(PyExc_ValueError, TEAM_NUMBER);
        return nullptr;
    }
    // Only Won reads its team; the others keep White, as every status the engine makes does.
    const auto kind = static_cast<vorn::StatusKind>(tag);
    // Without this, (1, 1) would give a draw carrying a team that winner, repr and hash all ignore
    // but status_reduce would write out again. As it is, (1, 0) is a draw, (2, 1) a win for team
    // 1, and (1, 1) a ValueError.
    if (kind != vorn::StatusKind::Won && team != 0) {
        PyErr_SetString(PyExc_ValueError, STATUS_TEAM);
        return nullptr;
    }
    return new_status(vorn::GameStatus{kind, static_cast<vorn::Team>(team)});
}

}  // namespace vorn::py
