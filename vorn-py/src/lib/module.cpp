#include <Python.h>

#include <atomic>
#include <cstdint>

#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

PyModuleDef VORN_MODULE{
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "vorn",
    .m_doc = "Python bindings for the vorn engine for Dama (Turkish draughts).",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// The interpreter that first initialised the module (-1 until then), and the module it got:
// the types are shared by the whole process, so no other interpreter may use them.
std::atomic<std::int64_t> owner_interpreter{-1};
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
        !add_class(module.get(), "Game", types.game, make_game_type))
        return nullptr;  // the half-built module goes; a later import tries again
    return module.release();
}

}  // namespace

}  // namespace vorn::py

PyMODINIT_FUNC PyInit_vorn(void) noexcept;

PyMODINIT_FUNC PyInit_vorn(void) noexcept {
    using namespace vorn::py;
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, NO_EXCEPTION_SET);
        return nullptr;
    }
    std::int64_t expected = -1;
    if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError, SUBINTERPRETERS);
        return nullptr;
    }
    if (!built_module) built_module = build_module();
    return Py_XNewRef(built_module);
}
