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
    return reduction("_restore_team", Ref{Py_BuildValue("(i)", number_of(self))});
}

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
    PyType_Slot slots[] = {
        doc_slot(TEAM_DOC),
        slot(Py_tp_dealloc, &dealloc<TeamObject>),
        slot(Py_tp_repr, &team_repr),
        slot(Py_tp_str, &team_str),
        slot(Py_tp_hash, &team_hash),
        slot(Py_tp_richcompare, &team_richcompare),
        slot(Py_nb_int, &team_int),
        slot(Py_tp_methods, TEAM_METHODS),
        {0, nullptr},
    };
    PyType_Spec spec{
        .name = "builtins.Team",
        .basicsize = sizeof(TeamObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .slots = slots,
    };
    PyTypeObject* type = make_type(spec);
    if (!type) return nullptr;
    Ref owned{reinterpret_cast<PyObject*>(type)};
    for (std::uint8_t number = 0; number < 2; ++number) {
        TeamObject* object = allocate<TeamObject>(type);
        if (!object) return nullptr;
        object->number = number;
        const Ref value{&object->ob_base};
        if (PyObject_SetAttrString(owned.get(), NAMES[number], value.get()) < 0) return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(owned.release());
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
    if (*number > 1) {
        PyErr_SetString(PyExc_ValueError, TEAM_NUMBER);
        return nullptr;
    }
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(types.team), NAMES[*number]);
}

}  // namespace vorn::py
