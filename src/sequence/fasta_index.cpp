/*
 * Parses a `.fai` file line by line into a name-to-length map and, from each line's offset and
 * line layout, the furthest byte any sequence's bases reach. Any malformed line fails the whole
 * read, naming the line.
 */
#include "sequence/fasta_index.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "utils/read_file.hpp"
#include "utils/utf8.hpp"

namespace meltova::sequence {

namespace {

// Name, length, offset, bases per line, bytes per line; FASTQ indexes add a sixth column.
constexpr std::size_t kColumns = 5;

// The name must be non-empty. The next four tab-separated fields must each be a whole unsigned
// number; any field after them, such as FASTQ's sixth, is left unread.
bool parse_line(std::string_view line, std::string_view& name, std::array<std::uint64_t, kColumns - 1>& numbers) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) return false;
    name = line.substr(0, tab);
    for (std::uint64_t& number : numbers) {
        const std::size_t from = tab + 1;
        tab = std::min(line.find('\t', from), line.size());
        const auto [end, error] = std::from_chars(line.data() + from, line.data() + tab, number);
        // This rejects an empty field, a non-digit, and trailing text within a field.
        if (error != std::errc() || end != line.data() + tab || from == tab) return false;
    }
    return true;
}

}  // namespace

Result<FastaIndex> FastaIndex::read(const std::string& fasta_path) {
    const std::string path = fasta_path + ".fai";
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return std::move(bytes).error().context(fmt::format("Failed to read {}", quoted(path)));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    FastaIndex index;
    std::size_t number = 0;
    // A final newline ends the loop cleanly; an empty line in the middle fails parsing.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        std::string_view name;
        std::array<std::uint64_t, kColumns - 1> numbers{};
        // Bases per line must be nonzero, because it divides below. Bytes per line must cover the
        // bases.
        if (!parse_line(line, name, numbers) || numbers[2] == 0 || numbers[3] < numbers[2]) {
            return Report(fmt::format("line {} of {} is not a FASTA index line", number, quoted(path)));
        }
        const auto [length, offset, line_bases, line_bytes] = numbers;
        // If a name repeats, the first length is kept.
        index.lengths_.emplace(name, length);
        if (length > 0) {
            const std::uint64_t last = length - 1;
            // Byte just past the last base: length 150, offset 6, 60 bases in 61 bytes per line
            // gives last 149, 2 full lines (122 bytes), plus 29 + 1, so 158.
            index.data_end_ =
                std::max(index.data_end_, offset + last / line_bases * line_bytes + last % line_bases + 1);
        }
    }
    return index;
}

std::optional<std::uint64_t> FastaIndex::length(std::string_view name) const {
    const auto found = lengths_.find(std::string(name));
    if (found == lengths_.end()) return std::nullopt;
    return found->second;
}

}  // namespace meltova::sequence
