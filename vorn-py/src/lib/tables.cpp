/*
 * Exposes the endgame tables to Python: a Tables object opens a directory and probes boards, and a
 * static method generates table files. Each object owns a heap-allocated vorn::Tables from
 * tables_new until tables_dealloc, and tables_of borrows it in between. A probe runs two lookups,
 * the entry and a best action, and new_entry joins them into a TableEntry. Both Python types are
 * made by make_tables_type, which has to run before a TableEntry can be built or tables_value can
 * accept an object.
 */
#include "vorn/tables.hpp"

#include <Python.h>

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bind.hpp"
#include "convert.hpp"
#include "long_call.hpp"
#include "objects.hpp"
#include "ref.hpp"
#include "vorn/fen.hpp"

namespace vorn::py {

namespace {

// The tables live behind a pointer: they hold shared mappings, which a plain object struct
// cannot run a destructor for.
struct TablesObject {
    PyObject_HEAD vorn::Tables* tables;
};

PyTypeObject* tables_type = nullptr;
PyTypeObject* entry_type = nullptr;

const vorn::Tables& tables_of(PyObject* self) noexcept {
    return *as<TablesObject>(self)->tables;
}

PyObject* raise_probe_error(vorn::ProbeError e) noexcept {
    raise_text(PyExc_ValueError, vorn::message(e));
    return nullptr;
}

PyObject* tables_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static const char* KEYWORDS[] = {"directory", nullptr};
    PyObject* path = nullptr;
    // PyUnicode_FSConverter accepts str, bytes and path-like objects and gives a new bytes
    // reference, which the Ref below takes over.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&:Tables", const_cast<char**>(KEYWORDS),
                                     PyUnicode_FSConverter, &path))
        return nullptr;
    const Ref owned{path};
    return engine_call([&]() -> PyObject* {
        const std::string directory{PyBytes_AS_STRING(path),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(path))};
        // Declared outside the macros because Py_BEGIN_ALLOW_THREADS opens a block that
        // Py_END_ALLOW_THREADS closes; the optional lets the variant be created inside that block.
        // directory is a C++ copy, so no Python object is touched while the lock is released.
        std::optional<std::variant<vorn::Tables, vorn::TablesOpenError>> opened;
        // Opening reads every file through once for its checksum.
        Py_BEGIN_ALLOW_THREADS;
        opened.emplace(vorn::Tables::open(directory));
        Py_END_ALLOW_THREADS;
        if (const auto* error = std::get_if<vorn::TablesOpenError>(&*opened)) {
            PyErr_SetString(error->no_directory ? PyExc_FileNotFoundError : PyExc_ValueError,
                            error->message.c_str());
            return nullptr;
        }
        // The C++ object is made before the Python one, so a throwing new leaves no half-made
        // Tables behind; if tp_alloc then fails, the C++ object is deleted by hand.
        auto* tables = new vorn::Tables(std::get<vorn::Tables>(std::move(*opened)));
        PyObject* self = type->tp_alloc(type, 0);
        if (!self) {
            delete tables;
            return nullptr;
        }
        as<TablesObject>(self)->tables = tables;
        return self;
    });
}

void tables_dealloc(PyObject* self) noexcept {
    // The type is kept in a local because self is gone after tp_free. An instance of a heap type
    // holds a reference to its type, and it is dropped last, since tp_free is read from that type.
    PyTypeObject* type = Py_TYPE(self);
    delete as<TablesObject>(self)->tables;
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* new_entry(const vorn::TableEntry& p, const vorn::Board& board,
                    const std::optional<vorn::Action>& action) noexcept {
    Ref result{PyStructSequence_New(entry_type)};
    if (!result) return nullptr;
    PyObject* action_object = Py_None;
    if (action) {
        ActionObject* object = allocate<ActionObject>(types.action);
        if (!object) return nullptr;
        object->team = vorn::index(board.turn);
        object->action = *action;
        object->path = vorn::to_detailed(*action, board.turn, board);
        action_object = &object->ob_base;
    } else {
        Py_INCREF(Py_None);
    }
    // PyStructSequence_SetItem takes over the reference, so from here result frees the action if a
    // later step fails. This is also why None needs its own reference above.
    PyStructSequence_SetItem(result.get(), 3, action_object);
    // All three are made before any is checked. A value that is neither a win nor a loss becomes
    // 0, and BEYOND_RULE becomes None instead of a number of plies.
    PyObject* items[] = {
        PyLong_FromLong(p.value == vorn::TableValue::Win    ? 1
                        : p.value == vorn::TableValue::Loss ? -1
                                                            : 0),
        PyLong_FromLong(p.plies),
        p.capture_plies == vorn::BEYOND_RULE ? Py_NewRef(Py_None)
                                             : PyLong_FromLong(p.capture_plies),
    };
    for (Py_ssize_t i = 0; i < 3; ++i) {
        if (!items[i]) {
            // Items before i already belong to result and are freed with it; the ones after i are
            // still owned here. If item 1 is null, item 0 goes with result and item 2 is dropped
            // by this loop. Py_XDECREF allows for a second null.
            for (Py_ssize_t j = i + 1; j < 3; ++j) Py_XDECREF(items[j]);
            return nullptr;
        }
        PyStructSequence_SetItem(result.get(), i, items[i]);
    }
    return result.release();
}

Signature<1> PROBE{"Tables.probe()", {"board"}};
PyObject* tables_probe(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    const auto bound = bind(PROBE, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto board = convert<vorn::Board>(PROBE, *bound, 0);
    if (!board) return nullptr;
    return engine_call([&]() -> PyObject* {
        // The entry is looked up first and either lookup can fail on its own, so both results are
        // checked before std::get reads them.
        const auto found = vorn::probe(tables_of(self), *board);
        if (const auto* e = std::get_if<vorn::ProbeError>(&found)) return raise_probe_error(*e);
        const auto best = vorn::best_action(tables_of(self), *board);
        if (const auto* e = std::get_if<vorn::ProbeError>(&best)) return raise_probe_error(*e);
        return new_entry(std::get<vorn::TableEntry>(found), *board,
                         std::get<std::optional<vorn::Action>>(best));
    });
}

PyObject* material_name(const vorn::Material& m) noexcept {
    return engine_call([&]() -> PyObject* {
        std::string name = vorn::table_file_name(m);
        // KM-K.vtb has 8 characters and becomes KM-K. The name must end in a four-character
        // suffix, or the cut would take part of the material.
        name.resize(name.size() - 4);  // without ".vtb"
        return new_str(name);
    });
}

PyObject* tables_materials(PyObject* self, void*) noexcept {
    return engine_call([&]() -> PyObject* {
        const std::vector<vorn::Material> materials = tables_of(self).materials();
        return tuple_of(materials.size(),
                        [&](std::size_t i) { return material_name(materials[i]); });
    });
}

PyObject* tables_pieces(PyObject* self, void*) noexcept {
    return PyLong_FromLong(tables_of(self).pieces());
}

// One summary as a dict, or null with an exception set.
PyObject* summary_dict(const vorn::TableSummary& s) noexcept {
    Ref dict{PyDict_New()};
    if (!dict) return nullptr;
    // Takes over value, null included: a null from a failed conversion gives false with its
    // exception still set. PyDict_SetItemString adds its own reference, so owned releases this
    // one.
    const auto put = [&](const char* key, PyObject* value) {
        const Ref owned{value};
        return owned && PyDict_SetItemString(dict.get(), key, owned.get()) == 0;
    };
    // The && chain stops at the first failure, so later values are not created while an exception
    // is pending. longest_win_board is a board when longest_win is above 0, else None.
    const bool ok = put("table", material_name(s.material)) &&
                    put("entries", PyLong_FromUnsignedLongLong(s.entries)) &&
                    put("positions", PyLong_FromUnsignedLongLong(s.positions)) &&
                    put("wins", PyLong_FromUnsignedLongLong(s.wins)) &&
                    put("draws", PyLong_FromUnsignedLongLong(s.draws)) &&
                    put("losses", PyLong_FromUnsignedLongLong(s.losses)) &&
                    put("rule_wins", PyLong_FromUnsignedLongLong(s.rule_wins)) &&
                    put("rule_losses", PyLong_FromUnsignedLongLong(s.rule_losses)) &&
                    put("longest_win", PyLong_FromLong(s.longest_win)) &&
                    put("longest_win_board", s.longest_win > 0 ? board_object(s.longest_win_board)
                                                               : Py_NewRef(Py_None)) &&
                    put("checksum", PyLong_FromUnsignedLongLong(s.checksum)) &&
                    put("bytes", PyLong_FromUnsignedLongLong(s.file_bytes));
    return ok ? dict.release() : nullptr;
}

// Generation runs as a long call: the lock is released, and Ctrl-C or the vorn.Cancel stops it.
PyObject* tables_generate(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
    static const char* KEYWORDS[] = {"directory", "pieces", "threads", "cancel", nullptr};
    PyObject* path = nullptr;
    int pieces = 3;
    int threads = 1;
    PyObject* cancel = Py_None;
    // After | the arguments are optional, and after $ they are keyword-only, so pieces may be
    // positional while threads and cancel may not. The variables above hold the defaults.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|i$iO:Tables.generate",
                                     const_cast<char**>(KEYWORDS), PyUnicode_FSConverter, &path,
                                     &pieces, &threads, &cancel))
        return nullptr;
    const Ref owned{path};
    if (pieces < 3 || pieces > vorn::MAX_TABLE_PIECES) {
        PyErr_Format(PyExc_ValueError, "pieces must be 3 to %d, got %d", vorn::MAX_TABLE_PIECES,
                     pieces);
        return nullptr;
    }
    // Checked while threads is still signed: -1 cast to unsigned would become a huge count.
    if (threads < 1 || threads > 1024) {
        PyErr_Format(PyExc_ValueError, "threads must be 1 to 1024, got %d", threads);
        return nullptr;
    }
    const auto cancel_flag = convert_cancel(cancel, "cancel");
    if (!cancel_flag) return nullptr;
    return engine_call([&]() -> PyObject* {
        const std::string directory{PyBytes_AS_STRING(path),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(path))};
        // The lambda uses C++ copies and no Python object, because other Python threads run
        // meanwhile.
        const auto result = long_call(*cancel_flag, [&](const vorn::StopFlag& stop) {
            vorn::GenerateOptions options;
            options.pieces = pieces;
            options.threads = static_cast<unsigned>(threads);
            options.stop = &stop;
            return vorn::generate_tables(directory, options);
        });
        if (!result) return nullptr;
        // A generation failure becomes OSError with the engine's message; on success each summary
        // becomes one dict of the list, in the same order.
        if (const auto* error = std::get_if<vorn::GenerateError>(&*result)) {
            PyErr_SetString(PyExc_OSError, error->message.c_str());
            return nullptr;
        }
        const auto& summaries = std::get<std::vector<vorn::TableSummary>>(*result);
        return list_of(summaries.size(), [&](std::size_t i) { return summary_dict(summaries[i]); });
    });
}

constexpr const char* TABLES_DOC =
    "Tables(directory)\n--\n\n"
    "The endgame tables of a directory, mapped read-only. Each table gives, for the side to\n"
    "move, the value (repetition a draw, the 150-action rule aside), the plies to the end with\n"
    "best play and, under the 150-action rule, the plies to the next capture or the end.\n"
    "FileNotFoundError when the directory does not exist, ValueError for a damaged table file.";

// tables_generate takes a third argument, kwargs, so it is cast through void (*)() to PyCFunction;
// METH_KEYWORDS tells Python to call it with all three.
PyMethodDef TABLES_METHODS[] = {
    {"probe", as_method(tables_probe), METH_FASTCALL | METH_KEYWORDS,
     "probe($self, board)\n--\n\n"
     "The table entry of a board of at most five pieces as a TableEntry: value (1 won, 0 drawn,\n"
     "-1 lost for the side to move), plies to the end, plies to the next capture or the end\n"
     "under the 150-action rule (None when no side wins within it) and a best action (None\n"
     "when the game is over). ValueError for too many pieces, a material without a table in\n"
     "the directory, or a board the tables do not cover (a man on rank 1 or 8)."},
    {"generate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&tables_generate)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "generate(directory, pieces=3, *, threads=1, cancel=None)\n--\n\n"
     "Solves every table of at most `pieces` pieces into the existing directory, with the\n"
     "interpreter lock released; returns one dict per table: its name, entries, positions\n"
     "with White to move, wins, draws, losses, rule_wins, rule_losses, longest_win (plies),\n"
     "longest_win_board, checksum and bytes. Ctrl-C stops it (KeyboardInterrupt), and so does\n"
     "its vorn.Cancel (vorn.Cancelled); tables finished before the stop stay written."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef TABLES_PROPERTIES[] = {
    {"materials", &tables_materials, nullptr,
     "The mapped tables' materials, such as 'KM-K': the side to move's kings and men, then the "
     "other side's.",
     nullptr},
    {"pieces", &tables_pieces, nullptr, "The most pieces of any mapped table.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The order must match the positions new_entry fills: 0 to 2 from its items array and 3 for the
// action.
PyStructSequence_Field ENTRY_FIELDS[] = {
    {"value", "1 won, 0 drawn, -1 lost for the side to move"},
    {"plies", "plies to the end with best play"},
    {"capture_plies", "plies to the next capture or the end under the 150-action rule, or None"},
    {"action", "an action that keeps the value, or None when the game is over"},
    {nullptr, nullptr},
};

PyStructSequence_Desc ENTRY_DESC{
    .name = "vorn.TableEntry",
    .doc = "What the endgame tables know about one position, for its side to move.",
    .fields = ENTRY_FIELDS,
    .n_in_sequence = 4,
};

}  // namespace

PyTypeObject* make_tables_type() noexcept {
    // TableEntry is made once and kept, so a second call reuses it; tables_type is assigned afresh
    // below.
    if (!entry_type && !(entry_type = PyStructSequence_NewType(&ENTRY_DESC))) return nullptr;
    PyType_Slot slots[] = {
        doc_slot(TABLES_DOC),
        slot(Py_tp_new, &tables_new),
        slot(Py_tp_dealloc, &tables_dealloc),
        slot(Py_tp_methods, TABLES_METHODS),
        slot(Py_tp_getset, TABLES_PROPERTIES),
        {0, nullptr},
    };
    // Without Py_TPFLAGS_BASETYPE the type cannot be subclassed, so the exact type test in
    // tables_value turns away no valid object.
    PyType_Spec form{
        .name = "vorn.Tables",
        .basicsize = sizeof(TablesObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    return tables_type = make_type(form);
}

PyTypeObject* table_entry_type() noexcept {
    return entry_type;
}

// The pointer returned belongs to o, so the caller must keep o alive while using it. For another
// type the result is null, with a TypeError that names argument.
const vorn::Tables* tables_value(PyObject* o, const char* argument) noexcept {
    if (tables_type != nullptr && Py_IS_TYPE(o, tables_type)) return as<TablesObject>(o)->tables;
    PyErr_Format(PyExc_TypeError, "%s must be a vorn.Tables, not %s", argument,
                 Py_TYPE(o)->tp_name);
    return nullptr;
}

}  // namespace vorn::py
