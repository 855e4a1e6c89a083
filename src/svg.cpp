#include "vorn/svg.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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
// The drawn action: a blue that stands out on both square colours and both piece colours,
// and a red for the pieces it takes.
constexpr std::string_view PATH = "#1f6fd6";
constexpr std::string_view TAKEN = "#e0202a";

struct Colours {
    std::string_view fill;
    std::string_view mark;  // outline, king ring and letter: the contrasting colour
};
constexpr Colours WHITE_PIECE{"#fafafa", "#303030"};
constexpr Colours BLACK_PIECE{"#202020", "#f0f0f0"};

// Where squares go: with White at the bottom rank 1 is the lowest row and file a the leftmost
// column; with Black at the bottom both are reversed.
struct Layout {
    bool turned;
    int x_of(std::uint8_t sq) const { return LEFT + (turned ? 7 - (sq & 7) : (sq & 7)) * CELL; }
    int y_of(std::uint8_t sq) const { return TOP + (turned ? (sq >> 3) : 7 - (sq >> 3)) * CELL; }
    int cx(std::uint8_t sq) const { return x_of(sq) + CELL / 2; }
    int cy(std::uint8_t sq) const { return y_of(sq) + CELL / 2; }
};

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
void cell(std::string& out, const Layout& at, std::uint8_t sq, std::string_view kind,
          std::string_view id_prefix, std::string_view fill, std::string_view extra) {
    line(out, "<rect class=\"", kind, "\" id=\"", id_prefix, name_of(sq), "\" x=\"", at.x_of(sq),
         "\" y=\"", at.y_of(sq), "\" width=\"", CELL, "\" height=\"", CELL, "\" fill=\"", fill,
         "\"", extra, "/>");
}

void piece(std::string& out, const Layout& at, std::uint8_t sq, bool white, bool king) {
    const Colours c = white ? WHITE_PIECE : BLACK_PIECE;
    const int cx = at.cx(sq);
    const int cy = at.cy(sq);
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

// A cross over the piece, drawn in white under red so that it shows on either colour.
void taken(std::string& out, const Layout& at, std::uint8_t sq) {
    const int cx = at.cx(sq);
    const int cy = at.cy(sq);
    constexpr int ARM = 11;
    line(out, "<g class=\"captured\" id=\"captured-", name_of(sq), "\">");
    for (const auto& [colour, width] :
         {std::pair{std::string_view{"#ffffff"}, 8}, std::pair{TAKEN, 5}}) {
        line(out, "<path d=\"M", cx - ARM, " ", cy - ARM, " L", cx + ARM, " ", cy + ARM, " M",
             cx + ARM, " ", cy - ARM, " L", cx - ARM, " ", cy + ARM, "\" stroke=\"", colour,
             "\" stroke-width=\"", width, "\" stroke-linecap=\"round\" fill=\"none\"/>");
    }
    line(out, "</g>");
}

int sign(int x) {
    return (x > 0) - (x < 0);
}

// One line per hop, a dot on the source and an arrowhead whose tip is the destination's
// centre. Every hop runs along a row or a column, so the head is a triangle along one axis.
void action_path(std::string& out, const Layout& at, const ActionPath& p) {
    line(out, "<g class=\"action\" stroke=\"", PATH, "\" fill=\"", PATH, "\" opacity=\"0.85\">");
    line(out, "<circle class=\"source\" cx=\"", at.cx(p.squares[0]), "\" cy=\"",
         at.cy(p.squares[0]), "\" r=\"6\" stroke=\"none\"/>");
    constexpr int HEAD = 14;  // length of the arrowhead; its half-width is HEAD / 2 + 1
    for (std::uint8_t i = 1; i < p.len; ++i) {
        const std::uint8_t from = p.squares[i - 1], to = p.squares[i];
        const int dx = sign(at.cx(to) - at.cx(from)), dy = sign(at.cy(to) - at.cy(from));
        const bool last = i + 1 == p.len;
        // The last line stops where the head begins, so its square end does not poke out.
        const int x2 = at.cx(to) - (last ? dx * HEAD : 0);
        const int y2 = at.cy(to) - (last ? dy * HEAD : 0);
        line(out, "<line class=\"hop\" id=\"hop-", static_cast<int>(i), "\" x1=\"", at.cx(from),
             "\" y1=\"", at.cy(from), "\" x2=\"", x2, "\" y2=\"", y2, "\" stroke-width=\"6\" ",
             "stroke-linecap=\"", last ? "butt" : "round", "\"/>");
        if (!last) continue;
        constexpr int HALF = HEAD / 2 + 1;
        const int bx = at.cx(to) - dx * HEAD, by = at.cy(to) - dy * HEAD;
        line(out, "<polygon class=\"arrowhead\" points=\"", at.cx(to), ",", at.cy(to), " ",
             bx - dy * HALF, ",", by - dx * HALF, " ", bx + dy * HALF, ",", by + dx * HALF,
             "\" stroke=\"none\"/>");
    }
    line(out, "</g>");
}

}  // namespace

std::string board_svg(const State& s, Bitboard highlight) {
    SvgOptions o;
    o.highlight = highlight;
    return board_svg(s, o);
}

std::string board_svg(const State& s, const SvgOptions& o) {
    const Layout at{o.bottom == Team::Black};
    const int pixels = o.size > 0 ? o.size : SIZE;
    std::string out;
    out.reserve(16384);
    if (o.coordinates)
        line(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", pixels, "\" height=\"",
             pixels, "\" viewBox=\"0 0 ", SIZE, " ", SIZE, "\" font-family=\"sans-serif\">");
    else
        line(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", pixels, "\" height=\"",
             pixels, "\" viewBox=\"", LEFT, " ", TOP, " ", 8 * CELL, " ", 8 * CELL,
             "\" font-family=\"sans-serif\">");
    line(out, "<rect class=\"background\" width=\"", SIZE, "\" height=\"", SIZE,
         "\" fill=\"#ffffff\"/>");
    // a1 is dark, as on every board with a light square at each player's right hand corner.
    for (std::uint8_t sq = 0; sq < 64; ++sq) {
        const bool dark = ((sq >> 3) + (sq & 7)) % 2 == 0;
        cell(out, at, sq, dark ? "square dark" : "square light", "square-", dark ? DARK : LIGHT,
             "");
    }
    for_each_square(o.highlight, [&](std::uint8_t sq) {
        cell(out, at, sq, "highlight", "highlight-", TINT, " fill-opacity=\"0.75\"");
    });
    const Bitboard white = s.pieces[0];
    const Bitboard black = s.pieces[1] & ~white;
    for_each_square(white | black, [&](std::uint8_t sq) {
        const Bitboard here = Bitboard{1} << sq;
        piece(out, at, sq, (white & here) != 0, (s.kings & here) != 0);
    });
    if (o.path) action_path(out, at, *o.path);
    for_each_square(o.captured, [&](std::uint8_t sq) { taken(out, at, sq); });
    if (o.coordinates) {
        // Labels in file and rank order, each placed where its file or rank is drawn.
        for (std::uint8_t col = 0; col < 8; ++col)
            line(out, "<text class=\"file\" x=\"", at.cx(col), "\" y=\"", TOP + 8 * CELL + 17,
                 "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#303030\">",
                 std::string(1, square_name(Square{col})[0]), "</text>");
        for (std::uint8_t row = 0; row < 8; ++row)
            line(out, "<text class=\"rank\" x=\"", LEFT / 2, "\" y=\"",
                 at.y_of(static_cast<std::uint8_t>(8 * row)) + 25,
                 "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#303030\">",
                 std::string(1, square_name(Square{static_cast<std::uint8_t>(8 * row)})[1]),
                 "</text>");
    }
    out += "</svg>";
    return out;
}

}  // namespace vorn
