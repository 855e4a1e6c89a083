#pragma once

#include <Python.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "access.hpp"
#include "bind.hpp"
#include "ref.hpp"
#include "vorn/action.hpp"
#include "vorn/bitboard.hpp"
#include "vorn/board.hpp"
#include "vorn/game.hpp"
#include "vorn/square.hpp"
#include "vorn/status.hpp"
#include "vorn/tables.hpp"

namespace vorn::py {

struct TeamObject {
    PyObject_HEAD std::uint8_t number;
};

struct SquareObject {
    PyObject_HEAD vorn::Square value;
};

struct StatusObject {
    PyObject_HEAD vorn::GameStatus value;
};

// The mover is kept beside the record: the deltas alone do not say who made them.
struct ActionObject {
    PyObject_HEAD std::uint64_t team;
    vorn::Action action;
    vorn::ActionPath path;
};

struct BoardObject {
    PyObject_HEAD alignas(COUNTER_ALIGNMENT) AccessCounter access;
    vorn::Board value;
};

// The record is placement-constructed into `storage` once the object is allocated.
struct GameObject {
    PyObject_HEAD alignas(COUNTER_ALIGNMENT) AccessCounter access;
    alignas(vorn::GameRecord) std::byte storage[sizeof(vorn::GameRecord)];
};

static_assert(std::is_standard_layout_v<TeamObject> && std::is_standard_layout_v<SquareObject> &&
              std::is_standard_layout_v<StatusObject> && std::is_standard_layout_v<ActionObject> &&
              std::is_standard_layout_v<BoardObject> && std::is_standard_layout_v<GameObject>);

// The six classes, made once by PyInit_vorn and never freed.
struct Types {
    PyTypeObject* team;
    PyTypeObject* square;
    PyTypeObject* status;
    PyTypeObject* action;
    PyTypeObject* board;
    PyTypeObject* game;
};
inline Types types{};

// Each makes its class (with its class attributes) or returns null with an exception set.
PyTypeObject* make_team_type() noexcept;
PyTypeObject* make_square_type() noexcept;
PyTypeObject* make_status_type() noexcept;
PyTypeObject* make_action_type() noexcept;
PyTypeObject* make_board_type() noexcept;
PyTypeObject* make_game_type() noexcept;
// The endgame tables' class, with the TableEntry record its probes return; beside __all__.
PyTypeObject* make_tables_type() noexcept;
PyTypeObject* table_entry_type() noexcept;
// The tables of a Tables object, or null with TypeError naming `argument` for anything else.
const vorn::Tables* tables_value(PyObject* o, const char* argument) noexcept;
// Makes the batched environment's classes and adds Env to the module (not to __all__).
bool add_env(PyObject* module) noexcept;

template <typename Object>
Object* as(PyObject* self) noexcept {
    return reinterpret_cast<Object*>(self);
}

// The record of a Game object, placed in its storage when the object was made.
inline vorn::GameRecord& record_of(PyObject* game) noexcept {
    return *std::launder(reinterpret_cast<vorn::GameRecord*>(as<GameObject>(game)->storage));
}

// Freed instances of one class kept for reuse: lists of squares and actions are made and
// dropped in bulk, and reusing their memory skips the allocator both ways (measured: a getter
// that returns a new object runs 1.66 times as fast as through the allocator).
template <typename Object>
struct FreeList {
    static constexpr std::size_t CAPACITY = 256;
    std::array<void*, CAPACITY> slots;
    std::size_t count = 0;
};
template <typename Object>
inline FreeList<Object> free_list{};

// A new instance with only its header set, or null with MemoryError. The classes are exact
// (no subclasses), so the fields are filled by the caller without tp_alloc's zeroing.
template <typename Object>
Object* allocate(PyTypeObject* type) noexcept {
    FreeList<Object>& freed = free_list<Object>;
    void* memory = freed.count > 0 ? freed.slots[--freed.count] : PyObject_Malloc(sizeof(Object));
    if (!memory) {
        PyErr_NoMemory();
        return nullptr;
    }
    // PyObject_Init takes a reference to the heap type; dealloc gives it back.
    PyObject_Init(static_cast<PyObject*>(memory), type);
    return static_cast<Object*>(memory);
}

// Takes back an instance that holds no Python references (into the free list while it has
// room, else to tp_free), then releases its type.
template <typename Object>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    FreeList<Object>& freed = free_list<Object>;
    if (freed.count < FreeList<Object>::CAPACITY)
        freed.slots[freed.count++] = self;
    else
        type->tp_free(self);
    Py_DECREF(type);
}

// What sets one value class apart. Team, Square, GameStatus and Action are made only by the
// module, shown, hashed and compared by value, and Team and Square convert to int.
struct ValueSlots {
    const char* doc;
    reprfunc repr;
    reprfunc str;
    hashfunc hash;
    richcmpfunc richcompare;
    PyMethodDef* methods;
    unaryfunc as_int = nullptr;
};

// Makes the value class `name` of instances of Object, or returns null with an exception set.
template <typename Object>
PyTypeObject* make_value_type(const char* name, const ValueSlots& v) noexcept {
    PyType_Slot slots[] = {
        doc_slot(v.doc),
        slot(Py_tp_dealloc, &dealloc<Object>),
        slot(Py_tp_repr, v.repr),
        slot(Py_tp_str, v.str),
        slot(Py_tp_hash, v.hash),
        slot(Py_tp_richcompare, v.richcompare),
        slot(Py_tp_methods, v.methods),
        v.as_int ? slot(Py_nb_int, v.as_int) : PyType_Slot{0, nullptr},
        {0, nullptr},
    };
    PyType_Spec form{
        .name = name,
        .basicsize = sizeof(Object),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .slots = slots,
    };
    return make_type(form);
}

// Sets the class attribute `name` of `type` to a new instance that fill(object) fills in:
// the shared instances (Team.White, Square.A1, ...); false with an exception set.
template <typename Object, typename Fill>
bool add_instance(PyObject* type, const char* name, Fill fill) noexcept {
    Object* object = allocate<Object>(reinterpret_cast<PyTypeObject*>(type));
    if (!object) return false;
    fill(*object);
    const Ref value{&object->ob_base};
    return PyObject_SetAttrString(type, name, value.get()) == 0;
}

inline PyObject* new_team(vorn::Team team) noexcept {
    TeamObject* object = allocate<TeamObject>(types.team);
    if (!object) return nullptr;
    object->number = static_cast<std::uint8_t>(vorn::index(team));
    return &object->ob_base;
}

inline PyObject* new_square(vorn::Square square) noexcept {
    SquareObject* object = allocate<SquareObject>(types.square);
    if (!object) return nullptr;
    object->value = square;
    return &object->ob_base;
}

inline PyObject* new_status(vorn::GameStatus status) noexcept {
    StatusObject* object = allocate<StatusObject>(types.status);
    if (!object) return nullptr;
    object->value = status;
    return &object->ob_base;
}

inline PyObject* board_object(const vorn::Board& board) noexcept {
    BoardObject* object = allocate<BoardObject>(types.board);
    if (!object) return nullptr;
    object->access = 0;
    object->value = board;
    return &object->ob_base;
}

// A new str of the text's UTF-8 bytes, or null with an exception set.
inline PyObject* new_str(std::string_view text) noexcept {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The result of f(), an engine call that may run out of memory, or its failure value (see
// failed) with MemoryError when it throws std::bad_alloc, the one exception the engine throws.
template <typename F>
auto engine_call(F&& f) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return failed<decltype(f())>();
    }
}

// Whether f(), engine work that touches no Python object, ran without running out of memory:
// for work away from the interpreter lock, whose caller raises MemoryError once it holds the
// lock again.
template <typename F>
bool fits_in_memory(F&& f) noexcept {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The same with the interpreter lock released while f() runs, so other threads go on.
template <typename F>
bool fits_in_memory_unlocked(F&& f) noexcept {
    bool fitted;
    Py_BEGIN_ALLOW_THREADS;
    fitted = fits_in_memory(f);
    Py_END_ALLOW_THREADS;
    return fitted;
}

namespace detail {

template <bool IS_TUPLE, typename Make>
PyObject* sequence_of(std::size_t n, Make& make) {
    const auto size = static_cast<Py_ssize_t>(n);
    Ref sequence{IS_TUPLE ? PyTuple_New(size) : PyList_New(size)};
    if (!sequence) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = make(static_cast<std::size_t>(i));
        if (!item) return nullptr;
        if constexpr (IS_TUPLE)
            PyTuple_SET_ITEM(sequence.get(), i, item);
        else
            PyList_SET_ITEM(sequence.get(), i, item);
    }
    return sequence.release();
}

}  // namespace detail

// A new tuple or list of n items, made at its final size: item i is the new reference make(i)
// returns, which is called for i = 0, 1, ... in order. Null with make's exception set as soon
// as it returns null. What make throws passes through (to the caller's engine_call), and the
// sequence made so far goes with it.
template <typename Make>
PyObject* tuple_of(std::size_t n, Make&& make) {
    return detail::sequence_of<true>(n, make);
}
template <typename Make>
PyObject* list_of(std::size_t n, Make&& make) {
    return detail::sequence_of<false>(n, make);
}

// A new list of new Square objects, one per set bit, lowest first.
inline PyObject* square_list(vorn::Bitboard set) noexcept {
    return list_of(static_cast<std::size_t>(std::popcount(set)), [&](std::size_t) {
        const vorn::Square square{vorn::lowest_square(set)};
        set &= set - 1;
        return new_square(square);
    });
}

// A new tuple or list of ints built from unsigned 64-bit values, at its final size.
template <std::size_t N>
PyObject* int_tuple(const std::array<std::uint64_t, N>& values) noexcept {
    return tuple_of(N, [&](std::size_t i) { return PyLong_FromUnsignedLongLong(values[i]); });
}

template <std::size_t N>
PyObject* int_list(const std::array<std::uint64_t, N>& values) noexcept {
    return list_of(N, [&](std::size_t i) { return PyLong_FromUnsignedLongLong(values[i]); });
}

// The Action objects of every legal action of `board`, in generation order, or null with
// an exception set (MemoryError when the engine runs out of memory).
PyObject* action_list(const vorn::Board& board) noexcept;

// An Action object for `action` made on `before`, with its detailed form, or null with an
// exception set.
PyObject* action_object(const vorn::Board& before, const vorn::Action& action) noexcept;

// Adds Engine, SearchResult and SearchLine to the module (outside __all__); false with an
// exception set.
bool add_search_classes(PyObject* module) noexcept;

// One Action object per distinct legal action of `board` (equal deltas are one action), in
// order of first appearance in action_list and with the path action_list gives it, or null
// with an exception set.
PyObject* distinct_action_list(const vorn::Board& board) noexcept;

// The legal action of `board` that `text` names, as an Action object, or null with an
// exception set: a ValueError showing `text_object`, the str the text was read from, when the
// text is malformed, names no legal action or fits several.
PyObject* parsed_action(const vorn::Board& board, std::string_view text,
                        PyObject* text_object) noexcept;

// A new Action object with its team, deltas and detailed form, or null with an exception set.
PyObject* new_action_object(vorn::Team team, const vorn::Action& action,
                            const vorn::ActionPath& path) noexcept;

// The distinct legal action of `board` that `text` names, read forgivingly (move_text.hpp), as
// an Action object, or null with a ValueError that shows `text_object` and the position.
PyObject* read_move_action(const vorn::Board& board, std::string_view text,
                           PyObject* text_object) noexcept;

// The actions of the game's line, from its start board on, as Action objects in order.
PyObject* line_actions(const vorn::Board& start,
                       std::span<const vorn::HistoryEntry> history) noexcept;

// The SVG picture of Board.svg and Game.svg: reads the keyword-only options (size, bottom,
// coordinates, highlight, action) from the call, `default_highlight` standing for a highlight
// not given or None; a new str, or null with an exception set.
PyObject* svg_with_options(const vorn::State& state, vorn::Bitboard default_highlight,
                           PyObject* args, PyObject* kwargs) noexcept;

// The SVG picture of the piece sets with the squares of `highlight` tinted, as a new str.
PyObject* svg_text(const vorn::State& state, vorn::Bitboard highlight) noexcept;

// The hidden module functions that __reduce__ names, one per class, in the module's method
// table. A pickle can be crafted, so each checks its arguments as a constructor would and
// raises ValueError for a value no object of its class holds.
PyObject* restore_team(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* restore_square(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* restore_status(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* restore_action(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* restore_board(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* restore_game(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;

// The game-file functions behind the companion package's reader and writer: a reader held
// in a capsule, text fed to it (games come back as tuples), and a game written as text.
PyObject* pdn_reader(PyObject*, PyObject*) noexcept;
PyObject* pdn_feed(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* pdn_write(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
PyObject* pdn_tags(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;

// What __reduce__ returns: (the module function `function`, `args`), or null with an
// exception set; `args` may be empty already, with its exception set.
PyObject* reduction(const char* function, Ref args) noexcept;

}  // namespace vorn::py
