/*
 * Checks the stored default texts that the option parser reads when an option is absent.
 * `expect_reads_back` parses each accessor's text with `cli::parse_value<T>` and compares the
 * result with the constant the parameter records start from. It also requires that repeated calls
 * return the same string object. Thread-count defaults must follow the processor count, and
 * concurrent first calls must all see one shared string.
 */
#include "main/defaults/option_defaults.hpp"

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/value_parser.hpp"
#include "utils/parallelism.hpp"

namespace meltova::defaults {
namespace {

// Whether `accessor`'s text reads back, as the parser reads an absent option, as `value`, and is stored once.
template <class T>
void expect_reads_back(const std::string& (*accessor)(), T value) {
    // The text is parsed exactly as the parser would read it for an absent option, so a value that
    // does not round-trip shows up here.
    const auto parsed = cli::parse_value<T>(accessor());
    ASSERT_TRUE(std::holds_alternative<T>(parsed)) << accessor() << " does not read back";
    EXPECT_EQ(std::get<T>(parsed), value) << accessor();
    // Equal addresses show that the text is built once and kept, not formatted again on each call.
    EXPECT_EQ(&accessor(), &accessor()) << accessor() << " is rendered again";
}

TEST(OptionDefaults, EveryTextReadsBackAsTheValueTheRecordsStartWith) {
    expect_reads_back(&mbias_threads, kMbiasThreads);
    expect_reads_back(&segment_max_length, kSegmentMaxLength);
    expect_reads_back(&segment_overlap, kSegmentOverlap);
    expect_reads_back(&per_read_segment_overlap, kPerReadSegmentOverlap);
    expect_reads_back(&max_read_length, kMaxReadLength);
    expect_reads_back(&min_mapq, kMinMapq);
    expect_reads_back(&min_baseq, kMinBaseq);
    expect_reads_back(&unpaired, kUnpaired);
    expect_reads_back(&keep_overlapping_reads, kKeepOverlappingReads);
    expect_reads_back(&linear_dedup_threshold, kLinearDedupThreshold);
    expect_reads_back(&v_min_depth, kVMinDepth);
    expect_reads_back(&max_coverage, kMaxCoverage);
    expect_reads_back(&include_flags, kIncludeFlags);
    expect_reads_back(&exclude_flags, kExcludeFlags);
    expect_reads_back(&cpg_novo_min_depth, kCpgNovoMinDepth);
    expect_reads_back(&cpg_novo_min_baseq, kCpgNovoMinBaseq);
    expect_reads_back(&cpg_novo_min_mapq, kCpgNovoMinMapq);
    expect_reads_back(&cpg_novo_min_vaf, kCpgNovoMinVaf);
    expect_reads_back(&m_vaf_min, kMVafMin);
    expect_reads_back(&m_min_depth, kMMinDepth);
    expect_reads_back(&m_bq_ratio_min, kMBqRatioMin);
    expect_reads_back(&m_read_position_min, kMReadPositionMin);
    expect_reads_back(&m_read_position_max, kMReadPositionMax);
    expect_reads_back(&m_max_coverage, kMMaxCoverage);
    expect_reads_back(&ml_threshold, kMlThreshold);
    expect_reads_back(&bed_ml, kBedMl);
    // `kMlFeatures` is wrapped in `std::string`, so `T` becomes `std::string` and the parsed text
    // is compared as a string.
    expect_reads_back(&ml_features, std::string(kMlFeatures));
    expect_reads_back(&platt_a, kPlattA);
    expect_reads_back(&platt_b, kPlattB);
    expect_reads_back(&vcf_all_fields, kVcfAllFields);
    expect_reads_back(&cpgs_only, kCpgsOnly);
    // Probabilities are shown with two decimals.
    EXPECT_EQ(bed_ml(), "0.50");
}

// When the processor count is unknown, the general thread default is 2 and the per-read default is
// 1.
TEST(OptionDefaults, ThreadCountsFollowTheAvailableProcessors) {
    const auto processors = available_parallelism();
    EXPECT_EQ(threads(), std::to_string(processors.value_or(2)));
    EXPECT_EQ(per_read_threads(), std::to_string(processors.value_or(1)));
}

TEST(OptionDefaults, EveryThreadSeesTheSameStoredText) {
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> workers;
    // Eight threads call the accessor at the same time; each must get the same address as a later
    // call on the main thread, so the text is initialised only once.
    for (std::size_t i = 0; i < seen.size(); ++i) workers.emplace_back([&seen, i] { seen[i] = &m_bq_ratio_min(); });
    for (std::thread& worker : workers) worker.join();
    for (const std::string* text : seen) EXPECT_EQ(text, &m_bq_ratio_min());
}

}  // namespace
}  // namespace meltova::defaults
