#pragma once

#include <Python.h>

#include "vorn/perft.hpp"

namespace vorn::py {

// The count of a finished perft as a Python int; null with OverflowError when it does not fit
// 64 bits, or with the pending exception (the signal handler's) when the count was stopped.
PyObject* perft_count_object(const vorn::PerftResult& result) noexcept;

// Adds the module function vorn.perft (beside __all__, which it does not join).
bool add_perft_members(PyObject* module) noexcept;

}  // namespace vorn::py
