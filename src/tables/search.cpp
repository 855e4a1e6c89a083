// The tables as the search uses them: a value hook for its nodes and a move at the root.

#include <algorithm>

#include "vorn/status.hpp"
#include "vorn/tables.hpp"

namespace vorn {

TableProbe search_probe(const Tables& tables) {
    return TableProbe{[tables](const Board& b) -> std::optional<TableValue> {
                          const auto found = probe(tables, b);
                          if (std::holds_alternative<ProbeError>(found)) return std::nullopt;
                          const TableEntry e = std::get<TableEntry>(found);
                          return e.capture_plies == BEYOND_RULE ? TableValue::Draw : e.value;
                      },
                      tables.pieces()};
}

std::optional<SearchResult> table_root(const Tables& tables, const SearchRoot& root) {
    if (root.drawn || status(root.board).kind != StatusKind::InProgress) return std::nullopt;
    const auto found = probe(tables, root.board);
    if (std::holds_alternative<ProbeError>(found)) return std::nullopt;
    const auto best = best_action(tables, root.board);
    if (std::holds_alternative<ProbeError>(best) || !std::get<std::optional<Action>>(best))
        return std::nullopt;
    const TableEntry e = std::get<TableEntry>(found);
    const Action a = *std::get<std::optional<Action>>(best);
    // A win or loss the clock will spoil first is a draw from here.
    const bool decided =
        e.capture_plies != BEYOND_RULE && root.halfmove_clock + e.capture_plies <= RULE_PLIES;
    const Score plies = std::min<Score>(e.plies, MAX_PLY - 1);
    const Score score = !decided || e.value == TableValue::Draw ? 0
                        : e.value == TableValue::Win            ? WIN_SCORE - plies
                                                                : -WIN_SCORE + plies;
    SearchResult r;
    r.lines.push_back(SearchLine{a, score, {a}});
    r.depth = 0;
    r.seldepth = 0;
    return r;
}

}  // namespace vorn
