/*
 * Writes a record's INFO values. write_header declares the 23 definitions. write visits the 20
 * field numbers in order, skips the disabled ones and returns the first failure, so the fields
 * after a failing one stay unwritten.
 */
#include "vcf/info.hpp"

namespace meltova::vcf_record {

Status Info::write_header(bcf_hdr_t* header) {
    vcf::append_definitions<vcf::reflect::Info>(header, kInfoDefinitions);
    return success();
}

Status Info::write(vcf::BcfLine& record, const FieldConfig& config) const {
    // Wraps each field's writer in a lambda, so the configuration check lives in one place and the
    // writer of a disabled field is never called.
    const auto run = [&config](Field field, auto&& write) -> Status {
        if (!config.enabled(field)) return success();
        return write();
    };
    MELTOVA_TRY(run(Field::AlleleReadDepth, [&] { return allele_read_depth.write(record); }));
    MELTOVA_TRY(run(Field::BaseQuality, [&] { return base_quality.write(record); }));
    MELTOVA_TRY(run(Field::ReadDepth, [&] { return read_depth.write(record); }));
    MELTOVA_TRY(run(Field::MappingQuality, [&] { return mapping_quality.write(record); }));
    MELTOVA_TRY(run(Field::MappingQuality0, [&] { return mapping_quality0.write(record); }));
    MELTOVA_TRY(run(Field::SamplesWithData, [&] { return samples_with_data.write(record); }));
    MELTOVA_TRY(run(Field::AlleleSpecificStrandBias, [&] { return strand_bias.write(record); }));
    // SC5, M5mC_Strands, CPG and CPGnovo go through write_info overloads chosen by the member's
    // type instead of a member write call.
    MELTOVA_TRY(run(Field::SequenceContext, [&] { return write_info(sequence_context, record); }));
    MELTOVA_TRY(run(Field::AlleleFrequency, [&] { return allele_frequency.write(record); }));
    MELTOVA_TRY(run(Field::AlleleBaseQuality, [&] { return allele_base_quality.write(record); }));
    MELTOVA_TRY(run(Field::AlleleMapQuality, [&] { return allele_map_quality.write(record); }));
    MELTOVA_TRY(run(Field::StrandSpecificBaseQuality, [&] { return strand_base_quality.write(record); }));
    MELTOVA_TRY(run(Field::StrandSpecificMappingQuality, [&] { return strand_mapping_quality.write(record); }));
    MELTOVA_TRY(run(Field::PositionInRead, [&] { return position_in_read.write(record); }));
    MELTOVA_TRY(run(Field::Entropy, [&] { return entropy.write(record); }));
    MELTOVA_TRY(run(Field::NumAlignedBases, [&] { return num_aligned_bases.write(record); }));
    MELTOVA_TRY(run(Field::NumIndels, [&] { return num_indels.write(record); }));
    MELTOVA_TRY(run(Field::MethylationStrandInfo, [&] { return write_info(methylation_strand_info, record); }));
    // The flag writers are called whenever their field is enabled; the overload decides from the
    // value whether the flag is on.
    MELTOVA_TRY(run(Field::CpG, [&] { return write_info(cpg, record); }));
    // The last field's status is returned directly, because no later field needs to be skipped
    // after it.
    return run(Field::DeNovoCpG, [&] { return write_info(denovo_cpg, record); });
}

}  // namespace meltova::vcf_record
