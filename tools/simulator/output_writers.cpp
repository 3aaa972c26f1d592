/*
 * Writes the simulator's outputs: the reference FASTA, the truth VCF, the methylation and feature
 * BEDs, and, through ReadWriter, the read FASTQs and the truth BAM. Each writer builds text or
 * records and stops with a Report at the first failing step. It closes its file explicitly so a
 * failed close is reported, and only then builds the index from the finished file. ReadWriter is
 * opened once, fed chunks in order by write, and must end with close to flush held records and
 * index the BAM.
 */
#include "output_writers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <htslib/faidx.h>
#include <htslib/tbx.h>

#include "methylation_model.hpp"

namespace meltova::sim {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result<FilePtr> open_text(const std::string& path) {
    // Binary mode keeps the bytes unchanged on platforms that translate newlines.
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return Report::from_errno(errno).context(fmt::format("Could not create {}", path));
    return file;
}

Status write_text(std::FILE* file, std::string_view text, const std::string& path) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        return Report::from_errno(errno).context(fmt::format("Failed to write {}", path));
    }
    return success();
}

Status close_text(FilePtr file, const std::string& path) {
    // Releasing first keeps the deleter from closing the stream a second time; the stream is
    // released whether or not fclose succeeds.
    if (std::fclose(file.release()) != 0) {
        return Report::from_errno(errno).context(fmt::format("Failed to close {}", path));
    }
    return success();
}

Result<BgzfPtr> open_bgzf(const std::string& path, hts_tpool* pool) {
    BgzfPtr file(bgzf_open(path.c_str(), "w"));
    if (!file) return Report::from_errno(errno).context(fmt::format("Could not create {}", path));
    if (pool != nullptr && bgzf_thread_pool(file.get(), pool, 0) < 0) {
        return Report(fmt::format("Could not attach compression threads to {}", path));
    }
    return file;
}

Status write_bgzf(BGZF* file, std::string_view text, const std::string& path) {
    // Empty text is skipped, so an empty chunk or buffer writes nothing.
    if (!text.empty() && bgzf_write(file, text.data(), text.size()) < 0) {
        return Report(fmt::format("Failed to write {}", path));
    }
    return success();
}

Status close_bgzf(BgzfPtr file, const std::string& path) {
    if (bgzf_close(file.release()) != 0) return Report(fmt::format("Failed to finish {}", path));
    return success();
}

// Levels are multiples of 1/250, so thousandths print them exactly.
void append_thousandths(std::string& out, int thousandths) {
    fmt::format_to(std::back_inserter(out), "{}.{:03}", thousandths / 1000, thousandths % 1000);
}

void append_level(std::string& out, std::uint8_t level) {
    if (level == kNotCpg) {
        out += '.';
    } else {
        // 1000 / kLevelSteps is 4, so level 125 prints as 500 thousandths, "0.500".
        append_thousandths(out, level * (1000 / kLevelSteps));
    }
}

void append_mean_level(std::string& out, const std::array<std::uint8_t, 2>& levels) {
    int sum = 0;
    int count = 0;
    for (const std::uint8_t level : levels) {
        if (level == kNotCpg) continue;
        sum += level;
        ++count;
    }
    // Averages over the haplotypes that carry the CpG, truncating: levels 125 and 126 give (251 ×
    // 4) / 2 = 502, printed "0.502". Every site gets a top and bottom level from at least one
    // carrier, so count is not zero.
    append_thousandths(out, sum * (1000 / kLevelSteps) / count);
}

}  // namespace

Status write_reference(const std::string& path, const SampleContigs& contigs) {
    MELTOVA_TRY_ASSIGN(FilePtr file, open_text(path));
    std::string text;
    for (const auto& sample : contigs) {
        const std::string& seq = sample->contig.seq;
        text.clear();
        // Reserves room for the bases, a newline per full line plus slack for the last line, the
        // '>' and the name line.
        text.reserve(seq.size() + seq.size() / 60 + sample->contig.name.size() + 4);
        text += '>';
        text += sample->contig.name;
        text += '\n';
        for (std::size_t i = 0; i < seq.size(); i += 60) {
            // append stops at the end of seq, so the last line holds only the remaining bases.
            text.append(seq, i, 60);
            text += '\n';
        }
        MELTOVA_TRY(write_text(file.get(), text, path));
    }
    MELTOVA_TRY(close_text(std::move(file), path));
    // The .fai is built from the closed file, so it must follow close_text.
    if (fai_build(path.c_str()) != 0) return Report(fmt::format("Could not index {}", path));
    return success();
}

Status write_truth_vcf(const std::string& path, const SampleContigs& contigs, const std::string& sample,
                       hts_tpool* pool, int threads) {
    HtsFilePtr file(hts_open(path.c_str(), "wz"));
    if (!file) return Report::from_errno(errno).context(fmt::format("Could not create {}", path));
    // Threads go to the BGZF layer: htslib 1.16 leaks the text-format state that a pool on a VCF file creates.
    if (pool != nullptr && bgzf_thread_pool(hts_get_bgzfp(file.get()), pool, 0) < 0) {
        return Report(fmt::format("Could not attach compression threads to {}", path));
    }
    // Contig lines are added in the order of contigs, which makes each contig's index in the
    // vector its rid in the records below.
    BcfHdrPtr header(bcf_hdr_init("w"));
    if (!header) return Report("Could not allocate a VCF header");
    bool ok = bcf_hdr_append(header.get(), "##source=meltova-sim") == 0;
    for (const auto& c : contigs) {
        ok = ok && bcf_hdr_printf(header.get(), "##contig=<ID=%s,length=%zu>", c->contig.name.c_str(),
                                  c->contig.seq.size()) == 0;
    }
    ok = ok && bcf_hdr_append(header.get(), "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">") == 0;
    ok = ok && bcf_hdr_add_sample(header.get(), sample.c_str()) == 0 && bcf_hdr_sync(header.get()) == 0;
    if (!ok) return Report(fmt::format("Could not build the VCF header of {}", path));
    if (bcf_hdr_write(file.get(), header.get()) != 0) return Report(fmt::format("Failed to write {}", path));

    BcfPtr record(bcf_init());
    if (!record) return Report("Could not allocate a VCF record");
    std::string alleles;
    for (std::size_t rid = 0; rid < contigs.size(); ++rid) {
        for (const Variant& v : contigs[rid]->variants) {
            // One record is cleared and reused for every variant.
            bcf_clear(record.get());
            record->rid = static_cast<int>(rid);
            // The record's position is 0-based, hence v.pos here and v.pos + 1 in the error
            // message.
            record->pos = v.pos;
            alleles = v.ref;
            for (const std::string& alt : v.alts) alleles += ',' + alt;
            // Filter id 0 is PASS in a header made by bcf_hdr_init. The genotype is phased, with
            // one allele index per haplotype.
            int pass = 0;
            std::array<std::int32_t, 2> gt{bcf_gt_phased(v.genotype[0]), bcf_gt_phased(v.genotype[1])};
            if (bcf_update_alleles_str(header.get(), record.get(), alleles.c_str()) < 0 ||
                bcf_update_filter(header.get(), record.get(), &pass, 1) < 0 ||
                bcf_update_genotypes(header.get(), record.get(), gt.data(), 2) < 0 ||
                bcf_write(file.get(), header.get(), record.get()) != 0) {
                return Report(fmt::format("Failed to write the variant at {}:{} to {}", contigs[rid]->contig.name,
                                          v.pos + 1, path));
            }
        }
    }
    if (hts_close(file.release()) != 0) return Report(fmt::format("Failed to finish {}", path));
    // A min_shift of 14 builds a CSI index.
    if (bcf_index_build3(path.c_str(), nullptr, 14, threads) != 0) {
        return Report(fmt::format("Could not build the CSI index of {}", path))
            .suggestion(fmt::format("Run bcftools index {}", path));
    }
    return success();
}

Status write_methylation_bed(const std::string& path, const SampleContigs& contigs, hts_tpool* pool, int threads) {
    MELTOVA_TRY_ASSIGN(BgzfPtr file, open_bgzf(path, pool));
    std::string text =
        "#chrom\tstart\tend\tkind\thaplotypes\ttop\tbottom\thap1_top\thap1_bottom\thap2_top\thap2_bottom\n";
    for (const auto& c : contigs) {
        for (const CpgSite& site : c->methylation.sites) {
            // Start is the C's position and end the G's plus one, so a CpG whose C and G are split
            // by a deletion spans the deleted bases. A haplotype counts as a carrier when its top
            // level is set.
            fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}|{}\t", c->contig.name, site.c_ref,
                           site.g_ref + 1, site.in_reference ? "reference" : "denovo", site.top[0] == kNotCpg ? 0 : 1,
                           site.top[1] == kNotCpg ? 0 : 1);
            append_mean_level(text, site.top);
            text += '\t';
            append_mean_level(text, site.bottom);
            for (int h = 0; h < 2; ++h) {
                text += '\t';
                append_level(text, site.top[h]);
                text += '\t';
                append_level(text, site.bottom[h]);
            }
            text += '\n';
            // Text is handed to BGZF once it passes 1 MiB, which bounds the buffer on large
            // contigs.
            if (text.size() > (1u << 20)) {
                MELTOVA_TRY(write_bgzf(file.get(), text, path));
                text.clear();
            }
        }
    }
    MELTOVA_TRY(write_bgzf(file.get(), text, path));
    MELTOVA_TRY(close_bgzf(std::move(file), path));
    // The tabix index reads the closed BGZF file with the BED preset, which takes 0-based starts.
    if (tbx_index_build3(path.c_str(), nullptr, 0, threads, &tbx_conf_bed) != 0) {
        return Report(fmt::format("Could not build the tabix index of {}", path))
            .suggestion(fmt::format("Run tabix -p bed {}", path));
    }
    return success();
}

Status write_features_bed(const std::string& path, const SampleContigs& contigs) {
    MELTOVA_TRY_ASSIGN(FilePtr file, open_text(path));
    std::string text;
    for (const auto& c : contigs) {
        for (const Feature& f : c->contig.features) {
            fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\n", c->contig.name, f.start, f.end,
                           feature_kind_name(f.kind), f.label);
        }
    }
    MELTOVA_TRY(write_text(file.get(), text, path));
    // All features go out in one write.
    return close_text(std::move(file), path);
}

Result<ReadWriter> ReadWriter::open(const std::string& dir, const SampleContigs& contigs, const std::string& sample,
                                    hts_tpool* pool) {
    ReadWriter writer;
    for (int read = 0; read < 2; ++read) {
        // Both FASTQs are BGZF, so gzip readers can read them.
        writer.fastq_paths_[read] = fmt::format("{}/reads_R{}.fastq.gz", dir, read + 1);
        MELTOVA_TRY_ASSIGN(writer.fastq_[read], open_bgzf(writer.fastq_paths_[read], pool));
    }
    writer.bam_path_ = dir + "/truth.bam";
    writer.bam_.reset(hts_open(writer.bam_path_.c_str(), "wb"));
    if (!writer.bam_) return Report::from_errno(errno).context(fmt::format("Could not create {}", writer.bam_path_));
    // The same pool compresses the FASTQs and the BAM. If a step fails, the handles already opened
    // are closed by their deleters when writer goes out of scope.
    htsThreadPool thread_pool{pool, 0};
    if (pool != nullptr && hts_set_opt(writer.bam_.get(), HTS_OPT_THREAD_POOL, &thread_pool) != 0) {
        return Report(fmt::format("Could not attach compression threads to {}", writer.bam_path_));
    }
    // The header declares coordinate order, which flush_records provides, and lists the contigs in
    // the same order as the truth VCF.
    std::string text = "@HD\tVN:1.6\tSO:coordinate\n";
    for (const auto& c : contigs) {
        fmt::format_to(std::back_inserter(text), "@SQ\tSN:{}\tLN:{}\n", c->contig.name, c->contig.seq.size());
    }
    fmt::format_to(std::back_inserter(text), "@RG\tID:{}\tSM:{}\tLB:{}-lib\tPL:ILLUMINA\n", ReadSimulator::kReadGroup,
                   sample, sample);
    text += "@PG\tID:meltova-sim\tPN:meltova-sim\n";
    // The header is parsed from the assembled text. The constructor is private, so open is the
    // only way to get a ReadWriter.
    writer.header_.reset(sam_hdr_parse(text.size(), text.c_str()));
    if (!writer.header_) return Report(fmt::format("Could not build the header of {}", writer.bam_path_));
    if (sam_hdr_write(writer.bam_.get(), writer.header_.get()) != 0) {
        return Report(fmt::format("Failed to write the header of {}", writer.bam_path_));
    }
    return writer;
}

Status ReadWriter::write(ChunkReads& chunk) {
    for (int read = 0; read < 2; ++read)
        MELTOVA_TRY(write_bgzf(fastq_[read].get(), chunk.fastq[read], fastq_paths_[read]));
    // Records are moved into pending_ and the chunk's vector is cleared, so the chunk keeps no
    // moved-from records.
    std::move(chunk.records.begin(), chunk.records.end(), std::back_inserter(pending_));
    chunk.records.clear();
    // Records before chunk.end are final because later chunks place none before that point.
    // pending_ is ordered by position alone, so it is drained at each contig's last chunk;
    // otherwise the next contig's records could sort ahead of this one's.
    return flush_records(chunk.last_of_contig ? std::numeric_limits<std::int64_t>::max() : chunk.end);
}

Status ReadWriter::flush_records(std::int64_t before) {
    // Everything pending is sorted on each call; the key breaks ties between equal positions, so
    // the order does not depend on arrival.
    std::sort(pending_.begin(), pending_.end(), [](const SortableRecord& a, const SortableRecord& b) {
        return a.pos != b.pos ? a.pos < b.pos : a.key < b.key;
    });
    std::size_t written = 0;
    for (; written < pending_.size() && pending_[written].pos < before; ++written) {
        if (sam_write1(bam_.get(), header_.get(), pending_[written].record.get()) < 0) {
            return Report(fmt::format("Failed to write {}", bam_path_));
        }
    }
    // Only the written prefix is erased; the rest waits for a later chunk.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written));
    return success();
}

Status ReadWriter::close(int threads) {
    // Pending records must reach the BAM before it closes, and the BAM must be closed before it is
    // indexed.
    MELTOVA_TRY(flush_records(std::numeric_limits<std::int64_t>::max()));
    for (int read = 0; read < 2; ++read) MELTOVA_TRY(close_bgzf(std::move(fastq_[read]), fastq_paths_[read]));
    if (hts_close(bam_.release()) != 0) return Report(fmt::format("Failed to finish {}", bam_path_));
    // A min_shift of 0 builds a BAI index.
    if (sam_index_build3(bam_path_.c_str(), nullptr, 0, threads) != 0) {
        return Report(fmt::format("Could not build the index of {}", bam_path_))
            .suggestion(fmt::format("Run samtools index {}", bam_path_));
    }
    return success();
}

}  // namespace meltova::sim
