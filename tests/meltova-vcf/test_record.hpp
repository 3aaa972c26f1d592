/*
 * A record type made of the standard fields plus a flag INFO field and a per-genotype Phred FORMAT
 * list, used by the writer tests. write_header must run on the header first, because write looks
 * up the PASS id and field ids in it. write emits the fixed columns, the optional PASS filter, the
 * INFO values and then the FORMAT values. Each step stops at its first failure through
 * MELTOVA_TRY.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/fixed_fields.hpp"
#include "meltova-vcf/standard_fields.hpp"
#include "meltova-vcf/value_writers.hpp"

namespace meltova::vcf_testing {

// The same descriptor feeds both the header line and the written value, so the two ids cannot
// drift apart.
inline constexpr vcf::reflect::Info kFlagInfo{vcf::InfoFieldNumber::flag(), "FL", "A flag", "Flag", "bool"};
inline constexpr vcf::reflect::Format kQualityFormat{vcf::FormatFieldNumber::per_genotype(), "GQ",
                                                     "Qualities, Phred-scaled", "Float", "Phred"};

// A record type made of the standard fields plus a flag and a Phred list, for the writer tests.
struct TestRecord {
    // Which optional parts are written.
    struct Config {
        // Setting info or format to false leaves that whole group of fields unwritten.
        bool info = true;
        bool format = true;
    };

    vcf::VcfFixedFields fixed;
    // When true, the PASS filter is added to the record.
    bool pass = false;
    vcf::AlleleReadDepth ad;
    vcf::ReadDepth dp;
    vcf::AlleleFrequency af;
    vcf::BaseQuality bq;
    bool flag = false;
    vcf::Genotype gt;
    // Holds three entries inline, the number of genotypes at a diploid site with two alleles.
    boost::container::small_vector<vcf::Phred, 3> gq;
    vcf::SampleReadDepth sample_dp;

    static Status write_header(bcf_hdr_t* header) {
        vcf::append_header_line(header, vcf::Pass::header());
        MELTOVA_TRY(vcf::write_info_header<vcf::AlleleReadDepth>(header));
        MELTOVA_TRY(vcf::write_info_header<vcf::ReadDepth>(header));
        MELTOVA_TRY(vcf::write_info_header<vcf::AlleleFrequency>(header));
        MELTOVA_TRY(vcf::write_info_header<vcf::BaseQuality>(header));
        vcf::append_header_line(header, vcf::reflect::header_line(kFlagInfo));
        MELTOVA_TRY(vcf::write_format_header<vcf::Genotype>(header));
        vcf::append_header_line(header, vcf::reflect::header_line(kQualityFormat));
        // SampleReadDepth's header result is returned directly, so any failure reaches the caller.
        return vcf::write_format_header<vcf::SampleReadDepth>(header);
    }

    Status write(vcf::BcfLine& record, const Config& config) const {
        MELTOVA_TRY(fixed.write(record));
        if (pass) {
            // Fails if the header has no PASS line, which write_header adds.
            MELTOVA_TRY_ASSIGN(const int id, vcf::Pass::id_from_header(record.header()));
            record.add_filter(id);
        }
        if (config.info) {
            MELTOVA_TRY(ad.write(record));
            MELTOVA_TRY(dp.write(record));
            MELTOVA_TRY(af.write(record));
            MELTOVA_TRY(bq.write(record));
            // The flag is written as a one-element bool list, the form write_info_values takes.
            const std::array<bool, 1> flags = {flag};
            MELTOVA_TRY(vcf::write_info_values(record, kFlagInfo.id, std::span<const bool>(flags)));
        }
        // Returns before GT, GQ and the sample depth when FORMAT is turned off.
        if (!config.format) return success();
        MELTOVA_TRY(gt.write(record));
        MELTOVA_TRY(vcf::write_format_values(record, kQualityFormat.id, vcf::values_of(gq)));
        return sample_dp.write(record);
    }
};

static_assert(vcf::WriteToVcf<TestRecord>);

}  // namespace meltova::vcf_testing
