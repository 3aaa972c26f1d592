/*
 * Builds shared test data: a helper that runs a Python program with given input, and
 * `golden_record()`, one fully populated `PileupMetrics` for the record tests. The record has
 * three reads, a C reference allele and two alts, and extended position metrics, filters, calls
 * and tags set after construction.
 */
#include "record_fixtures.hpp"

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::record_test {

using metrics::AlleleMetrics;
using metrics::Alt;
using types::Base;
using types::ByStrand;
using types::Probability;
using types::RootMeanSquare;
using types::Strand;

// Writes the program and its input to files in a fresh temporary directory. It then runs the
// interpreter through the shell, feeding the input file on standard input by redirection.
CommandResult run_python(const std::string& program, const std::string& input) {
    const test_support::TempDir dir;
    test_support::write_file(dir.file("script.py"), program);
    test_support::write_file(dir.file("input.txt"), input);
    return test_support::run_command("/usr/bin/python3 " + dir.file("script.py").string() + " < " +
                                     dir.file("input.txt").string());
}

// The reads are C (matching the reference) on OT, T on OB and A of Unknown strand, one each. Each
// allele's count is therefore 1. In the per-strand triples, the C read's numbers sit in the first
// slot and the T read's in the second. The A read leaves both at zero.
metrics::PileupMetrics golden_record() {
    pileup::Pileup pileup;
    pileup.region = sequence::ChunkRegion{sequence::Region{"chr1", 99, 300}, 1000, 0, 50};
    pileup.context = types::SequenceContext{std::nullopt, Base::A, Base::C, Base::G, Base::T};
    pileup.pos = 100;
    pileup.reads = pileup::SimpleReads({
        {Base::C, 30, 60, Strand::OT, false, false, {10, 100}, 100, 0},
        {Base::T, 200, 0, Strand::OB, true, true, {95, 151}, 140, 3},
        {Base::A, 25, 60, Strand::Unknown, false, false, {0, 100}, 100, 0},
    });
    pileup.reference_base = Base::C;

    // Every probability passed here lies in [0, 1]; the three allele probabilities 0.25, 0.5 and
    // 0.25 sum to 1.
    const auto p = [](double v) { return Probability::new_panicky(v); };
    const AlleleMetrics ref{
        Base::C, 1,     {30.0},  {60.0},  {Base::C, 1, 0},         {Base::C, {30.0}, {0.0}}, {Base::C, {60.0}, {0.0}},
        {100.0}, {0.0}, {0.125}, p(0.25), metrics::FormsDenovo::No};
    const AlleleMetrics t{
        Base::T, 1,     {200.0}, {0.0},  {Base::T, 0, 1},         {Base::T, {0.0}, {200.0}}, {Base::T, {0.0}, {0.0}},
        {140.0}, {3.0}, {0.625}, p(0.5), metrics::FormsDenovo::No};
    const AlleleMetrics a{
        Base::A, 1,     {25.0}, {60.0},  {Base::A, 0, 0},         {Base::A, {0.0}, {0.0}}, {Base::A, {0.0}, {0.0}},
        {100.0}, {0.0}, {0.0},  p(0.25), metrics::FormsDenovo::No};

    metrics::PileupMetrics record(
        std::move(pileup),
        metrics::PositionMetrics(3, RootMeanSquare{30.5}, RootMeanSquare{49.0}, 1, metrics::InCpG::C), ref,
        metrics::Alts{Alt(Base::T, t), Alt(Base::A, a)});

    // These fields are set after construction, so they replace whatever the `PositionMetrics`
    // constructor stored.
    auto& extended = record.pos_metrics.extended;
    extended.region_entropy = 1.5;
    extended.genotype = metrics::EstimatedGenotype{metrics::GenotypeTag::alt_het(2, 1), p(0.25), p(0.5)};
    extended.methylation_strand_info = {1, 2, 3, 0};
    extended.methylated = metrics::Methylated::OriginalCpG{p(0.5)};
    extended.denovo_adj = metrics::DenovoAdjecent::ThisIsTheMatchingC;

    // Filters and calls are set only after the alts exist. `alts[0]` is the T allele and `alts[1]`
    // the A allele, in the order given to `Alts`.
    record.pos_filters.filters.push_back("lowDp");
    record.alts[0].filters.ml = 0.875;
    record.alts[0].call = metrics::AltCall::MethylationEvidenceOnly{Base::C};
    record.alts[1].filters.filters = metrics::Filters{true, {"m_pos", "m_vaf"}};
    record.alts[1].call = metrics::AltCall::RealVariant{};
    record.tags = metrics::RecordTags{true, true, true, false, true, true};
    return record;
}

}  // namespace meltova::record_test
