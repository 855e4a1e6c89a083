/*
 * Turns moves into Python Action objects, one read from text against a board or a whole game's
 * history in order, and works out each detailed path on the position the move was made from.
 */
#include "vorn/move_text.hpp"

#include <Python.h>

#include <new>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "messages.hpp"
#include "objects.hpp"
#include "vorn/fen.hpp"

namespace vorn::py {

PyObject* read_move_action(const vorn::Board& board, std::string_view text,
                           PyObject* text_object) noexcept {
    return engine_call([&]() -> PyObject* {
        const auto read = vorn::read_move(board, text);
        if (const auto* error = std::get_if<vorn::ReadMoveError>(&read)) {
            raise_read_move(*error, text_object, vorn::to_fen(board).c_str());
            return nullptr;
        }
        const vorn::Action& action = std::get<vorn::Action>(read);
        return new_action_object(board.turn, action, vorn::to_detailed(action, board.turn, board));
    });
}

// Deltas a caller played unchecked may not fit their position; to_detailed still gives a form
// made of real squares for them.
PyObject* line_actions(const vorn::Board& start,
                       std::span<const vorn::HistoryEntry> history) noexcept {
    vorn::Board before = start;
    return list_of(history.size(), [&](std::size_t i) {
        const vorn::Action& delta = history[i].delta;
        PyObject* action =
            new_action_object(before.turn, delta, vorn::to_detailed(delta, before.turn, before));
        // The step comes after the object is built, because mover and path belong to the position
        // before the delta. It relies on list_of asking for items in index order: item 2 needs
        // deltas 0 and 1 applied.
        before = vorn::apply(before, delta);
        return action;
    });
}

}  // namespace vorn::py
