/*
 * Loads the true single-base variants of the selected regions from an indexed VCF or BCF into a
 * `TruthSet`. `load` checks the file and its CSI index, opens a `RegionReader`, looks up the
 * header's PASS filter id, then reads each region whose contig the header declares. Every record
 * of a region goes to `add_record`, which inserts its qualifying REF/ALT pairs into that contig's
 * `ContigTruth`. `ContigTruth` packs position, REF and ALT into one 64-bit key kept in a hash set.
 * `load_truth_vcf` is the public entry and adds a tracing span and the outer error context.
 */
#include "train/truth_set.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>
#include <sys/stat.h>

#include "io/formats/vcf_input_kind.hpp"
#include "utils/hts_end_of_file.hpp"
#include "utils/hts_handles.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kLogTarget = "meltova::train";

// True when `stat` succeeds; a path that exists but cannot be stat'ed counts as missing.
bool file_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The true variants of one record: one-base ALTs of a one-base REF (neither N), when the record passes.
void add_record(bcf1_t& record, int pass_id, ContigTruth& truth) {
    // Only the FILTER fields are unpacked, since REF and ALT are already available; a record whose
    // unpack fails is skipped, not reported.
    if (bcf_unpack(&record, BCF_UN_FLT) != 0) return;
    // A record with filters must list `pass_id` among them. When the header declares no PASS,
    // `pass_id` is -2, which matches no filter id, so only records without any FILTER value are
    // kept.
    if (record.d.n_flt > 0 &&
        std::find(record.d.flt, record.d.flt + record.d.n_flt, pass_id) == record.d.flt + record.d.n_flt) {
        return;
    }
    // Needs at least one ALT and a REF of exactly one character; a multi-base REF such as "AC"
    // rejects every ALT of the record.
    if (record.n_allele < 2 || std::char_traits<char>::length(record.d.allele[0]) != 1) return;
    const types::Base ref = types::base_from_char(record.d.allele[0][0]);
    if (ref == types::Base::N) return;
    for (int i = 1; i < record.n_allele; ++i) {
        const char* alt_text = record.d.allele[i];
        if (std::char_traits<char>::length(alt_text) != 1) continue;
        const types::Base alt = types::base_from_char(alt_text[0]);
        // `record.pos` is htslib's 0-based position. An ALT equal to REF is skipped, and a pair
        // seen twice collapses in the set.
        if (alt != types::Base::N && alt != ref) truth.insert(static_cast<std::uint64_t>(record.pos), ref, alt);
    }
}

// Reads the records of [start, end) of one contig through either index kind of the file's format.
class RegionReader {
  public:
    static Result<RegionReader> open(const std::string& path, const std::string& index_path) {
        RegionReader reader;
        reader.path_ = path;
        reader.file_.reset(hts_open(path.c_str(), "r"));
        if (!reader.file_) {
            return Report::from_errno(errno).context(fmt::format("Failed to open truth VCF file: {}", path));
        }
        // The format is checked before the header is read, so a BAM or FASTA input gets its own
        // message instead of a header parse failure.
        const htsExactFormat format = hts_get_format(reader.file_.get())->format;
        if (format != vcf && format != bcf) {
            return Report(fmt::format("{} is not a VCF or BCF file", path))
                .context(fmt::format("Failed to open truth VCF file: {}", path));
        }
        // A file without its BGZF end-of-file block is rejected here, before any region is
        // fetched.
        if (Status whole = hts::check_end_of_file(reader.file_.get(), path); !whole.ok()) {
            return std::move(whole).error().context(fmt::format("Failed to open truth VCF file: {}", path));
        }
        reader.header_.reset(bcf_hdr_read(reader.file_.get()));
        if (!reader.header_) {
            return Report("the header cannot be read").context(fmt::format("Failed to open truth VCF file: {}", path));
        }
        // The index loader follows the format: BCF goes through `bcf_index_load2`, VCF through the
        // tabix loader, both given the same CSI path. Only one of `index_` and `tabix_` is ever
        // set, and `read` relies on `bcf_` to choose between them.
        reader.bcf_ = format == bcf;
        if (reader.bcf_) {
            reader.index_.reset(bcf_index_load2(path.c_str(), index_path.c_str()));
        } else {
            reader.tabix_.reset(tbx_index_load2(path.c_str(), index_path.c_str()));
        }
        if (!reader.index_ && !reader.tabix_) {
            return Report(fmt::format("the index {} cannot be read", quoted(index_path)))
                .context(fmt::format("Failed to open truth VCF file: {}", path));
        }
        // One record buffer is reused for every record of every region.
        reader.record_.reset(bcf_init());
        return reader;
    }

    const bcf_hdr_t& header() const { return *header_; }

    // Calls `take(record)` for every record of the region; fails on a fetch or read error.
    template <class Take>
    Status read(std::string_view contig, std::uint64_t start, std::uint64_t end, Take&& take) {
        const std::string name(contig);
        const hts_pos_t from = static_cast<hts_pos_t>(start);
        // The end is clamped to `HTS_POS_MAX`, so an open end such as the largest `uint64_t`
        // cannot wrap when cast to `hts_pos_t`.
        const hts_pos_t to = static_cast<hts_pos_t>(std::min<std::uint64_t>(end, HTS_POS_MAX));
        hts::HtsItrPtr iterator;
        if (bcf_) {
            iterator.reset(bcf_itr_queryi(index_.get(), bcf_hdr_name2id(header_.get(), name.c_str()), from, to));
        } else {
            const int tid = tbx_name2id(tabix_.get(), name.c_str());
            // A VCF contig that is declared in the header but has no entry in the index simply
            // yields no records.
            if (tid < 0) return success();  // no record of this contig in the index
            iterator.reset(tbx_itr_queryi(tabix_.get(), tid, from, to));
        }
        // The region in the message is printed 1-based and inclusive: start 0, end 100 on chr1
        // reads "chr1:1-100".
        if (!iterator) return Report(fmt::format("the region {}:{}-{} cannot be fetched", name, start + 1, end));
        hts::KString line;
        for (;;) {
            int status = bcf_ ? bcf_itr_next(file_.get(), iterator.get(), record_.get())
                              : tbx_itr_next(file_.get(), tabix_.get(), iterator.get(), &line.text);
            // -1 normally ends the iteration; if the stream itself failed it becomes an error, so
            // a truncated read is reported instead of ending quietly.
            if (status == -1 && hts::stream_failed(file_.get())) status = -2;
            if (status == -1) return success();
            // The tabix path yields a text line, which is parsed into the same record buffer the
            // BCF path fills.
            if (status >= 0 && !bcf_) status = vcf_parse1(&line.text, header_.get(), record_.get());
            if (status < 0) {
                return Report(fmt::format("a record of {} after position {} cannot be read (htslib status {})", name,
                                          start + 1, status))
                    .context(fmt::format("Failed to read record from truth VCF {}", quoted(path_)));
            }
            // The index returns every record that overlaps the region, including one that starts
            // before `from`, such as a spanning deletion. Only records whose start lies in [from,
            // to) are passed on.
            if (record_->pos >= from && record_->pos < to) take(*record_);
        }
    }

  private:
    std::string path_;
    hts::HtsFilePtr file_;
    hts::BcfHdrPtr header_;
    hts::HtsIdxPtr index_;
    hts::TbxPtr tabix_;
    hts::Bcf1Ptr record_;
    bool bcf_ = false;
};

Result<TruthSet> load(const std::string& path, std::span<const sequence::SelectedRegion> regions) {
    // Existence is checked first, so a missing file gets this message rather than an htslib open
    // error.
    if (!file_exists(path)) return Report(fmt::format("Predictions VCF file `{}` not found.", quoted(path)));
    if (std::optional<Report> other = formats::not_vcf(path, formats::VcfReading::Indexed)) {
        return std::move(*other).context(fmt::format("Failed to open truth VCF file: {}", path));
    }
    // Only the CSI index beside the file is looked for; its path is always the data path plus
    // ".csi".
    const std::string index_path = path + ".csi";
    if (!file_exists(index_path)) {
        Report missing(
            fmt::format("Predictions VCF index `{}` not found. Please create an index with "
                        "`bcftools index {}`",
                        quoted(index_path), path));
        // When the file has a .tbi index but no .csi, a note is added to the error.
        if (file_exists(path + ".tbi")) missing.note("A tabix (.tbi) index is not read: the truth needs a CSI index.");
        return missing;
    }
    MELTOVA_TRY_ASSIGN(RegionReader reader, RegionReader::open(path, index_path));
    const bcf_hdr_t& header = reader.header();
    // PASS is used only when the header declares it as a FILTER; -2 stands for "no such id" and is
    // never equal to a real filter id.
    const int pass_id = bcf_hdr_idinfo_exists(&header, BCF_HL_FLT, bcf_hdr_id2int(&header, BCF_DT_ID, "PASS"))
                            ? bcf_hdr_id2int(&header, BCF_DT_ID, "PASS")
                            : -2;

    TruthSet truth;
    std::vector<std::string> missing;
    // Regions are read in order. Each contig missing from the header is recorded once in
    // `missing`, however many regions name it.
    for (const sequence::SelectedRegion& region : regions) {
        const std::string contig(region.contig.view());
        if (bcf_hdr_name2id(&header, contig.c_str()) < 0) {
            if (std::find(missing.begin(), missing.end(), contig) == missing.end()) missing.push_back(contig);
            continue;
        }
        // The entry is created before reading, so a declared contig with no true variant still
        // gets an empty truth. A second region on the same contig reuses the same entry.
        ContigTruth& contig_truth = truth.add_contig(contig);
        MELTOVA_TRY(reader
                        .read(contig, region.start, region.end,
                              [&](bcf1_t& record) { add_record(record, pass_id, contig_truth); })
                        .context("Failed to fetch region from truth VCF"));
        // The count logged is the contig's running total after this region.
        MELTOVA_INFO("Loaded true variants", log::kv("contig", contig), log::kv("count", contig_truth.size()));
    }
    if (truth.contigs() == 0) {
        if (missing.size() == 1) {
            // Exactly one undeclared contig gets a message naming it alone.
            return Report(fmt::format("Failed to get rid for chromosome {} in truth VCF", missing[0]));
        }
        // At most five names are listed: seven missing contigs print the first five followed by ",
        // ...".
        const std::size_t shown = std::min<std::size_t>(missing.size(), 5);
        return Report(
                   fmt::format("The truth VCF shares no contig with the alignments (they have {}{})",
                               fmt::join(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(shown), ", "),
                               missing.size() > shown ? ", ..." : ""))
            .suggestion("Check that the truth VCF and the alignments use the same reference and contig names");
    }
    // A partial overlap is not an error; the contigs the truth lacks are only warned about.
    if (!missing.empty()) {
        MELTOVA_WARN("The truth VCF lacks contigs of the alignments: their candidates are not collected",
                     log::kv("contigs", fmt::format("{}", fmt::join(missing, ","))));
    }
    return truth;
}

}  // namespace

void ContigTruth::insert(std::uint64_t position, types::Base ref, types::Base alt) {
    keys_.insert(key(position, ref, alt));
}

bool ContigTruth::contains(std::uint64_t position, types::Base ref, types::Base alt) const {
    // When the set is empty, the lookup returns false without building a key or hashing.
    return !keys_.empty() && keys_.contains(key(position, ref, alt));
}

std::uint64_t ContigTruth::key(std::uint64_t position, types::Base ref, types::Base alt) noexcept {
    // Position occupies bits 16 and up, REF bits 8–15 and ALT bits 0–7. For example, position 5
    // gives 5 << 16 = 327680 plus the two base codes. Positions must fit in 48 bits for keys to
    // stay distinct.
    return position << 16 | static_cast<std::uint64_t>(ref) << 8 | static_cast<std::uint64_t>(alt);
}

const ContigTruth* TruthSet::contig(std::string_view name) const {
    // The lookup builds a `std::string` from the view, because the map is keyed by `std::string`.
    const auto found = contigs_.find(std::string(name));
    return found == contigs_.end() ? nullptr : &found->second;
}

// The total is summed over the contigs on every call, not cached.
std::size_t TruthSet::size() const {
    std::size_t total = 0;
    for (const auto& [name, contig] : contigs_) total += contig.size();
    return total;
}

Result<TruthSet> load_truth_vcf(const std::string& path, std::span<const sequence::SelectedRegion> regions) {
    MELTOVA_SPAN(Info, "load_truth_vcf");
    return load(path, regions).context("Failed to load truth VCF");
}

}  // namespace meltova::train
