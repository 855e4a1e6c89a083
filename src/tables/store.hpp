#pragma once

// Tables in memory, whether mapped from files or just solved, and the entry encoding they share.
//
// A table file is a 64-byte header followed by one 16-bit word per entry and then one byte per
// entry, all little-endian. Header: the text "VORNTBL\n", the format version (32 bits), the
// material (mover men, mover kings, other men, other kings; a byte each), the entry count and
// a checksum of everything after the header (64 bits each), zeros to 64 bytes.
// The word holds the value in its top two bits (0 draw, 1 win, 2 loss) and the plies to the end
// below; the byte holds the plies to the next capture or the end under the 150-action rule, or
// BEYOND_RULE.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tables/layout.hpp"
#include "vorn/tables.hpp"

namespace vorn::tables {

inline constexpr std::uint16_t VALUE_MASK = 0xc000;
inline constexpr std::uint16_t DISTANCE_MASK = 0x3fff;
inline constexpr std::uint16_t DRAW_WORD = 0x0000;
inline constexpr std::uint16_t WIN_WORD = 0x4000;
inline constexpr std::uint16_t LOSS_WORD = 0x8000;
// Only while solving: not yet decided.
inline constexpr std::uint16_t UNKNOWN_WORD = 0xc000;

inline constexpr std::uint32_t FORMAT_VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 64;

constexpr std::uint16_t value_of(std::uint16_t word) {
    return word & VALUE_MASK;
}
constexpr std::uint16_t distance_of(std::uint16_t word) {
    return word & DISTANCE_MASK;
}

// The 64-bit checksum the header keeps.
std::uint64_t checksum(const std::uint8_t* data, std::size_t bytes);

struct TableData {
    Material material;
    Layout layout;
    const std::uint16_t* words = nullptr;
    const std::uint8_t* rule = nullptr;
    std::uint64_t checksum = 0;
    std::uint64_t file_bytes = 0;
    // Either a mapping of a file or the solved entries themselves.
    void* mapping = nullptr;
    std::size_t mapping_bytes = 0;
    std::vector<std::uint8_t> owned;

    TableData(Material m) : material(m), layout(m) {}
    TableData(const TableData&) = delete;
    TableData& operator=(const TableData&) = delete;
    ~TableData();
};

constexpr std::size_t material_code(const Material& m) {
    return ((static_cast<std::size_t>(m.mover_men) * 6 + m.mover_kings) * 6 + m.other_men) * 6 +
           m.other_kings;
}

}  // namespace vorn::tables

namespace vorn {

struct Tables::Impl {
    std::vector<std::unique_ptr<tables::TableData>> tables;
    std::array<const tables::TableData*, 6 * 6 * 6 * 6> by_material{};

    const tables::TableData* find(const Material& m) const {
        if (m.mover_men > 5 || m.mover_kings > 5 || m.other_men > 5 || m.other_kings > 5)
            return nullptr;
        return by_material[tables::material_code(m)];
    }
    void add(std::unique_ptr<tables::TableData> t) {
        by_material[tables::material_code(t->material)] = t.get();
        tables.push_back(std::move(t));
    }
};

}  // namespace vorn

namespace vorn::tables {

// The entry word and rule byte of any board of at most MAX_TABLE_PIECES pieces, for its side to
// move; a finished game is answered from the board alone.
struct Looked {
    std::uint16_t word;
    std::uint8_t rule;
};
std::variant<Looked, ProbeError> look_up(const Tables::Impl& tables, const Board& b);

// Lays a solved table out as its file's bytes, header included.
std::vector<std::uint8_t> file_image(const Material& m, const std::vector<std::uint16_t>& words,
                                     const std::vector<std::uint8_t>& rule);
// A table whose entries are the image's, held in memory.
std::unique_ptr<TableData> table_from_image(const Material& m, std::vector<std::uint8_t> image);

}  // namespace vorn::tables
