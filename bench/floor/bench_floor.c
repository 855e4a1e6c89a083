/* The least an extension can do for each call shape the benchmark measures, so that vorn's
 * figures can be read against what the interpreter itself costs in the same run:
 *
 *   Floor(basicsize, count).items()    a list of `count` new objects of a heap type whose
 *                                      instances are `basicsize` bytes, like Board.actions();
 *                                      every object of the floor comes from a free list of
 *                                      256, made and given back as vorn's own are
 *   Floor(...).noargs()                METH_NOARGS returning a small int, like white_bitboard()
 *   Floor(...).newint(), .newtuple()   METH_NOARGS returning a new 64-bit int, or a new tuple of
 *                                      four ints: what white_bitboard() and bitboards() of
 *                                      the start position return, without the work behind it
 *   Floor(...).newobject(), .oneobject(action)
 *                                      a new object of `basicsize` bytes, without or with
 *                                      onearg()'s argument handling, like status() and apply()
 *   Floor(...).onearg(action)          METH_FASTCALL | METH_KEYWORDS with one parameter named
 *                                      "action", positional or keyword, like Board.apply()
 *
 * Built by bench/run.py against the running interpreter; it is not part of vorn.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

typedef struct {
    PyObject_HEAD
    PyTypeObject *item_type;
    Py_ssize_t count;
} FloorObject;

static PyObject *action_name; /* interned "action" */

/* Freed items kept for reuse, as vorn keeps its own: the same capacity, and memory from
 * PyObject_Malloc without the zeroing of tp_alloc. One item size is served, the first asked;
 * items of another size go straight to the allocator. */
#define FREE_CAPACITY 256
static void *free_slots[FREE_CAPACITY];
static Py_ssize_t free_count = 0;
static Py_ssize_t free_size = 0;

static PyObject *item_new(PyTypeObject *type) {
    if (free_size == 0) free_size = type->tp_basicsize;
    void *memory = type->tp_basicsize == free_size && free_count > 0
                       ? free_slots[--free_count]
                       : PyObject_Malloc((size_t)type->tp_basicsize);
    if (memory == NULL) return PyErr_NoMemory();
    return PyObject_Init((PyObject *)memory, type); /* takes a reference to the type */
}

static void item_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    if (type->tp_basicsize == free_size && free_count < FREE_CAPACITY)
        free_slots[free_count++] = self;
    else
        PyObject_Free(self);
    Py_DECREF(type);
}

static PyType_Slot ITEM_SLOTS[] = {
    {Py_tp_dealloc, (void *)item_dealloc},
    {0, NULL},
};

static PyObject *floor_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    Py_ssize_t basicsize, count;
    static char *names[] = {"basicsize", "count", NULL};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "nn", names, &basicsize, &count))
        return NULL;
    if (basicsize < (Py_ssize_t)sizeof(PyObject) || count < 0) {
        PyErr_SetString(PyExc_ValueError, "basicsize below an object header or count negative");
        return NULL;
    }
    PyType_Spec spec = {
        .name = "bench_floor.Item",
        .basicsize = (int)basicsize,
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .slots = ITEM_SLOTS,
    };
    PyObject *item_type = PyType_FromSpec(&spec);
    if (item_type == NULL) return NULL;
    FloorObject *self = (FloorObject *)type->tp_alloc(type, 0);
    if (self == NULL) {
        Py_DECREF(item_type);
        return NULL;
    }
    self->item_type = (PyTypeObject *)item_type;
    self->count = count;
    return (PyObject *)self;
}

static void floor_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    Py_XDECREF(((FloorObject *)self)->item_type);
    type->tp_free(self);
    Py_DECREF(type);
}

static PyObject *floor_items(PyObject *self, PyObject *unused) {
    (void)unused;
    FloorObject *f = (FloorObject *)self;
    PyObject *list = PyList_New(f->count);
    if (list == NULL) return NULL;
    for (Py_ssize_t i = 0; i < f->count; ++i) {
        PyObject *item = item_new(f->item_type);
        if (item == NULL) {
            Py_DECREF(list);
            return NULL;
        }
        PyList_SET_ITEM(list, i, item);
    }
    return list;
}

static PyObject *floor_noargs(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return PyLong_FromLong(1);
}

/* The same results as white_bitboard() and bitboards() of the start position, built anew at
 * every call: the cost of the objects alone, without any work of vorn's. */
static const unsigned long long START_WORDS[4] = {16776960ULL, 72056494526300160ULL, 0, 0};

static PyObject *floor_newint(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return PyLong_FromUnsignedLongLong(START_WORDS[0]);
}

static PyObject *floor_newtuple(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    PyObject *tuple = PyTuple_New(4);
    if (tuple == NULL) return NULL;
    for (Py_ssize_t i = 0; i < 4; ++i) {
        PyObject *item = PyLong_FromUnsignedLongLong(START_WORDS[i]);
        if (item == NULL) {
            Py_DECREF(tuple);
            return NULL;
        }
        PyTuple_SET_ITEM(tuple, i, item);
    }
    return tuple;
}

/* A new object of the item type: what status() and apply() return, without the work. */
static PyObject *floor_newobject(PyObject *self, PyObject *unused) {
    (void)unused;
    return item_new(((FloorObject *)self)->item_type);
}

static PyObject *floor_onearg(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    (void)self;
    const Py_ssize_t nkw = kwnames == NULL ? 0 : PyTuple_GET_SIZE(kwnames);
    if (nargs + nkw != 1) {
        PyErr_SetString(PyExc_TypeError, "onearg() takes exactly one argument");
        return NULL;
    }
    if (nkw == 1) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, 0);
        if (name != action_name && PyUnicode_Compare(name, action_name) != 0) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_TypeError, "onearg() got an unexpected keyword argument");
            return NULL;
        }
    }
    (void)args[0];
    return PyLong_FromLong(1);
}

static PyObject *floor_oneobject(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                                 PyObject *kwnames) {
    PyObject *one = floor_onearg(self, args, nargs, kwnames);
    if (one == NULL) return NULL;
    Py_DECREF(one);
    return floor_newobject(self, NULL);
}

static PyMethodDef FLOOR_METHODS[] = {
    {"items", floor_items, METH_NOARGS, "A list of `count` new objects of `basicsize` bytes."},
    {"noargs", floor_noargs, METH_NOARGS, "Returns 1."},
    {"newint", floor_newint, METH_NOARGS, "Returns a new int of the start's white bitboard."},
    {"newtuple", floor_newtuple, METH_NOARGS, "Returns a new tuple of the start's four words."},
    {"newobject", floor_newobject, METH_NOARGS, "Returns a new object of `basicsize` bytes."},
    {"oneobject", (PyCFunction)(void (*)(void))floor_oneobject, METH_FASTCALL | METH_KEYWORDS,
     "oneobject($self, action)\n--\n\nonearg(), then a new object of `basicsize` bytes."},
    {"onearg", (PyCFunction)(void (*)(void))floor_onearg, METH_FASTCALL | METH_KEYWORDS,
     "onearg($self, action)\n--\n\nReturns 1."},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot FLOOR_SLOTS[] = {
    {Py_tp_new, (void *)floor_new},
    {Py_tp_dealloc, (void *)floor_dealloc},
    {Py_tp_methods, FLOOR_METHODS},
    {0, NULL},
};

static PyType_Spec FLOOR_SPEC = {
    .name = "bench_floor.Floor",
    .basicsize = sizeof(FloorObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT,
    .slots = FLOOR_SLOTS,
};

static struct PyModuleDef FLOOR_MODULE = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "bench_floor",
    .m_doc = "Minimal calls to measure vorn against.",
    .m_size = -1,
    .m_methods = NULL,
    .m_slots = NULL,
    .m_traverse = NULL,
    .m_clear = NULL,
    .m_free = NULL,
};

PyMODINIT_FUNC PyInit_bench_floor(void) {
    action_name = PyUnicode_InternFromString("action");
    if (action_name == NULL) return NULL;
    PyObject *module = PyModule_Create(&FLOOR_MODULE);
    if (module == NULL) return NULL;
    PyObject *floor_type = PyType_FromSpec(&FLOOR_SPEC);
    if (floor_type == NULL || PyModule_AddObject(module, "Floor", floor_type) < 0) {
        Py_XDECREF(floor_type);
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
