#include "vorn/svg.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

namespace {

// Sizes in SVG user units: the board sits right of the rank labels and above the file labels.
constexpr int CELL = 40;
constexpr int LEFT = 24;
constexpr int TOP = 8;
constexpr int BOTTOM = 24;
constexpr int RIGHT = 8;
constexpr int SIZE = LEFT + 8 * CELL + RIGHT;
static_assert(TOP + 8 * CELL + BOTTOM == SIZE, "the picture is square");

constexpr std::string_view LIGHT = "#f0d9b5";
constexpr std::string_view DARK = "#b58863";
constexpr std::string_view TINT = "#f7e96b";

struct Colours {
    std::string_view fill;
    std::string_view mark;  // outline, king ring and letter: the contrasting colour
};
constexpr Colours WHITE_PIECE{"#fafafa", "#303030"};
constexpr Colours BLACK_PIECE{"#202020", "#f0f0f0"};

int x_of(std::uint8_t sq) {
    return LEFT + (sq & 7) * CELL;
}
int y_of(std::uint8_t sq) {
    return TOP + (7 - (sq >> 3)) * CELL;
}

std::string name_of(std::uint8_t sq) {
    const std::array<char, 2> name = square_name(Square{sq});
    return std::string(name.data(), name.size());
}

void put(std::string& out, std::string_view s) {
    out += s;
}
void put(std::string& out, int n) {
    out += std::to_string(n);
}

template <typename... Parts>
void line(std::string& out, const Parts&... parts) {
    (put(out, parts), ...);
    out += '\n';
}

// The square's rectangle; `kind` is its class ("square dark", "highlight").
void cell(std::string& out, std::uint8_t sq, std::string_view kind, std::string_view id_prefix,
          std::string_view fill, std::string_view extra) {
    line(out, "<rect class=\"", kind, "\" id=\"", id_prefix, name_of(sq), "\" x=\"", x_of(sq),
         "\" y=\"", y_of(sq), "\" width=\"", CELL, "\" height=\"", CELL, "\" fill=\"", fill, "\"",
         extra, "/>");
}

void piece(std::string& out, std::uint8_t sq, bool white, bool king) {
    const Colours c = white ? WHITE_PIECE : BLACK_PIECE;
    const int cx = x_of(sq) + CELL / 2;
    const int cy = y_of(sq) + CELL / 2;
    line(out, "<g class=\"piece ", white ? "white" : "black", king ? " king" : " man",
         "\" id=\"piece-", name_of(sq), "\">");
    line(out, "<circle cx=\"", cx, "\" cy=\"", cy, "\" r=\"15\" fill=\"", c.fill, "\" stroke=\"",
         c.mark, "\" stroke-width=\"1.5\"/>");
    if (king) {
        line(out, "<circle cx=\"", cx, "\" cy=\"", cy, "\" r=\"11\" fill=\"none\" stroke=\"",
             c.mark, "\" stroke-width=\"1.5\"/>");
        line(out, "<text x=\"", cx, "\" y=\"", cy + 5, "\" font-size=\"14\" font-weight=\"bold\" ",
             "text-anchor=\"middle\" fill=\"", c.mark, "\">K</text>");
    }
    line(out, "</g>");
}

}  // namespace

std::string board_svg(const State& s, Bitboard highlight) {
    std::string out;
    out.reserve(16384);
    line(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", SIZE, "\" height=\"", SIZE,
         "\" viewBox=\"0 0 ", SIZE, " ", SIZE, "\" font-family=\"sans-serif\">");
    line(out, "<rect class=\"background\" width=\"", SIZE, "\" height=\"", SIZE,
         "\" fill=\"#ffffff\"/>");
    // a1 is dark, as on every board with a light square at each player's right hand corner.
    for (std::uint8_t sq = 0; sq < 64; ++sq) {
        const bool dark = ((sq >> 3) + (sq & 7)) % 2 == 0;
        cell(out, sq, dark ? "square dark" : "square light", "square-", dark ? DARK : LIGHT, "");
    }
    for_each_square(highlight, [&](std::uint8_t sq) {
        cell(out, sq, "highlight", "highlight-", TINT, " fill-opacity=\"0.75\"");
    });
    const Bitboard white = s.pieces[0];
    const Bitboard black = s.pieces[1] & ~white;
    for_each_square(white | black, [&](std::uint8_t sq) {
        const Bitboard at = Bitboard{1} << sq;
        piece(out, sq, (white & at) != 0, (s.kings & at) != 0);
    });
    for (std::uint8_t col = 0; col < 8; ++col)
        line(out, "<text class=\"file\" x=\"", LEFT + col * CELL + CELL / 2, "\" y=\"",
             TOP + 8 * CELL + 17, "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#303030\">",
             std::string(1, square_name(Square{col})[0]), "</text>");
    for (std::uint8_t row = 0; row < 8; ++row)
        line(out, "<text class=\"rank\" x=\"", LEFT / 2, "\" y=\"", TOP + (7 - row) * CELL + 25,
             "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#303030\">",
             std::string(1, square_name(Square{static_cast<std::uint8_t>(8 * row)})[1]), "</text>");
    out += "</svg>";
    return out;
}

}  // namespace vorn
