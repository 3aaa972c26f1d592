/*
 * Loads the VCF inputs of verification. Both loaders read the records of the given regions through
 * read_vcf_records with full unpacking. Each uses a callback that extracts into one result, inside
 * a logging span named after the loader and the path.
 */
#include "verify/loaders.hpp"

#include "utils/logging.hpp"
#include "verify/record_extract.hpp"
#include "verify/vcf_records.hpp"

namespace meltova::verify {

namespace {
constexpr std::string_view kLogTarget = "meltova::verify";
}  // namespace

Result<VariantMap> load_variants(const std::string& path, std::span<const types::RegionText> regions,
                                 std::size_t threads) {
    MELTOVA_SPAN(Info, "load_variants", log::kv("path", path));
    VariantMap map;
    // A read failure returns its error, and the partially filled map is dropped.
    MELTOVA_TRY(read_vcf_records(path, regions, threads, BCF_UN_ALL,
                                 [&](bcf1_t* record, HeaderFields& fields) { extract_variants(record, fields, map); }));
    return map;
}

Result<BetaList> load_betas(const std::string& path, std::span<const types::RegionText> regions, std::size_t threads) {
    MELTOVA_SPAN(Info, "load_betas", log::kv("path", path));
    BetaList list;
    std::uint64_t skipped = 0;
    // A record whose beta extract_beta rejects is counted instead of failing the load. One warning
    // with the total is logged after reading.
    MELTOVA_TRY(read_vcf_records(path, regions, threads, BCF_UN_ALL, [&](bcf1_t* record, HeaderFields& fields) {
        if (!extract_beta(record, fields, list)) ++skipped;
    }));
    if (skipped > 0) {
        MELTOVA_WARN("Skipped methylation values that are not numbers from 0 to 1", log::kv("path", path),
                     log::kv("count", skipped));
    }
    return list;
}

}  // namespace meltova::verify
