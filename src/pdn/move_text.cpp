#include "vorn/move_text.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <span>
#include <variant>

#include "vorn/actions.hpp"

namespace vorn {

namespace {

// A well-formed move text: its squares in order and whether it asks for crowning.
struct MoveText {
    std::array<std::uint8_t, MAX_PATH> squares;
    std::size_t len;
    bool crown;
};

constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
constexpr bool is_separator(char c) {
    return c == '-' || c == 'x' || c == 'X' || c == ':';
}

std::optional<std::uint8_t> square_at(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size()) return std::nullopt;
    const auto parsed = from_notation(text.substr(i, 2));
    if (const Square* sq = std::get_if<Square>(&parsed)) return sq->index;
    return std::nullopt;
}

std::optional<MoveText> scan(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    MoveText m{{}, 0, false};
    if (text.size() >= 2 && text[text.size() - 2] == '=' && (text.back() | 0x20) == 'k') {
        m.crown = true;
        text.remove_suffix(2);
    }
    std::size_t i = 0;
    while (true) {
        const auto sq = square_at(text, i);
        if (!sq || m.len == MAX_PATH) return std::nullopt;
        m.squares[m.len++] = *sq;
        i += 2;
        if (i == text.size()) break;
        if (!is_separator(text[i])) return std::nullopt;
        ++i;
    }
    if (m.len < 2) return std::nullopt;
    return m;
}

enum Direction : std::uint8_t { Left = 0, Right = 1, Up = 2, Down = 3, None = 4 };
constexpr std::array<int, 4> COLUMN_STEP{-1, 1, 0, 0};
constexpr std::array<int, 4> ROW_STEP{0, 0, 1, -1};
constexpr std::array<Direction, 5> REVERSE{Right, Left, Down, Up, None};

// The square one step from `sq` toward `d`, or -1 off the board.
constexpr int step(int sq, Direction d) {
    const int c = (sq & 7) + COLUMN_STEP[d];
    const int r = (sq >> 3) + ROW_STEP[d];
    return (c < 0 || c > 7 || r < 0 || r > 7) ? -1 : r * 8 + c;
}

// Whether some walk of a capture takes exactly `left` (the pieces still to take) and ends on
// `destination`, landing in order on every square of `wanted` past the `matched` first ones,
// and possibly on others between them. Captured pieces leave at once and a piece never jumps
// back the way it came; a man jumps one adjacent piece, left, right or forward, all the way.
struct WalkCheck {
    bool king;
    Direction forward;
    std::uint8_t destination;
    std::span<const std::uint8_t> wanted;

    bool from(int at, Bitboard left, Bitboard occupied, Direction last, std::size_t matched) const {
        if (left == 0) return at == destination && matched == wanted.size();
        if (wanted.size() - matched > static_cast<std::size_t>(std::popcount(left))) return false;
        for (const Direction d : {Left, Right, Up, Down}) {
            if (d == REVERSE[last] || (!king && d == REVERSE[forward])) continue;
            int over = step(at, d);
            if (king)
                while (over >= 0 && (occupied & (Bitboard{1} << over)) == 0) over = step(over, d);
            if (over < 0 || (left & (Bitboard{1} << over)) == 0) continue;
            const Bitboard taken = Bitboard{1} << over;
            for (int land = step(over, d); land >= 0 && (occupied & (Bitboard{1} << land)) == 0;
                 land = step(land, d)) {
                const bool hit = matched < wanted.size() && land == wanted[matched];
                if (from(land, left & ~taken, occupied & ~taken, d, matched + (hit ? 1 : 0)))
                    return true;
                if (!king) break;
            }
        }
        return false;
    }
};

// Where the mover starts and ends. A king that comes back to its own square leaves no trace
// in its side's delta, so its squares come from the detailed form.
struct Ends {
    std::uint8_t source;
    std::uint8_t destination;
    bool capture;
    bool crowns;
};

Ends ends(const Board& b, const Action& a) {
    const ActionEnds e = ends_of(a, b.turn, b);
    Ends out{e.source, e.destination, team_delta(a, opponent(b.turn)) != 0,
             crowns(a, b.turn, b, e)};
    if (team_delta(a, b.turn) == 0) {
        const ActionPath p = to_detailed(a, b.turn, b);
        out.source = p.squares[0];
        out.destination = p.squares[p.len - 1u];
    }
    return out;
}

bool walks(const Board& b, const Action& a, const Ends& e, std::span<const std::uint8_t> landings) {
    const Bitboard from = Bitboard{1} << e.source;
    const WalkCheck check{(b.kings & from) != 0, b.turn == Team::White ? Up : Down, e.destination,
                          landings};
    return check.from(e.source, team_delta(a, opponent(b.turn)), b.occupied() & ~from, None, 0);
}

// Whether `a` is the one action among `list` that `text` names (list being distinct).
bool names_only(const Board& b, const ActionList& list, const Action& a, const MoveText& text) {
    const std::span<const std::uint8_t> landings{text.squares.data() + 1, text.len - 2};
    std::size_t found = 0;
    bool found_a = false;
    for (const Action& other : list) {
        const Ends e = ends(b, other);
        if (e.source != text.squares[0] || e.destination != text.squares[text.len - 1]) continue;
        if (text.len > 2 && (!e.capture || !walks(b, other, e, landings))) continue;
        ++found;
        found_a = found_a || other == a;
    }
    return found == 1 && found_a;
}

void put_square(std::string& out, std::uint8_t sq) {
    out.append(square_name(Square{sq}).data(), 2);
}

void put_text(std::string& out, const MoveText& text, bool capture) {
    for (std::size_t i = 0; i < text.len; ++i) {
        if (i > 0) out += capture ? 'x' : '-';
        put_square(out, text.squares[i]);
    }
}

// Steps `picked` (indices into the n landings, ascending) to the next set of the same size in
// lexicographic order; false after the last.
bool next_combination(std::span<std::size_t> picked, std::size_t n) {
    const std::size_t r = picked.size();
    for (std::size_t i = r; i-- > 0;) {
        if (picked[i] < n - r + i) {
            ++picked[i];
            for (std::size_t j = i + 1; j < r; ++j) picked[j] = picked[j - 1] + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view message(ReadMoveError e) {
    switch (e) {
        case ReadMoveError::Malformed:
            return "malformed move";
        case ReadMoveError::NoLegalAction:
            return "no legal move";
        case ReadMoveError::Ambiguous:
            return "ambiguous move";
    }
    return "malformed move";
}

std::variant<Action, ReadMoveError> read_move(const Board& b, std::string_view text) {
    ActionList scratch;
    return read_move(b, text, scratch);
}

std::variant<Action, ReadMoveError> read_move(const Board& b, std::string_view text,
                                              ActionList& scratch) {
    const std::optional<MoveText> m = scan(text);
    if (!m) return ReadMoveError::Malformed;
    distinct_actions_into(b, scratch);
    const std::span<const std::uint8_t> landings{m->squares.data() + 1, m->len - 2};
    std::optional<Action> found;
    for (const Action& a : scratch) {
        const Ends e = ends(b, a);
        if (e.source != m->squares[0] || e.destination != m->squares[m->len - 1]) continue;
        if (m->crown && !e.crowns) continue;
        if (m->len > 2 && (!e.capture || !walks(b, a, e, landings))) continue;
        if (found) return ReadMoveError::Ambiguous;  // the list is distinct
        found = a;
    }
    if (!found) return ReadMoveError::NoLegalAction;
    return *found;
}

std::optional<std::string> write_move(const Board& b, const Action& a, MoveStyle style) {
    ActionList scratch;
    std::string out;
    if (!write_move_into(b, a, style, scratch, out)) return std::nullopt;
    return out;
}

bool write_move_into(const Board& b, const Action& a, MoveStyle style, ActionList& scratch,
                     std::string& out) {
    distinct_actions_into(b, scratch);
    bool legal = false;
    for (const Action& other : scratch) legal = legal || other == a;
    if (!legal) return false;
    const ActionPath path = to_detailed(a, b.turn, b);
    if (style == MoveStyle::Full) {
        std::array<char, NOTATION_CAPACITY> text{};
        out.append(text.data(), write_notation(path, text.data()));
        return true;
    }
    MoveText text{{}, 2, false};
    text.squares[0] = path.squares[0];
    text.squares[1] = path.squares[path.len - 1u];
    if (!path.is_capture || names_only(b, scratch, a, text)) {
        put_text(out, text, path.is_capture);
        return true;
    }
    // The fewest landing squares of the action's own walk that leave it alone, the earliest
    // such set first; its whole walk always does.
    const std::size_t n = path.len - 2u;
    std::array<std::size_t, MAX_PATH> picked{};
    for (std::size_t r = 1; r < n; ++r) {
        const std::span<std::size_t> chosen{picked.data(), r};
        for (std::size_t i = 0; i < r; ++i) chosen[i] = i;
        do {
            text.len = r + 2;
            for (std::size_t i = 0; i < r; ++i) text.squares[i + 1] = path.squares[chosen[i] + 1];
            text.squares[r + 1] = path.squares[path.len - 1u];
            if (names_only(b, scratch, a, text)) {
                put_text(out, text, true);
                return true;
            }
        } while (next_combination(chosen, n));
    }
    text.len = path.len;
    for (std::size_t i = 0; i < path.len; ++i) text.squares[i] = path.squares[i];
    put_text(out, text, true);
    return true;
}

}  // namespace vorn
