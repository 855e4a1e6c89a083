/*
 * Turns a game into PDN text, or into an error that says why it cannot be written. write_pdn
 * checks the result, board, tags and notes before it builds any text, then writes the tags from
 * written_tags, a blank line and the moves. The moves are replayed on a game record, since each is
 * worded against the position it is played in. Moves and notes pass through one Lines object,
 * which appends to the output string and tracks the line's width. An illegal action or a
 * contradicted result shows up only during or after the replay, and the text built so far is then
 * dropped.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/move_text.hpp"
#include "vorn/pdn.hpp"

namespace vorn {

namespace {

constexpr std::size_t LINE_LIMIT = 80;

// `missing` is written when the game has no tag of that name. For Result it is never read, as
// written_tags takes that value from its argument.
struct RosterTag {
    std::string_view name;
    std::string_view missing;
};
constexpr std::array<RosterTag, 7> ROSTER{{{"Event", "?"},
                                           {"Site", "?"},
                                           {"Date", "????.??.??"},
                                           {"Round", "?"},
                                           {"White", "?"},
                                           {"Black", "?"},
                                           {"Result", ""}}};

// Tags the writer makes itself from the game, never copied from its tag list.
bool written_from_game(std::string_view name) {
    // These follow from the start board; copying them from the list too could write them twice or
    // contradict the board.
    if (name == "GameType" || name == "SetUp" || name == "FEN") return true;
    return std::any_of(ROSTER.begin(), ROSTER.end(),
                       [&](const RosterTag& r) { return r.name == name; });
}

bool is_name(std::string_view name) {
    // all_of holds for an empty range, so the empty name needs its own test.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

bool is_annotation(std::string_view a) {
    if (a == "!" || a == "?" || a == "!!" || a == "??" || a == "!?" || a == "?!") return true;
    // The size test comes first: it guards a[0] and turns down a lone "$", while "$14" passes.
    return a.size() > 1 && a[0] == '$' &&
           std::all_of(a.begin() + 1, a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs a non-empty text, which is_annotation has ensured by the time notes are written.
bool glues_to_move(std::string_view a) {
    return a[0] != '$';
}

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An error that concerns no single action; the other two fields, ply and position, stay empty.
PdnWriteError refusal(std::string message) {
    return PdnWriteError{std::move(message), {}, {}};
}

void put_tag(std::string& out, std::string_view name, std::string_view value) {
    out += '[';
    out += name;
    out += " \"";
    for (const char c : value) {
        // Without the backslash a quote in the value would end it early: a"b is written as a\"b.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\"]\n";
}

// Words joined by spaces into lines of at most LINE_LIMIT characters.
class Lines {
public:
    explicit Lines(std::string& out) : out_{out} {}

    // `keep` more characters must fit after the word on its line: a move number stays with
    // its move.
    void word(std::string_view w, std::size_t keep = 0) {
        // At width 75 the mark "12." before "31-27" comes with keep 6: 75 + 1 + 3 + 6 = 85 exceeds
        // 80, so both go to the next line. An empty line never breaks, whatever the word's length.
        if (width_ > 0 && width_ + 1 + w.size() + keep > LINE_LIMIT) {
            out_ += '\n';
            width_ = 0;
        } else if (width_ > 0) {
            out_ += ' ';
            ++width_;
        }
        out_ += w;
        width_ += w.size();
    }
    // Appends to the last word, which must fit: used for "!" after a move.
    void glue(std::string_view w) {
        out_ += w;
        width_ += w.size();
    }
    // width_ is not reset here, so no word may follow.
    void end() { out_ += '\n'; }

private:
    std::string& out_;
    // Characters on the current line; 0 means no space is due before the next word. The output
    // must therefore stand at a line start when Lines is made.
    std::size_t width_ = 0;
};

// A comment as words, each run of spaces one space, so a line break may fall between them.
void put_comment(Lines& lines, std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        // Trailing spaces leave i == begin, which would otherwise add an empty word.
        if (i > begin) words.push_back(text.substr(begin, i - begin));
    }
    if (words.empty()) {
        lines.word("{}");
        return;
    }
    std::string w;
    for (std::size_t k = 0; k < words.size(); ++k) {
        w.clear();
        // The braces belong to the first and last words, so no break parts them from the text; a
        // single word gets both, as in "{good}".
        if (k == 0) w += '{';
        w += words[k];
        if (k + 1 == words.size()) w += '}';
        lines.word(w);
    }
}

}  // namespace

std::vector<PdnTag> written_tags(const std::vector<PdnTag>& tags, const Board& start,
                                 std::string_view result) {
    std::vector<PdnTag> out;
    out.reserve(tags.size() + ROSTER.size() + 3);
    for (const RosterTag& r : ROSTER) {
        // Of several tags with the same name the first counts.
        const auto it = std::find_if(tags.begin(), tags.end(),
                                     [&](const PdnTag& t) { return t.name == r.name; });
        const std::string_view value = r.name == "Result" ? result
                                       : it == tags.end() ? r.missing
                                                          : std::string_view{it->value};
        out.push_back(PdnTag{std::string{r.name}, std::string{value}});
    }
    out.push_back(PdnTag{"GameType", "30"});
    // The usual start position needs no FEN, so both tags appear only for another board.
    if (start != START_BOARD) {
        out.push_back(PdnTag{"SetUp", "1"});
        out.push_back(PdnTag{"FEN", to_fen(start)});
    }
    for (const PdnTag& t : tags)
        if (!written_from_game(t.name)) out.push_back(t);
    return out;
}

std::variant<std::string, PdnWriteError> write_pdn(const PdnGame& game, MoveStyle style) {
    if (!is_pdn_result(game.result))
        return refusal("result '" + game.result +
                       "' is none of '1-0', '0-1', '1/2-1/2', '0-0', '*', '2-0', '0-2', '1-1'");
    const Board& start = game.start;
    if ((start.white() & start.black()) != 0 || (start.kings & ~start.occupied()) != 0)
        return refusal("the start board cannot be written as FEN: " +
                       std::string{(start.white() & start.black()) != 0
                                       ? "a square holds both a white and a black piece"
                                       : "a king bit marks an empty square"});
    for (const PdnTag& t : game.tags) {
        if (!is_name(t.name))
            return refusal("tag name '" + t.name + "' is not letters, digits and '_'");
        if (t.value.find_first_of("\r\n") != std::string::npos)
            return refusal("tag " + t.name + " holds a line break");
    }
    const std::size_t plies = game.actions.size();
    // Ply 0 stands before the first move and ply `plies` after the last. A larger one would never
    // be reached by the loop below, and its note would be lost.
    for (const auto* notes : {&game.comments, &game.annotations})
        for (const PdnNote& n : *notes)
            if (n.ply > plies)
                return refusal("a note follows ply " + std::to_string(n.ply) + " of a game of " +
                               std::to_string(plies) + " plies");
    for (const PdnNote& c : game.comments)
        if (c.text.find('}') != std::string::npos)
            return refusal("comment '" + c.text + "' holds '}', which would end it");
    for (const PdnNote& a : game.annotations)
        if (!is_annotation(a.text))
            return refusal("annotation '" + a.text +
                           "' is none of '!', '?', '!!', '?"
                           "?', '!?', '?!' or '$' and a number");

    std::string out;
    out.reserve(400 + 12 * plies);
    for (const PdnTag& t : written_tags(game.tags, start, game.result))
        put_tag(out, t.name, t.value);
    out += '\n';

    // Notes in ply order, keeping the order of those at one ply.
    std::vector<const PdnNote*> comments, annotations;
    // Pointers into the game's own notes, so sorting leaves the game untouched.
    for (const PdnNote& n : game.comments) comments.push_back(&n);
    for (const PdnNote& n : game.annotations) annotations.push_back(&n);
    const auto by_ply = [](const PdnNote* a, const PdnNote* b) { return a->ply < b->ply; };
    std::stable_sort(comments.begin(), comments.end(), by_ply);
    std::stable_sort(annotations.begin(), annotations.end(), by_ply);
    // These only move forward, so notes_after must be called for ply 0, 1, 2 and so on without a
    // gap.
    std::size_t next_comment = 0, next_annotation = 0;

    Lines lines{out};
    bool broken = true;  // a note came between: Black's move needs its number again
    // Writes the notes after `ply` actions; true when any was written.
    const auto notes_after = [&](std::size_t ply, bool may_glue) {
        bool any = false;
        for (; next_annotation < annotations.size() && annotations[next_annotation]->ply == ply;
             ++next_annotation) {
            const std::string& a = annotations[next_annotation]->text;
            // Only the first annotation can join the move: "!" and "$5" after 31-27 give "31-27!
            // $5". Annotations come before the comments of the same ply.
            if (may_glue && !any && glues_to_move(a))
                lines.glue(a);
            else
                lines.word(a);
            any = true;
        }
        for (; next_comment < comments.size() && comments[next_comment]->ply == ply;
             ++next_comment) {
            put_comment(lines, comments[next_comment]->text);
            any = true;
        }
        return any;
    };
    // No move stands before these notes, so nothing may be glued. `broken` is already true, which
    // gives a game that Black opens its "1...".
    notes_after(0, false);

    GameRecord record = game_from_board(start);
    ActionList scratch;
    std::string word;
    std::size_t number = 1;
    for (std::size_t i = 0; i < plies; ++i) {
        const Board before = record.board;
        word.clear();
        // The word is appended to, hence the clear above. Plies in the error count from 1.
        if (!write_move_into(before, game.actions[i], style, scratch, word))
            return PdnWriteError{"the action is not a legal move of its position", i + 1,
                                 to_fen(before)};
        if (before.turn == Team::White || broken) {
            const std::string mark =
                std::to_string(number) + (before.turn == Team::White ? "." : "...");
            // Keeps room for the space and the move, so the number never ends a line alone.
            lines.word(mark, 1 + word.size());
        }
        lines.word(word);
        // A number covers White's move and Black's reply; if Black opens with "1...", White
        // follows with "2.".
        if (before.turn == Team::Black) ++number;
        make_move(record, game.actions[i]);
        broken = notes_after(i + 1, true);
    }
    // Has to wait for the last move, as it judges the final position.
    if (const auto why = result_contradiction(status(record), game.result)) return refusal(*why);
    lines.word(game.result);
    lines.end();
    return out;
}

}  // namespace vorn
