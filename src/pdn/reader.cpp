/*
 * Turns PDN text that arrives in pieces into games or errors, one per call. PdnReader holds the
 * text and the place where the next game begins; for each call of next() it sets a Lexer at that
 * place and a new GameParser on top, which replays the moves on a GameRecord. The place moves on
 * only when a game has ended, so a game cut off by the end of a piece is read again from its start
 * once more text is fed. Callers feed a piece, call next() until it returns nothing, and repeat
 * until done().
 */
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/actions.hpp"
#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/move_text.hpp"
#include "vorn/pdn.hpp"

namespace vorn {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
// A token is quoted in an error up to this many bytes, cut at a character boundary.
constexpr std::size_t TOKEN_SHOWN = 40;

// Malformed text has kinds of its own, BadTag, UnclosedComment and Unknown, so the lexer can go on
// and the parser decides what to report. End means that the whole input is used up, NeedMore that
// the next piece may change the answer.
enum class Kind : std::uint8_t {
    Tag,
    BadTag,
    Comment,
    UnclosedComment,
    Open,
    Close,
    Nag,
    Annotation,
    MoveNumber,
    Result,
    Move,
    Unknown,
    End,
    NeedMore,
};

// begin, end and line_start are byte offsets into the text held now. The line is that of the
// token's first character, so an error in a comment over several lines points to where it opens.
struct Token {
    Kind kind;
    std::size_t begin;
    std::size_t end;
    std::size_t line;
    std::size_t line_start;
    // A tag's name and its value with the escapes undone; a comment's inner text.
    std::string_view name;
    std::string value;
};

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_name(char c) {
    return is_letter(c) || is_digit(c) || c == '_';
}
// Letters cover the 'x' of a capture and the 'K' of a crowning, so "a3xa5=K" is one token.
constexpr bool is_move(char c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == ':' || c == '=';
}
constexpr bool is_result(char c) {
    return is_digit(c) || c == '-' || c == '/';
}

// Each run of white space becomes one space, none at either end: comments read the same
// however a writer wraps them.
std::string squeezed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (const char c : text) {
        if (is_space(c)) {
            // A gap is only noted here and written before the next character, which drops white
            // space at both ends: "  a \n b " becomes "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// Splits the text into tokens. A token that reaches the end of the text read so far may go
// on in the next piece, so unless the text is all there it is held back as NeedMore.
class Lexer {
public:
    // `at` must lie between tokens, and line_start must be the offset at which line number `line`
    // begins, since columns and escaped lines are judged from it.
    Lexer(std::string_view text, std::size_t at, std::size_t line, std::size_t line_start,
          bool last)
        : text_{text}, at_{at}, line_{line}, line_start_{line_start}, last_{last} {}

    std::size_t at() const { return at_; }
    std::size_t line() const { return line_; }
    std::size_t line_start() const { return line_start_; }

    // Each token takes at least one character, so the parser's loop makes progress. After NeedMore
    // the cursor may stand inside a token, so this lexer must be dropped and a new one started
    // from a saved place.
    Token next() {
        const bool whole = skip_space();
        Token t{Kind::End, at_, at_, line_, line_start_, {}, {}};
        if (!whole) return need_more(t);
        if (at_ >= text_.size()) {
            t.kind = last_ ? Kind::End : Kind::NeedMore;
            return t;
        }
        const char c = text_[at_];
        if (c == '[') {
            tag(t);
        } else if (c == '{') {
            // Comments in braces do not nest: the first '}' closes, whatever stands before it.
            const std::size_t close = text_.find('}', at_);
            if (close == std::string_view::npos) {
                t.kind = last_ ? Kind::UnclosedComment : Kind::NeedMore;
                at_ = text_.size();
                t.end = at_;
                return t;
            }
            t.kind = Kind::Comment;
            t.value = squeezed(text_.substr(at_ + 1, close - at_ - 1));
            advance_to(close + 1);
        } else if (c == ';') {
            const std::size_t eol = text_.find('\n', at_);
            if (eol == std::string_view::npos && !last_) return need_more(t);
            const std::size_t stop = eol == std::string_view::npos ? text_.size() : eol;
            t.kind = Kind::Comment;
            t.value = squeezed(text_.substr(at_ + 1, stop - at_ - 1));
            // Stops on the newline, not after it, so that skip_space counts the line.
            at_ = stop;
        } else if (c == '(' || c == ')') {
            t.kind = c == '(' ? Kind::Open : Kind::Close;
            ++at_;
        } else if (c == '$') {
            t.kind = Kind::Nag;
            ++at_;
            if (!run(is_digit)) return need_more(t);
            // A '$' without digits has moved the cursor by just one character.
            if (at_ == t.begin + 1) t.kind = Kind::Unknown;
        } else if (c == '!' || c == '?') {
            t.kind = Kind::Annotation;
            if (!run([](char d) { return d == '!' || d == '?'; })) return need_more(t);
            // One or two signs make an annotation, as in "!?"; "!?!" is unknown text.
            if (at_ - t.begin > 2) t.kind = Kind::Unknown;
        } else if (is_digit(c)) {
            // Leading digits may begin a move number or a result, and the character after them
            // decides: "12..." is a move number with its dots, "1/2-1/2" runs on as a result, and
            // a bare "12" is unknown.
            if (!run(is_digit)) return need_more(t);
            if (at_ < text_.size() && text_[at_] == '.') {
                t.kind = Kind::MoveNumber;
                if (!run([](char d) { return d == '.'; })) return need_more(t);
            } else {
                if (!run(is_result)) return need_more(t);
                t.kind = is_pdn_result(text_.substr(t.begin, at_ - t.begin)) ? Kind::Result
                                                                             : Kind::Unknown;
            }
        } else if (c == '*') {
            t.kind = Kind::Result;
            ++at_;
        } else if (is_letter(c)) {
            t.kind = Kind::Move;
            // Only the characters are tested here; whether the word is a move is left to
            // read_move, so a stray word is reported as a malformed move.
            if (!run(is_move)) return need_more(t);
        } else {
            t.kind = Kind::Unknown;
            at_ += character_length(c);
        }
        // A multi-byte character cut short by the end of the text puts the cursor past it, so the
        // end is clamped.
        t.end = std::min(at_, text_.size());
        return t;
    }

private:
    // False when an escaped line runs past the text read so far.
    bool skip_space() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++at_;
                ++line_;
                line_start_ = at_;
            } else if (is_space(c)) {
                ++at_;
            } else if (c == '%' && at_ == line_start_) {
                // An escaped line: another program's data, not part of the game.
                const std::size_t eol = text_.find('\n', at_);
                if (eol == std::string_view::npos) {
                    if (!last_) return false;
                    at_ = text_.size();
                    return true;
                }
                // The newline is left for the next turn of the loop, which counts the line and
                // sets its start.
                at_ = eol;
            } else {
                return true;
            }
        }
        return true;
    }

    // Length of a UTF-8 character from its first byte: 0xC3 gives 2 and 0xE2 gives 3. A stray
    // continuation byte, below 0xC0, counts as 1, so the cursor still moves.
    static std::size_t character_length(char c) {
        const auto lead = static_cast<unsigned char>(c);
        return lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    }

    // Moves past every character `keep` accepts; false when that reaches the end of the text
    // read so far, which may not be the end of the token.
    template <typename Keep>
    bool run(Keep keep) {
        while (at_ < text_.size() && keep(text_[at_])) ++at_;
        // At the end of the last piece nothing can follow, so the token is complete there.
        return at_ < text_.size() || last_;
    }

    Token& need_more(Token& t) {
        t.kind = Kind::NeedMore;
        return t;
    }

    // Counts the lines of a comment or tag that spans several.
    void advance_to(std::size_t stop) {
        for (std::size_t i = at_; i < stop; ++i)
            if (text_[i] == '\n') {
                ++line_;
                line_start_ = i + 1;
            }
        at_ = stop;
    }

    // [Name "value"], with \" and \\ inside the value; anything else is a bad tag that runs
    // to the end of its line.
    void tag(Token& t) {
        // Scans with its own index and leaves at_ on the '[' until the outcome is known, because a
        // bad tag looks for the end of its line from there.
        std::size_t i = at_ + 1;
        const auto spaces = [&] {
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        };
        spaces();
        const std::size_t name_begin = i;
        while (i < text_.size() && is_name(text_[i])) ++i;
        const std::size_t name_end = i;
        spaces();
        bool ok = name_end > name_begin && i < text_.size() && text_[i] == '"';
        std::string value;
        if (ok) {
            ++i;
            // Stays false unless the closing quote turns up before the line ends.
            ok = false;
            while (i < text_.size() && text_[i] != '\n') {
                char c = text_[i++];
                if (c == '"') {
                    ok = true;
                    break;
                }
                if (c == '\\' && i < text_.size() && (text_[i] == '"' || text_[i] == '\\'))
                    c = text_[i++];
                value += c;
            }
            if (ok) {
                spaces();
                ok = i < text_.size() && text_[i] == ']';
                ++i;
            }
        }
        if (ok) {
            t.kind = Kind::Tag;
            t.name = text_.substr(name_begin, name_end - name_begin);
            t.value = std::move(value);
            // No newline can lie inside an accepted tag, so the line count needs no update.
            at_ = i;
            return;
        }
        const std::size_t eol = text_.find('\n', at_);
        // The tag may only look bad because the piece ends within it, so no verdict is given until
        // its line is complete.
        if (eol == std::string_view::npos && !last_) {
            t.kind = Kind::NeedMore;
            return;
        }
        t.kind = Kind::BadTag;
        at_ = eol == std::string_view::npos ? text_.size() : eol;
    }

    std::string_view text_;
    std::size_t at_;
    std::size_t line_;
    std::size_t line_start_;
    bool last_;
};

// Characters, not bytes, from the start of the line: UTF-8 continuation bytes are skipped.
std::size_t column_of(std::string_view text, const Token& t) {
    // Columns count from 1, so a token at the start of its line is in column 1, and an accented
    // letter before a token moves it by one column, not two.
    std::size_t column = 1;
    for (std::size_t i = t.line_start; i < t.begin && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++column;
    return column;
}

std::string shown(std::string_view token) {
    if (token.size() <= TOKEN_SHOWN) return std::string{token};
    // token[cut] is the first byte left out. While it is a continuation byte, the cut would split
    // a character and moves back.
    std::size_t cut = TOKEN_SHOWN;
    while (cut > 0 && (static_cast<unsigned char>(token[cut]) & 0xc0) == 0x80) --cut;
    return std::string{token.substr(0, cut)} + "...";
}

std::string quoted(std::string_view s) {
    std::string out{"'"};
    out += s;
    out += '\'';
    return out;
}

// Other programs write FEN squares in upper case or put spaces in it.
std::variant<Board, FenError> read_fen(std::string_view text) {
    // The text is tried as written first, then in a plainer form. If both fail, the error returned
    // is the first one, which speaks of the text the user wrote.
    auto board = from_fen(text);
    if (std::holds_alternative<Board>(board)) return board;
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_space(c)) continue;
        // Only a letter from A to H followed by a digit is lowered, so "WA3" becomes "Wa3" while
        // the letter in "B:" keeps its case.
        const bool square = c >= 'A' && c <= 'H' && i + 1 < text.size() && is_digit(text[i + 1]);
        plain += square ? static_cast<char>(c | 0x20) : c;
    }
    if (plain.ends_with('.')) plain.pop_back();
    auto second = from_fen(plain);
    if (std::holds_alternative<Board>(second)) return second;
    return board;
}

bool game_type_accepted(std::string_view value) {
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    return value == "30" || value == "30,W,8,8,A0,0";
}

// What one game's text came to.
enum class Outcome : std::uint8_t { Game, Error, NoGame, NeedMore };

// Reads one game from `text` at the lexer's place: tags, then moves replayed as they come.
// After an error the rest of the game is still read, only to find where it ends.
class GameParser {
public:
    GameParser(std::string_view text, Lexer& lexer, ActionList& scratch)
        : text_{text}, lexer_{lexer}, scratch_{scratch} {}

    Outcome parse() {
        std::size_t tokens = 0;
        while (true) {
            // The place before the token is kept so that a tag belonging to the next game can be
            // given back.
            const std::size_t before = lexer_.at();
            const std::size_t line = lexer_.line();
            const std::size_t line_start = lexer_.line_start();
            Token t = lexer_.next();
            if (t.kind == Kind::NeedMore) return Outcome::NeedMore;
            if (t.kind == Kind::End) {
                // Only white space, escaped lines or comments were left, so the input ends here
                // without another game.
                if (tokens == 0) return Outcome::NoGame;
                if (depth_ > 0)
                    fail(*opened_, "a variation opened here is not closed before the end");
                return finish(nullptr);
            }
            if (t.kind == Kind::Tag && in_moves_) {
                // The next game's tags: this one ended without a result.
                lexer_ = Lexer{text_, before, line, line_start, true};
                end_ = before;
                return finish(nullptr);
            }
            // Comments alone make no game: text after the last result may hold some.
            if (t.kind != Kind::Comment || in_moves_) ++tokens;
            end_ = t.end;
            // A result inside a variation belongs to the variation and does not end the game.
            if (t.kind == Kind::Result && depth_ == 0) {
                if (!in_moves_) begin_moves();
                return finish(&t);
            }
            step(t);
        }
    }

    PdnGame& game() { return game_; }
    PdnError& error() { return error_; }

private:
    // The first switch deals with tokens that may come before the moves and do not start them.
    // Whatever passes it starts the moves, even a lone '(' or unknown text, and goes to the second
    // switch.
    void step(Token& t) {
        switch (t.kind) {
            case Kind::Tag:
                // These copies must be made before the value is moved into game_.tags below. If a
                // name occurs twice, the last one counts here, while the list keeps both.
                if (t.name == "GameType") game_type_ = t;
                if (t.name == "FEN") fen_ = t;
                if (t.name == "Result") result_tag_ = t;
                game_.tags.push_back(PdnTag{std::string{t.name}, std::move(t.value)});
                return;
            case Kind::BadTag:
                fail(t, "malformed tag pair (expected [Name \"value\"])");
                return;
            case Kind::UnclosedComment:
                fail(t, "a comment opened with '{' is not closed");
                return;
            case Kind::Comment:
                // Among the tags, before the moves: it stays with the tags' phase.
                if (in_moves_) break;
                game_.comments.push_back(PdnNote{0, std::move(t.value)});
                return;
            default:
                break;
        }
        if (!in_moves_) begin_moves();
        switch (t.kind) {
            case Kind::Comment:
                // Notes carry the number of moves played before them, so a comment after the third
                // move has ply 3. Notes inside variations are dropped.
                if (depth_ == 0) game_.comments.push_back(PdnNote{ply(), std::move(t.value)});
                return;
            case Kind::Nag:
            case Kind::Annotation:
                if (depth_ == 0) game_.annotations.push_back(PdnNote{ply(), std::string{text(t)}});
                return;
            case Kind::Open:
                // Only the outermost '(' is remembered, for the error about a variation left open.
                if (depth_++ == 0) opened_ = t;
                return;
            case Kind::Close:
                if (depth_ == 0)
                    fail(t, "')' closes no variation");
                else
                    --depth_;
                return;
            case Kind::MoveNumber:
            case Kind::Result:  // inside a variation
                return;
            case Kind::Move:
                // Moves inside a variation are skipped without being replayed or checked for
                // legality.
                if (depth_ == 0) play(t);
                return;
            default:
                fail(t, "unexpected text");
                return;
        }
    }

    std::size_t ply() const { return game_.actions.size(); }
    std::string_view text(const Token& t) const { return text_.substr(t.begin, t.end - t.begin); }

    // The tags are all read: check the game type and find the start.
    void begin_moves() {
        // Runs once, before the first move or at the latest in finish. A failure does not stop it:
        // with a bad FEN the start stays START_BOARD, so record_ still holds a usable game. A
        // missing GameType tag is accepted.
        in_moves_ = true;
        game_.start = START_BOARD;
        if (game_type_ && !game_type_accepted(game_type_->value))
            fail(*game_type_, "GameType " + quoted(game_type_->value) +
                                  " is not Turkish draughts (expected '30' or '30,W,8,8,A0,0')");
        if (fen_) {
            const auto board = read_fen(fen_->value);
            if (const auto* e = std::get_if<FenError>(&board))
                fail(*fen_, "FEN tag " + quoted(fen_->value) + ": " + e->message);
            else
                game_.start = std::get<Board>(board);
        }
        record_ = game_from_board(game_.start);
    }

    void play(const Token& t) {
        // After an error the position is no longer known, so later moves cannot be judged.
        if (failed_) return;
        const std::string_view move = text(t);
        const auto read = read_move(record_.board, move, scratch_);
        if (const auto* e = std::get_if<ReadMoveError>(&read)) {
            fail(t, std::string{message(*e)});
            // The number of the move that failed, counted from 1: after four good moves it is 5.
            // The FEN shows the position before it. The guard above ensures that the fail call
            // just made was the first, so both belong to that error.
            error_.ply = ply() + 1;
            error_.fen = to_fen(record_.board);
            return;
        }
        const Action a = std::get<Action>(read);
        make_move(record_, a);
        game_.actions.push_back(a);
    }

    // `result` is null when the game ended at the next game's tags or at the end of the text. An
    // error about the result is then placed at the Result tag, or failing that at the end of the
    // game.
    Outcome finish(const Token* result) {
        if (!in_moves_) begin_moves();
        const Token* where = result ? result : result_tag_ ? &*result_tag_ : nullptr;
        if (result) {
            game_.result = std::string{text(*result)};
            // The two are compared as text, and only if the tag holds a known result; another
            // value in the tag is passed over here.
            if (result_tag_ && is_pdn_result(result_tag_->value) &&
                result_tag_->value != game_.result)
                fail(*result, "result " + quoted(game_.result) + " differs from the Result tag " +
                                  quoted(result_tag_->value));
        } else {
            game_.result =
                result_tag_ && is_pdn_result(result_tag_->value) ? result_tag_->value : "*";
        }
        // Uses the status of the whole record, so draws by repetition and by the clock count too.
        // After a failure the record stops short of the final position, and the test would mean
        // nothing.
        if (!failed_) {
            if (const auto why = result_contradiction(status(record_), game_.result)) {
                if (where)
                    fail(*where, *why);
                else
                    fail(Token{Kind::End, end_, end_, lexer_.line(), lexer_.line_start(), {}, {}},
                         *why);
                // Replaces the token set by fail, which would be the whole tag pair when the error
                // is placed at the Result tag.
                error_.token = game_.result;
                error_.fen = to_fen(record_.board);
            }
        }
        return failed_ ? Outcome::Error : Outcome::Game;
    }

    // The first error wins. Later calls do nothing, so text that is read only to find the end of
    // the game cannot hide the cause.
    void fail(const Token& t, std::string message) {
        if (failed_) return;
        failed_ = true;
        error_.line = t.line;
        error_.column = column_of(text_, t);
        error_.token = shown(text(t));
        error_.message = std::move(message);
    }

    std::string_view text_;
    Lexer& lexer_;
    ActionList& scratch_;
    PdnGame game_{{}, START_BOARD, {}, {}, {}, "*"};
    GameRecord record_ = new_game();
    PdnError error_{0, 0, 0, {}, {}, std::nullopt, {}};
    // Whole tokens are kept, not just values, because errors found once the moves begin must point
    // back to the tag.
    std::optional<Token> game_type_;
    std::optional<Token> fen_;
    std::optional<Token> result_tag_;
    std::optional<Token> opened_;  // the outermost open variation
    std::size_t depth_ = 0;
    // End of the last token taken into this game, used to place an error that has no token of its
    // own.
    std::size_t end_ = 0;
    bool in_moves_ = false;
    bool failed_ = false;
};

}  // namespace

// The match is exact, and the lexer depends on it to tell a result from unknown text.
bool is_pdn_result(std::string_view r) {
    return r == "1-0" || r == "0-1" || r == "1/2-1/2" || r == "0-0" || r == "*" || r == "2-0" ||
           r == "0-2" || r == "1-1";
}

std::optional<std::string> result_contradiction(GameStatus status, std::string_view r) {
    // A position still in progress contradicts no result, since a game can stop before the board
    // decides it; "*" and "0-0" fit a decided position as well.
    if (status.kind == StatusKind::InProgress || r == "*" || r == "0-0") return std::nullopt;
    const bool white_won = r == "1-0" || r == "2-0";
    const bool black_won = r == "0-1" || r == "0-2";
    const bool drawn = r == "1/2-1/2" || r == "1-1";
    if (status.kind == StatusKind::Draw && !drawn)
        return "result " + quoted(r) + " contradicts the final position, which is drawn";
    if (status.kind == StatusKind::Won && !(status.team == Team::White ? white_won : black_won))
        return "result " + quoted(r) + " contradicts the final position, which is won by " +
               std::string{team_name(status.team)};
    return std::nullopt;
}

// at, line and line_start describe one place and must change together. The two offsets count
// within `text`, while `line` counts from the start of the whole input.
struct PdnReader::State {
    std::string text;
    std::size_t at = 0;  // where the next game's text begins
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t games = 0;
    bool last = false;
    bool started = false;
    bool done = false;
    ActionList scratch;
};

PdnReader::PdnReader() : state_{std::make_unique<State>()} {}
PdnReader::~PdnReader() = default;

void PdnReader::feed(std::string_view text, bool last) {
    State& s = *state_;
    // What earlier games used goes, so the text held stays about one piece long.
    const std::size_t keep_from = std::min(s.at, s.line_start);
    // The current line is kept from its start because columns are counted from there. Erasing only
    // when at least half can go keeps the copying low: with 100 bytes held, at 60 and line_start
    // 55, 55 bytes go and the offsets become 5 and 0.
    if (keep_from > 0 && keep_from >= s.text.size() / 2) {
        s.text.erase(0, keep_from);
        s.at -= keep_from;
        s.line_start -= keep_from;
    }
    s.text += text;
    // Once set, the flag stays set, whatever later calls pass.
    s.last = s.last || last;
}

// An empty return means either that more text is needed or that the input is finished; done()
// tells the two apart.
std::optional<std::variant<PdnGame, PdnError>> PdnReader::next() {
    State& s = *state_;
    if (s.done) return std::nullopt;
    if (!s.started) {
        // With fewer than three bytes that could still begin a byte order mark, the decision
        // waits. Empty text counts as such a beginning.
        if (s.text.size() < BOM.size() && BOM.starts_with(s.text) && !s.last) return std::nullopt;
        // The line also starts after the mark, so the mark adds no column and a '%' right behind
        // it still escapes its line.
        if (std::string_view{s.text}.starts_with(BOM)) s.at = s.line_start = BOM.size();
        s.started = true;
    }
    Lexer lexer{s.text, s.at, s.line, s.line_start, s.last};
    GameParser parser{s.text, lexer, s.scratch};
    const Outcome outcome = parser.parse();
    // Nothing about the place has been saved yet, so the next call reads this game from its first
    // token again.
    if (outcome == Outcome::NeedMore) return std::nullopt;
    if (outcome == Outcome::NoGame) {
        s.done = true;
        return std::nullopt;
    }
    ++s.games;
    // Saved after an error too, so a bad game is reported once and the next call goes on with the
    // game after it. Bad games are also counted in `games`.
    s.at = lexer.at();
    s.line = lexer.line();
    s.line_start = lexer.line_start();
    if (outcome == Outcome::Error) {
        PdnError e = std::move(parser.error());
        e.game = s.games;
        return e;
    }
    return std::move(parser.game());
}

// Turns true only when next() has looked past the last game and found none, not as soon as that
// game is returned.
bool PdnReader::done() const {
    return state_->done;
}

}  // namespace vorn
