/*
 * Turns Python keyword options into SvgOptions and returns the board picture as a str.
 * svg_with_options parses the options as borrowed references, checks them in turn and returns null
 * with an exception at the first bad one, before any drawing starts.
 */
#include <Python.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "messages.hpp"
#include "objects.hpp"
#include "vorn/svg.hpp"

namespace vorn::py {

namespace {

// The keyword-only options, each None when not given; PyArg_ParseTupleAndKeywords wants
// writable names.
char SIZE_NAME[] = "size";
char BOTTOM_NAME[] = "bottom";
char COORDINATES_NAME[] = "coordinates";
char HIGHLIGHT_NAME[] = "highlight";
char ACTION_NAME[] = "action";
char* OPTION_NAMES[] = {SIZE_NAME,      BOTTOM_NAME, COORDINATES_NAME,
                        HIGHLIGHT_NAME, ACTION_NAME, nullptr};

// Converts one option, naming it in a TypeError.
template <typename T>
std::optional<T> option(PyObject* o, const char* name) noexcept {
    std::optional<T> value = From<T>::convert(o);
    if (!value) name_argument(name);
    return value;
}

}  // namespace

PyObject* svg_with_options(const vorn::State& state, vorn::Bitboard default_highlight,
                           PyObject* args, PyObject* kwargs) noexcept {
    PyObject* size = Py_None;
    PyObject* bottom = Py_None;
    // Unlike the other options this starts as True and is tested for truth, so an explicit None
    // turns the coordinates off.
    PyObject* coordinates = Py_True;
    PyObject* highlight = Py_None;
    PyObject* action = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOOO:svg", OPTION_NAMES, &size, &bottom,
                                     &coordinates, &highlight, &action))
        return nullptr;
    vorn::SvgOptions o;
    if (size != Py_None) {
        const auto pixels = option<std::uint64_t>(size, SIZE_NAME);
        if (!pixels) return nullptr;
        // The range is checked on 64 bits, before the cast to int could cut a large value down.
        if (*pixels == 0 || *pixels > SVG_MAX_SIZE) {
            PyErr_SetString(PyExc_ValueError, SVG_SIZE);
            return nullptr;
        }
        o.size = static_cast<int>(*pixels);
    }
    if (bottom != Py_None) {
        const auto team = option<vorn::Team>(bottom, BOTTOM_NAME);
        if (!team) return nullptr;
        o.bottom = *team;
    }
    const int shown = PyObject_IsTrue(coordinates);
    if (shown < 0) return nullptr;
    o.coordinates = shown != 0;
    o.highlight = default_highlight;
    if (highlight != Py_None) {
        const auto squares = option<std::vector<vorn::Square>>(highlight, HIGHLIGHT_NAME);
        if (!squares) return nullptr;
        // A given highlight replaces the default rather than adding to it, so an empty list clears
        // it; a square listed twice sets the same bit once.
        o.highlight = 0;
        for (const vorn::Square sq : *squares) o.highlight |= vorn::to_mask(sq);
    }
    if (action != Py_None) {
        // Used as a type check with a named error; the path and the team are read from the Python
        // object itself.
        if (!option<vorn::Action>(action, ACTION_NAME)) return nullptr;
        const ActionObject* a = as<ActionObject>(action);
        o.path = a->path;
        o.captured = vorn::team_delta(a->action, vorn::opponent(static_cast<vorn::Team>(a->team)));
    }
    return engine_call([&] { return new_str(vorn::board_svg(state, o)); });
}

}  // namespace vorn::py
