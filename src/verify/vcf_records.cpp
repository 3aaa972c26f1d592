/*
 * Reads the records of a VCF or BCF file and passes each one, unpacked, to a visitor together with
 * the header's field lookups. With no regions, the file is streamed once through VcfInput with
 * decompression threads. With regions, the file is first checked for an index and an intact end.
 * An htslib synced reader then seeks through the index to each region in turn, giving every region
 * its own header copy and HeaderFields. Each step's error is wrapped with the path and the step
 * that failed.
 */
#include "verify/vcf_records.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "convert/vcf_input.hpp"
#include "io/formats/vcf_input_kind.hpp"
#include "utils/errno_report.hpp"
#include "utils/hts_end_of_file.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::verify {

namespace {

// htslib reads "-" as standard input; a file of that name is reached through the working directory.
std::string hts_name(const std::string& path) { return path == "-" ? std::string("./-") : path; }

// Clamps the count to 2..1024 before the cast to int: 0 or 1 gives 2, and 5000 gives 1024.
int reader_threads(std::size_t threads) {
    return static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(threads, 2), 1024));
}

bool file_exists(const std::string& path) {
    std::error_code error;
    // Any error from the status query counts as absent, as does not_found.
    return std::filesystem::status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

Report unreadable_record(const std::string& path, Report cause) {
    return std::move(cause).context(fmt::format("Failed to read VCF record from {}", path));
}

Status read_whole(const std::string& path, std::size_t threads, int unpack, const RecordVisitor& visit) {
    if (std::optional<Report> other = formats::not_vcf(path, formats::VcfReading::Whole)) {
        return std::move(*other).context(fmt::format("Failed to open VCF: {}", path));
    }
    auto input = convert::VcfInput::open(hts_name(path));
    if (!input.ok()) return std::move(input).error().context(fmt::format("Failed to open VCF: {}", path));
    if (Status set = input->set_threads(static_cast<std::size_t>(reader_threads(threads))); !set.ok()) {
        return std::move(set).error().context("Failed to set reader threads");
    }
    HeaderFields fields(input->header());
    for (;;) {
        auto next = input->next();
        if (!next.ok()) return unreadable_record(path, std::move(next).error());
        // A successful next that yields no record marks the end of the file.
        if (!*next) return success();
        // Unpacks only the parts named in `unpack` before the visitor sees the record; a failed
        // unpack stops the whole read.
        if (bcf_unpack(input->record(), unpack) != 0) {
            return unreadable_record(path, Report("htslib could not unpack the record"));
        }
        visit(input->record(), fields);
    }
}

std::string sr_error(const bcf_srs_t* readers) {
    const char* text = bcf_sr_strerror(readers->errnum);
    return text != nullptr ? std::string(text) : std::string("htslib could not read the file");
}

Status read_region(bcf_srs_t* readers, const std::string& path, const types::RegionText& text, int unpack,
                   HeaderFields& fields, const RecordVisitor& visit) {
    const bcf_hdr_t* header = fields.header();
    // Resolves the region text against the header's contigs; the predicate tells resolve whether a
    // name is a declared contig.
    MELTOVA_TRY_ASSIGN(
        const types::RegionString region,
        text.resolve([&](const std::string& name) { return bcf_hdr_name2id(header, name.c_str()) >= 0; })
            .with_context([&] { return fmt::format("Failed to read region `{}` of {}", text.text(), path); }));
    const int rid = bcf_hdr_name2id(header, region.chromosome.c_str());
    if (rid < 0) {
        return Report(fmt::format("the header of {} declares no contig `{}`", path, region.chromosome))
            .context(fmt::format("Chromosome `{}` not found in VCF", region.chromosome));
    }
    // The typed bounds are 1-based and inclusive; records are compared by their 0-based position.
    const std::int64_t first = region.start ? static_cast<std::int64_t>(*region.start) - 1 : 0;
    // Without an end the region runs to the largest position: start 100 and no end give first 99
    // and last the int64 maximum.
    const std::int64_t last =
        region.end ? static_cast<std::int64_t>(*region.end) - 1 : std::numeric_limits<std::int64_t>::max();
    // A contig that the header declares but the index does not list has no records; seeking to it would leave the
    // reader at the end.
    bool indexed = false;
    // A reader without a regions list counts as indexing no contig.
    for (int i = 0; readers->regions != nullptr && i < readers->regions->nseqs && !indexed; ++i) {
        indexed = region.chromosome == readers->regions->seq_names[i];
    }
    if (!indexed) return success();
    if (bcf_sr_seek(readers, region.chromosome.c_str(), first) < 0) {
        return Report(sr_error(readers)).context(fmt::format("Failed to fetch region {}", types::to_string(region)));
    }
    // Only one reader was added, so index 0 holds its record. The loop stops at the first record
    // on another contig or past `last`, and skips records the seek returns before `first`.
    while (bcf_sr_next_line(readers) > 0) {
        bcf1_t* record = bcf_sr_get_line(readers, 0);
        if (record == nullptr) continue;
        if (record->rid != rid || record->pos > last) break;
        if (record->pos < first) continue;
        if (bcf_unpack(record, unpack) != 0) {
            return unreadable_record(path, Report("htslib could not unpack the record"));
        }
        visit(record, fields);
    }
    // After the loop, an error code or a damaged stream separates a read that stopped on failure
    // from one that reached the region's end.
    if (readers->errnum != 0) return unreadable_record(path, Report(sr_error(readers)));
    if (hts::stream_failed(readers->readers[0].file)) return unreadable_record(path, hts::damaged_stream(path));
    return success();
}

// A file cut short would read as one without the records past the cut.
Status check_whole(const std::string& path) {
    // errno is cleared so that a failed open reports the error of hts_open, not a stale one.
    errno = 0;
    const hts::HtsFilePtr file(hts_open(hts_name(path).c_str(), "r"));
    if (!file) return errno_report("htslib could not open the file");
    return hts::check_end_of_file(file.get(), path);
}

// Region reads run without decompression threads: htslib's threaded reader cannot seek again once a block failed to
// decode.
Status read_regions(const std::string& path, std::span<const types::RegionText> regions, int unpack,
                    const RecordVisitor& visit) {
    if (std::optional<Report> other = formats::not_vcf(path, formats::VcfReading::Indexed)) {
        return std::move(*other).context("Failed to open indexed VCF: " + path);
    }
    MELTOVA_TRY(ensure_index_exists(path));
    MELTOVA_TRY(check_whole(path).with_context([&] { return "Failed to open indexed VCF: " + path; }));
    hts::BcfSrsPtr readers(bcf_sr_init());
    if (!readers) return Report("htslib could not create a reader").context("Failed to open indexed VCF: " + path);
    // With BCF_SR_REQUIRE_IDX the synced reader refuses a file it finds no index for.
    bcf_sr_set_opt(readers.get(), BCF_SR_REQUIRE_IDX);
    if (bcf_sr_add_reader(readers.get(), hts_name(path).c_str()) != 1) {
        return Report(sr_error(readers.get())).context(fmt::format("Failed to open indexed VCF: {}", path));
    }
    for (const types::RegionText& region : regions) {
        // Each region works on its own copy of the header, freed when that region is done.
        const hts::BcfHdrPtr header(bcf_hdr_dup(bcf_sr_get_header(readers.get(), 0)));
        if (!header)
            return Report("htslib could not copy the VCF header").context("Failed to open indexed VCF: " + path);
        HeaderFields fields(header.get());
        MELTOVA_TRY(read_region(readers.get(), path, region, unpack, fields, visit));
    }
    return success();
}

}  // namespace

Status read_vcf_records(const std::string& path, std::span<const types::RegionText> regions, std::size_t threads,
                        int unpack, const RecordVisitor& visit) {
    // A missing file fails before any format probing, with a plain not-found message.
    if (!file_exists(path)) return Report(fmt::format("VCF file `{}` not found", path));
    if (regions.empty()) return read_whole(path, threads, unpack, visit);
    return read_regions(path, regions, unpack, visit);
}

Status ensure_index_exists(const std::string& path) {
    // A CSI index is accepted for any file without opening it.
    if (file_exists(path + ".csi")) return success();
    if (file_exists(path + ".tbi")) {
        // A tabix index serves BGZF-compressed VCF only, never BCF.
        const hts::HtsFilePtr file(hts_open(hts_name(path).c_str(), "r"));
        // The file is opened only to read its detected format; a .tbi next to a BCF or an
        // uncompressed VCF falls through to the error.
        if (file && hts_get_format(file.get())->format == vcf && hts_get_format(file.get())->compression == bgzf) {
            return success();
        }
    }
    return Report(fmt::format("VCF index not found: `{}.csi`. Create with `bcftools index {}`", path, path));
}

}  // namespace meltova::verify
