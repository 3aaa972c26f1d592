#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meltova {

// Makes in `dir` what the suites that run every command read: a small simulated sample (ref.fa, truth.bam,
// truth.vcf.gz with their indexes), its calls made by `program` (calls.vcf.gz with calls.bed.gz, and calls.mpk.lz4),
// and three single forests for `ml pack` (cpg.mpk.lz4, denovo.mpk.lz4, others.mpk.lz4). A failed step fails the
// calling test.
void make_sample_with_calls(const std::filesystem::path& dir, const std::string& program);

// The temporaries a run left in a folder.
std::vector<std::string> leftovers(const std::filesystem::path& folder);

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace meltova
