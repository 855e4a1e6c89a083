#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bind.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "ref.hpp"
#include "vorn/perft.hpp"

namespace vorn::py {

// From<T>::convert turns one argument into T, or sets an exception and returns nothing.
template <typename T>
struct From;

// An instance of exactly one of the module's classes.
template <typename Object, PyTypeObject* Types::*Type>
struct FromInstance {
    static Object* instance(PyObject* o, const char* class_name) noexcept {
        if (Py_IS_TYPE(o, types.*Type)) return as<Object>(o);
        raise_cannot_cast(o, class_name);
        return nullptr;
    }
};

template <>
struct From<vorn::Team> : FromInstance<TeamObject, &Types::team> {
    static std::optional<vorn::Team> convert(PyObject* o) noexcept {
        const TeamObject* team = instance(o, "Team");
        if (!team) return std::nullopt;
        return static_cast<vorn::Team>(team->number);
    }
};

template <>
struct From<vorn::Square> : FromInstance<SquareObject, &Types::square> {
    static std::optional<vorn::Square> convert(PyObject* o) noexcept {
        const SquareObject* square = instance(o, "Square");
        if (!square) return std::nullopt;
        return square->value;
    }
};

template <>
struct From<vorn::Action> : FromInstance<ActionObject, &Types::action> {
    static std::optional<vorn::Action> convert(PyObject* o) noexcept {
        const ActionObject* action = instance(o, "Action");
        if (!action) return std::nullopt;
        return action->action;
    }
};

template <>
struct From<vorn::Board> : FromInstance<BoardObject, &Types::board> {
    static std::optional<vorn::Board> convert(PyObject* o) noexcept {
        const BoardObject* board = instance(o, "Board");
        if (!board) return std::nullopt;
        return board->value;
    }
};

// The UTF-8 bytes of a str, owned by the str object (which the call keeps alive).
template <>
struct From<std::string_view> {
    static std::optional<std::string_view> convert(PyObject* o) noexcept {
        if (!PyUnicode_Check(o)) {
            raise_cannot_cast(o, "str");
            return std::nullopt;
        }
        Py_ssize_t size;
        const char* data = PyUnicode_AsUTF8AndSize(o, &size);  // lone surrogates raise here
        if (!data) return std::nullopt;
        return std::string_view{data, static_cast<std::size_t>(size)};
    }
};

// Exactly True or False: a flag read back from a pickle is never guessed from another object.
template <>
struct From<bool> {
    static std::optional<bool> convert(PyObject* o) noexcept {
        if (!PyBool_Check(o)) {
            raise_cannot_cast(o, "bool");
            return std::nullopt;
        }
        return o == Py_True;
    }
};

// The contents of a bytes object, owned by it (which the call keeps alive).
template <>
struct From<std::span<const std::uint8_t>> {
    static std::optional<std::span<const std::uint8_t>> convert(PyObject* o) noexcept {
        if (!PyBytes_Check(o)) {
            raise_cannot_cast(o, "bytes");
            return std::nullopt;
        }
        return std::span<const std::uint8_t>{
            reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o)),
            static_cast<std::size_t>(PyBytes_GET_SIZE(o))};
    }
};

// Through the interpreter's C long conversion (which uses __index__), then a range check.
template <>
struct From<std::uint8_t> {
    static std::optional<std::uint8_t> convert(PyObject* o) noexcept {
        const long value = PyLong_AsLong(o);
        if (value == -1 && PyErr_Occurred()) return std::nullopt;
        if (value < 0 || value > 255) {
            PyErr_SetString(PyExc_OverflowError, OUT_OF_RANGE_INTEGER);
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(value);
    }
};

// Any integer, or an object with __index__; the interpreter rejects negatives and values
// past 64 bits.
template <>
struct From<std::uint64_t> {
    static std::optional<std::uint64_t> convert(PyObject* o) noexcept {
        unsigned long long value;
        if (PyLong_Check(o)) {
            value = PyLong_AsUnsignedLongLong(o);
        } else {
            const Ref index{PyNumber_Index(o)};
            if (!index) return std::nullopt;
            value = PyLong_AsUnsignedLongLong(index.get());
        }
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
        return std::uint64_t{value};
    }
};

// Any sequence but a str, whose items are all Square objects, taken in iteration order.
template <>
struct From<std::vector<vorn::Square>> {
    static std::optional<std::vector<vorn::Square>> convert(PyObject* o) noexcept {
        if (PyUnicode_Check(o)) {
            PyErr_SetString(PyExc_TypeError, STR_AS_SQUARES);
            return std::nullopt;
        }
        if (!PySequence_Check(o)) {
            raise_cannot_cast(o, "Sequence");
            return std::nullopt;
        }
        return engine_call([&]() -> std::optional<std::vector<vorn::Square>> {
            std::vector<vorn::Square> squares;
            reserve(squares, o);
            if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
                // Checking an item runs no Python code, so the sequence cannot change meanwhile.
                const Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
                PyObject** items = PySequence_Fast_ITEMS(o);
                for (Py_ssize_t i = 0; i < n; ++i)
                    if (!append(squares, items[i])) return std::nullopt;
                return squares;
            }
            const Ref iterator{PyObject_GetIter(o)};
            if (!iterator) return std::nullopt;
            while (const Ref item{PyIter_Next(iterator.get())})
                if (!append(squares, item.get())) return std::nullopt;
            if (PyErr_Occurred()) return std::nullopt;
            return squares;
        });
    }

private:
    // The length only sizes the result, and a wrong one must not cost memory: the hint is
    // capped at one entry per square, and a failing length query is ignored.
    static void reserve(std::vector<vorn::Square>& squares, PyObject* o) {
        const Py_ssize_t n = PySequence_Size(o);
        if (n < 0) {
            PyErr_Clear();
            return;
        }
        squares.reserve(std::min(static_cast<std::size_t>(n), std::size_t{64}));
    }
    static bool append(std::vector<vorn::Square>& squares, PyObject* item) {
        const std::optional<vorn::Square> square = From<vorn::Square>::convert(item);
        if (!square) return false;
        squares.push_back(*square);
        return true;
    }
};

// Converts argument i of a bound call; a TypeError is re-raised naming the parameter.
template <typename T, std::size_t N>
std::optional<T> convert(const Signature<N>& sig, const Bound<N>& bound, std::size_t i) noexcept {
    std::optional<T> value = From<T>::convert(bound[i]);
    if (!value) name_argument(sig.names[i]);
    return value;
}

// Converts the first sizeof...(T) arguments of a bound call, in order, stopping at the first
// that fails (its exception set, as convert leaves it).
template <typename... T, std::size_t N>
std::optional<std::tuple<T...>> convert_all(const Signature<N>& sig,
                                            const Bound<N>& bound) noexcept {
    static_assert(sizeof...(T) <= N);
    std::tuple<std::optional<T>...> values;
    const bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::get<I>(values) = convert<T>(sig, bound, I)).has_value() && ...);
    }
    (std::index_sequence_for<T...>{});
    if (!converted) return std::nullopt;
    return std::apply([](auto&... v) { return std::tuple<T...>{std::move(*v)...}; }, values);
}

// What reads an action from a move's text on a board: parsed_action or read_move_action.
using ActionReader = PyObject* (*)(const vorn::Board&, std::string_view, PyObject*) noexcept;

// The action that Read finds on `board` for argument 0 of a bound call, which must be a str.
template <ActionReader Read, std::size_t N>
PyObject* action_from_text(const Signature<N>& sig, const Bound<N>& bound,
                           const vorn::Board& board) noexcept {
    const auto text = convert<std::string_view>(sig, bound, 0);
    if (!text) return nullptr;
    return Read(board, *text, bound[0]);
}

// The board of turn and bitboards that Board.from_bitboards takes, or nothing with ValueError
// for a turn that is neither 0 nor 1.
inline std::optional<vorn::Board> checked_board(std::uint8_t turn, std::uint64_t white,
                                                std::uint64_t black, std::uint64_t kings) noexcept {
    std::optional<vorn::Board> board = vorn::from_bitboards(turn, white, black, kings);
    if (!board) raise_text(PyExc_ValueError, vorn::TURN_ERROR);
    return board;
}

// A perft depth: an unsigned 64-bit argument, refused above the deepest search the engine runs.
template <std::size_t N>
std::optional<std::uint64_t> convert_depth(const Signature<N>& sig, const Bound<N>& bound,
                                           std::size_t i) noexcept {
    const auto depth = convert<std::uint64_t>(sig, bound, i);
    if (depth && *depth > vorn::MAX_PERFT_DEPTH) {
        raise_perft_too_deep();
        return std::nullopt;
    }
    return depth;
}

}  // namespace vorn::py
