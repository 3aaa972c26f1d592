#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>

#include "io/mpk/mpk_header.hpp"
#include "metrics/pileup_metrics.hpp"
#include "support/bytes.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::stream_test {

// The shared file helpers, under the names these tests use.
using test_support::Bytes;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_file;

// A record with every field drawn at random: optional values present or absent, lists empty or beyond their inline
// capacity, texts with multi-byte characters, integers across all their encoded widths. Floats are finite so that
// records compare equal after a round trip.
metrics::PileupMetrics random_record(std::mt19937_64& rng);

// A VCF header entry with two contigs, one sample and two metadata lines.
record_stream::MpkVcfHeader sample_vcf_header();

// Compresses `content` into one LZ4 frame with the record stream's settings and writes it to `path`.
void write_frame(const std::filesystem::path& path, std::span<const std::uint8_t> content);

}  // namespace meltova::stream_test
