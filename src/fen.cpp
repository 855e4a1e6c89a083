/*
 * Converts between a Board and a one-line text: the side to move, then a piece list for each side,
 * as in "W:WKa1,b2:Bc3". from_fen reads front to back and returns at the first problem with a
 * FenError naming it; parse_list handles the squares of one side. In the other direction,
 * fen_error tells whether a board has a faithful text, and to_fen writes it without checking, so
 * callers ask fen_error first. Both directions share the square names, so what to_fen writes for
 * an accepted board can be read back.
 */
#include "vorn/fen.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace vorn {

namespace {

// Indexed by index(side), as are the lists in from_fen: White is 0, Black is 1.
constexpr std::array<std::string_view, 2> LIST_NAMES{"White", "Black"};

std::string quoted(std::string_view s) {
    std::string out{"'"};
    out += s;
    out += '\'';
    return out;
}

// The first character of a UTF-8 text, all of its bytes: a message that quotes one byte of a
// longer character would not be valid text.
std::string_view first_character(std::string_view s) {
    if (s.empty()) return s;
    const auto lead = static_cast<unsigned char>(s.front());
    // The lead byte gives the length: 0xc3 starts a two-byte character. A stray continuation byte
    // counts as one, and substr clamps a character cut short by the end of the text.
    const std::size_t len = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    return s.substr(0, len);
}

std::string name_of(std::uint8_t sq) {
    // The name is two characters with no terminator, so the length is passed along.
    const std::array<char, 2> name = square_name(Square{sq});
    return std::string(name.data(), name.size());
}

std::optional<Team> side_letter(char c) {
    if (c == 'W') return Team::White;
    if (c == 'B') return Team::Black;
    return std::nullopt;
}

// A square written as its own name, in lower case only, so that each position has exactly
// one text.
std::optional<std::uint8_t> lower_square(std::string_view name) {
    const auto parsed = from_notation(name);
    const Square* sq = std::get_if<Square>(&parsed);
    // The square's own name must match the input exactly, which refuses any other spelling
    // from_notation may take, and the empty name left by a bare "K".
    if (!sq || std::string_view{square_name(*sq).data(), 2} != name) return std::nullopt;
    return sq->index;
}

// Every bit in kings is also set in pieces.
struct PieceList {
    Bitboard pieces;
    Bitboard kings;
};

// The comma-separated squares of one side, after its letter; an empty body is an empty list.
std::variant<PieceList, FenError> parse_list(std::string_view body, Team side) {
    const std::string in_list =
        std::string{" in the "} + std::string{LIST_NAMES[index(side)]} + " list";
    PieceList list{0, 0};
    if (body.empty()) return list;
    for (std::size_t start = 0;;) {
        const std::size_t comma = body.find(',', start);
        // Without a comma the count is huge and substr stops at the end of the body. After a
        // trailing comma, as in "a1,", start equals the size and the entry is empty, hence an
        // error.
        const std::string_view entry = body.substr(start, comma - start);
        if (entry.empty()) return FenError{"empty entry" + in_list};
        const bool king = entry.front() == 'K';
        const auto sq = lower_square(king ? entry.substr(1) : entry);
        if (!sq)
            return FenError{"unknown square " + quoted(entry) + in_list +
                            ", expected a1 to h8, a king prefixed by K"};
        const Bitboard at = Bitboard{1} << *sq;
        if (list.pieces & at)
            return FenError{"square " + name_of(*sq) + " is listed twice" + in_list};
        list.pieces |= at;
        if (king) list.kings |= at;
        if (comma == std::string_view::npos) return list;
        start = comma + 1;
    }
}

}  // namespace

std::variant<Board, FenError> from_fen(std::string_view text) {
    if (text.empty()) return FenError{"empty text, expected the side to move (W or B)"};
    const auto turn = side_letter(text.front());
    if (!turn)
        return FenError{"side to move must be W or B, found " + quoted(first_character(text))};
    if (text.size() == 1 || text.substr(1) == ":")
        return FenError{"missing the White and Black piece lists"};
    if (text[1] != ':')
        return FenError{"expected ':' after the side to move, found " +
                        quoted(first_character(text.substr(1)))};

    std::array<std::optional<PieceList>, 2> lists;
    std::size_t start = 2;
    for (int section = 0; section < 2; ++section) {
        // A start beyond the size means the previous section ended without a colon; substr would
        // throw there, so the part is taken as empty.
        const std::size_t colon = start > text.size() ? start : text.find(':', start);
        const std::string_view part =
            start > text.size() ? std::string_view{} : text.substr(start, colon - start);
        // Only the second section is reported as missing; an empty first one, as in "W::Wa1",
        // falls through to "found nothing".
        if (section == 1 && part.empty()) {
            const Team missing = lists[0] ? Team::Black : Team::White;
            return FenError{"missing the " + std::string{LIST_NAMES[index(missing)]} +
                            " piece list"};
        }
        const auto side = part.empty() ? std::nullopt : side_letter(part.front());
        if (!side)
            return FenError{
                "piece list must start with W or B, found " +
                (part.empty() ? std::string{"nothing"} : quoted(first_character(part)))};
        // The lists may come in either order, but two sections without a repeat guarantee that
        // both are filled after the loop.
        if (lists[index(*side)])
            return FenError{"the " + std::string{LIST_NAMES[index(*side)]} +
                            " piece list appears twice"};
        auto parsed = parse_list(part.substr(1), *side);
        if (auto* error = std::get_if<FenError>(&parsed)) return std::move(*error);
        lists[index(*side)] = std::get<PieceList>(parsed);
        // One past the size marks that no colon followed, which differs from a colon as the last
        // character.
        start = colon == std::string_view::npos ? text.size() + 1 : colon + 1;
    }
    // In "W:Wa1:Bb2:" the last colon is at 9, so start is 10, equal to the size, and the quoted
    // rest is ":".
    if (start <= text.size())
        return FenError{"trailing text after the piece lists: " + quoted(text.substr(start - 1))};

    const Bitboard both = lists[0]->pieces & lists[1]->pieces;
    if (both != 0)
        return FenError{"square " + name_of(lowest_square(both)) +
                        " is listed for both White and Black"};
    return Board{*turn, {lists[0]->pieces, lists[1]->pieces}, lists[0]->kings | lists[1]->kings};
}

// Finds the two states the text can't carry: a square held by both sides, which from_fen would
// refuse, and a king mark without a piece, which to_fen would silently drop.
std::optional<FenError> fen_error(const Board& b) {
    constexpr std::string_view REFUSED = "cannot write FEN for this board: square ";
    if (const Bitboard both = b.white() & b.black())
        return FenError{std::string{REFUSED} + name_of(lowest_square(both)) +
                        " holds both a white and a black piece"};
    if (const Bitboard lone = b.kings & ~b.occupied())
        return FenError{std::string{REFUSED} + name_of(lowest_square(lone)) +
                        " is marked as a king but holds no piece"};
    return std::nullopt;
}

std::string to_fen(const Board& b) {
    std::string out{b.turn == Team::White ? "W" : "B"};
    for (std::size_t side = 0; side < 2; ++side) {
        // Written even for a side without pieces: two empty sides give "W:W:B", which from_fen
        // reads as two empty lists.
        out += side == 0 ? ":W" : ":B";
        bool first = true;
        for_each_square(b.pieces[side], [&](std::uint8_t sq) {
            if (!first) out += ',';
            first = false;
            if (b.kings & (Bitboard{1} << sq)) out += 'K';
            out += name_of(sq);
        });
    }
    return out;
}

}  // namespace vorn
