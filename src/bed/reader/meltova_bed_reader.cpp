#include "bed/reader/meltova_bed_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <htslib/kstring.h>
#include <sys/stat.h>

#include "utils/hts_end_of_file.hpp"
#include "utils/hts_path.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::reader";

Report os_failure(const char* fallback) {
    const int error = errno;
    return error != 0 ? Report::from_errno(error) : Report(fallback);
}

Report open_failure(Report cause, const std::string& path) {
    cause.context("Failed to open tabix file");
    if (path == "-") {
        cause.note("Meltova can only read calls from local .bed.gz files as it also needs to load the tabix index");
    } else if (std::filesystem::path(path).extension() == ".gz") {
        cause.suggestion("You can create a tabix index with:\n\ntabix " + path);
    } else {
        cause.suggestion("You can compress and index the calls file with:\n\nbgzip " + path + "\ntabix " + path +
                         ".gz");
    }
    return cause;
}

// The file opened for BGZF reading, refused when it ends without the end-of-file block: a calls file cut short would
// read as one without the calls past the cut.
Result<hts::BgzfPtr> open_whole(const std::string& path) {
    const std::string local = hts_local_path(path);
    errno = 0;
    hts::BgzfPtr file(bgzf_open(local.c_str(), "r"));
    if (!file) return open_failure(os_failure("could not open the file for BGZF reading"), path);
    if (Status whole = hts::check_end_of_file(file.get(), path); !whole.ok()) {
        return std::move(whole).error().context("Failed to open tabix file");
    }
    return file;
}

bool newer_than(const std::string& path, const std::string& other) {
    struct stat file {};
    struct stat index {};
    if (::stat(path.c_str(), &file) != 0 || ::stat(other.c_str(), &index) != 0) return false;
    if (file.st_mtim.tv_sec != index.st_mtim.tv_sec) return file.st_mtim.tv_sec > index.st_mtim.tv_sec;
    return file.st_mtim.tv_nsec > index.st_mtim.tv_nsec;
}

// The contig and 0-based half-open range of a line by the BED preset: the contig in column 1, the start in column 2,
// the end in column 3 (start + 1 when absent or not after the start). False when they cannot be read.
bool bed_interval(std::string_view line, std::string_view& contig, hts_pos_t& beg, hts_pos_t& end) {
    const std::size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos || first_tab == 0) return false;
    contig = line.substr(0, first_tab);
    const std::string_view rest = line.substr(first_tab + 1);
    const std::size_t second_tab = rest.find('\t');
    const std::string_view start_text = rest.substr(0, second_tab);
    const auto [start_end, start_error] =
        std::from_chars(start_text.data(), start_text.data() + start_text.size(), beg);
    if (start_error != std::errc() || start_end != start_text.data() + start_text.size() || beg < 0) return false;
    end = beg + 1;
    if (second_tab == std::string_view::npos) return true;
    const std::string_view end_rest = rest.substr(second_tab + 1);
    const std::string_view end_text = end_rest.substr(0, end_rest.find('\t'));
    hts_pos_t parsed = 0;
    const auto [stop, error] = std::from_chars(end_text.data(), end_text.data() + end_text.size(), parsed);
    if (error != std::errc() || stop != end_text.data() + end_text.size()) return false;
    if (parsed > beg) end = parsed;
    return true;
}

// What the record reader of a query shares with it: the index, the iterator, and whether the last line handed out
// could not be placed (its coordinates or contig unreadable).
struct LineReader {
    tbx_t* index;
    const hts_itr_t* iterator;
    std::string contig;  // scratch for the contig lookup
    bool unplaced = false;
};

// The iterator's record reader: tabix's BED reading, except that a line whose coordinates cannot be read is handed
// out flagged, placed inside the query, instead of ending the iteration. Meta lines ("#") are passed over.
int read_line(BGZF* file, void* data, void* record, int* tid, hts_pos_t* beg, hts_pos_t* end) {
    auto& reader = *static_cast<LineReader*>(data);
    auto& line = *static_cast<kstring_t*>(record);
    int result = 0;
    do {
        result = bgzf_getline(file, '\n', &line);
    } while (result >= 0 && line.l > 0 && line.s[0] == reader.index->conf.meta_char);
    if (result < 0) return result;

    std::string_view contig;
    reader.unplaced = true;
    if (bed_interval(std::string_view(line.s, line.l), contig, *beg, *end)) {
        reader.contig.assign(contig);
        *tid = tbx_name2id(reader.index, reader.contig.c_str());
        reader.unplaced = *tid < 0;
    }
    if (reader.unplaced) {
        *tid = reader.iterator->tid;
        *beg = reader.iterator->beg;
        *end = reader.iterator->beg + 1;
    }
    return result;
}

Report read_failure(const std::string& path) {
    return Report(fmt::format("could not read the compressed data of {}", path))
        .context("Failed to read record from tabix file")
        .context("Failed to query tabix file");
}

Report iterator_failure() { return Report("could not start the index iterator").context("Failed to query tabix file"); }

}  // namespace

Result<MeltovaBedReader> MeltovaBedReader::open(const std::string& path) {
    using log::kv;
    MELTOVA_SPAN(Debug, "new", kv("bed_path", path));
    const std::string local = hts_local_path(path);
    const std::string index_path = local + ".tbi";
    errno = 0;
    hts::TbxPtr index(tbx_index_load3(local.c_str(), index_path.c_str(), HTS_IDX_SILENT_FAIL));
    if (!index) {
        Report cause = os_failure("could not load the tabix index");
        struct stat file {};
        struct stat tbi {};
        // An existing file without its index is named so, rather than by the errno htslib left.
        if (path != "-" && ::stat(local.c_str(), &file) == 0 && ::stat(index_path.c_str(), &tbi) != 0 &&
            errno == ENOENT) {
            cause = Report(fmt::format("it has no tabix index: `{}.tbi` does not exist", path));
        }
        Report failure = open_failure(std::move(cause), path);
        // `tabix -C` writes a CSI index, which is not looked for.
        struct stat csi {};
        if (path != "-" && ::stat((local + ".csi").c_str(), &csi) == 0) {
            failure.note("`" + path + ".csi` is a CSI index, which the calls reader does not read");
        }
        return failure;
    }
    // The contig dictionary is made on first use when the index names none: made here, queries only read it.
    tbx_name2id(index.get(), "");
    MELTOVA_TRY_ASSIGN(hts::BgzfPtr file, open_whole(path));

    if (newer_than(local, index_path)) {
        const std::string message = "Tabix index for " + path +
                                    " appears to be older than the BED file. This can cause query errors. Regenerate "
                                    "it with: tabix " +
                                    path;
        MELTOVA_WARN(message);
    }
    return MeltovaBedReader(path, std::move(index), std::move(file));
}

Result<MeltovaBedReader> MeltovaBedReader::reopen() const {
    MELTOVA_TRY_ASSIGN(hts::BgzfPtr file, open_whole(path_));
    return MeltovaBedReader(path_, index_, std::move(file));
}

std::vector<std::string> MeltovaBedReader::sequence_names() const {
    int count = 0;
    const std::unique_ptr<const char*, decltype(&std::free)> names(tbx_seqnames(index_.get(), &count), &std::free);
    std::vector<std::string> sequences;
    if (!names) return sequences;
    sequences.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) sequences.emplace_back(names.get()[i]);
    return sequences;
}

Result<std::vector<SimpleMeltovaBedRecord>> MeltovaBedReader::query(std::string_view contig, std::uint64_t first,
                                                                    std::uint64_t last) {
    std::vector<SimpleMeltovaBedRecord> records;
    MELTOVA_TRY(query_into(contig, first, last, records));
    return records;
}

Status MeltovaBedReader::query_into(std::string_view contig, std::uint64_t first, std::uint64_t last,
                                    std::vector<SimpleMeltovaBedRecord>& records) {
    using log::kv;
    MELTOVA_SPAN(Debug, "query", kv("region", fmt::format("{}:{}-{}", contig, first, last)));
    records.clear();
    const int tid = tbx_name2id(index_.get(), std::string(contig).c_str());
    constexpr std::uint64_t kMaxPosition = std::numeric_limits<hts_pos_t>::max();
    const std::uint64_t begin = first > 0 ? first - 1 : 0;
    if (tid < 0 || last <= begin || begin >= kMaxPosition) return success();

    hts::HtsItrPtr iterator(hts_itr_query(index_->idx, tid, static_cast<hts_pos_t>(begin),
                                          static_cast<hts_pos_t>(std::min(last, kMaxPosition)), read_line));
    if (!iterator) return iterator_failure();

    LineReader reader{index_.get(), iterator.get(), {}};
    hts::KString line;
    int result = 0;
    while ((result = hts_itr_next(file_.get(), iterator.get(), &line.text, &reader)) >= 0) {
        const std::string_view text(line.text.s, line.text.l);
        std::optional<Report> problem;
        if (reader.unplaced) {
            problem = Report("could not read the contig and coordinates of the line")
                          .context("Failed to read record from tabix file");
        } else {
            auto record = SimpleMeltovaBedRecord::parse(text);
            if (record.ok()) {
                records.push_back(std::move(record).value());
                continue;
            }
            problem = std::move(record).error().context("Failed to parse meltova BED record");
        }
        MELTOVA_WARN("Failed to read record", kv("error", problem->message()));
    }
    if (result < -1 || hts::stream_failed(file_.get())) return read_failure(path_);
    return success();
}

Result<std::optional<std::uint64_t>> MeltovaBedReader::first_start_from(std::string_view contig, std::uint64_t begin) {
    const std::string name(contig);
    const int tid = tbx_name2id(index_.get(), name.c_str());
    constexpr std::uint64_t kMaxPosition = std::numeric_limits<hts_pos_t>::max();
    // A tabix index holds no row that ends past 2^29.
    constexpr std::uint64_t kTabixReach = std::uint64_t{1} << 29;
    const bool beyond = begin >= kMaxPosition || (hts_idx_fmt(index_->idx) == HTS_FMT_TBI && begin >= kTabixReach);
    if (tid < 0 || beyond) return std::optional<std::uint64_t>();
    const auto position = static_cast<hts_pos_t>(begin);

    // The rows of a contig are sorted by start: read in order from one that starts at `begin` or before, they reach the
    // first that starts at `begin` or later, if any, before the rows of the next contig. The query of a region costs
    // one index lookup per 16 kb window in it, so the region before `begin` grows from one window until it holds rows.
    constexpr std::uint64_t kWindow = std::uint64_t{1} << 14;
    for (std::uint64_t span = kWindow;; span *= 2) {
        const auto from = static_cast<hts_pos_t>(begin > span ? begin - span : 0);
        const hts::HtsItrPtr probe(hts_itr_query(index_->idx, tid, from, position + 1, read_line));
        if (!probe) return iterator_failure();
        if (probe->n_off > 0) return read_first_from(probe->off[0].u, contig, begin);
        if (from == 0) break;
    }
    // No row starts at `begin` or before: the first row of the contig, if any, is the first one past it.
    hts::HtsItrPtr iterator(hts_itr_query(index_->idx, tid, position, HTS_POS_MAX, read_line));
    if (!iterator) return iterator_failure();
    LineReader reader{index_.get(), iterator.get(), {}};
    hts::KString line;
    int result = 0;
    while ((result = hts_itr_next(file_.get(), iterator.get(), &line.text, &reader)) >= 0) {
        if (!reader.unplaced) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(iterator->curr_beg));
    }
    if (result < -1 || hts::stream_failed(file_.get())) return read_failure(path_);
    return std::optional<std::uint64_t>();
}

Result<std::optional<std::uint64_t>> MeltovaBedReader::read_first_from(std::uint64_t offset, std::string_view contig,
                                                                       std::uint64_t begin) {
    // The contigs asked for in file order start their reads in the block where the last one stopped: kept, it is
    // decompressed once.
    constexpr int kCacheBytes = 1 << 20;
    bgzf_set_cache_size(file_.get(), kCacheBytes);
    if (bgzf_seek(file_.get(), static_cast<std::int64_t>(offset), SEEK_SET) < 0) return read_failure(path_);
    hts::KString line;
    int result = 0;
    while ((result = bgzf_getline(file_.get(), '\n', &line.text)) >= 0) {
        if (line.text.l > 0 && line.text.s[0] == index_->conf.meta_char) continue;
        std::string_view name;
        hts_pos_t start = 0;
        hts_pos_t end = 0;
        if (!bed_interval(std::string_view(line.text.s, line.text.l), name, start, end)) continue;
        if (name != contig) break;
        if (static_cast<std::uint64_t>(start) >= begin) return std::optional<std::uint64_t>(start);
    }
    if (result < -1 || hts::stream_failed(file_.get())) return read_failure(path_);
    return std::optional<std::uint64_t>();
}

}  // namespace meltova::bed
