#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meltova::defaults {

// Option defaults. Each default is one typed value below, which the parameter records take as their member
// initialisers; its accessor renders that value to text on its first call (integers in decimal, floats in their
// shortest decimal form, booleans as "false") and returns the same stored text afterwards, and option definitions
// refer to the accessor with `Arg::default_computed`.
//
// Thread safety: any thread may call the accessors; the first caller renders while concurrent callers wait.

// `--threads` of call, convert, bam, ml train and verify: the processors available, "2" when unknown, at most
// `cli::kMaxThreads`.
const std::string& threads();
// `--threads` of per-read: the processors available, "1" when unknown, at most `cli::kMaxThreads`.
const std::string& per_read_threads();
// `--threads` of mbias.
inline constexpr std::int32_t kMbiasThreads = 1;
const std::string& mbias_threads();

// The core length of a segment in bases: the default of `--segment-max-length` (call, per-read, bam), and the
// length `ml train` cuts its segments to.
inline constexpr std::uint64_t kSegmentMaxLength = 100000;
const std::string& segment_max_length();
// `--segment-overlap` of call, and the overlap of the segments of `ml train`.
inline constexpr std::uint64_t kSegmentOverlap = 200;
const std::string& segment_overlap();
// `--segment-overlap` of per-read.
inline constexpr std::uint64_t kPerReadSegmentOverlap = 500;
const std::string& per_read_segment_overlap();
// `--max-read-length` of per-read.
inline constexpr std::uint32_t kMaxReadLength = 200;
const std::string& max_read_length();

// Read selection of call and per-read (and of the examples of ml train).
inline constexpr std::uint8_t kMinMapq = 1;
const std::string& min_mapq();
inline constexpr std::uint8_t kMinBaseq = 10;  // call
const std::string& min_baseq();
inline constexpr bool kUnpaired = false;
const std::string& unpaired();
inline constexpr bool kKeepOverlappingReads = false;  // call
const std::string& keep_overlapping_reads();
inline constexpr std::size_t kLinearDedupThreshold = 30;  // call
const std::string& linear_dedup_threshold();
inline constexpr std::uint32_t kVMinDepth = 3;  // call
const std::string& v_min_depth();
inline constexpr std::uint32_t kMaxCoverage = 1000;  // call
const std::string& max_coverage();

// SAM flag masks: `--include-flags` of call and per-read and `--include-flag` of mbias: paired, proper pair;
// `--exclude-flags` and `--exclude-flag`: unmapped, mate unmapped, secondary, QC fail, duplicate, supplementary.
inline constexpr std::uint16_t kIncludeFlags = 0x3;
const std::string& include_flags();
inline constexpr std::uint16_t kExcludeFlags = 0xF0C;
const std::string& exclude_flags();

// De novo CpG thresholds of call.
inline constexpr std::uint32_t kCpgNovoMinDepth = 2;
const std::string& cpg_novo_min_depth();
inline constexpr double kCpgNovoMinBaseq = 15;
const std::string& cpg_novo_min_baseq();
inline constexpr double kCpgNovoMinMapq = 50;
const std::string& cpg_novo_min_mapq();
inline constexpr double kCpgNovoMinVaf = 0.2;
const std::string& cpg_novo_min_vaf();

// Methylation thresholds of call.
inline constexpr double kMVafMin = 0.2;
const std::string& m_vaf_min();
inline constexpr std::uint32_t kMMinDepth = 3;
const std::string& m_min_depth();
inline constexpr double kMBqRatioMin = 0.27;
const std::string& m_bq_ratio_min();
inline constexpr double kMReadPositionMin = 0.2;
const std::string& m_read_position_min();
inline constexpr double kMReadPositionMax = 0.8;
const std::string& m_read_position_max();
inline constexpr std::uint32_t kMMaxCoverage = 1000;
const std::string& m_max_coverage();

// `--ml` of call and ml train.
inline constexpr double kMlThreshold = 0.5;
const std::string& ml_threshold();
// `--bed-ml` of convert, shown with two decimals.
inline constexpr double kBedMl = 0.5;
const std::string& bed_ml();
// `--ml-features` of ml train and ml pack.
inline constexpr char kMlFeatures[] = "standard";
const std::string& ml_features();
// `--cpg-platt-a`, `--denovo-platt-a`, `--others-platt-a` and the three `-b` of ml pack.
inline constexpr double kPlattA = 1.0;
const std::string& platt_a();
inline constexpr double kPlattB = 0.0;
const std::string& platt_b();

inline constexpr bool kVcfAllFields = false;  // call
const std::string& vcf_all_fields();
inline constexpr bool kCpgsOnly = false;  // call, convert
const std::string& cpgs_only();

}  // namespace meltova::defaults
