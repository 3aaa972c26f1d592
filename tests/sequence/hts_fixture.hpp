#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/hts_handles.hpp"

// Test inputs made at test time: FASTA files with their index, and SAM text converted to indexed BAM or CRAM by
// htslib, in a temporary directory that is removed afterwards.
namespace meltova::testing {

using test_support::TempDir;

struct Contig {
    std::string name;
    std::string bases;
};

// A FASTA file with lines of 60 bases and its .fai; with `bgzip`, BGZF-compressed with .fai and .gzi.
std::string write_fasta(const TempDir& dir, std::string_view name, const std::vector<Contig>& contigs,
                        bool bgzip = false);

// "@HD VN:1.6 SO:coordinate" and one @SQ line per sequence.
std::string sam_header(const std::vector<std::pair<std::string, std::uint64_t>>& sequences);

// One SAM record. `qual` empty gives '*'; `pos` is 1-based.
struct SamRecord {
    std::string name;
    std::uint16_t flag = 0;
    std::string contig = "chr1";
    std::uint64_t pos = 1;
    std::uint8_t mapq = 60;
    std::string cigar;
    std::string seq;
    std::string qual;
    std::string next_contig = "*";
    std::uint64_t next_pos = 0;
    std::int64_t template_length = 0;
    std::string tags;  // tab-separated, without the leading tab

    std::string line() const;
};

// A mapped record on chr1 (`pos` 1-based) with the given CIGAR, sequence and qualities.
SamRecord sam_record(std::string name, std::uint16_t flag, std::uint64_t pos, std::string cigar, std::string seq,
                     std::string qual, std::uint8_t mapq = 60);

// A read of `length` bases copied from `reference` at the 1-based `pos`, all matches, base quality `quality`.
SamRecord matching_read(std::string name, std::uint16_t flag, const std::string& reference, std::uint64_t pos,
                        std::size_t length, char quality = 'I');

enum class Format { Bam, Cram };
enum class Index { Bai, Csi, None };

// Sorts the records by header order and position (unplaced records last), writes them as BAM or CRAM (reference
// `fasta`) and indexes the result (.bai or .csi for BAM, .crai for CRAM unless `Index::None`). Stops remote reference
// look-ups (REF_PATH).
std::string write_alignments(const TempDir& dir, std::string_view name, const std::string& header,
                             std::vector<SamRecord> records, Format format, const std::string& fasta,
                             Index index = Index::Bai);

// One record parsed from SAM text against `header` (for tests of single records).
hts::Bam1Ptr parse_record(const std::string& header, const std::string& line);

// Runs a shell command and returns its standard output; a failure is a test failure.
std::string run(const std::string& command);

}  // namespace meltova::testing
