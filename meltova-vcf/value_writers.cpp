#include "meltova-vcf/value_writers.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

namespace meltova::vcf {

namespace {

constexpr std::size_t kInlineValues = 5;
using FloatBuffer = boost::container::small_vector<float, kInlineValues>;
using IntBuffer = boost::container::small_vector<std::int32_t, kInlineValues>;

constexpr std::size_t kMaxInt32 = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

Report refused(std::string_view section, const char* id, int status) {
    return Report(fmt::format("htslib refused the {} field {} (status {})", section, id, status));
}

Status info_call(RecordView record, const char* id, const void* values, std::size_t count, int type,
                 std::string_view message) {
    const int status = bcf_update_info(record.header, record.record, id, values, static_cast<int>(count), type);
    if (status < 0) return std::move(refused("INFO", id, status).context(std::string(message)));
    return success();
}

Status format_call(RecordView record, const char* id, const void* values, std::size_t count, int type,
                   std::string_view message) {
    const int status = bcf_update_format(record.header, record.record, id, values, static_cast<int>(count), type);
    if (status < 0) return std::move(refused("FORMAT", id, status).context(std::string(message)));
    return success();
}

FloatBuffer to_floats(std::span<const double> values) {
    FloatBuffer floats;
    floats.reserve(values.size());
    for (const double value : values) floats.push_back(static_cast<float>(value));
    return floats;
}

// Fills `ints` only when every value fits.
Status to_ints(std::span<const std::size_t> values, std::string_view overflow_message, IntBuffer& ints) {
    for (const std::size_t value : values) {
        if (value > kMaxInt32) return Report(std::string(overflow_message));
    }
    ints.assign(values.begin(), values.end());
    return success();
}

}  // namespace

Status write_info_values(RecordView record, const char* id, std::span<const double> values) {
    const FloatBuffer floats = to_floats(values);
    return info_call(record, id, floats.data(), floats.size(), BCF_HT_REAL, "Failed to set field");
}

Status write_info_values(RecordView record, const char* id, std::span<const bool> values) {
    if (values.empty() || !values.front()) return success();
    // A flag takes no value: a non-null pointer would be written out as the flag's value.
    return info_call(record, id, nullptr, 1, BCF_HT_FLAG, "Failed to set flag");
}

Status write_info_values(RecordView record, const char* id, std::span<const std::size_t> values) {
    IntBuffer ints;
    MELTOVA_TRY(to_ints(values, "Failed to convert usize to i32 for info field", ints));
    return info_call(record, id, ints.data(), ints.size(), BCF_HT_INT, "Failed to set field");
}

Status write_info_values(RecordView record, const char* id, std::span<const types::RootMeanSquare> values) {
    FloatBuffer floats;
    floats.reserve(values.size());
    for (const types::RootMeanSquare rms : values) floats.push_back(static_cast<float>(rms.value));
    return info_call(record, id, floats.data(), floats.size(), BCF_HT_REAL, "Failed to set field (RMS values)");
}

Status write_format_values(RecordView record, const char* id, std::span<const double> values) {
    const FloatBuffer floats = to_floats(values);
    return format_call(record, id, floats.data(), floats.size(), BCF_HT_REAL, "Failed to set field");
}

Status write_format_values(RecordView record, const char* id, std::span<const std::size_t> values) {
    IntBuffer ints;
    MELTOVA_TRY(to_ints(values, "Failed to convert usize to i32", ints));
    return format_call(record, id, ints.data(), ints.size(), BCF_HT_INT, "Failed to set field");
}

Status write_format_values(RecordView record, const char* id, std::span<const Phred> values) {
    IntBuffer ints;
    ints.reserve(values.size());
    for (const Phred phred : values) ints.push_back(phred_to_int(phred));
    return format_call(record, id, ints.data(), ints.size(), BCF_HT_INT, "Failed to set field (Phred values)");
}

Status write_genotype(RecordView record, std::span<const GenotypeAllele> alleles) {
    boost::container::small_vector<std::int32_t, 6> encoded;
    encoded.reserve(alleles.size());
    for (const GenotypeAllele allele : alleles) {
        const std::int64_t value = allele.to_bcf();
        if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
            return Report(fmt::format("Allele index {} cannot be stored in a genotype", allele.index()))
                .context("Failed to set genotype");
        }
        encoded.push_back(static_cast<std::int32_t>(value));
    }
    return format_call(record, "GT", encoded.data(), encoded.size(), BCF_HT_INT, "Failed to set genotype");
}

}  // namespace meltova::vcf
