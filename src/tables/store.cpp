/*
 * Builds, checks and opens table images, and gives access to their entries in place. open walks
 * the materials in order, maps each file it finds, has check_image compare it with the layout
 * computed from the material, and only then lets attach set the entry pointers. Solved tables take
 * the other route: file_image lays them out as bytes and table_from_image keeps such bytes in
 * memory. Either way the TableData owns the storage its pointers lead into.
 */
#include "tables/store.hpp"

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vorn::tables {

// Numbers are copied and entries read in place with no byte swapping.
static_assert(std::endian::native == std::endian::little, "table files are little-endian");

namespace {

// There is no terminating zero, so sizeof MAGIC is exactly the eight bytes written and compared.
constexpr char MAGIC[8] = {'V', 'O', 'R', 'N', 'T', 'B', 'L', '\n'};

template <typename T>
T read_at(const std::uint8_t* data, std::size_t at) {
    // Copying avoids any demand on the alignment of data; the caller makes sure the bytes are
    // there.
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

template <typename T>
void write_at(std::uint8_t* data, std::size_t at, T value) {
    // The type of value sets how many bytes are written, so callers must pass the field's exact
    // width.
    std::memcpy(data + at, &value, sizeof value);
}

// Points the table at the entries that follow the header of `bytes`.
void attach(TableData& t, const std::uint8_t* bytes, std::size_t size) {
    // Nothing is copied, so bytes must outlive the table. With 10 entries the words fill bytes 64
    // to 83 and the rule bytes 84 to 93.
    t.words = reinterpret_cast<const std::uint16_t*>(bytes + HEADER_BYTES);
    t.rule = bytes + HEADER_BYTES + 2 * t.layout.size();
    t.checksum = read_at<std::uint64_t>(bytes, 24);
    t.file_bytes = size;
}

// Why the image is not a sound table of material `m`, or empty when it is.
std::string check_image(const Material& m, const Layout& layout, const std::uint8_t* bytes,
                        std::size_t size) {
    // The size test comes first, which keeps the header reads below within the image.
    if (size < HEADER_BYTES || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0)
        return "is not a table file";
    if (read_at<std::uint32_t>(bytes, 8) != FORMAT_VERSION)
        return "has format version " + std::to_string(read_at<std::uint32_t>(bytes, 8)) +
               ", expected " + std::to_string(FORMAT_VERSION);
    const Material stored{bytes[12], bytes[13], bytes[14], bytes[15]};
    if (!(stored == m)) return "holds the material " + table_file_name(stored);
    const auto entries = read_at<std::uint64_t>(bytes, 16);
    // The count must match the layout because attach places the rule bytes by layout.size(), not
    // by the header.
    if (entries != layout.size() || size != HEADER_BYTES + 3 * entries) return "has the wrong size";
    // Left for last, as it has to read every entry.
    if (checksum(bytes + HEADER_BYTES, size - HEADER_BYTES) != read_at<std::uint64_t>(bytes, 24))
        return "fails its checksum";
    return {};
}

}  // namespace

std::uint64_t checksum(const std::uint8_t* data, std::size_t bytes) {
    // FNV-1a over 64-bit words: one multiply per eight bytes keeps opening a table cheap.
    std::uint64_t h = 0xcbf29ce484222325;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) h = (h ^ read_at<std::uint64_t>(data, i)) * 0x100000001b3;
    // Bytes short of a full word are mixed in singly: 15 bytes make one word and seven single
    // steps.
    for (; i < bytes; ++i) h = (h ^ data[i]) * 0x100000001b3;
    return h ^ bytes;
}

TableData::~TableData() {
    // Tables built from an image have no mapping; their vector frees itself.
    if (mapping != nullptr) munmap(mapping, mapping_bytes);
}

std::vector<std::uint8_t> file_image(const Material& m, const std::vector<std::uint16_t>& words,
                                     const std::vector<std::uint8_t>& rule) {
    const std::size_t n = words.size();
    // The zero fill also supplies the unused header bytes 32 to 63. rule must hold at least as
    // many entries as words.
    std::vector<std::uint8_t> image(HEADER_BYTES + 3 * n, 0);
    std::memcpy(image.data(), MAGIC, sizeof MAGIC);
    write_at(image.data(), 8, FORMAT_VERSION);
    image[12] = m.mover_men;
    image[13] = m.mover_kings;
    image[14] = m.other_men;
    image[15] = m.other_kings;
    write_at(image.data(), 16, std::uint64_t{n});
    std::memcpy(image.data() + HEADER_BYTES, words.data(), 2 * n);
    std::memcpy(image.data() + HEADER_BYTES + 2 * n, rule.data(), n);
    // The entries must already be in place, since the sum is taken over them.
    write_at(image.data(), 24, checksum(image.data() + HEADER_BYTES, 3 * n));
    return image;
}

std::unique_ptr<TableData> table_from_image(const Material& m, std::vector<std::uint8_t> image) {
    auto t = std::make_unique<TableData>(m);
    // The move comes before attach so that the pointers lead into the vector the table keeps. The
    // image has to match m, as it is not checked here.
    t->owned = std::move(image);
    attach(*t, t->owned.data(), t->owned.size());
    return t;
}

}  // namespace vorn::tables

namespace vorn {

std::variant<Tables, TablesOpenError> Tables::open(const std::string& directory) {
    std::error_code ec;
    // With ec, a failed query yields false instead of throwing.
    if (!std::filesystem::is_directory(directory, ec))
        return TablesOpenError{true, "no table directory '" + directory + "'"};
    auto impl = std::make_shared<Impl>();
    for (const Material& m : table_materials(MAX_TABLE_PIECES)) {
        const std::string path = (std::filesystem::path(directory) / table_file_name(m)).string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that does not open is skipped, so a partial set is accepted and look_up reports
        // MissingTable for the rest.
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            return TablesOpenError{false, "the table file '" + path + "' cannot be read"};
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        // The mapping stays valid after the descriptor is closed, and pages are read in as they
        // are touched.
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return TablesOpenError{false, "the table file '" + path + "' cannot be mapped"};
        auto t = std::make_unique<tables::TableData>(m);
        // Handing the mapping over before the check lets the destructor unmap it if the check
        // fails.
        t->mapping = map;
        t->mapping_bytes = size;
        const auto* bytes = static_cast<const std::uint8_t*>(map);
        const std::string fault = tables::check_image(m, t->layout, bytes, size);
        if (!fault.empty()) return TablesOpenError{false, "the table file '" + path + "' " + fault};
        tables::attach(*t, bytes, size);
        impl->add(std::move(t));
    }
    return Tables{std::move(impl)};
}

std::vector<Material> Tables::materials() const {
    std::vector<Material> out;
    // The order is the one open added them in, that of table_materials.
    for (const auto& t : impl_->tables) out.push_back(t->material);
    return out;
}

int Tables::pieces() const {
    // Stays 0 when no table was found; smaller materials may be missing below the maximum.
    int most = 0;
    for (const auto& t : impl_->tables) most = std::max(most, t->material.pieces());
    return most;
}

}  // namespace vorn
