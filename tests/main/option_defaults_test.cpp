#include "main/defaults/option_defaults.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/parallelism.hpp"

namespace meltova::defaults {
namespace {

TEST(OptionDefaults, RenderTheTableOfComputedDefaults) {
    const std::vector<std::pair<const std::string& (*)(), std::string>> table = {
        {&mbias_threads, "1"},
        {&segment_max_length, "100000"},
        {&segment_overlap, "200"},
        {&per_read_segment_overlap, "500"},
        {&max_read_length, "200"},
        {&min_mapq, "1"},
        {&min_baseq, "10"},
        {&unpaired, "false"},
        {&keep_overlapping_reads, "false"},
        {&linear_dedup_threshold, "30"},
        {&v_min_depth, "3"},
        {&max_coverage, "1000"},
        {&include_flags, "3"},
        {&exclude_flags, "3852"},
        {&cpg_novo_min_depth, "2"},
        {&cpg_novo_min_baseq, "15"},
        {&cpg_novo_min_mapq, "50"},
        {&cpg_novo_min_vaf, "0.2"},
        {&m_vaf_min, "0.2"},
        {&m_min_depth, "3"},
        {&m_bq_ratio_min, "0.27"},
        {&m_read_position_min, "0.2"},
        {&m_read_position_max, "0.8"},
        {&m_max_coverage, "1000"},
        {&ml_threshold, "0.5"},
        {&bed_ml, "0.50"},
        {&ml_features, "standard"},
        {&platt_a, "1"},
        {&platt_b, "0"},
        {&vcf_all_fields, "false"},
        {&cpgs_only, "false"},
    };
    for (const auto& [accessor, expected] : table) {
        EXPECT_EQ(accessor(), expected);
        EXPECT_EQ(&accessor(), &accessor()) << expected << " is rendered again";
    }
}

TEST(OptionDefaults, ThreadCountsFollowTheAvailableProcessors) {
    const auto processors = available_parallelism();
    EXPECT_EQ(threads(), std::to_string(processors.value_or(2)));
    EXPECT_EQ(per_read_threads(), std::to_string(processors.value_or(1)));
}

TEST(OptionDefaults, EveryThreadSeesTheSameStoredText) {
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < seen.size(); ++i) workers.emplace_back([&seen, i] { seen[i] = &m_bq_ratio_min(); });
    for (std::thread& worker : workers) worker.join();
    for (const std::string* text : seen) EXPECT_EQ(text, &m_bq_ratio_min());
}

}  // namespace
}  // namespace meltova::defaults
