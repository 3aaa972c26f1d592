/*
 * Builds on-disk test inputs with htslib: FASTA files with their index, SAM text rendered from
 * SamRecord values, and that text converted to sorted, indexed BAM or CRAM. Both write_fasta and
 * write_alignments write into a TempDir. CRAM conversion reads the FASTA made by write_fasta, so
 * that file must exist first. parse_record turns one SAM line into an in-memory record without
 * touching disk, and run executes shell tools. Failures in write_fasta and run are recorded as
 * test failures and the function still returns, while write_alignments and parse_record throw.
 */
#include "hts_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"

namespace meltova::testing {

std::string write_fasta(const TempDir& dir, std::string_view name, const std::vector<Contig>& contigs, bool bgzip) {
    std::string text;
    for (const Contig& contig : contigs) {
        text += ">" + contig.name + "\n";
        // Bases are wrapped at 60 per line, and fai_build records that width. For example, 130
        // bases give lines of 60, 60 and 10.
        for (std::size_t at = 0; at < contig.bases.size(); at += 60) text += contig.bases.substr(at, 60) + "\n";
    }
    const std::string path = dir.file(name);
    if (bgzip) {
        // release hands the handle to bgzf_close, so it is closed exactly once and its status is
        // checked.
        hts::BgzfPtr out(bgzf_open(path.c_str(), "w"));
        if (!out || bgzf_write(out.get(), text.data(), text.size()) < 0 || bgzf_close(out.release()) != 0) {
            ADD_FAILURE() << "cannot write " << path;
        }
    } else {
        test_support::write_file(path, text);
    }
    // Failures are recorded with ADD_FAILURE instead of thrown, so the path is still returned and
    // later checks show what went wrong.
    if (fai_build(path.c_str()) != 0) ADD_FAILURE() << "cannot index " << path;
    return path;
}

std::string sam_header(const std::vector<std::pair<std::string, std::uint64_t>>& sequences) {
    std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
    // The order of the @SQ lines is the contig order that write_alignments sorts by.
    for (const auto& [name, length] : sequences) header += fmt::format("@SQ\tSN:{}\tLN:{}\n", name, length);
    return header;
}

std::string SamRecord::line() const {
    // These are the eleven mandatory SAM columns in order. An empty CIGAR, sequence or quality
    // string becomes "*", SAM's mark for an absent value.
    std::string out = fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", name, flag, contig, pos, mapq,
                                  cigar.empty() ? "*" : cigar, next_contig, next_pos, template_length,
                                  seq.empty() ? "*" : seq, qual.empty() ? "*" : qual);
    // Tags follow a single tab only when present, so an untagged record has exactly eleven
    // columns.
    if (!tags.empty()) out += "\t" + tags;
    return out;
}

SamRecord sam_record(std::string name, std::uint16_t flag, std::uint64_t pos, std::string cigar, std::string seq,
                     std::string qual, std::uint8_t mapq) {
    // contig, the mate fields and tags keep their defaults, so the record lies on chr1 with no
    // mate.
    SamRecord record;
    record.name = std::move(name);
    record.flag = flag;
    record.pos = pos;
    record.mapq = mapq;
    record.cigar = std::move(cigar);
    record.seq = std::move(seq);
    record.qual = std::move(qual);
    return record;
}

SamRecord matching_read(std::string name, std::uint16_t flag, const std::string& reference, std::uint64_t pos,
                        std::size_t length, char quality) {
    SamRecord record;
    record.name = std::move(name);
    record.flag = flag;
    record.pos = pos;
    record.cigar = fmt::format("{}M", length);
    // pos is 1-based, so pos 5 with length 10 copies reference[4] through reference[13] under
    // CIGAR "10M". pos-1+length must stay within reference, or seq comes out shorter than the
    // CIGAR.
    record.seq = reference.substr(pos - 1, length);
    record.qual = std::string(length, quality);
    return record;
}

std::string write_alignments(const TempDir& dir, std::string_view name, const std::string& header,
                             std::vector<SamRecord> records, Format format, const std::string& fasta, Index index) {
    // setenv changes the whole process's environment before any file is opened here, so every
    // later htslib call in the test run sees it.
    setenv("REF_PATH", ":", 1);
    // Sort by header order, then position.
    std::map<std::string, std::size_t> order;
    // Each "SN:" starts a contig name that ends at the next tab or newline, numbered by first
    // appearance. emplace keeps the first number if a name repeats.
    for (std::size_t at = header.find("SN:"); at != std::string::npos; at = header.find("SN:", at + 1)) {
        const std::size_t end = header.find_first_of("\t\n", at);
        order.emplace(header.substr(at + 3, end - at - 3), order.size());
    }
    // stable_sort keeps records with the same contig and position in the order they were given.
    std::stable_sort(records.begin(), records.end(), [&](const SamRecord& a, const SamRecord& b) {
        // Unplaced reads ("*") go last, as in a sorted file.
        const auto rank = [&](const SamRecord& r) {
            // A contig absent from the header makes order.at throw std::out_of_range. "*" ranks
            // order.size(), which is after every named contig.
            return std::pair(r.contig == "*" ? order.size() : order.at(r.contig), r.pos);
        };
        return rank(a) < rank(b);
    });
    const std::string sam = dir.file(std::string(name) + ".sam");
    {
        // The enclosing block closes the stream, so the text is flushed before sam_open reads it
        // back.
        std::ofstream out(sam, std::ios::binary);
        out << header;
        for (const SamRecord& record : records) out << record.line() << "\n";
    }

    const std::string path = dir.file(std::string(name) + (format == Format::Bam ? ".bam" : ".cram"));
    hts::HtsFilePtr in(sam_open(sam.c_str(), "r"));
    hts::HtsFilePtr out(sam_open(path.c_str(), format == Format::Bam ? "wb" : "wc"));
    if (!in || !out) throw std::runtime_error("cannot open " + sam + " or " + path);
    // CRAM stores bases relative to the reference, so the encoder must be pointed at the FASTA and
    // its .fai.
    if (format == Format::Cram) hts_set_fai_filename(out.get(), fasta.c_str());
    hts::SamHdrPtr hdr(sam_hdr_read(in.get()));
    if (!hdr || sam_hdr_write(out.get(), hdr.get()) != 0) throw std::runtime_error("cannot copy the header");
    hts::Bam1Ptr record(bam_init1());
    int status = 0;
    // sam_read1 returns -1 at end of input and less than -1 on a parse error, which is checked
    // after the loop.
    while ((status = sam_read1(in.get(), hdr.get(), record.get())) >= 0) {
        if (sam_write1(out.get(), hdr.get(), record.get()) < 0) throw std::runtime_error("cannot write a record");
    }
    if (status < -1) throw std::runtime_error("cannot parse " + sam);
    // Closing explicitly flushes the last blocks and surfaces a write error before an index is
    // built from the file.
    if (hts_close(out.release()) != 0) throw std::runtime_error("cannot close " + path);
    if (index != Index::None) {
        // min_shift 0 gives a .bai for BAM and a .crai for CRAM, while 14 gives a .csi. Index::Csi
        // with CRAM therefore still yields a .crai.
        const int min_shift = format == Format::Bam && index == Index::Csi ? 14 : 0;
        if (sam_index_build(path.c_str(), min_shift) != 0) throw std::runtime_error("cannot index " + path);
    }
    return path;
}

hts::Bam1Ptr parse_record(const std::string& header, const std::string& line) {
    hts::SamHdrPtr hdr(sam_hdr_parse(header.size(), header.c_str()));
    hts::Bam1Ptr record(bam_init1());
    // sam_parse1 takes a mutable kstring_t, so the line is copied with strdup. The copy is freed
    // before the status is checked, so it is released on failure too.
    kstring_t text{line.size(), line.size() + 1, strdup(line.c_str())};
    const int status = sam_parse1(&text, hdr.get(), record.get());
    free(text.s);
    if (status < 0) throw std::runtime_error("cannot parse " + line);
    return record;
}

std::string run(const std::string& command) {
    const test_support::CommandResult result = test_support::run_command(command);
    // A nonzero exit is a test failure, but the output is still returned for the caller's own
    // checks.
    if (result.status != 0) ADD_FAILURE() << command << " exited with " << result.status;
    return result.output;
}

}  // namespace meltova::testing
