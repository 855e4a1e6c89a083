/*
 * Answers what the tables say about a board and picks the action that best keeps its result. A
 * board passes through look_up, which rejects what the tables cannot hold, settles finished games
 * from the board alone and otherwise turns it to White to move before reading the entry. probe
 * unpacks that entry for callers, and best_action probes the board and its successors to rank the
 * actions. The naming and listing of materials here also decide which files are opened and in what
 * order.
 */
#include <algorithm>
#include <limits>
#include <tuple>

#include "tables/store.hpp"
#include "vorn/actions.hpp"
#include "vorn/status.hpp"

namespace vorn {

Material material_of(const Board& b) {
    const Bitboard own = b.friendly(), opp = b.hostile();
    return Material{static_cast<std::uint8_t>(std::popcount(own & ~b.kings)),
                    static_cast<std::uint8_t>(std::popcount(own & b.kings)),
                    static_cast<std::uint8_t>(std::popcount(opp & ~b.kings)),
                    static_cast<std::uint8_t>(std::popcount(opp & b.kings))};
}

std::string table_file_name(const Material& m) {
    // Kings come before men and the mover before the dash: a king and a man against a king is
    // "KM-K.vtb", while "K-KM.vtb" is the same force with the other side to move.
    return std::string(m.mover_kings, 'K') + std::string(m.mover_men, 'M') + "-" +
           std::string(m.other_kings, 'K') + std::string(m.other_men, 'M') + ".vtb";
}

std::vector<Material> table_materials(int pieces) {
    std::vector<Material> out;
    // Totals ascend, so a capture leads to a material listed earlier or to fewer than three
    // pieces.
    for (int total = 3; total <= std::min(pieces, MAX_TABLE_PIECES); ++total) {
        std::vector<Material> these;
        for (int a = 0; a <= total; ++a)
            for (int b = 0; a + b <= total; ++b)
                for (int c = 0; a + b + c <= total; ++c) {
                    const int d = total - a - b - c;
                    // Both sides need at least one piece.
                    if (a + b == 0 || c + d == 0) continue;
                    these.push_back(
                        Material{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)});
                }
        // A crowning leads to a table with one man fewer, so fewer men come first; a table and
        // its colour-swapped twin sit together, since each one's moves lead into the other.
        const auto key = [](const Material& m) {
            const std::tuple own{m.mover_men, m.mover_kings, m.other_men, m.other_kings};
            const std::tuple swapped{m.other_men, m.other_kings, m.mover_men, m.mover_kings};
            // Twins share the first two parts and the last one orders them. For KM-K, own is
            // (1,1,0,1) and swapped (0,1,1,1), so the flag is true and K-KM comes first.
            return std::tuple{m.mover_men + m.other_men, std::min(own, swapped), swapped < own};
        };
        std::stable_sort(these.begin(), these.end(),
                         [&](const Material& x, const Material& y) { return key(x) < key(y); });
        out.insert(out.end(), these.begin(), these.end());
    }
    return out;
}

std::string_view message(ProbeError e) {
    switch (e) {
        case ProbeError::TooManyPieces:
            return "the board has more pieces than any table holds";
        case ProbeError::MissingTable:
            return "no table for the board's material was found in the directory";
        case ProbeError::NotCovered:
            return "the tables cover no board with two pieces on a square, a king bit on an "
                   "empty square or a man off ranks 2 to 7";
    }
    return "unknown table error";
}

}  // namespace vorn

namespace vorn::tables {

std::variant<Looked, ProbeError> look_up(const Tables::Impl& tables, const Board& b) {
    // This comes first because the later steps count pieces and material on the assumption of one
    // piece per square.
    if ((b.pieces[0] & b.pieces[1]) != 0 || (b.kings & ~b.occupied()) != 0)
        return ProbeError::NotCovered;
    if (std::popcount(b.occupied()) > MAX_TABLE_PIECES) return ProbeError::TooManyPieces;
    // A finished game is settled before the test for men off ranks 2 to 7, so a board that ended
    // with such a man still gets an answer.
    const GameStatus s = status(b);
    if (s.kind == StatusKind::Won) return Looked{s.team == b.turn ? WIN_WORD : LOSS_WORD, 0};
    if (s.kind == StatusKind::Draw) return Looked{DRAW_WORD, BEYOND_RULE};
    if ((b.occupied() & ~b.kings & ~MEN_SQUARES) != 0) return ProbeError::NotCovered;
    const Board w = as_white_to_move(b);
    const TableData* t = tables.find(material_of(w));
    if (t == nullptr) return ProbeError::MissingTable;
    // The mirrored flag is not needed: a board and its mirror image share value and distances.
    const std::uint64_t i = t->layout.locate(w).index;
    return Looked{t->words[i], t->rule[i]};
}

}  // namespace vorn::tables

namespace vorn {

namespace {

constexpr TableValue opposite(TableValue v) {
    return v == TableValue::Win ? TableValue::Loss : v == TableValue::Loss ? TableValue::Win : v;
}

TableEntry to_entry(const tables::Looked& l) {
    // The rule byte passes through unchanged, so callers can compare capture_plies with
    // BEYOND_RULE.
    const std::uint16_t v = tables::value_of(l.word);
    return TableEntry{v == tables::WIN_WORD    ? TableValue::Win
                      : v == tables::LOSS_WORD ? TableValue::Loss
                                               : TableValue::Draw,
                      tables::distance_of(l.word), l.rule};
}

}  // namespace

std::variant<TableEntry, ProbeError> probe(const Tables& tables, const Board& b) {
    const auto looked = tables::look_up(tables.impl(), b);
    if (const auto* e = std::get_if<ProbeError>(&looked)) return *e;
    return to_entry(std::get<tables::Looked>(looked));
}

std::variant<std::optional<Action>, ProbeError> best_action(const Tables& tables, const Board& b) {
    const auto here = probe(tables, b);
    if (const auto* e = std::get_if<ProbeError>(&here)) return *e;
    const TableEntry p = std::get<TableEntry>(here);
    // An empty action means the game is over, which is distinct from a ProbeError.
    if (status(b).kind != StatusKind::InProgress) return std::optional<Action>{};
    const bool rule_decided = p.capture_plies != BEYOND_RULE;
    constexpr int NEVER = std::numeric_limits<int>::max();
    std::optional<Action> best;
    std::tuple<int, int, int> best_key{};
    for (const Action& a : distinct_actions(b)) {
        const auto child = probe(tables, apply(b, a));
        // One successor without an entry fails the whole call, since the ranking would be
        // incomplete.
        if (const auto* e = std::get_if<ProbeError>(&child)) return *e;
        const TableEntry c = std::get<TableEntry>(child);
        // The child's value is seen by the opponent, so an action keeps the result when the child
        // holds the opposite one.
        if (c.value != opposite(p.value)) continue;
        const bool capture = team_delta(a, opponent(b.turn)) != 0;
        // Plies to the capture or end this action brings under the 150-action rule.
        int rule_plies = c.capture_plies == BEYOND_RULE ? NEVER : capture ? 1 : 1 + c.capture_plies;
        // A quiet action before a child that already needs RULE_PLIES goes one past the limit and
        // counts as never.
        if (rule_plies > RULE_PLIES) rule_plies = NEVER;
        const int plies = 1 + c.plies;
        // The largest key wins; ties keep the first action in generation order.
        std::tuple<int, int, int> key{};
        // A win within the rule takes the quickest capture or end first and total length second: 3
        // rule plies and 20 in all, key (1, -3, -20), beats 5 and 9, key (1, -5, -9). A loss
        // within the rule stretches both instead. Where the rule already spoils the result, a win
        // just heads for the shortest end, and a loss prefers actions that stay beyond the rule.
        // Draws all tie.
        if (p.value == TableValue::Win)
            key = rule_decided ? std::tuple{rule_plies == NEVER ? 0 : 1, -rule_plies, -plies}
                               : std::tuple{1, 0, -plies};
        else if (p.value == TableValue::Loss)
            key = rule_decided ? std::tuple{1, rule_plies, plies}
                               : std::tuple{rule_plies == NEVER ? 1 : 0, 0, plies};
        else
            key = {1, 0, 0};
        // The test for an empty best is needed because a winning key can be below the initial (0,
        // 0, 0).
        if (!best || key > best_key) {
            best = a;
            best_key = key;
        }
    }
    return best;
}

}  // namespace vorn
