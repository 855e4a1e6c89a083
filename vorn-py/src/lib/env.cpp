/*
 * Puts batches of games in Python's hands as the type vorn.Env, with their state readable as
 * buffers that need no copy. A call from Python has its arguments checked and turned into plain
 * C++ values, runs on the BatchEnv inside the object, and has its outcome turned into None, a
 * result object or an exception. Work that changes the batch takes the object's access counter
 * exclusively, and reads of single games or of the dense mask share it. Arrays leave as
 * memoryviews over a small array object that keeps alive either the environment or a vector moved
 * into it. add_env creates both types before any instance or view can exist.
 */
#include "vorn/env.hpp"

#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "access.hpp"
#include "bind.hpp"
#include "convert.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"

namespace vorn::py {

namespace {

// A read-only array handed out through the buffer protocol: a view of an environment's
// storage (the environment is kept alive) or of storage of its own. Views are read-only so
// that nothing outside can make a mask disagree with the games behind it.
// What an array of its own keeps alive: the vector it was handed, moved in rather than copied
// (a self-play result runs to hundreds of megabytes).
struct Storage {
    // The destructor is virtual because array_dealloc deletes through this base; without it the
    // vector inside the derived class would not be destroyed properly.
    virtual ~Storage() = default;
};
// Hides the element type of a vector behind Storage, so that one ArrayObject layout can own
// vectors of bytes, 32-bit or 64-bit items alike.
template <typename V>
struct Held final : Storage {
    // Takes only an rvalue: the vector's heap block changes owner here, and the caller's vector
    // must not be read for its size or contents afterwards.
    explicit Held(V&& v) : values{std::move(v)} {}
    V values;
};

// Exactly one of owner and storage is set: env_array passes the environment and no storage,
// owned_view the reverse. The data pointer leads into whichever it is and is never freed by
// itself. The format is a string literal from the caller, so it needs no release. Four dimensions
// are the limit, which planes uses in full, and only the first ndim entries of shape and strides
// are filled in.
struct ArrayObject {
    PyObject_HEAD PyObject* owner;
    Storage* storage;
    void* data;
    const char* format;
    Py_ssize_t itemsize;
    int ndim;
    std::array<Py_ssize_t, 4> shape;
    std::array<Py_ssize_t, 4> strides;
};

// The object owns env and deletes it in env_dealloc. The counter sits in the object, beside the
// pointer, so that it can be taken before the engine is touched at all.
struct EnvObject {
    PyObject_HEAD alignas(COUNTER_ALIGNMENT) AccessCounter access;
    vorn::BatchEnv* env;
};

// Python hands these objects around as PyObject pointers, and the casts back rely on the header
// lying at the very start, which standard layout guarantees. A virtual function or a non-standard
// member added to either struct would stop the build here.
static_assert(std::is_standard_layout_v<ArrayObject> && std::is_standard_layout_v<EnvObject>);

// Both types are made once by add_env and then kept for the life of the process; array_view needs
// array_type to be set before its first call.
PyTypeObject* array_type = nullptr;
PyTypeObject* env_type = nullptr;

// Borrows the engine object without a check: env_new returns an instance to Python only after env
// has been set, so methods never meet a null here.
vorn::BatchEnv& env_of(PyObject* self) noexcept {
    return *as<EnvObject>(self)->env;
}

// Serves the consumer's request from the fields array_view filled in. The pointers put in the view
// lead into this very object, so they hold only as long as the reference taken in view->obj, which
// the consumer gives back on release.
int array_getbuffer(PyObject* self, Py_buffer* view, int flags) noexcept {
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, ENV_READ_ONLY);
        // The buffer protocol asks for a null obj on failure, so that a later release of the view
        // does nothing.
        view->obj = nullptr;
        return -1;
    }
    ArrayObject* a = as<ArrayObject>(self);
    // Length in bytes, not in items: a (3, 4) array of 8-byte items gives 8 * 3 * 4 = 96.
    Py_ssize_t len = a->itemsize;
    for (int i = 0; i < a->ndim; ++i) len *= a->shape[static_cast<std::size_t>(i)];
    view->buf = a->data;
    view->obj = Py_NewRef(self);
    view->len = len;
    view->itemsize = a->itemsize;
    view->readonly = 1;
    view->ndim = a->ndim;
    // Fields the consumer did not ask for are left null, as the protocol requires. That loses
    // nothing, since the data is C-contiguous and can be walked without strides.
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(a->format) : nullptr;
    view->shape = (flags & PyBUF_ND) ? a->shape.data() : nullptr;
    // PyBUF_STRIDES contains the PyBUF_ND bit, so the whole mask is compared; a plain non-zero
    // test would also answer a request for the shape alone.
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? a->strides.data() : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

void array_dealloc(PyObject* self) noexcept {
    ArrayObject* a = as<ArrayObject>(self);
    // Whichever of storage and owner is unused is null, and both releases accept that. Dropping
    // the owner may be what finally frees an environment whose last user was a view.
    delete a->storage;
    Py_XDECREF(a->owner);
    // An instance of a heap type holds a reference to its type. It is read before the memory goes
    // and dropped after tp_free, because the type must outlive the call made through it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// A memoryview of `count` C-ordered items of the given shape at `data`, kept alive by `owner`
// or by `storage`, which the array then owns.
PyObject* array_view(PyObject* owner, std::unique_ptr<Storage> storage, void* data,
                     const char* format, Py_ssize_t itemsize,
                     std::initializer_list<Py_ssize_t> shape) noexcept {
    // PyObject_New leaves the fields after the header uninitialised, so all that array_dealloc
    // reads must be set before the array can be dropped. If the allocation fails, storage is still
    // held by the unique_ptr and is freed on return.
    ArrayObject* a = PyObject_New(ArrayObject, array_type);
    if (!a) return nullptr;
    a->owner = Py_XNewRef(owner);
    a->storage = storage.release();
    a->data = data;
    a->format = format;
    a->itemsize = itemsize;
    a->ndim = static_cast<int>(shape.size());
    std::size_t i = 0;
    for (Py_ssize_t extent : shape) a->shape[i++] = extent;
    // Strides are built from the last dimension outwards: for shape (games, 4) of 8-byte items,
    // the last stride is 8 and the first 8 * 4 = 32.
    Py_ssize_t stride = itemsize;
    for (std::size_t k = shape.size(); k-- > 0;) {
        a->strides[k] = stride;
        stride *= a->shape[k];
    }
    // The local reference is dropped on return. On success the memoryview's own buffer keeps the
    // array alive; if making it fails, the array and its storage go at once.
    const Ref array{&a->ob_base};
    return PyMemoryView_FromObject(array.get());
}

// Turns a finished vector into a Python view without copying its items. Callers must work out the
// shape before the call, because the vector is empty of use to them afterwards, and the product of
// the extents must equal its length.
template <typename T, typename A>
PyObject* owned_view(std::vector<T, A>&& values, const char* format,
                     std::initializer_list<Py_ssize_t> shape) noexcept {
    // The small allocation for the holder can throw, and this function is noexcept, so it runs
    // inside engine_call.
    return engine_call([&]() -> PyObject* {
        auto storage = std::make_unique<Held<std::vector<T, A>>>(std::move(values));
        // The address is taken from the vector in its final place, and in a statement of its own:
        // inside the call below, storage might already have been moved from.
        void* data = storage->values.data();
        return array_view(nullptr, std::move(storage), data, format,
                          static_cast<Py_ssize_t>(sizeof(T)), shape);
    });
}

// Reads a Python int in the range 0 to 2**64 - 1. Objects with only __index__ are refused, while a
// bool passes as a subclass of int. On failure an exception is set and out must not be used.
bool read_u64(PyObject* o, const char* what, std::uint64_t& out) noexcept {
    if (!PyLong_Check(o)) {
        raise_cannot_cast(o, "int");
        name_argument(what);
        return false;
    }
    out = PyLong_AsUnsignedLongLong(o);
    // The error value is also the bit pattern of 2**64 - 1, a valid input, so only PyErr_Occurred
    // tells them apart. Negative and too large ints both arrive here with an OverflowError, which
    // is replaced by a ValueError naming the argument.
    if (out == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, ENV_RANGE_64, what);
        return false;
    }
    return true;
}

// The boards argument: a sequence of Board objects, checked as the environment needs them.
std::optional<std::vector<vorn::Board>> read_boards(PyObject* o) noexcept {
    // A list or tuple comes back as itself and another iterable is collected into a list. The
    // items read from it below are borrowed, so seq has to stay alive throughout the loop.
    const Ref seq{PySequence_Fast(o, ENV_BOARDS_SEQUENCE)};
    if (!seq) return std::nullopt;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    return engine_call([&]() -> std::optional<std::vector<vorn::Board>> {
        std::vector<vorn::Board> boards;
        boards.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
            const auto board = From<vorn::Board>::convert(item);
            if (!board) return std::nullopt;
            // The position goes into the message, and the first bad board ends the reading. An
            // empty sequence passes here and yields no boards, which env_new then rejects by its
            // count.
            if (const auto error = vorn::env_board_error(*board)) {
                PyErr_Format(PyExc_ValueError, ENV_BAD_BOARD, static_cast<long long>(i), *error);
                return std::nullopt;
            }
            boards.push_back(*board);
        }
        return boards;
    });
}

// Matches the two names exactly, case included. Strings of other values and objects of other types
// end in the same ValueError, and view keeps its former value then.
bool read_view(PyObject* o, vorn::PlanesView& view) noexcept {
    if (PyUnicode_Check(o)) {
        if (PyUnicode_CompareWithASCIIString(o, "mover") == 0) {
            view = vorn::PlanesView::Mover;
            return true;
        }
        if (PyUnicode_CompareWithASCIIString(o, "white") == 0) {
            view = vorn::PlanesView::White;
            return true;
        }
    }
    PyErr_SetString(PyExc_ValueError, ENV_VIEW);
    return false;
}

// Checks arguments in full before allocating, then builds the engine inside the new object. Only
// games may be given by position; the dollar sign in the format makes the rest keyword-only.
PyObject* env_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"games",  "seed", "boards",  "step_limit", "auto_reset",
                                  "planes", "view", "threads", nullptr};
    Py_ssize_t games = 0;
    // Null means the argument was left out, and the default in EnvOptions stands. An explicit None
    // is not the same: read_u64 refuses it, unlike in reset, where None means no new seed.
    PyObject* seed_object = nullptr;
    PyObject* boards_object = Py_None;
    Py_ssize_t step_limit = 0;
    int auto_reset = 1;
    int planes = 1;
    PyObject* view_object = nullptr;
    Py_ssize_t threads = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "n|$OOnppOn:Env", const_cast<char**>(names),
                                     &games, &seed_object, &boards_object, &step_limit, &auto_reset,
                                     &planes, &view_object, &threads))
        return nullptr;
    // The range checks come before the casts below. A negative games or a step_limit of 2**32
    // would otherwise turn silently into a different, valid-looking unsigned number.
    if (games < 1 || games > MAX_ENV_GAMES) {
        PyErr_Format(PyExc_ValueError, ENV_GAMES, MAX_ENV_GAMES);
        return nullptr;
    }
    if (step_limit < 0 || step_limit > UINT32_MAX) {
        PyErr_SetString(PyExc_ValueError, ENV_STEP_LIMIT);
        return nullptr;
    }
    if (threads < 1 || threads > MAX_ENV_THREADS) {
        PyErr_Format(PyExc_ValueError, ENV_THREADS, MAX_ENV_THREADS);
        return nullptr;
    }
    vorn::EnvOptions options;
    if (seed_object && !read_u64(seed_object, "seed", options.seed)) return nullptr;
    if (view_object && !read_view(view_object, options.view)) return nullptr;
    options.step_limit = static_cast<std::uint32_t>(step_limit);
    options.auto_reset = auto_reset != 0;
    options.planes = planes != 0;
    options.threads = static_cast<unsigned>(threads);
    std::vector<vorn::Board> boards;
    if (boards_object != Py_None) {
        auto read = read_boards(boards_object);
        if (!read) return nullptr;
        // Either one board or one per game is accepted: with games=8, lists of 1 or 8 boards pass
        // and a list of 4 raises. With boards=None the vector stays empty, which is what the
        // engine receives for no boards.
        if (read->size() != 1 && read->size() != static_cast<std::size_t>(games)) {
            PyErr_Format(PyExc_ValueError, ENV_BOARD_COUNT, static_cast<long long>(games),
                         static_cast<long long>(read->size()));
            return nullptr;
        }
        boards = std::move(*read);
    }
    // tp_alloc zeroes the memory, so env is null until the constructor succeeds. If it throws, the
    // Ref drops the object and env_dealloc deletes a null pointer, which does nothing.
    Ref self{type->tp_alloc(type, 0)};
    if (!self) return nullptr;
    EnvObject* e = as<EnvObject>(self.get());
    e->access = 0;
    try {
        e->env = new vorn::BatchEnv(static_cast<std::size_t>(games), options, boards);
    } catch (const std::system_error&) {
        PyErr_SetString(PyExc_RuntimeError, ENV_NO_THREADS);
        return nullptr;
    } catch (const std::exception&) {  // bad_alloc, or a length past what a vector holds
        return PyErr_NoMemory();
    }
    return self.release();
}

// Views from env_array hold a reference to the environment, so this runs only once the last of
// them is gone and no array still points into the engine.
void env_dealloc(PyObject* self) noexcept {
    delete as<EnvObject>(self)->env;
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Reads one index per game from a buffer of integers or from a sequence of ints; a value
// outside the action space becomes ACTION_SPACE, which no mask allows.
std::optional<std::vector<std::uint32_t>> read_indices(PyObject* o, std::size_t games) noexcept {
    return engine_call([&]() -> std::optional<std::vector<std::uint32_t>> {
        // The values are copied out in full before the caller steps, so later changes to the
        // caller's buffer or list cannot alter a step under way.
        std::vector<std::uint32_t> out(games);
        auto keep = [](long long v) {
            return v >= 0 && v < vorn::ACTION_SPACE ? static_cast<std::uint32_t>(v)
                                                    : vorn::ACTION_SPACE;
        };
        Py_buffer view;
        bool buffered = false;
        if (PyObject_CheckBuffer(o)) {
            // A buffer that is not contiguous is read as the sequence it also is.
            buffered = PyObject_GetBuffer(o, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) == 0;
            if (!buffered) PyErr_Clear();
        }
        if (buffered) {
            // Gives the buffer back on every way out of this block, the error returns included; a
            // buffer left unreleased would keep its exporter locked or alive.
            const struct Release {
                Py_buffer* v;
                ~Release() { PyBuffer_Release(v); }
            } release{&view};
            // A missing format means unsigned bytes in the buffer protocol.
            const char* f = view.format ? view.format : "B";
            // Prefixes for native and little-endian order are skipped. A big-endian format such as
            // ">i" keeps its prefix, so it is two characters long, becomes '?' and is refused.
            if (*f == '@' || *f == '=' || *f == '<') ++f;
            const char kind = f[0] != '\0' && f[1] == '\0' ? f[0] : '?';
            // Items are counted over all dimensions, so an array of shape (games, 1) is taken like
            // a flat one. The guard avoids dividing by an item size of zero.
            const Py_ssize_t count = view.itemsize > 0 ? view.len / view.itemsize : 0;
            const Py_ssize_t size = view.itemsize;
            // Width is taken from itemsize rather than from the letter, because 'l' has different
            // sizes on different platforms. Bools (format "?") and floats are not in the list and
            // raise TypeError.
            if (std::strchr("bBhHiIlLqQnN", kind) == nullptr || kind == '\0' ||
                (size != 1 && size != 2 && size != 4 && size != 8)) {
                PyErr_SetString(PyExc_TypeError, ENV_ACTIONS_TYPE);
                return std::nullopt;
            }
            if (static_cast<std::size_t>(count) != games) {
                PyErr_Format(PyExc_ValueError, ENV_ACTIONS_COUNT, static_cast<long long>(games),
                             static_cast<long long>(count));
                return std::nullopt;
            }
            // In these format codes a lower-case letter is a signed integer and its capital the
            // unsigned one.
            const bool is_signed = std::strchr("bhilqn", kind) != nullptr;
            const auto* bytes = static_cast<const unsigned char*>(view.buf);
            // The two widths numpy players pass, without a copy of unknown size per item.
            if (size == 8 && is_signed) {
                for (std::size_t g = 0; g < games; ++g) {
                    std::int64_t v;
                    // Copied byte by byte rather than read through a cast pointer, since a buffer
                    // need not be aligned for its item type.
                    std::memcpy(&v, bytes + 8 * g, 8);
                    out[g] = keep(v);
                }
                return out;
            }
            if (size == 4 && !is_signed) {
                for (std::size_t g = 0; g < games; ++g) {
                    std::uint32_t v;
                    std::memcpy(&v, bytes + 4 * g, 4);
                    out[g] = v < vorn::ACTION_SPACE ? v : vorn::ACTION_SPACE;
                }
                return out;
            }
            for (std::size_t g = 0; g < games; ++g) {
                const unsigned char* p = bytes + g * static_cast<std::size_t>(view.itemsize);
                // Starts from zero for each item, so that the bytes an item narrower than eight
                // does not fill are zero. The copy lands in the low bytes on a little-endian host.
                std::uint64_t raw = 0;
                std::memcpy(&raw, p, static_cast<std::size_t>(view.itemsize));
                long long v;
                if (is_signed) {
                    // Moves the item's sign bit to the top and back, which fills the upper bits
                    // with it. A 2-byte item 0xFFFE has a shift of 48 and becomes -2, which keep
                    // then maps to ACTION_SPACE. Eight-byte signed items were handled above, so
                    // the shift here is 32, 48 or 56.
                    const unsigned shift = 64 - 8 * static_cast<unsigned>(view.itemsize);
                    v = static_cast<long long>(raw << shift) >> shift;
                } else {
                    // Clamped while still unsigned: a value of 2**63 or more does not fit a long
                    // long.
                    v = raw > static_cast<std::uint64_t>(vorn::ACTION_SPACE)
                            ? static_cast<long long>(vorn::ACTION_SPACE)
                            : static_cast<long long>(raw);
                }
                out[g] = keep(v);
            }
            return out;
        }
        // Reached for lists, tuples and other iterables, and for exporters that could not give a
        // contiguous buffer.
        const Ref seq{PySequence_Fast(o, ENV_ACTIONS_TYPE)};
        if (!seq) return std::nullopt;
        if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq.get())) != games) {
            PyErr_Format(PyExc_ValueError, ENV_ACTIONS_COUNT, static_cast<long long>(games),
                         static_cast<long long>(PySequence_Fast_GET_SIZE(seq.get())));
            return std::nullopt;
        }
        for (std::size_t g = 0; g < games; ++g) {
            PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), static_cast<Py_ssize_t>(g));
            // Integers of other kinds (numpy's) count through __index__.
            const Ref number{PyIndex_Check(item) ? PyNumber_Index(item) : nullptr};
            // Also taken when __index__ itself raised: its error is replaced by the general
            // TypeError. A float such as 3.0 has no __index__ and ends here too.
            if (!number) {
                PyErr_SetString(PyExc_TypeError, ENV_ACTIONS_TYPE);
                return std::nullopt;
            }
            int overflow = 0;
            // An int beyond 64 bits gives -1 with overflow set and no exception, so 2**70 becomes
            // ACTION_SPACE and is reported by the step as outside the space, not as an
            // OverflowError.
            const long long v = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
            if (v == -1 && PyErr_Occurred()) return std::nullopt;
            out[g] = overflow != 0 ? vorn::ACTION_SPACE : keep(v);
        }
        return out;
    });
}

// Turns the engine's report into None or an exception naming the game. The indices are the ones
// given to the step, or null for step_random, where no caller's index can be quoted.
PyObject* step_outcome(PyObject* self, vorn::StepOutcome outcome,
                       const std::vector<std::uint32_t>* indices) noexcept {
    switch (outcome.kind) {
        case vorn::StepOutcome::Kind::Ok:
            Py_RETURN_NONE;
        case vorn::StepOutcome::Kind::Illegal: {
            // Values outside the space were all replaced by ACTION_SPACE in read_indices, so the
            // message for them can give only the game and the limit, not the number the caller
            // passed.
            const std::uint32_t i = indices ? (*indices)[outcome.game] : 0;
            if (i >= vorn::ACTION_SPACE)
                PyErr_Format(PyExc_ValueError, ENV_OUTSIDE_SPACE,
                             static_cast<long long>(outcome.game), vorn::ACTION_SPACE);
            else
                PyErr_Format(PyExc_ValueError, ENV_ILLEGAL, static_cast<long long>(outcome.game),
                             static_cast<unsigned>(i));
            return nullptr;
        }
        case vorn::StepOutcome::Kind::Overflow:
            PyErr_Format(PyExc_RuntimeError, ENV_OVERFLOW, static_cast<long long>(outcome.game));
            return nullptr;
    }
    (void)self;
    Py_RETURN_NONE;
}

PyObject* env_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    static Signature<1> STEP{"Env.step()", {"actions"}};
    const auto bound = bind(STEP, args, nargs, kwnames);
    if (!bound) return nullptr;
    // The exclusive access covers reading the indices as well as the step, so the number of games
    // they are checked against belongs to the same state that is stepped.
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        vorn::BatchEnv& env = env_of(self);
        const auto indices = read_indices((*bound)[0], env.games());
        if (!indices) return nullptr;
        // Filled in by the callable below, whose only other result is whether memory sufficed. On
        // false, outcome is not looked at and MemoryError is raised.
        vorn::StepOutcome outcome{};
        if (!fits_in_memory_unlocked([&] { outcome = env.step(*indices); }))
            return PyErr_NoMemory();
        return step_outcome(self, outcome, &*indices);
    });
}

// Follows env_step without an argument to read; it changes the batch just as much, hence the same
// exclusive access.
PyObject* env_step_random(PyObject* self, PyObject*) noexcept {
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        vorn::BatchEnv& env = env_of(self);
        vorn::StepOutcome outcome{};
        if (!fits_in_memory_unlocked([&] { outcome = env.step_random(); })) return PyErr_NoMemory();
        return step_outcome(self, outcome, nullptr);
    });
}

PyObject* env_reset(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"seed", nullptr};
    PyObject* seed_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$O:reset", const_cast<char**>(names),
                                     &seed_object))
        return nullptr;
    std::uint64_t seed = 0;
    // The seed is checked before access is taken, so a bad one leaves the environment as it was.
    if (seed_object != Py_None && !read_u64(seed_object, "seed", seed)) return nullptr;
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        return engine_call([&]() -> PyObject* {
            // The test is on None and not on the number, because 0 is a valid seed. Reseeding
            // comes before the reset, so the games start again with the new generators already in
            // place.
            if (seed_object != Py_None) env_of(self).reseed(seed);
            env_of(self).reset();
            Py_RETURN_NONE;
        });
    });
}

// Takes ints and objects with __index__. Negative numbers do not count from the end: -1 raises
// IndexError, as does a number too large for Py_ssize_t.
std::optional<std::size_t> game_number(PyObject* self, PyObject* o) noexcept {
    const Py_ssize_t g = PyNumber_AsSsize_t(o, PyExc_IndexError);
    // The value -1 is both a possible argument and the error mark; without a pending exception it
    // goes on to the range check, which rejects it with the proper message.
    if (g == -1 && PyErr_Occurred()) return std::nullopt;
    if (g < 0 || static_cast<std::size_t>(g) >= env_of(self).games()) {
        PyErr_Format(PyExc_IndexError, ENV_GAME_INDEX, static_cast<long long>(g),
                     static_cast<long long>(env_of(self).games()));
        return std::nullopt;
    }
    return static_cast<std::size_t>(g);
}

// The members that read one game, numbered by their argument: Read makes the result.
template <Signature<1>& SIG, PyObject* (*Read)(const vorn::BatchEnv&, std::size_t) noexcept>
PyObject* env_game_reader(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) noexcept {
    const auto bound = bind(SIG, args, nargs, kwnames);
    if (!bound) return nullptr;
    // Shared access lets several readers in together but keeps them apart from steps and resets.
    // The number is checked inside it, so Read can index without a check of its own.
    return with_access<Shared>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        const auto g = game_number(self, (*bound)[0]);
        if (!g) return nullptr;
        return Read(env_of(self), *g);
    });
}

// This signature and the next two are namespace variables because env_game_reader takes them as
// template arguments by reference, which gives each method a plain function pointer of its own.
Signature<1> BOARD{"Env.board()", {"game"}};
PyObject* board_of_game(const vorn::BatchEnv& env, std::size_t g) noexcept {
    return board_object(env.board(g));
}

Signature<1> COUNT{"Env.position_count()", {"game"}};
PyObject* position_count_of_game(const vorn::BatchEnv& env, std::size_t g) noexcept {
    return PyLong_FromUnsignedLong(env.position_count(g));
}

Signature<1> CLOCK{"Env.halfmove_clock()", {"game"}};
PyObject* halfmove_clock_of_game(const vorn::BatchEnv& env, std::size_t g) noexcept {
    return PyLong_FromUnsignedLong(env.halfmove_clock(g));
}

// Gathers the games' lists into one flat array with its offsets. Exclusive although it looks like
// a read, because the engine's lists may be turned on by this call.
PyObject* env_legal_indices(PyObject* self, PyObject*) noexcept {
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        vorn::BatchEnv& env = env_of(self);
        return engine_call([&]() -> PyObject* {
            const std::size_t games = env.games();
            std::vector<std::uint32_t> indices;
            // One more entry than games, so that the last game's end can be read like the others'.
            // Games with 7, 0 and 5 legal indices give 0, 7, 7, 12.
            std::vector<std::int64_t> offsets(games + 1);
            std::size_t total = 0;
            // A first pass sums the counts so that the appends below do not reallocate.
            for (std::size_t g = 0; g < games; ++g)
                total += static_cast<std::size_t>(env.legal()[g]);
            indices.reserve(total);
            for (std::size_t g = 0; g < games; ++g) {
                offsets[g] = static_cast<std::int64_t>(indices.size());
                const auto listed = env.legal_indices(g);
                indices.insert(indices.end(), listed.begin(), listed.end());
            }
            offsets[games] = static_cast<std::int64_t>(indices.size());
            // The length must be taken before the vector is moved from on the next line, when its
            // size no longer says anything.
            const auto n = static_cast<Py_ssize_t>(indices.size());
            const Ref flat{owned_view(std::move(indices), "I", {n})};
            if (!flat) return nullptr;
            const Ref starts{
                owned_view(std::move(offsets), "q", {static_cast<Py_ssize_t>(games) + 1})};
            if (!starts) return nullptr;
            // The tuple takes references of its own; the two local ones are dropped on return.
            return PyTuple_Pack(2, flat.get(), starts.get());
        });
    });
}

// Unpacks the bit mask into one byte per index. It reads the engine's mask and writes only to its
// own vector, so shared access is enough.
PyObject* env_dense_mask(PyObject* self, PyObject*) noexcept {
    return with_access<Shared>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        vorn::BatchEnv& env = env_of(self);
        return engine_call([&]() -> PyObject* {
            const std::size_t games = env.games();
            std::vector<std::uint8_t> dense(games * vorn::ACTION_SPACE);
            const std::uint8_t* packed = env.mask();
            for (std::size_t g = 0; g < games; ++g)
                for (std::size_t byte = 0; byte < vorn::MASK_BYTES; ++byte) {
                    const std::uint8_t bits = packed[g * vorn::MASK_BYTES + byte];
                    // The vector starts out zeroed, so empty bytes can be passed over.
                    if (bits == 0) continue;
                    // The lowest bit comes first: index 19 is bit 3 of byte 2 and lands at 8 * 2 +
                    // 3 within the game's row. The stored values are 0 or 1, as the "?" format
                    // requires.
                    for (unsigned j = 0; j < 8; ++j)
                        dense[g * vorn::ACTION_SPACE + 8 * byte + j] = (bits >> j) & 1;
                }
            return owned_view(std::move(dense), "?",
                              {static_cast<Py_ssize_t>(games), vorn::ACTION_SPACE});
        });
    });
}

// Wraps engine memory without copying. The environment is the owner, so the view can outlive the
// caller's last reference to it; the pointer must therefore stay valid for as long as the BatchEnv
// exists. The format letter has to match T, because only the item size is derived from it.
template <typename T>
PyObject* env_array(PyObject* self, T* data, const char* format,
                    std::initializer_list<Py_ssize_t> shape) noexcept {
    return array_view(self, nullptr, data, format, static_cast<Py_ssize_t>(sizeof(T)), shape);
}

Py_ssize_t games_of(PyObject* self) noexcept {
    return static_cast<Py_ssize_t>(env_of(self).games());
}

PyObject* env_bitboards(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).bitboards(), "Q", {games_of(self), 4});
}
PyObject* env_planes(PyObject* self, void*) noexcept {
    // With planes switched off, an AttributeError makes hasattr(env, "planes") answer False
    // instead of raising.
    if (!env_of(self).options().planes) {
        PyErr_SetString(PyExc_AttributeError, ENV_NO_PLANES);
        return nullptr;
    }
    return env_array(self, env_of(self).planes(), "B",
                     {games_of(self), static_cast<Py_ssize_t>(vorn::PLANES), 8, 8});
}
// Still packed, eight indices to a byte; dense_mask gives the unpacked form as a copy.
PyObject* env_mask(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).mask(), "B",
                     {games_of(self), static_cast<Py_ssize_t>(vorn::MASK_BYTES)});
}
PyObject* env_legal_counts(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).legal(), "i", {games_of(self)});
}
PyObject* env_rewards(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).rewards(), "f", {games_of(self), 2});
}
PyObject* env_terminated(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).terminated(), "?", {games_of(self)});
}
PyObject* env_truncated(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).truncated(), "?", {games_of(self)});
}
PyObject* env_reason(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).reason(), "B", {games_of(self)});
}
PyObject* env_plies(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).plies(), "I", {games_of(self)});
}
PyObject* env_turn(PyObject* self, void*) noexcept {
    return env_array(self, env_of(self).turn(), "B", {games_of(self)});
}
// The first read turns the lists on, which writes them: not while a step runs.
PyObject* env_legal_list(PyObject* self, void*) noexcept {
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        // The view spans all the room the engine has for lists, not just the used part, so a
        // reader needs legal_starts and legal_counts to find a game's entries.
        return env_array(self, env_of(self).legal_list(), "I",
                         {static_cast<Py_ssize_t>(env_of(self).legal_room())});
    });
}
// Exclusive for the same reason as legal_list: this read may be the one that turns the lists on.
PyObject* env_legal_starts(PyObject* self, void*) noexcept {
    return with_access<Exclusive>(as<EnvObject>(self)->access, [&]() -> PyObject* {
        return env_array(self, env_of(self).legal_starts(), "q", {games_of(self)});
    });
}
PyObject* env_games(PyObject* self, void*) noexcept {
    return PyLong_FromSsize_t(games_of(self));
}
PyObject* env_threads(PyObject* self, void*) noexcept {
    return PyLong_FromUnsignedLong(env_of(self).options().threads);
}
PyObject* env_step_limit(PyObject* self, void*) noexcept {
    return PyLong_FromUnsignedLong(env_of(self).options().step_limit);
}

PyObject* env_repr(PyObject* self) noexcept {
    return PyUnicode_FromFormat("Env(games=%zd, threads=%u)", games_of(self),
                                env_of(self).options().threads);
}

// A static method: it works from the board alone, so no environment and no access counter are
// involved.
PyObject* env_action_index(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    static Signature<2> INDEX{"Env.action_index()", {"board", "action"}};
    const auto bound = bind(INDEX, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto values = convert_all<vorn::Board, vorn::Action>(INDEX, *bound);
    if (!values) return nullptr;
    const auto& [board, action] = *values;
    return engine_call([&]() -> PyObject* {
        const auto index = vorn::action_index(board, action);
        // Tests whether there is an index, not whether it is non-zero, so that index 0 would count
        // as found.
        if (!index) {
            PyErr_SetString(PyExc_ValueError, ENV_NOT_LEGAL_ACTION);
            return nullptr;
        }
        return PyLong_FromUnsignedLong(*index);
    });
}

// The reverse of action_index: finds the action's deltas from the index, then returns the matching
// full Action object from the board's list.
PyObject* env_index_action(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
    static Signature<2> ACTION{"Env.index_action()", {"board", "index"}};
    const auto bound = bind(ACTION, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto board = convert<vorn::Board>(ACTION, *bound, 0);
    if (!board) return nullptr;
    int overflow = 0;
    if (!PyLong_Check((*bound)[1])) {
        raise_cannot_cast((*bound)[1], "int");
        name_argument("index");
        return nullptr;
    }
    // An int too large for 64 bits is no error at this point; it sets overflow and joins the other
    // unusable indices in the ValueError below, which shows the caller's own object.
    const long long index = PyLong_AsLongLongAndOverflow((*bound)[1], &overflow);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return engine_call([&]() -> PyObject* {
        std::optional<vorn::Action> action;
        // The range is checked before the narrowing cast; without that, 2**32 would wrap around to
        // index 0.
        if (overflow == 0 && index >= 0 && index < vorn::ACTION_SPACE)
            action = vorn::index_action(*board, static_cast<std::uint32_t>(index));
        if (!action) {
            PyErr_Format(PyExc_ValueError, ENV_NOT_LEGAL_INDEX, (*bound)[1]);
            return nullptr;
        }
        // The first action of the list with these deltas, with its walk, as actions() gives.
        const Ref list{action_list(*board)};
        if (!list) return nullptr;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
            PyObject* item = PyList_GET_ITEM(list.get(), i);
            // The item is borrowed from the list, which is dropped on return, so the caller needs
            // a new reference.
            if (as<ActionObject>(item)->action == *action) return Py_NewRef(item);
        }
        PyErr_Format(PyExc_ValueError, ENV_NOT_LEGAL_INDEX, (*bound)[1]);
        return nullptr;
    });
}

// Checks its arguments, plays the games in one long call without an Env, and hands over the
// result's vectors as buffers. Zero games are allowed here, unlike in the constructor, and no
// upper limit is set.
PyObject* env_random_selfplay(PyObject*, PyObject* args, PyObject* kwargs) noexcept {
    static const char* names[] = {"games", "seed", "board", "threads", "cancel", nullptr};
    Py_ssize_t games = 0;
    PyObject* seed_object = nullptr;
    PyObject* board_object = Py_None;
    Py_ssize_t threads = 1;
    PyObject* cancel_object = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "n|$OOnO:random_selfplay",
                                     const_cast<char**>(names), &games, &seed_object, &board_object,
                                     &threads, &cancel_object))
        return nullptr;
    const auto cancel = convert_cancel(cancel_object, "cancel");
    if (!cancel) return nullptr;
    if (games < 0) {
        PyErr_SetString(PyExc_ValueError, ENV_SELFPLAY_GAMES);
        return nullptr;
    }
    if (threads < 1 || threads > MAX_ENV_THREADS) {
        PyErr_Format(PyExc_ValueError, ENV_THREADS, MAX_ENV_THREADS);
        return nullptr;
    }
    std::uint64_t seed = 0;
    if (seed_object && !read_u64(seed_object, "seed", seed)) return nullptr;
    vorn::Board start = vorn::START_BOARD;
    if (board_object != Py_None) {
        const auto board = From<vorn::Board>::convert(board_object);
        if (!board) {
            name_argument("board");
            return nullptr;
        }
        // The start position must meet the same conditions as the boards of an environment.
        if (const auto error = vorn::env_board_error(*board)) {
            PyErr_Format(PyExc_ValueError, ENV_BAD_START, *error);
            return nullptr;
        }
        start = *board;
    }
    // Two layers of result: an empty outer one means an exception is already set, an empty inner
    // one that the engine stopped without finishing, for which the exception is still to be
    // raised.
    auto played = long_call(*cancel, [&](const vorn::StopFlag& stop) {
        return vorn::random_selfplay(static_cast<std::size_t>(games), seed, start,
                                     static_cast<unsigned>(threads), stop);
    });
    if (!played) return nullptr;
    if (!*played) {  // stopped at the moment the work ended: still a stop
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return nullptr;
    }
    // Refers into played, which must stay in scope until the vectors have been moved out below.
    vorn::SelfPlay& result = **played;
    // Read before the actions are moved away. It is the total over all games: games of 40 and 62
    // actions give 102, with offsets 0, 40, 102.
    const auto plies = static_cast<Py_ssize_t>(result.actions.size());
    const Ref positions{owned_view(std::move(result.positions), "Q", {plies, 4})};
    if (!positions) return nullptr;
    const Ref actions{owned_view(std::move(result.actions), "I", {plies})};
    if (!actions) return nullptr;
    const Ref offsets{owned_view(std::move(result.offsets), "q", {games + 1})};
    if (!offsets) return nullptr;
    const Ref results{owned_view(std::move(result.results), "b", {games})};
    if (!results) return nullptr;
    const Ref reasons{owned_view(std::move(result.reasons), "B", {games})};
    if (!reasons) return nullptr;
    // The "O" codes take new references for the dict, so the local Refs may drop theirs. An
    // earlier failure frees the views made so far in the same way.
    return Py_BuildValue("{sOsOsOsOsO}", "positions", positions.get(), "actions", actions.get(),
                         "offsets", offsets.get(), "results", results.get(), "reasons",
                         reasons.get());
}

// These methods receive their arguments as a plain array plus a tuple of keyword names, the form
// bind works on. Handlers that use PyArg_ParseTupleAndKeywords need METH_VARARGS instead, and
// mixing up the two would call them with the wrong parameters.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// Python keeps pointers into this table, so it must have static storage. The part of each text
// before the "--" line is read by Python as the signature for inspect and help; static methods
// leave out $self there. The row of nulls ends the table.
PyMethodDef ENV_METHODS[] = {
    {"step", as_method(env_step), FAST,
     "step($self, actions)\n--\n\n"
     "Steps every game with its action index (a buffer or sequence of one int per game); a "
     "finished game is reset instead, or left alone without auto_reset, and its index is "
     "ignored. Raises ValueError, changing nothing, when an index is not legal."},
    {"step_random", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(env_step_random)),
     METH_NOARGS,
     "step_random($self)\n--\n\n"
     "Steps every game with an index drawn uniformly from its legal ones by the game's own "
     "seeded generator."},
    {"reset", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(env_reset)),
     METH_VARARGS | METH_KEYWORDS,
     "reset($self, *, seed=None)\n--\n\n"
     "Starts every game again from its first board; with a seed, the random player's "
     "generators are seeded anew."},
    {"board", as_method(env_game_reader<BOARD, board_of_game>), FAST,
     "board($self, game)\n--\n\nThe current Board of one game."},
    {"position_count", as_method(env_game_reader<COUNT, position_count_of_game>), FAST,
     "position_count($self, game)\n--\n\n"
     "How many times the game's current position has occurred in it."},
    {"halfmove_clock", as_method(env_game_reader<CLOCK, halfmove_clock_of_game>), FAST,
     "halfmove_clock($self, game)\n--\n\nActions since the game's last capture."},
    {"legal_indices",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(env_legal_indices)), METH_NOARGS,
     "legal_indices($self)\n--\n\n"
     "(indices, offsets): the legal indices of game g, ascending, are "
     "indices[offsets[g]:offsets[g + 1]]; new uint32 and int64 buffers."},
    {"dense_mask", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(env_dense_mask)),
     METH_NOARGS,
     "dense_mask($self)\n--\n\n"
     "The legal actions as a new (games, ACTION_SPACE) buffer of bools."},
    {"action_index", as_method(env_action_index), FAST | METH_STATIC,
     "action_index(board, action)\n--\n\n"
     "The index of a legal action of the board; ValueError for any other action."},
    {"index_action", as_method(env_index_action), FAST | METH_STATIC,
     "index_action(board, index)\n--\n\n"
     "The legal Action of the board that the index stands for (the first of its deltas in "
     "actions() order); ValueError for an index no legal action has."},
    {"random_selfplay",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(env_random_selfplay)),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "random_selfplay(games, *, seed=0, board=None, threads=1, cancel=None)\n--\n\n"
     "Plays games of uniformly random actions to their end by the rules and returns a dict "
     "of buffers: positions (plies, 4) uint64 before each action, actions (plies,) uint32 "
     "indices, offsets (games + 1,) int64, results (games,) int8 (+1 White won, -1 Black "
     "won, 0 draw) and reasons (games,) uint8. The same seed gives the same games on any "
     "number of threads. Ctrl-C or the vorn.Cancel given as cancel stops it."},
    {nullptr, nullptr, 0, nullptr},
};

// None of the rows has a setter, so assigning to these attributes raises AttributeError. The
// shapes and types in the texts repeat what the getters pass to env_array and have to be changed
// together with them.
PyGetSetDef ENV_PROPERTIES[] = {
    {"bitboards", env_bitboards, nullptr,
     "(games, 4) uint64: white, black, kings, turn of every game.", nullptr},
    {"planes", env_planes, nullptr,
     "(games, 4, 8, 8) uint8: men and kings of the side to move, then of its opponent (or of "
     "White, then Black, with view='white'); row 0 is the viewer's first rank.",
     nullptr},
    {"mask", env_mask, nullptr,
     "(games, MASK_BYTES) uint8: bit i % 8 of byte i // 8 is set when index i is legal.", nullptr},
    {"legal_counts", env_legal_counts, nullptr, "(games,) int32: legal indices per game.", nullptr},
    {"legal_list", env_legal_list, nullptr,
     "(games * (272 + ACTION_SPACE),) uint32: every game's legal indices, ascending: game g's "
     "are legal_list[legal_starts[g]:legal_starts[g] + legal_counts[g]]. Refilled in place by "
     "every step and reset from the first read of legal_list, legal_starts or legal_indices() "
     "on; entries outside the games' lists mean nothing.",
     nullptr},
    {"legal_starts", env_legal_starts, nullptr,
     "(games,) int64: where each game's legal indices start in legal_list (272 * g unless "
     "they are more than 272).",
     nullptr},
    {"rewards", env_rewards, nullptr,
     "(games, 2) float32: the last step's reward of White and of Black.", nullptr},
    {"terminated", env_terminated, nullptr, "(games,) bool: the game ended by the rules.", nullptr},
    {"truncated", env_truncated, nullptr, "(games,) bool: the game reached the step limit.",
     nullptr},
    {"reason", env_reason, nullptr, "(games,) uint8: why the game ended, see END_REASONS.",
     nullptr},
    {"plies", env_plies, nullptr, "(games,) uint32: actions played in the current game.", nullptr},
    {"turn", env_turn, nullptr, "(games,) uint8: the side to move, 0 White, 1 Black.", nullptr},
    {"games", env_games, nullptr, "The number of games.", nullptr},
    {"threads", env_threads, nullptr, "Threads a step is split over.", nullptr},
    {"step_limit", env_step_limit, nullptr, "Actions per game before truncation; 0 for none.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The defaults in this signature are only text. The real ones are the initial values in env_new
// and, for seed and view, those of EnvOptions, so a change there has to be repeated here.
constexpr const char* ENV_DOC =
    "Env(games, *, seed=0, boards=None, step_limit=0, auto_reset=True, planes=True, "
    "view='mover', threads=1)\n--\n\n"
    "A batch of games stepped together by action index, its outputs in arrays it owns.";

// Python code cannot create instances, because only array_view fills in the fields that the buffer
// and dealloc functions rely on. Without the base type flag it cannot be subclassed either.
PyTypeObject* make_array_type() noexcept {
    PyType_Slot slots[] = {
        doc_slot("A read-only array of an Env, read through memoryview or numpy.asarray."),
        slot(Py_tp_dealloc, &array_dealloc),
        slot(Py_bf_getbuffer, &array_getbuffer),
        {0, nullptr},
    };
    PyType_Spec form{
        .name = "vorn.EnvArray",
        .basicsize = sizeof(ArrayObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        .slots = slots,
    };
    return make_type(form);
}

PyTypeObject* make_env_type() noexcept {
    PyType_Slot slots[] = {
        doc_slot(ENV_DOC),
        slot(Py_tp_new, &env_new),
        slot(Py_tp_dealloc, &env_dealloc),
        slot(Py_tp_repr, &env_repr),
        slot(Py_tp_methods, ENV_METHODS),
        slot(Py_tp_getset, ENV_PROPERTIES),
        {0, nullptr},
    };
    PyType_Spec form{
        .name = "vorn.Env",
        .basicsize = sizeof(EnvObject),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT,
        .slots = slots,
    };
    // Held in a Ref while the constants are added, so a failure on the way drops the half-finished
    // type; only the complete one is released to the caller.
    Ref type{reinterpret_cast<PyObject*>(make_type(form))};
    if (!type) return nullptr;
    // The position in the tuple is the code found in the reason array, so 2 reads as "blocked".
    // The order must follow the engine's numbering.
    const Ref reasons{Py_BuildValue("(ssssss)", "none", "no_pieces", "blocked", "one_against_one",
                                    "repetition", "action_limit")};
    if (!reasons || PyObject_SetAttrString(type.get(), "END_REASONS", reasons.get()) < 0)
        return nullptr;
    // Class attributes, so that callers can size their own arrays without creating an environment.
    const std::array<std::pair<const char*, long>, 4> numbers{{
        {"ACTION_SPACE", vorn::ACTION_SPACE},
        {"ENDS_SLOTS", vorn::ENDS_SLOTS},
        {"MASK_BYTES", static_cast<long>(vorn::MASK_BYTES)},
        {"PLANES", static_cast<long>(vorn::PLANES)},
    }};
    for (const auto& [name, value] : numbers) {
        const Ref number{PyLong_FromLong(value)};
        if (!number || PyObject_SetAttrString(type.get(), name, number.get()) < 0) return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(type.release());
}

}  // namespace

bool add_env(PyObject* module) noexcept {
    // A type that already exists is used again on a later call. If making the second one fails,
    // the first is kept and a new attempt goes on from there.
    if (!array_type && !(array_type = make_array_type())) return false;
    if (!env_type && !(env_type = make_env_type())) return false;
    // This call takes its own reference and leaves the one in env_type alone. The array type is
    // not added to the module, as users meet it only behind a memoryview.
    return PyModule_AddObjectRef(module, "Env", reinterpret_cast<PyObject*>(env_type)) == 0;
}

}  // namespace vorn::py
