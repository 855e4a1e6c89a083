#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>

#include "bind.hpp"
#include "messages.hpp"

namespace vorn::py {

// Binds a fast call whose first `Required` parameters of `sig` are positional-or-keyword and
// required, and whose others are keyword-only and optional (`cancel=`, `threads=`): a
// parameter not given stays null in the result. The errors are bind()'s: too many
// positional arguments, an unknown or repeated keyword, a missing required argument.
template <std::size_t Required, std::size_t N>
std::optional<Bound<N>> bind_keyword_only(Signature<N>& sig, PyObject* const* args,
                                          Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static_assert(Required <= N);
    if (static_cast<std::size_t>(nargs) > Required) {
        raise_too_many_positional(sig.member, Required, nargs);
        return std::nullopt;
    }
    Bound<N> bound{};
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<std::size_t>(i)] = args[i];
    if (kwnames) {
        if (!detail::intern_keys(sig)) return std::nullopt;
        const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < count; ++j)
            if (!detail::place_keyword(sig, bound, PyTuple_GET_ITEM(kwnames, j), args[nargs + j]))
                return std::nullopt;
    }
    std::array<const char*, Required> missing{};
    std::size_t absent = 0;
    for (std::size_t i = 0; i < Required; ++i)
        if (!bound[i]) missing[absent++] = sig.names[i];
    if (absent > 0) {
        raise_missing(sig.member, std::span<const char* const>{missing.data(), absent});
        return std::nullopt;
    }
    return bound;
}

}  // namespace vorn::py
