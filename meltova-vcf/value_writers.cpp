/*
 * Converts program values into the 32-bit ints and floats htslib stores and passes them to
 * BcfLine's set_info and set_format. A negative status becomes a report naming section, field and
 * status. Doubles and RMS values narrow to float; size_t values are checked against the int32
 * maximum before any is copied. Phred values are clamped by phred_to_int, and genotype alleles are
 * encoded with to_bcf and range checked. Each conversion fills a small vector that holds five
 * values (six for GT) before allocating.
 */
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

// Upper bound for size_t values, 2147483647; a larger count fails instead of wrapping.
constexpr std::size_t kMaxInt32 = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

Report refused(std::string_view section, const char* id, int status) {
    return Report(fmt::format("htslib refused the {} field {} (status {})", section, id, status));
}

Status checked(int status, std::string_view section, const char* id, std::string_view message) {
    // Zero and positive statuses pass. E.g. status -1 for INFO DP gives "htslib refused the INFO
    // field DP (status -1)", with `message` added as context.
    if (status < 0) return std::move(refused(section, id, status).context(std::string(message)));
    return success();
}

template <class T>
Status info_call(BcfLine& record, const char* id, std::span<const T> values, std::string_view message) {
    return checked(record.set_info(id, values), "INFO", id, message);
}

template <class T>
Status format_call(BcfLine& record, const char* id, std::span<const T> values, std::string_view message) {
    return checked(record.set_format(id, values), "FORMAT", id, message);
}

template <class Buffer>
auto span_of(const Buffer& buffer) {
    // The span points into the buffer, so the buffer must live until the call that reads the span
    // returns.
    return std::span<const typename Buffer::value_type>(buffer.data(), buffer.size());
}

FloatBuffer to_floats(std::span<const double> values) {
    FloatBuffer floats;
    floats.reserve(values.size());
    for (const double value : values) floats.push_back(static_cast<float>(value));
    return floats;
}

// Fills `ints` only when every value fits.
Status to_ints(std::span<const std::size_t> values, std::string_view overflow_message, IntBuffer& ints) {
    // E.g. {3, 2147483648} fails at the second value and nothing is assigned.
    for (const std::size_t value : values) {
        if (value > kMaxInt32) return Report(std::string(overflow_message));
    }
    ints.assign(values.begin(), values.end());
    return success();
}

}  // namespace

Status write_info_values(BcfLine& record, const char* id, std::span<const double> values) {
    // The temporary buffer from to_floats lives until the end of this full expression, so the span
    // stays valid through info_call.
    return info_call(record, id, span_of(to_floats(values)), "Failed to set field");
}

Status write_info_values(BcfLine& record, const char* id, std::span<const bool> values) {
    // A flag is set only when the first value is true; an empty list or false writes nothing and
    // leaves the flag absent.
    if (values.empty() || !values.front()) return success();
    return checked(record.set_info_flag(id, true), "INFO", id, "Failed to set flag");
}

Status write_info_values(BcfLine& record, const char* id, std::span<const std::size_t> values) {
    IntBuffer ints;
    MELTOVA_TRY(to_ints(values, "Failed to convert usize to i32 for info field", ints));
    return info_call(record, id, span_of(ints), "Failed to set field");
}

Status write_info_values(BcfLine& record, const char* id, std::span<const types::RootMeanSquare> values) {
    FloatBuffer floats;
    floats.reserve(values.size());
    // Only rms.value is read, and narrowing it to float may round it.
    for (const types::RootMeanSquare rms : values) floats.push_back(static_cast<float>(rms.value));
    return info_call(record, id, span_of(floats), "Failed to set field (RMS values)");
}

Status write_format_values(BcfLine& record, const char* id, std::span<const double> values) {
    return format_call(record, id, span_of(to_floats(values)), "Failed to set field");
}

Status write_format_values(BcfLine& record, const char* id, std::span<const std::size_t> values) {
    IntBuffer ints;
    MELTOVA_TRY(to_ints(values, "Failed to convert usize to i32", ints));
    return format_call(record, id, span_of(ints), "Failed to set field");
}

Status write_format_values(BcfLine& record, const char* id, std::span<const Phred> values) {
    IntBuffer ints;
    ints.reserve(values.size());
    // Each quality lands in 0..=99, so no overflow check is needed, e.g. 37.6 gives 38.
    for (const Phred phred : values) ints.push_back(phred_to_int(phred));
    return format_call(record, id, span_of(ints), "Failed to set field (Phred values)");
}

Status write_genotype(BcfLine& record, std::span<const GenotypeAllele> alleles) {
    boost::container::small_vector<std::int32_t, 6> encoded;
    encoded.reserve(alleles.size());
    for (const GenotypeAllele allele : alleles) {
        const std::int64_t value = allele.to_bcf();
        // to_bcf works in 64 bits, so an overflow shows up here instead of wrapping. E.g. unphased
        // index 1073741823 gives 2147483648, which exceeds int32 and fails. An index of -2 or
        // below gives a negative code and fails too.
        if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
            return Report(fmt::format("Allele index {} cannot be stored in a genotype", allele.index()))
                .context("Failed to set genotype");
        }
        encoded.push_back(static_cast<std::int32_t>(value));
    }
    // The id is fixed as "GT", so callers pass only the alleles.
    return format_call(record, "GT", span_of(encoded), "Failed to set genotype");
}

}  // namespace meltova::vcf
