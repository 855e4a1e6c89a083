#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <span>

#include "messages.hpp"

namespace vorn::py {

// A member's parameters as its messages name them; every parameter is positional-or-keyword
// and required. `keys` holds the interned names, made on the first call with keywords.
template <std::size_t N>
struct Signature {
    const char* member;  // "Game.make_move()"
    std::array<const char*, N> names;
    std::array<PyObject*, N> keys{};
};

// The arguments in parameter order, borrowed from the call.
template <std::size_t N>
using Bound = std::array<PyObject*, N>;

// What binding gives: the arguments, or nothing with the exception set. A bound argument is
// never null, so a null first slot marks the failure and the result is the bare array
// (measured: as std::optional, board.apply(action) takes 71 ns instead of 44).
template <std::size_t N>
class Binding {
public:
    Binding() noexcept = default;  // failed
    Binding(const Bound<N>& args) noexcept : args_{args} {}
    explicit operator bool() const noexcept { return args_[0] != nullptr; }
    const Bound<N>& operator*() const noexcept { return args_; }

private:
    Bound<N> args_{};
};

template <>
class Binding<0> {
public:
    Binding() noexcept = default;  // failed
    Binding(const Bound<0>&) noexcept : ok_{true} {}
    explicit operator bool() const noexcept { return ok_; }
    const Bound<0>& operator*() const noexcept { return args_; }

private:
    Bound<0> args_{};
    bool ok_ = false;
};

namespace detail {

template <std::size_t N>
bool intern_keys(Signature<N>& sig) noexcept {
    for (std::size_t i = 0; i < N; ++i)
        if (!sig.keys[i] && !(sig.keys[i] = PyUnicode_InternFromString(sig.names[i]))) return false;
    return true;
}

// The parameter index of a keyword, or N. Call sites pass interned names, so identity
// nearly always decides; equality covers names built at run time.
template <std::size_t N>
std::size_t find_parameter(const Signature<N>& sig, PyObject* name) noexcept {
    for (std::size_t i = 0; i < N; ++i)
        if (sig.keys[i] == name) return i;
    for (std::size_t i = 0; i < N; ++i)
        if (PyUnicode_CompareWithASCIIString(name, sig.names[i]) == 0) return i;
    return N;
}

// Places one keyword argument; false with TypeError set for an unknown or repeated name.
template <std::size_t N>
bool place_keyword(const Signature<N>& sig, Bound<N>& bound, PyObject* name,
                   PyObject* value) noexcept {
    const std::size_t i = find_parameter(sig, name);
    if (i == N) {
        raise_unexpected_keyword(sig.member, name);
        return false;
    }
    if (bound[i]) {
        raise_multiple_values(sig.member, sig.names[i]);
        return false;
    }
    bound[i] = value;
    return true;
}

template <std::size_t N>
Binding<N> check_missing(const Signature<N>& sig, const Bound<N>& bound) noexcept {
    std::array<const char*, N> missing{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (!bound[i]) missing[count++] = sig.names[i];
    if (count == 0) return bound;
    raise_missing(sig.member, std::span<const char* const>{missing.data(), count});
    return {};
}

}  // namespace detail

namespace detail {

template <std::size_t N>
[[gnu::noinline]] Binding<N> bind_checked(Signature<N>& sig, PyObject* const* args,
                                          Py_ssize_t nargs, PyObject* kwnames) noexcept {
    if (static_cast<std::size_t>(nargs) > N) {
        raise_too_many_positional(sig.member, N, nargs);
        return {};
    }
    Bound<N> bound{};
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<std::size_t>(i)] = args[i];
    if (kwnames) {
        if (!intern_keys(sig)) return {};
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < count; ++j)
            if (!place_keyword(sig, bound, PyTuple_GET_ITEM(kwnames, j), args[nargs + j]))
                return {};
    }
    return check_missing(sig, bound);
}

}  // namespace detail

// Binds a fast call: positional arguments from the left, then keywords in the order given.
// Fails with a TypeError on too many positional arguments, an unknown or repeated keyword,
// or a missing argument, checked in that order. The common calls, every argument given once
// by position or by a keyword that is the interned parameter name itself, are bound inline
// without the checks (measured: board.apply(action) 1.33 times the floor's call of one
// argument instead of 1.39, board.apply(action=action) 1.23 instead of 1.27).
template <std::size_t N>
[[gnu::always_inline]] inline Binding<N> bind(Signature<N>& sig, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames) noexcept {
    Bound<N> bound{};
    if (!kwnames) {
        if (static_cast<std::size_t>(nargs) == N) {
            for (std::size_t i = 0; i < N; ++i) bound[i] = args[i];
            return bound;
        }
    } else if constexpr (N > 0) {
        const auto given = static_cast<std::size_t>(nargs);
        if (given + static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) == N && sig.keys[N - 1]) {
            for (std::size_t i = 0; i < given; ++i) bound[i] = args[i];
            bool placed = true;
            for (std::size_t j = 0; placed && given + j < N; ++j) {
                PyObject* name = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(j));
                placed = false;
                for (std::size_t i = given; i < N && !placed; ++i)
                    if (sig.keys[i] == name && !bound[i]) {
                        bound[i] = args[given + j];
                        placed = true;
                    }
            }
            if (placed) return bound;
        }
    }
    return detail::bind_checked(sig, args, nargs, kwnames);
}

// The same rules for a constructor, which receives a tuple and a dictionary (or none).
template <std::size_t N>
Binding<N> bind(Signature<N>& sig, PyObject* args, PyObject* kwargs) noexcept {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (static_cast<std::size_t>(nargs) > N) {
        raise_too_many_positional(sig.member, N, nargs);
        return {};
    }
    Bound<N> bound{};
    for (Py_ssize_t i = 0; i < nargs; ++i)
        bound[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    if (kwargs && PyDict_Size(kwargs) > 0) {
        if (!detail::intern_keys(sig)) return {};
        Py_ssize_t pos = 0;
        PyObject* name;
        PyObject* value;
        while (PyDict_Next(kwargs, &pos, &name, &value))
            if (!detail::place_keyword(sig, bound, name, value)) return {};
    }
    return detail::check_missing(sig, bound);
}

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;

// Method tables store every function as a PyCFunction; the flags tell the interpreter the
// real signature. Going through void (*)() keeps the cast free of function-type warnings.
inline PyCFunction as_method(FastMethod f) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Methods with optional keyword-only parameters take the tuple-and-dictionary convention.
using KeywordMethod = PyObject* (*)(PyObject*, PyObject*, PyObject*) noexcept;
inline PyCFunction as_method(KeywordMethod f) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Type slots hold functions and data alike as void*.
template <typename F>
PyType_Slot slot(int id, F* function) noexcept {
    return PyType_Slot{.slot = id, .pfunc = reinterpret_cast<void*>(function)};
}
inline PyType_Slot doc_slot(const char* doc) noexcept {
    return PyType_Slot{.slot = Py_tp_doc, .pfunc = const_cast<char*>(doc)};
}

// Makes the class described by its slots and flags, or returns null with an exception set.
inline PyTypeObject* make_type(PyType_Spec& form) noexcept {
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&form));
}

}  // namespace vorn::py
