#include <Python.h>

#include <cstdint>

#include "bind.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "perft.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// Pickle finds a function by its module and name, and the classes live in builtins, where it
// cannot look them up: so the functions that rebuild pickled values are the module's own.
PyMethodDef VORN_FUNCTIONS[] = {
    {"_restore_team", as_method(restore_team), FAST,
     "_restore_team(number)\n--\n\n"
     "Rebuilds a pickled team as the shared Team.White or Team.Black."},
    {"_restore_square", as_method(restore_square), FAST,
     "_restore_square(index)\n--\n\n"
     "Rebuilds a pickled square as the shared class attribute Square.A1 to Square.H8."},
    {"_restore_status", as_method(restore_status), FAST,
     "_restore_status(tag, team)\n--\n\n"
     "Rebuilds a pickled game status from its tag and, when won, its winner."},
    {"_restore_action", as_method(restore_action), FAST,
     "_restore_action(team, white, black, kings, is_promotion, path)\n--\n\n"
     "Rebuilds a pickled action from its team, deltas, promotion flag and path;\n"
     "raises ValueError for one that move generation does not make."},
    {"_restore_board", as_method(restore_board), FAST,
     "_restore_board(turn, white, black, kings)\n--\n\n"
     "Rebuilds a pickled board from the arguments of Board.from_bitboards."},
    {"_restore_game", as_method(restore_game), FAST,
     "_restore_game(turn, white, black, kings, history)\n--\n\n"
     "Rebuilds a pickled game by replaying its history from the board it started from."},
    {"_pdn_reader", pdn_reader, METH_NOARGS,
     "_pdn_reader()\n--\n\n"
     "A new game-file reader for _pdn_feed; vorn_tools.pdn.read_pdn is the interface."},
    {"_pdn_feed", as_method(pdn_feed), FAST,
     "_pdn_feed(reader, text, last, *, cancel=None)\n--\n\n"
     "Feeds game-file text to a reader; returns the games and errors it completes as\n"
     "(is_error, fields) pairs. vorn_tools.pdn.read_pdn is the interface."},
    {"_pdn_write", as_method(pdn_write), FAST,
     "_pdn_write(tags, start, actions, comments, annotations, result, full)\n--\n\n"
     "Writes one game as game-file text, or returns (message, ply, fen) when it cannot.\n"
     "vorn_tools.pdn.write_pdn is the interface."},
    {"_pdn_tags", as_method(pdn_tags), FAST,
     "_pdn_tags(tags, start, result)\n--\n\n"
     "The tags as the writer writes them for a game with this start and result.\n"
     "vorn_tools.pdn.PdnGame.from_game is the interface."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef VORN_MODULE{
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "vorn",
    .m_doc = "Python bindings for the vorn engine for Dama (Turkish draughts).",
    .m_size = 0,
    .m_methods = VORN_FUNCTIONS,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// The module and its types are built once for the whole process, and only the main interpreter
// may own them: were the first importer to own them, a sub-interpreter importing first would
// lock the main interpreter out for good.
PyObject* built_module = nullptr;

// Makes the class if it does not exist yet, appends its name to __all__ (made empty when
// missing) and stores it as a module attribute.
bool add_class(PyObject* module, const char* name, PyTypeObject*& type,
               PyTypeObject* (*make)() noexcept) noexcept {
    if (!type && !(type = make())) return false;
    PyObject* dict = PyModule_GetDict(module);
    const Ref key{PyUnicode_InternFromString("__all__")};
    if (!key) return false;
    PyObject* all = PyDict_GetItemWithError(dict, key.get());
    if (!all) {
        if (PyErr_Occurred()) return false;
        const Ref fresh{PyList_New(0)};
        if (!fresh || PyDict_SetItem(dict, key.get(), fresh.get()) < 0) return false;
        all = fresh.get();  // the module's dictionary keeps it alive
    }
    const Ref class_name{PyUnicode_FromString(name)};
    if (!class_name || PyList_Append(all, class_name.get()) < 0) return false;
    return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

PyObject* build_module() noexcept {
    Ref module{PyModule_Create(&VORN_MODULE)};
    if (!module) return nullptr;
    if (!add_class(module.get(), "Team", types.team, make_team_type) ||
        !add_class(module.get(), "Square", types.square, make_square_type) ||
        !add_class(module.get(), "GameStatus", types.status, make_status_type) ||
        !add_class(module.get(), "Action", types.action, make_action_type) ||
        !add_class(module.get(), "Board", types.board, make_board_type) ||
        !add_class(module.get(), "Game", types.game, make_game_type) || !add_env(module.get()) ||
        !add_search_classes(module.get()) || !add_long_call_members(module.get()) ||
        !add_perft_members(module.get()) ||
        PyModule_AddStringConstant(module.get(), "__version__", VORN_VERSION) < 0)
        return nullptr;  // the half-built module goes; a later import tries again
    PyTypeObject* tables = make_tables_type();
    if (!tables ||
        PyModule_AddObjectRef(module.get(), "Tables", reinterpret_cast<PyObject*>(tables)) < 0 ||
        PyModule_AddObjectRef(module.get(), "TableEntry",
                              reinterpret_cast<PyObject*>(table_entry_type())) < 0)
        return nullptr;
    return module.release();
}

}  // namespace

PyObject* reduction(const char* function, Ref args) noexcept {
    if (!args) return nullptr;
    const Ref restore{PyObject_GetAttrString(built_module, function)};
    if (!restore) return nullptr;
    return PyTuple_Pack(2, restore.get(), args.get());
}

}  // namespace vorn::py

PyMODINIT_FUNC PyInit_vorn(void) noexcept;

PyMODINIT_FUNC PyInit_vorn(void) noexcept {
    using namespace vorn::py;
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, NO_EXCEPTION_SET);
        return nullptr;
    }
    if (id != PyInterpreterState_GetID(PyInterpreterState_Main())) {
        PyErr_SetString(PyExc_ImportError, SUBINTERPRETERS);
        return nullptr;
    }
    if (!built_module) built_module = build_module();
    return Py_XNewRef(built_module);
}
