#pragma once

// Game files in the Portable Draughts Notation for Turkish draughts (GameType 30): a streaming
// reader that turns any amount of text into one game at a time, each replayed into legal
// actions, and a writer whose text the reader gives back unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/move_text.hpp"
#include "vorn/status.hpp"

namespace vorn {

struct PdnTag {
    std::string name;
    std::string value;
    friend bool operator==(const PdnTag&, const PdnTag&) = default;
};

// A comment or a move annotation ("!", "?!", "$3"), attached after `ply` actions: 0 is
// before the first move, k follows the k-th action.
struct PdnNote {
    std::size_t ply;
    std::string text;
    friend bool operator==(const PdnNote&, const PdnNote&) = default;
};

// One game: its tag pairs in file order, the board it starts from, its actions in order,
// its comments and annotations in the order they were written, and its result ("1-0",
// "0-1", "1/2-1/2", "0-0", "*", or the "2-0", "0-2", "1-1" some programs write).
struct PdnGame {
    std::vector<PdnTag> tags;
    Board start;
    std::vector<Action> actions;
    std::vector<PdnNote> comments;
    std::vector<PdnNote> annotations;
    std::string result;
    friend bool operator==(const PdnGame&, const PdnGame&) = default;
};

// Why a game was refused: its number in the file (from 1), the line and column (from 1,
// columns counted in characters) of the offending token, the token itself and what is wrong.
// A move that cannot be played also gives its ply (from 1) and the position's FEN.
struct PdnError {
    std::size_t game;
    std::size_t line;
    std::size_t column;
    std::string token;
    std::string message;
    std::optional<std::size_t> ply;
    std::string fen;
};

// Whether `result` is a result the reader accepts.
bool is_pdn_result(std::string_view result);

// What the result says against what the rules decided: a text naming the contradiction when
// `status` is decided (won or drawn) and `result` claims another outcome; nothing otherwise.
// "*" and "0-0" claim no outcome and never contradict.
std::optional<std::string> result_contradiction(GameStatus status, std::string_view result);

// Reads games from UTF-8 text fed in pieces of any size; a byte-order mark at the very start
// is skipped. Variations in parentheses are skipped (with any comments inside them), never
// read as the main line; move numbers ("1.", "1...") are skipped; a game without a result
// ends where the next tag section begins. The FEN tag gives the start, with or without SetUp;
// a GameType other than "30" or "30,W,8,8,A0,0" is refused. Memory stays at the unread text
// plus one game, so a file of any number of games streams.
class PdnReader {
public:
    PdnReader();
    ~PdnReader();
    PdnReader(const PdnReader&) = delete;
    PdnReader& operator=(const PdnReader&) = delete;

    // Adds text; `last` says no more follows. Throws std::bad_alloc only.
    void feed(std::string_view text, bool last);

    // The next whole game, or the error of the next game (which is then skipped); nothing
    // when more text is needed or, after the last feed, when every game has been given out.
    // Throws std::bad_alloc only.
    std::optional<std::variant<PdnGame, PdnError>> next();

    // True once the last text was fed and every game has been given out.
    bool done() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Why a game cannot be written: the ply (from 1) of an action that is not legal where it is
// played, with the position's FEN, or nothing for a tag, comment, annotation or result that
// no reader could read back as it is.
struct PdnWriteError {
    std::string message;
    std::optional<std::size_t> ply;
    std::string fen;
};

// The tags as a game file gives them: the seven tags Event, Site, Date, Round, White, Black
// and Result first (from `tags`, "?" or "????.??.??" where missing, the Result tag always
// `result`), then GameType "30", then SetUp "1" and the FEN of `start` when it is not the
// standard start, then the other tags of `tags` in order. Throws std::bad_alloc only.
std::vector<PdnTag> written_tags(const std::vector<PdnTag>& tags, const Board& start,
                                 std::string_view result);

// The game as PDN text ending in a line break: the tags as written_tags gives them; then the moves
// with move numbers, comments and annotations, and the result, in lines of at most 80
// characters (longer only for a tag or a single word that does not fit). Comments are written
// with each run of spaces as one space, as the reader reads them. Throws std::bad_alloc only.
std::variant<std::string, PdnWriteError> write_pdn(const PdnGame& game, MoveStyle style);

}  // namespace vorn
