#include "vorn/notation.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "vorn/actions.hpp"

namespace vorn {

namespace {

// What a well-formed text says: its notation with lower-case square letters, its first and
// last squares, how many squares it names and its separator and suffix.
struct Written {
    std::string notation;
    std::uint8_t first;
    std::uint8_t last;
    std::size_t squares;
    bool capture;
    bool promotion;
};

std::optional<std::uint8_t> square_at(std::string_view text, std::size_t i) {
    const auto parsed = from_notation(text.substr(i, 2));
    if (const Square* sq = std::get_if<Square>(&parsed)) return sq->index;
    return std::nullopt;
}

// Two or more squares joined by one separator, "-" joining exactly two, then "=K" or nothing.
std::optional<Written> read(std::string_view text) {
    constexpr std::string_view CROWN = "=K";
    const bool promotion = text.ends_with(CROWN);
    const std::string_view body = promotion ? text.substr(0, text.size() - CROWN.size()) : text;
    if (body.size() < 5 || (body.size() - 2) % 3 != 0) return std::nullopt;
    const char separator = body[2];
    if (separator != '-' && separator != 'x') return std::nullopt;
    Written w{{}, 0, 0, 0, separator == 'x', promotion};
    w.notation.reserve(text.size());
    for (std::size_t i = 0; i < body.size(); i += 3) {
        if (i > 0 && body[i - 1] != separator) return std::nullopt;
        const auto sq = square_at(body, i);
        if (!sq) return std::nullopt;
        if (i > 0) w.notation += separator;
        w.notation.append(square_name(Square{*sq}).data(), 2);
        if (i == 0) w.first = *sq;
        w.last = *sq;
        ++w.squares;
    }
    if (!w.capture && w.squares != 2) return std::nullopt;
    if (promotion) w.notation += CROWN;
    return w;
}

// The first action offered, and whether another one with different deltas was offered too.
struct Match {
    std::optional<Action> first;
    bool ambiguous = false;

    void offer(const Action& a) {
        if (!first)
            first = a;
        else if (*first != a)
            ambiguous = true;
    }
};

}  // namespace

std::variant<Action, ParseActionError> parse_action(const Board& b, std::string_view text) {
    const std::optional<Written> w = read(text);
    if (!w) return ParseActionError::Malformed;
    // A short form names only the ends of a capture, so it is tried only when no notation fits.
    const bool short_form = w->capture && w->squares == 2;
    Match exact;
    Match ends;
    DetailExpander detailed{b.turn, b};
    for (const Action& a : actions(b)) {
        const ActionPath path = detailed(a);
        if (to_notation(path) == w->notation) exact.offer(a);
        if (short_form && path.is_capture && path.is_promotion == w->promotion &&
            path.squares[0] == w->first && path.squares[path.len - 1u] == w->last)
            ends.offer(a);
    }
    const Match& found = exact.first ? exact : ends;
    if (!found.first) return ParseActionError::NoLegalAction;
    if (found.ambiguous) return ParseActionError::Ambiguous;
    return *found.first;
}

}  // namespace vorn
