/*
 * Writes BED output, plain or BGZF, into a staged file and gives a BGZF file its tabix index.
 * `open` stages the output, opens the sink on the staged path and writes the header line.
 * `write_part` then appends text parts, and compressed parts go through an appender that can index
 * them as they are added. `finish` completes the sink and writes the index, either the one
 * gathered while appending or one built from the finished file, and `close` finishes and then
 * commits.
 */
#include "bed/writer/bed_output.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <htslib/tbx.h>
#include <sys/stat.h>

#include "utils/file_size_limit.hpp"
#include "utils/hts_path.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::writer";
// The tabix index written beside a BGZF file.
constexpr std::string_view kIndexSuffix = ".tbi";

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Quotes and backslashes are escaped with a backslash, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Result<BedOutput> BedOutput::open(const std::string& path, BedFormat format, std::string_view header) {
    using log::kv;
    MELTOVA_SPAN(Info, "BedWriter", kv("format", name(format)), kv("path", path));
    auto staged = StagedOutput::create(path, index_family(format));
    if (!staged.ok()) return std::move(staged).error().context("Failed to create output");
    auto sink = BedSink::open(staged->path(), format);
    if (!sink.ok()) return std::move(sink).error().context("Failed to create output");
    // Reserved now, so that an index name too long for its folder fails before the work.
    if (sink->compressed()) MELTOVA_TRY(staged->companion(kIndexSuffix).context("Failed to create output"));
    Status written = sink->write(header);
    if (written.ok()) written = sink->write('\n');
    if (!written.ok()) return std::move(written).error().context("Failed to write header");
    MELTOVA_DEBUG("Writing reads to BED");
    return BedOutput(path, std::move(staged).value(), std::move(sink).value(), format);
}

Status BedOutput::check_limits(const std::string& path, BedFormat format) {
    // Only BGZF output reserves room for an index name in the limit check.
    const std::string_view index = format == BedFormat::BedGz ? kIndexSuffix : std::string_view();
    return check_output_limits(path, index_family(format), index).context("Failed to create output");
}

Status BedOutput::start_parts() {
    MELTOVA_TRY_ASSIGN(bgzf::PartAppender parts, bgzf::PartAppender::start(sink_.stream()));
    // An index is gathered alongside the parts only when the output is staged.
    if (staged_.staged()) {
        auto index = bgzf::LineIndex::tabix(tbx_conf_bed, parts.offset());
        if (!index.ok()) return std::move(index).error().context("Failed to create tabix index");
        parts.index_with(std::move(index).value());
    }
    parts_.emplace(std::move(parts));
    return success();
}

Status BedOutput::checked(Status written) const { return report_size_limit(staged_, std::move(written)); }

Status BedOutput::write_part(bgzf::TextPart& part, std::string_view contig) {
    return checked(append_part(part, contig));
}

Status BedOutput::append_part(bgzf::TextPart& part, std::string_view contig) {
    // Plain parts are written as their text, with no index bookkeeping.
    if (!part.compressed()) return sink_.write(part.plain_text());
    MELTOVA_TRY(part.finish());
    // A part with no blocks adds nothing and takes no contig number. The appender is started by
    // the first non-empty compressed part.
    if (part.blocks().empty()) return success();
    if (!parts_) MELTOVA_TRY(start_parts());
    // Parts of one contig that come in a row share a number. Each change of contig, including a
    // return to an earlier one, takes the next number.
    if (contig_number_ < 0 || contig != contig_) {
        contig_ = contig;
        ++contig_number_;
    }
    return parts_->append(part, contig_number_, contig_).with_context([&] { return "Failed to create tabix index"; });
}

Result<StagedOutput> BedOutput::finish() && {
    MELTOVA_SPAN(Debug, "close");
    // This is read before the sink is moved into `finish`, because the error message and the index
    // step depend on it.
    const bool compressed = sink_.compressed();
    Status finished = checked(std::move(sink_).finish());
    if (!finished.ok()) {
        return std::move(finished).error().context(compressed ? "Failed to finish BGZF writer"
                                                              : "Failed to flush BED writer");
    }
    if (compressed) {
        // The index is written next to the data under its temporary name, and renamed with it.
        auto index = staged_.companion(kIndexSuffix);
        if (!index.ok()) return std::move(index).error().context("Failed to create tabix index");
        // An index gathered during appending is saved as it is. Without one, for example when no
        // compressed part was appended, the index is built from the finished staged file, with
        // `path_` shown in its messages. When the staged output gives no companion name, no index
        // is written.
        if (*index && parts_ && parts_->indexed()) {
            MELTOVA_TRY(parts_->save_index(**index).context("Failed to create tabix index"));
            MELTOVA_INFO("Created tabix index", log::kv("path", path_));
        } else if (*index) {
            MELTOVA_TRY(build_tabix_index(staged_.path(), path_));
        }
    }
    return std::move(staged_);
}

Status BedOutput::close() && {
    MELTOVA_TRY_ASSIGN(StagedOutput finished, std::move(*this).finish());
    return finished.commit().with_context([&] { return fmt::format("Failed to write BED output `{}`", path_); });
}

Status build_tabix_index(const std::string& path, const std::string& shown_path) {
    std::string error;
    // `c_str` would end the path at an interior null byte, so such a path is refused before it
    // reaches htslib.
    if (path.find('\0') != std::string::npos) {
        error = "path or sequence name contains interior null byte";
    } else if (!is_regular_file(path)) {
        error = "file not found: " + quoted(shown_path);
    } else {
        // A min_shift of 0 asks htslib for a TBI index. A return of -2 is reported as a file that
        // is not BGZF-compressed, and any other nonzero return as a general failure.
        const int result = tbx_index_build3(hts_local_path(path).c_str(), nullptr, 0, 0, &tbx_conf_bed);
        if (result == 0) {
            MELTOVA_INFO("Created tabix index", log::kv("path", shown_path));
            return success();
        }
        error = result == -2 ? "file is not BGZF-compressed: " + quoted(shown_path)
                             : "failed to build tabix index for " + quoted(shown_path);
    }
    return Report(error)
        .context("Failed to create tabix index")
        .note("The rows of a BGZF BED file must be grouped by contig and sorted by start for tabix");
}

}  // namespace meltova::bed
