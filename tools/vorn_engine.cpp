// vorn-engine: the search engine as a process, driven by a line protocol on standard input and
// answering on standard output, in the manner of the text protocols with which game programs
// drive their engines. Commands:
//
//   init                      -> "id name vorn-engine", "id version ...", one "option" line
//                                per setting, then "ready"
//   isready                   -> "readyok" (also while searching)
//   set NAME VALUE            threads (1-256), hash (MiB, 1 to half the machine's memory),
//                             weights (default|material)
//   newgame                   forgets the table
//   position start|fen FEN [moves M1 M2 ...]
//                             the game's line: a start and the moves played from it, which
//                             count for repetition and the 150-action rule
//   go [depth N] [nodes N] [movetime MS] [multipv K] [infinite]
//                             searches in the background: "info ..." after each depth, then
//                             "bestmove M" ("bestmove none" when the game is over)
//   stop                      ends the search; its bestmove follows
//   show                      the position, its status and turn
//   quit                      ends the search and the process (as does the end of input)
//
// An info line reads "info depth D seldepth S multipv I score cm X|win N|loss N nodes N
// time MS nps N pv M1 M2 ...", the score in hundredths of a man for the side to move, or the
// plies to a won or lost end. Moves are written in vorn's notation and read by the forgiving
// reader ("d3-d4", "d1xa3", "D3:D4"). A refused command answers "error ..." and changes
// nothing. Any command but isready and stop ends a running search first, as if stopped.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "vorn/action.hpp"
#include "vorn/board.hpp"
#include "vorn/fen.hpp"
#include "vorn/game.hpp"
#include "vorn/move_text.hpp"
#include "vorn/search.hpp"
#include "vorn/status.hpp"

namespace vorn::tools {

namespace {

constexpr std::string_view VERSION = "0.1.0";

std::mutex output_mutex;

void say(const std::string& line) {
    const std::lock_guard<std::mutex> lock{output_mutex};
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in{line};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string notation_of(const Board& before, const Action& a) {
    return to_notation(to_detailed(a, before.turn, before));
}

std::string score_text(Score s) {
    if (const auto plies = plies_to_end(s))
        return *plies > 0 ? "win " + std::to_string(*plies) : "loss " + std::to_string(-*plies);
    return "cm " + std::to_string(s);
}

std::string info_line(const Board& root, const SearchResult& r, std::size_t i) {
    const SearchLine& line = r.lines[i];
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time).count();
    const double seconds = static_cast<double>(r.time.count()) / 1e9;
    const auto nps =
        seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(r.nodes) / seconds) : 0;
    // Appended piece by piece: g++ 12 sees a false overlap in chained string additions.
    std::string text = "info depth ";
    text += std::to_string(r.depth);
    text += " seldepth ";
    text += std::to_string(r.seldepth);
    text += " multipv ";
    text += std::to_string(i + 1);
    text += " score ";
    text += score_text(line.score);
    text += " nodes ";
    text += std::to_string(r.nodes);
    text += " time ";
    text += std::to_string(ms);
    text += " nps ";
    text += std::to_string(nps);
    text += " pv";
    Board b = root;
    for (const Action& a : line.pv) {
        text += ' ';
        text += notation_of(b, a);
        b = apply(b, a);
    }
    return text;
}

class Session {
public:
    Session() { rebuild(); }
    ~Session() { finish_search(); }

    // False when the session is over.
    bool handle(const std::string& line) {
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) return true;
        const std::string& command = w[0];
        if (command == "quit") return false;
        if (command == "isready") {
            say("readyok");
            return true;
        }
        if (command == "stop") {
            stop_.request();
            return true;
        }
        finish_search();
        if (command == "init") {
            say("id name vorn-engine");
            say("id version " + std::string{VERSION});
            say("option name threads type spin default 1 min 1 max 256");
            say("option name hash type spin default 16 min 1 max " +
                std::to_string(largest_table_bytes() >> 20));
            say("option name weights type combo default default var default var material");
            say("ready");
        } else if (command == "set") {
            set(w);
        } else if (command == "newgame") {
            engine_->clear();
        } else if (command == "position") {
            position(w);
        } else if (command == "go") {
            go(w);
        } else if (command == "show") {
            std::string text = display(game_.board);
            const GameStatus s = status(game_);
            text += "\nGame status: " + display(s) + "\nFEN: " + to_fen(game_.board);
            say(text);
        } else {
            say("error unknown command '" + command + "'");
        }
        return true;
    }

private:
    void rebuild() {
        EngineOptions o;
        o.threads = threads_;
        o.table_bytes = hash_mb_ << 20;
        o.weights = weights_;
        engine_ = std::make_unique<Engine>(o);
    }

    void set(const std::vector<std::string>& w) {
        if (w.size() != 3) {
            say("error set needs a name and a value");
            return;
        }
        const auto n = parse_number(w[2]);
        const unsigned threads = threads_;
        const std::size_t hash_mb = hash_mb_;
        const EvalWeights weights = weights_;
        if (w[1] == "threads") {
            if (!n || *n < 1 || *n > 256) return say("error threads must be 1 to 256");
            threads_ = static_cast<unsigned>(*n);
        } else if (w[1] == "hash") {
            const std::uint64_t largest = largest_table_bytes() >> 20;
            if (!n || *n < 1 || *n > largest)
                return say("error hash must be 1 to " + std::to_string(largest) + " MiB");
            hash_mb_ = static_cast<std::size_t>(*n);
        } else if (w[1] == "weights") {
            if (w[2] == "default")
                weights_ = DEFAULT_WEIGHTS;
            else if (w[2] == "material")
                weights_ = MATERIAL_WEIGHTS;
            else
                return say("error weights must be default or material");
        } else {
            return say("error unknown option '" + w[1] + "'");
        }
        try {
            rebuild();
        } catch (const std::bad_alloc&) {
            threads_ = threads;
            hash_mb_ = hash_mb;
            weights_ = weights;
            rebuild();
            say("error not enough memory for that table");
        }
    }

    void position(const std::vector<std::string>& w) {
        std::size_t i = 1;
        Board start;
        if (i < w.size() && w[i] == "start") {
            start = START_BOARD;
            ++i;
        } else if (i + 1 < w.size() && w[i] == "fen") {
            auto parsed = from_fen(w[i + 1]);
            if (const auto* error = std::get_if<FenError>(&parsed))
                return say("error fen: " + error->message);
            start = std::get<Board>(parsed);
            i += 2;
        } else {
            return say("error position needs 'start' or 'fen FEN'");
        }
        GameRecord g = game_from_board(start);
        if (i < w.size()) {
            if (w[i] != "moves") return say("error expected 'moves', got '" + w[i] + "'");
            for (++i; i < w.size(); ++i) {
                const auto move = read_move(g.board, w[i]);
                if (const auto* error = std::get_if<ReadMoveError>(&move))
                    return say("error move '" + w[i] + "': " + std::string{message(*error)});
                make_move(g, std::get<Action>(move));
            }
        }
        game_ = std::move(g);
    }

    void go(const std::vector<std::string>& w) {
        SearchLimits limits;
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "infinite") continue;
            if (i + 1 >= w.size()) return say("error '" + w[i] + "' needs a number");
            const auto n = parse_number(w[i + 1]);
            if (!n || *n == 0) return say("error '" + w[i] + "' needs a positive number");
            if (w[i] == "depth")
                limits.depth = static_cast<int>(std::min<std::uint64_t>(*n, MAX_DEPTH));
            else if (w[i] == "nodes")
                limits.nodes = *n;
            else if (w[i] == "movetime")
                limits.time = std::chrono::milliseconds{*n};
            else if (w[i] == "multipv")
                limits.multipv = static_cast<unsigned>(std::min<std::uint64_t>(*n, 256));
            else
                return say("error unknown limit '" + w[i] + "'");
            ++i;
        }
        stop_.reset();
        const SearchRoot root = root_of(game_);
        searcher_ = std::thread{[this, root, limits] {
            const auto report = [&](const SearchResult& r) {
                for (std::size_t i = 0; i < r.lines.size(); ++i) say(info_line(root.board, r, i));
            };
            const SearchResult r = engine_->search(root, limits, &stop_, report);
            if (r.lines.empty()) {
                say("bestmove none");
                return;
            }
            say("bestmove " + notation_of(root.board, r.lines[0].action));
        }};
    }

    void finish_search() {
        if (!searcher_.joinable()) return;
        stop_.request();
        searcher_.join();
    }

    unsigned threads_ = 1;
    std::size_t hash_mb_ = 16;
    EvalWeights weights_ = DEFAULT_WEIGHTS;
    std::unique_ptr<Engine> engine_;
    GameRecord game_ = new_game();
    StopFlag stop_;
    std::thread searcher_;
};

}  // namespace

}  // namespace vorn::tools

int main() {
    vorn::tools::Session session;
    for (std::string line; std::getline(std::cin, line);)
        if (!session.handle(line)) break;
    return 0;
}
