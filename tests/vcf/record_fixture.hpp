/*
 * Test helpers for writing one Record through htslib and reading it back as VCF text. HtsRecord
 * owns an in-memory header, a record and the BcfLine that the code under test writes into, and
 * line() formats what was written. column() picks one tab-separated column, and sample_record()
 * builds a record with every field set.
 */
#pragma once

#include <optional>
#include <string>

#include <htslib/kstring.h>

#include "utils/hts_handles.hpp"
#include "vcf/record.hpp"

namespace meltova::vcf_record::testing {

// The program's header (contig chr1, sample "sample") held in memory, with one line to write into.
class HtsRecord {
  public:
    // The program's header lines go in first, then the contig and the sample. The status of
    // write_header is discarded, and synced() reports only whether bcf_hdr_sync succeeded. The
    // line is emplaced after the sync, which is why it is held in an optional.
    HtsRecord() : header_(bcf_hdr_init("w")), record_(bcf_init()) {
        static_cast<void>(Record::write_header(header_.get()));
        bcf_hdr_append(header_.get(), "##contig=<ID=chr1,length=1000>");
        bcf_hdr_add_sample(header_.get(), "sample");
        synced_ = bcf_hdr_sync(header_.get()) == 0;
        line_.emplace(header_.get());
    }

    bool synced() const noexcept { return synced_; }
    vcf::BcfLine& bcf() { return *line_; }

    // The VCF text line of what was written so far.
    std::string line() {
        // install is applied to record_ before vcf_format reads it, so line() shows everything
        // written through bcf() so far.
        line_->install(record_.get());
        kstring_t text = KS_INITIALIZE;
        vcf_format(header_.get(), record_.get(), &text);
        std::string out(text.s, text.l);
        ks_free(&text);
        // vcf_format ends the line with a newline, which is dropped so tests can compare the bare
        // line.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

  private:
    // header_ is declared before line_, so line_ is destroyed first while the header it was built
    // with still exists.
    hts::BcfHdrPtr header_;
    hts::Bcf1Ptr record_;
    std::optional<vcf::BcfLine> line_;
    bool synced_ = false;
};

// Column `index` (0-based) of a tab-separated line.
inline std::string column(const std::string& line, std::size_t index) {
    std::size_t start = 0;
    // Each step moves past the next tab, so the line needs at least index tabs. For the last
    // column, find returns npos and substr takes the rest of the line.
    for (std::size_t i = 0; i < index; ++i) start = line.find('\t', start) + 1;
    return line.substr(start, line.find('\t', start) - start);
}

// A covered reference C of a CpG with one ALT T; every field has a value.
inline Record sample_record() {
    Record record;
    // POS 99 here is written as 100 in the VCF text, with ID left empty, REF C, ALT T and QUAL 44.
    record.fixed = vcf::VcfFixedFields{"chr1", 99, {}, "C", {"T"}, 44};
    record.filters.add("PASS");
    Info& info = record.info;
    info.allele_read_depth.values = {6, 4};
    info.base_quality.value = types::RootMeanSquare{35.5};
    info.read_depth.value = 10;
    info.mapping_quality.value = types::RootMeanSquare{60};
    info.mapping_quality0.value = 1;
    info.samples_with_data.value = 1;
    // One pair per allele; record_test expects these as AS_SB_OT=3,4 (first of each pair) and
    // AS_SB_OB=3,0 (second of each pair).
    info.strand_bias.values = {{3, 3}, {4, 0}};
    info.sequence_context =
        types::SequenceContext{types::Base::A, types::Base::T, types::Base::C, types::Base::G, std::nullopt};
    info.allele_frequency.values = {0.4};
    info.allele_base_quality.values = {35, 36};
    info.allele_map_quality.values = {60, 59.5};
    info.strand_base_quality.values = {{34, 36}, {36, 0}};
    info.strand_mapping_quality.values = {{60, 60}, {59.5, 0}};
    info.position_in_read.values = {50.25, 40};
    info.entropy.values = {1.5};
    info.num_aligned_bases.values = {150, 149};
    info.num_indels.values = {0, 0.5};
    info.methylation_strand_info = {6, 4, 3, 0};
    info.cpg = metrics::InCpG::C;
    info.denovo_cpg = DeNovoCpGCandidate{types::Base::C, types::Base::T};
    Format format;
    format.genotype.alleles = {vcf::GenotypeAllele::unphased(0), vcf::GenotypeAllele::unphased(1)};
    // GL 12.4 and GC 98.5 are expected as 12 and 99 in the written line.
    format.likelihoods = {vcf::Phred{12.4}};
    format.confidences = {vcf::Phred{98.5}};
    format.read_depth.value = 10;
    format.methylation = metrics::Methylated::OriginalCpG{types::Probability::new_panicky(0.4)};
    format.ml_scores = {0.9};
    record.samples.push_back(format);
    return record;
}

}  // namespace meltova::vcf_record::testing
