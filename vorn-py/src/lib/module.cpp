#include <Python.h>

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

}  // namespace

PyMODINIT_FUNC PyInit_vorn(void);
PyMODINIT_FUNC PyInit_vorn(void) { return PyModule_Create(&VORN_MODULE); }
