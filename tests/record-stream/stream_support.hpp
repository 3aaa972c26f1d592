#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/mpk/mpk_header.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::stream_test {

using Bytes = std::vector<std::uint8_t>;

// A record with every field drawn at random: optional values present or absent, lists empty or beyond their inline
// capacity, texts with multi-byte characters, integers across all their encoded widths. Floats are finite so that
// records compare equal after a round trip.
metrics::PileupMetrics random_record(std::mt19937_64& rng);

// A VCF header entry with two contigs, one sample and two metadata lines.
record_stream::MpkVcfHeader sample_vcf_header();

// A temporary directory removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path file(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Compresses `content` into one LZ4 frame with the record stream's settings and writes it to `path`.
void write_frame(const std::filesystem::path& path, std::span<const std::uint8_t> content);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace meltova::stream_test
