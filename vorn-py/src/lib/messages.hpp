/*
 * Holds the wording of the module's Python exceptions: constants that are complete texts,
 * constants that are formats for PyErr_Format, and functions that fill a format and leave the
 * exception pending. The functions return nothing, so a caller must still return its own failure
 * value. When building a text fails, the exception of that failure is what stays pending.
 * name_argument starts from the other end: it takes an exception already pending and, if it is a
 * plain TypeError, has detail::raise_named put one in its place that names the parameter.
 */
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ref.hpp"
#include "vorn/action.hpp"
#include "vorn/move_text.hpp"
#include "vorn/notation.hpp"
#include "vorn/perft.hpp"
#include "vorn/square.hpp"

// Every fixed text of an exception the module raises, and the builders that fill them in.
namespace vorn::py {

inline constexpr const char* ALREADY_BORROWED = "Already borrowed";
inline constexpr const char* ALREADY_MUTABLY_BORROWED = "Already mutably borrowed";
inline constexpr const char* OUT_OF_RANGE_INTEGER =
    "out of range integral type conversion attempted";
inline constexpr const char* STR_AS_SQUARES =
    "'str' object cannot be extracted into a list of squares";
inline constexpr const char* ROW_COL_RANGE = "row and col must be in range 0-7";
inline constexpr const char* MASK_ONE_BIT = "mask must have exactly one bit set";
inline constexpr const char* SUBINTERPRETERS = "vorn does not support sub-interpreters";
inline constexpr const char* NO_EXCEPTION_SET = "attempted to fetch exception but none was set";

// What the hidden restore functions refuse: a pickle can be crafted, so nothing it holds is
// trusted.
inline constexpr const char* TEAM_NUMBER = "team must be 0 (White) or 1 (Black)";
inline constexpr const char* SQUARE_INDEX = "square index must be in range 0-63";
// restore_status refuses tags above 2 and casts the rest straight to StatusKind, so a new kind
// means changing the enum, that bound and this text together.
inline constexpr const char* STATUS_TAG = "status tag must be 0 (InProgress), 1 (Draw) or 2 (Won)";
inline constexpr const char* STATUS_TEAM = "team must be 0 unless the status is Won";
// The 24 bytes are three deltas of 8 bytes each, so a history of two actions takes 48 bytes.
inline constexpr const char* HISTORY_LENGTH =
    "history must hold 24 bytes per action: its white, black and kings deltas, little-endian";

// Long calls and their own arguments.
inline constexpr const char* CANCELLED = "the call was cancelled by its vorn.Cancel";
// A text with a placeholder must go through PyErr_Format; PyErr_SetString would show the "%s"
// itself.
inline constexpr const char* THREAD_START = "cannot start a thread: %s";
inline constexpr const char* WORK_FAILED = "the computation failed: %s";
// The count is a "%s" because PyErr_Format has no conversion for integers wider than 64 bits, so
// its digits have to be written out beforehand. The next text covers counts from 2**128 up and
// names no number.
inline constexpr const char* PERFT_OVERFLOW =
    "the leaf count %s does not fit in an unsigned 64-bit integer";
inline constexpr const char* PERFT_OVERFLOW_128 =
    "the leaf count does not fit in an unsigned 64-bit integer (it is 2**128 or more)";
// "%llu" reads an unsigned long long, and variable arguments are not converted to fit the format,
// so values of another type such as std::size_t need a cast first.
inline constexpr const char* PERFT_THREADS = "threads must be 1 to %llu, got %llu";
inline constexpr const char* PERFT_TABLE_MB = "table_mb must be 0 to %llu, got %llu";

// What the hidden game-file functions refuse; the companion package passes them its records.
inline constexpr const char* PDN_TAGS = "tags must be a sequence of (name, value) pairs";
inline constexpr const char* PDN_TAG_PAIR = "a tag must be a (name, value) tuple of two str";
inline constexpr const char* PDN_ACTIONS = "actions must be a sequence of Action objects";
inline constexpr const char* PDN_NOTES = "comments and annotations must be sequences of pairs";
inline constexpr const char* PDN_NOTE_PAIR = "a note must be a (ply, text) tuple";
inline constexpr const char* PDN_NOTE_PLY = "a note's ply must not be negative";

// What the batched environment refuses.
inline constexpr long MAX_ENV_THREADS = 256;
inline constexpr const char* ENV_READ_ONLY = "environment arrays are read-only";
// The "%s" leaves room for the argument's name, so one text can serve several 64-bit parameters.
inline constexpr const char* ENV_RANGE_64 = "%s must be in range 0 to 2**64 - 1";
inline constexpr const char* ENV_BOARDS_SEQUENCE = "boards must be a sequence of Board";
inline constexpr const char* ENV_BAD_BOARD = "boards[%lld] cannot start a game: %s";
inline constexpr const char* ENV_BAD_START = "board cannot start a game: %s";
inline constexpr const char* ENV_BOARD_COUNT = "boards must hold 1 or %lld boards, got %lld";
inline constexpr const char* ENV_VIEW = "view must be 'mover' or 'white'";
// Beyond it the arrays' sizes would not fit a machine word on 32-bit hosts.
inline constexpr long long MAX_ENV_GAMES = 1 << 20;
// "%lld" fits the type of MAX_ENV_GAMES, whose value is 1 << 20, or 1048576.
inline constexpr const char* ENV_GAMES = "games must be in range 1 to %lld";
inline constexpr const char* ENV_SELFPLAY_GAMES = "games must not be negative";
inline constexpr const char* ENV_STEP_LIMIT = "step_limit must be in range 0 to 2**32 - 1";
// "%ld" fits MAX_ENV_THREADS, which is a long; changing the type of one means changing the other.
inline constexpr const char* ENV_THREADS = "threads must be in range 1 to %ld";
inline constexpr const char* ENV_NO_THREADS = "cannot start the environment's threads";
inline constexpr const char* ENV_ACTIONS_TYPE =
    "actions must be a buffer of integers or a sequence of int";
inline constexpr const char* ENV_ACTIONS_COUNT = "actions must hold %lld indices, got %lld";
// The "%u" takes the size of the space, not its last index: for a size of 100 the message ends in
// "0 to 100 - 1".
inline constexpr const char* ENV_OUTSIDE_SPACE =
    "actions[%lld] is outside the action space 0 to %u - 1";
inline constexpr const char* ENV_ILLEGAL = "actions[%lld] = %u is not a legal index of that game";
inline constexpr const char* ENV_OVERFLOW =
    "game %lld reached a position whose actions sharing ends outnumber the extra slots";
inline constexpr const char* ENV_GAME_INDEX = "game %lld out of range for %lld games";
inline constexpr const char* ENV_NO_PLANES = "this environment was made with planes=False";
inline constexpr const char* ENV_NOT_LEGAL_ACTION = "action is not a legal action of the board";
// "%R" takes a Python object and prints its repr, so the caller passes the index object itself and
// not a C integer.
inline constexpr const char* ENV_NOT_LEGAL_INDEX = "no legal action of the board has index %R";

// What the search engine refuses; the formats take the offending value or the bound.
inline constexpr const char* ENGINE_BUSY = "this engine is already searching";
inline constexpr const char* NO_SEARCH_THREAD = "cannot start a search thread";
inline constexpr const char* GAME_CHANGED = "the game changed while the engine searched it";
// The repr brings its own quotes for a str, which is why "%R" stands without any here.
inline constexpr const char* UNKNOWN_LEVEL =
    "unknown level %R (expected 'novice', 'easy', 'medium', 'hard', 'expert' or 'full')";
inline constexpr const char* DEPTH_RANGE = "depth must be 1 to %d plies";
inline constexpr const char* NODES_RANGE = "nodes must be at least 1";
inline constexpr const char* TIME_RANGE = "time must be a positive number of seconds";
// The bound is spelled out in the text, so it has to be changed together with the check that
// raises it.
inline constexpr const char* MULTIPV_RANGE = "multipv must be 1 to 256";
inline constexpr const char* ON_DEPTH_CALLABLE = "on_depth must be callable or None";
// "%zd" reads a signed Py_ssize_t, while the "%zu" of the next text reads a std::size_t.
inline constexpr const char* THREADS_RANGE = "threads must be 1 to %zd";
inline constexpr const char* TABLE_RANGE =
    "table_mb must be 1 to %zu (half of this machine's memory)";
inline constexpr const char* WEIGHT_RANGE = "weights must be -100000 to 100000";
inline constexpr const char* UNKNOWN_PRESET =
    "unknown weights preset %R (expected 'default' or 'material')";
inline constexpr const char* UNKNOWN_FEATURE = "unknown feature %R (see Engine.FEATURES)";
inline constexpr const char* WEIGHTS_TYPE =
    "weights must be a preset name, a dict of feature weights or a sequence of weights";
inline constexpr const char* WEIGHTS_LENGTH = "weights must hold %zu values, one per feature";

// Raises `type` with a text that need not be NUL-terminated (the engine's messages).
inline void raise_text(PyObject* type, std::string_view text) noexcept {
    // The length is passed along, so the view may end anywhere. The text is not used as a format,
    // so a percent sign in it stays as it is. It must be valid UTF-8, or the decoding error is
    // raised in place of `type`.
    Ref message{PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))};
    if (message) PyErr_SetObject(type, message.get());
}

// `expected` counts only the parameters that may be given by position: bind_keyword_only passes
// Required, not the full number of names. The verb follows `given`, as in "takes 2 positional
// arguments but 1 was given" against "but 3 were given".
inline void raise_too_many_positional(const char* member, std::size_t expected,
                                      Py_ssize_t given) noexcept {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", member,
                 expected, given, given == 1 ? "was" : "were");
}

inline void raise_unexpected_keyword(const char* member, PyObject* name) noexcept {
    // "%U" needs a str object, which is what the keyword names of a fast call are.
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", member, name);
}

inline void raise_multiple_values(const char* member, const char* parameter) noexcept {
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", member, parameter);
}

// The names in parameter order, quoted and joined as 'a' / 'a' and 'b' / 'a', 'b', and 'c'.
inline void raise_missing(const char* member, std::span<const char* const> names) noexcept {
    // A fixed buffer keeps the joining free of allocation, so nothing can fail before the
    // TypeError is raised.
    char list[512];
    std::size_t len = 0;
    // Stops storing at 511 characters to leave room for the closing NUL; a longer list is cut
    // short instead of overflowing.
    const auto put = [&](std::string_view s) {
        for (char c : s)
            if (len + 1 < sizeof list) list[len++] = c;
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The test for exactly two names comes first, since their second name is also the last one
        // and would otherwise get a comma: two names give 'a' and 'b', three give 'a', 'b', and
        // 'c'.
        if (i > 0) put(names.size() == 2 ? " and " : i + 1 == names.size() ? ", and " : ", ");
        put("'");
        put(names[i]);
        put("'");
    }
    list[len] = '\0';
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", member, names.size(),
                 names.size() == 1 ? "argument" : "arguments", list);
}

// "'int' object cannot be cast as 'Action'", naming the qualified name of the object's type.
inline void raise_cannot_cast(PyObject* object, const char* target) noexcept {
    // Returns a new reference that the Ref releases, or null with an exception set, which is then
    // left as the error to report.
    Ref type_name{PyType_GetQualName(Py_TYPE(object))};
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be cast as '%s'", type_name.get(), target);
}

inline void raise_perft_too_deep() noexcept {
    // The cast makes the argument match "%llu" whatever integer type MAX_PERFT_DEPTH has.
    PyErr_Format(PyExc_RecursionError, "perft depth must be at most %llu",
                 static_cast<unsigned long long>(MAX_PERFT_DEPTH));
}

// Only reports; the caller has already found `len` to be 0 or above MAX_PATH.
inline void raise_path_length(std::size_t len) noexcept {
    PyErr_Format(PyExc_ValueError, "path must hold 1 to %zu squares, got %zu", MAX_PATH, len);
}

// The text is shown as Python shows it, quotes and escapes included.
inline void raise_parse_action(vorn::ParseActionError error, PyObject* text) noexcept {
    // There is no default case, and leaving the switch without a match sets no exception. A new
    // enumerator therefore needs a case of its own here.
    switch (error) {
        case vorn::ParseActionError::Malformed:
            PyErr_Format(PyExc_ValueError,
                         "malformed move notation: %R (expected a form such as 'd3-d4', "
                         "'d4xd6xf6' or 'd7-d8=K')",
                         text);
            return;
        case vorn::ParseActionError::NoLegalAction:
            PyErr_Format(PyExc_ValueError, "no legal action %R in this position", text);
            return;
        case vorn::ParseActionError::Ambiguous:
            PyErr_Format(PyExc_ValueError,
                         "ambiguous action %R in this position: several captures go from that "
                         "source to that destination, write the whole path",
                         text);
            return;
    }
}

// Checked play's refusal of an action that is not one of the position's legal actions, named
// by its notation.
inline void raise_illegal_move(const char* notation, const char* fen) noexcept {
    // Both strings must be NUL-terminated, but they need to live only for this call, as the
    // message gets its own copy of them.
    PyErr_Format(PyExc_ValueError,
                 "illegal move '%s' in position %s: not one of the position's legal actions",
                 notation, fen);
}

// The 10000 in the text repeats SVG_MAX_SIZE, so the two must change together.
inline constexpr const char* SVG_SIZE = "size must be a number of pixels from 1 to 10000";
inline constexpr int SVG_MAX_SIZE = 10000;

// The forgiving move reader's refusals, naming the text as Python shows it and the position.
inline void raise_read_move(vorn::ReadMoveError error, PyObject* text, const char* fen) noexcept {
    // As in raise_parse_action, each enumerator needs its own case for an exception to be set. The
    // position is added to every text here, so the caller must have its FEN at hand whatever the
    // error.
    switch (error) {
        case vorn::ReadMoveError::Malformed:
            PyErr_Format(PyExc_ValueError,
                         "malformed move %R in position %s (expected squares joined by 'x', "
                         "':' or '-', such as 'd3-d4' or 'd4xd6xf6')",
                         text, fen);
            return;
        case vorn::ReadMoveError::NoLegalAction:
            PyErr_Format(PyExc_ValueError, "no legal move %R in position %s", text, fen);
            return;
        case vorn::ReadMoveError::Ambiguous:
            PyErr_Format(PyExc_ValueError,
                         "ambiguous move %R in position %s: several distinct actions walk "
                         "those squares, name more of the landing squares",
                         text, fen);
            return;
    }
}

namespace detail {

// Raises a TypeError "argument '{parameter}': {message of first}" with first's cause.
inline void raise_named(const char* parameter, PyObject* first) noexcept {
    // Runs Python code, so no exception may be pending at this point; name_argument has already
    // taken `first` out of the error state. Each early return below leaves the exception of the
    // step that failed, and `first` is then lost.
    Ref message{PyObject_Str(first)};
    if (!message) return;
    Ref text{PyUnicode_FromFormat("argument '%s': %U", parameter, message.get())};
    if (!text) return;
    // The instance is made by hand because the cause has to be attached to an object before it is
    // raised, which PyErr_Format gives no chance to do.
    Ref wrapped{PyObject_CallOneArg(PyExc_TypeError, text.get())};
    if (!wrapped) return;
    // PyException_GetCause returns a new reference and PyException_SetCause takes it over, so
    // `cause` must not be released here. Null means that there was no cause to carry over.
    if (PyObject* cause = PyException_GetCause(first)) PyException_SetCause(wrapped.get(), cause);
    PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

}  // namespace detail

// Replaces a pending exception whose type is exactly TypeError by one that names the
// parameter, keeping the first one's cause; any other exception stays pending unchanged.
inline void name_argument(const char* parameter) noexcept {
    // The comparison is with this exact type, so a subclass of TypeError keeps its own class and
    // data, and an OverflowError or ValueError passes through as it was.
    const auto type_error = reinterpret_cast<PyTypeObject*>(PyExc_TypeError);
#if PY_VERSION_HEX >= 0x030C0000
    // From Python 3.12 on, the pending exception is one object. This call clears it from the
    // thread and hands its reference to us.
    PyObject* first = PyErr_GetRaisedException();
    if (!first || !Py_IS_TYPE(first, type_error)) {
        // Gives the reference back, or leaves nothing pending when `first` is null. The call takes
        // ownership, so no Ref may hold `first` yet, or it would be released twice.
        PyErr_SetRaisedException(first);
        return;
    }
    // Keeps the old exception alive while raise_named reads its text and cause, then drops it.
    const Ref owned{first};
    detail::raise_named(parameter, first);
#else
    PyObject* type;
    PyObject* value;
    PyObject* traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // Before 3.12 the value may still be null or a bare message instead of an exception object.
    // Normalizing makes it an instance, which the type test and the lookup of the cause both
    // depend on.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (!value || !Py_IS_TYPE(value, type_error)) {
        // Takes back all three references, so the Refs are made only after this branch.
        PyErr_Restore(type, value, traceback);
        return;
    }
    // The three references are ours once fetched and are released on return. The traceback may be
    // null, and it is not passed on to the new exception.
    const Ref owned_type{type}, owned_value{value}, owned_traceback{traceback};
    detail::raise_named(parameter, value);
#endif
}

}  // namespace vorn::py
