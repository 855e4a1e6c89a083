/*
 * Provides the perft module function, which counts leaf positions in a long call that can be
 * stopped and turns the result into Python objects. module_perft converts its arguments first, so
 * the counting lambda works on plain C++ values. The result then goes through count_object as one
 * int, or through divide_object as a dict whose values count_object makes too. perft_count_object
 * offers the same int conversion for a result the caller already has.
 */
#include "perft.hpp"

#include <Python.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "convert.hpp"
#include "keyword_only.hpp"
#include "long_call.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"
#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/perft.hpp"

namespace vorn::py {

namespace {

// A count as a Python int, or null with OverflowError.
PyObject* count_object(const vorn::LeafCount& count) noexcept {
    // A count within 64 bits is held by low alone. An overflowed count gets a fixed message
    // without a number, and the sizes in between are named in the error text.
    if (count.fits_64_bits()) return PyLong_FromUnsignedLongLong(count.low);
    if (count.overflowed()) {
        PyErr_SetString(PyExc_OverflowError, PERFT_OVERFLOW_128);
        return nullptr;
    }
    // to_string builds a std::string, which can throw, and this function is noexcept, so the work
    // runs inside engine_call. PyErr_Format returns null, which becomes the result.
    return engine_call([&] {
        return PyErr_Format(PyExc_OverflowError, PERFT_OVERFLOW, vorn::to_string(count).c_str());
    });
}

// The divided count: each distinct root action's notation with the leaves below it.
PyObject* divide_object(const vorn::Board& board, const vorn::PerftResult& result) noexcept {
    Ref dict{PyDict_New()};
    if (!dict) return nullptr;
    return engine_call([&]() -> PyObject* {
        vorn::DetailExpander expand(board.turn, board);
        for (const vorn::RootCount& r : result.roots) {
            const std::string notation = vorn::to_notation(expand(r.action));
            const Ref key{new_str(notation)};
            if (!key) return nullptr;
            const Ref value{count_object(r.leaves)};
            // PyDict_SetItem takes its own references, so key and value still release theirs. One
            // leaf count that does not fit fails the whole call, and dict drops the entries made
            // so far.
            if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
        }
        return dict.release();
    });
}

// An unsigned argument within [low, high], else ValueError with `message`.
template <std::size_t N>
std::optional<std::uint64_t> convert_within(const Signature<N>& sig, const Bound<N>& bound,
                                            std::size_t i, std::uint64_t fallback,
                                            std::uint64_t low, std::uint64_t high,
                                            const char* message) noexcept {
    if (!bound[i]) return fallback;
    const auto value = convert<std::uint64_t>(sig, bound, i);
    if (!value) return std::nullopt;
    if (*value < low || *value > high) {
        // message must take two unsigned long long values, the upper limit first and then the
        // value given; the casts make the variadic arguments match on each platform.
        PyErr_Format(PyExc_ValueError, message, static_cast<unsigned long long>(high),
                     static_cast<unsigned long long>(*value));
        return std::nullopt;
    }
    return value;
}

Signature<6> PERFT{"perft()", {"board", "depth", "threads", "table_mb", "divide", "cancel"}};
PyObject* module_perft(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    const auto bound = bind_keyword_only<2>(PERFT, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto board = convert<vorn::Board>(PERFT, *bound, 0);
    if (!board) return nullptr;
    const auto depth = convert_depth(PERFT, *bound, 1);
    if (!depth) return nullptr;
    const auto threads =
        convert_within(PERFT, *bound, 2, 1, 1, vorn::MAX_PERFT_THREADS, PERFT_THREADS);
    if (!threads) return nullptr;
    const auto table_mb =
        convert_within(PERFT, *bound, 3, 0, 0, vorn::MAX_PERFT_TABLE_MB, PERFT_TABLE_MB);
    if (!table_mb) return nullptr;
    std::optional<bool> divide = false;
    // The test is on the optional, not on the bool inside it: divide=False converts to a filled
    // optional and goes on, while a failed conversion returns.
    if ((*bound)[4] && !(divide = convert<bool>(PERFT, *bound, 4))) return nullptr;
    const auto cancel = convert_cancel((*bound)[5], "cancel");
    if (!cancel) return nullptr;

    const auto result = long_call(*cancel, [&](const vorn::StopFlag& stop) {
        std::optional<vorn::PerftTable> table;
        // table_mb is in mebibytes, so 16 << 20 gives 16777216 bytes. The table gets the stop flag
        // too, and the check after it skips the count if a stop came meanwhile.
        if (*table_mb > 0) table.emplace(static_cast<std::size_t>(*table_mb) << 20, &stop);
        if (stop.requested()) return vorn::PerftResult{{}, {}, true};
        vorn::PerftOptions options;
        options.threads = static_cast<unsigned>(*threads);
        options.table = table ? &*table : nullptr;
        options.divide = *divide;
        options.stop = &stop;
        return vorn::perft(*board, *depth, options);
    });
    if (!result) return nullptr;
    if (*divide) return divide_object(*board, *result);
    return count_object(result->leaves);
}

// Static storage is required: the function object made in add_perft_members keeps a pointer to
// this definition.
PyMethodDef PERFT_FUNCTION{
    "perft", as_method(module_perft), METH_FASTCALL | METH_KEYWORDS,
    "perft(board, depth, *, threads=1, table_mb=0, divide=False, cancel=None)\n--\n\n"
    "Counts the leaf positions depth plies below board, as Board.perft does, for long counts.\n"
    "\n"
    "The interpreter lock is released while it counts, so other Python threads run; Ctrl-C\n"
    "stops it within a tenth of a second (KeyboardInterrupt), and so does cancel() on the\n"
    "vorn.Cancel passed as cancel (vorn.Cancelled). threads shares the subtrees among that\n"
    "many threads (1 to 1024); table_mb gives them an exact transposition table of that many\n"
    "mebibytes (0: none). With divide, returns a dict from the notation of each distinct root\n"
    "action to the leaves below it, counting an action made by several capture sequences\n"
    "once per sequence; the values sum to the count. OverflowError when a count does not fit\n"
    "in 64 bits."};

}  // namespace

PyObject* perft_count_object(const vorn::PerftResult& result) noexcept {
    if (result.stopped) {
        // Returning null needs an exception set; a pending one is kept, and SystemError is the
        // fallback when there is none.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, NO_EXCEPTION_SET);
        return nullptr;
    }
    return count_object(result.leaves);
}

bool add_perft_members(PyObject* module) noexcept {
    const Ref name{PyModule_GetNameObject(module)};
    if (!name) return false;
    // Passing the module's name gives the function its __module__. PyModule_AddObjectRef does not
    // take over the reference, so function releases its own.
    const Ref function{PyCFunction_NewEx(&PERFT_FUNCTION, nullptr, name.get())};
    return function && PyModule_AddObjectRef(module, "perft", function.get()) == 0;
}

}  // namespace vorn::py
