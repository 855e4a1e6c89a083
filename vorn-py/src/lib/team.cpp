/*
 * Gives Python a two-valued team type whose state is a single small number, 0 or 1. Building the
 * type also creates one instance per number and attaches it under its name from a shared table.
 * The slot functions read the number back, either raw or cast to the engine's enum. Pickling
 * stores just the number, and restoring looks up the attached instance by name, so `types.team`
 * must already hold the built type by then.
 */
#include <Python.h>

#include <cstdint>

#include "bind.hpp"
#include "compare.hpp"
#include "convert.hpp"
#include "hash.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// The cast does no range check, so it relies on the stored number being a valid enum value.
vorn::Team team_of(PyObject* self) noexcept {
    return static_cast<vorn::Team>(as<TeamObject>(self)->number);
}
std::uint8_t number_of(PyObject* self) noexcept {
    return as<TeamObject>(self)->number;
}

PyObject* team_opponent(PyObject* self, PyObject*) noexcept {
    return new_team(vorn::opponent(team_of(self)));
}

PyObject* team_repr(PyObject* self) noexcept {
    return PyUnicode_FromString(team_of(self) == vorn::Team::White ? "Team.White" : "Team.Black");
}

PyObject* team_str(PyObject* self) noexcept {
    const std::string_view name = vorn::team_name(team_of(self));
    return new_str(name);
}

PyObject* team_int(PyObject* self) noexcept {
    return PyLong_FromLong(number_of(self));
}

Py_hash_t team_hash(PyObject* self) noexcept {
    return HashMessage<8>{}.word(number_of(self)).hash();
}

PyObject* team_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return compare_enumeration(&number_of, types.team, self, other, op);
}

PyObject* team_reduce(PyObject* self, PyObject*) noexcept {
    // The format "(i)" builds a one-element tuple, the argument list for the restore call.
    // Team.Black gives (1,), which `restore_team` turns into NAMES[1], the attribute "Black".
    return reduction("_restore_team", Ref{Py_BuildValue("(i)", number_of(self))});
}

// Indexed by the stored number, so the order must match the enum values that `team_repr` tests.
// Reordering would also change what existing pickles restore to.
constexpr const char* NAMES[] = {"White", "Black"};

PyMethodDef TEAM_METHODS[] = {
    {"opponent", team_opponent, METH_NOARGS, "opponent($self)\n--\n\nReturns the opponent team."},
    {"__reduce__", team_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Supports pickle and copy: a team comes back as the shared Team.White or Team.Black."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* TEAM_DOC =
    "A player in the game.\n"
    "\n"
    "Dama (Turkish draughts) is played between two players, White and Black.\n"
    "White always moves first in the standard starting position.\n"
    "\n"
    "# Example\n"
    "```python\n"
    "import vorn\n"
    "\n"
    "team = vorn.Team.White\n"
    "opponent = team.opponent()  # Team.Black\n"
    "```";

}  // namespace

PyTypeObject* make_team_type() noexcept {
    // Held in a Ref so that a failure while adding instances drops the half-built type; `release`
    // hands ownership to the caller on success.
    Ref type{reinterpret_cast<PyObject*>(
        make_value_type<TeamObject>("builtins.Team", {.doc = TEAM_DOC,
                                                      .repr = &team_repr,
                                                      .str = &team_str,
                                                      .hash = &team_hash,
                                                      .richcompare = &team_richcompare,
                                                      .methods = TEAM_METHODS,
                                                      .as_int = &team_int}))};
    if (!type) return nullptr;
    for (std::uint8_t number = 0; number < 2; ++number)
        if (!add_instance<TeamObject>(type.get(), NAMES[number],
                                      [&](TeamObject& team) { team.number = number; }))
            return nullptr;
    return reinterpret_cast<PyTypeObject*>(type.release());
}

namespace {
Signature<1> RESTORE_TEAM{"vorn._restore_team()", {"number"}};
}  // namespace

PyObject* restore_team(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    const auto bound = bind(RESTORE_TEAM, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto number = convert<std::uint8_t>(RESTORE_TEAM, *bound, 0);
    if (!number) return nullptr;
    // The conversion target can hold up to 255, so this check keeps the index inside the two-entry
    // NAMES table.
    if (*number > 1) {
        PyErr_SetString(PyExc_ValueError, TEAM_NUMBER);
        return nullptr;
    }
    // Returns a new reference, or null with the Python error set if the lookup fails.
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(types.team), NAMES[*number]);
}

}  // namespace vorn::py
