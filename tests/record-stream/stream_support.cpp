/*
 * Builds random but reproducible pileup records for the record stream tests, plus a fixed VCF
 * header and a way to write raw content as one LZ4 frame. Small generators in the anonymous
 * namespace each draw one kind of value from a shared mt19937_64, and random_record composes them
 * field by field. Because every value comes from one generator in a fixed sequence, a seed fixes
 * the whole record, and adding or moving a draw shifts every value after it. The integer and float
 * generators aim at encoding edges such as width boundaries and extreme finite values.
 */
#include "stream_support.hpp"

#include <memory>
#include <stdexcept>

#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"

namespace meltova::stream_test {
namespace {

using types::Base;
using types::Probability;
using types::RootMeanSquare;

// T is deduced from the bounds, so pick(rng, 0, 1) draws an int; both bounds are inclusive.
template <class T>
T pick(std::mt19937_64& rng, T low, T high) {
    return std::uniform_int_distribution<T>(low, high)(rng);
}

bool coin(std::mt19937_64& rng) { return pick(rng, 0, 1) == 1; }

// Integers of every encoded width: fixint, uint 8, 16, 32 and the top of the range.
template <class T>
T any_width(std::mt19937_64& rng) {
    const T top = std::numeric_limits<T>::max();
    switch (pick(rng, 0, 4)) {
        case 0:
            // Draws go through uint64_t and are cast back because uniform_int_distribution is not
            // defined for 8-bit types such as std::uint8_t.
            return static_cast<T>(pick<std::uint64_t>(rng, 0, 127));
        case 1:
            return static_cast<T>(pick<std::uint64_t>(rng, 0, std::min<std::uint64_t>(top, 255)));
        case 2:
            // 70000 lies past 65535, so for 32-bit and wider types this spans the 8-, 16- and
            // 32-bit encodings; for std::uint8_t the min clamps it to 255.
            return static_cast<T>(pick<std::uint64_t>(rng, 0, std::min<std::uint64_t>(top, 70000)));
        case 3:
            return static_cast<T>(pick<std::uint64_t>(rng, 0, top));
        default:
            // Exactly the maximum, the widest encoding the type can need.
            return top;
    }
}

// Finite values only: zero, whole numbers up to 1000, magnitudes up to 1e300 of either sign, and
// plain fractions.
double any_float(std::mt19937_64& rng) {
    switch (pick(rng, 0, 3)) {
        case 0:
            return 0.0;
        case 1:
            return static_cast<double>(pick(rng, 0, 1000));
        case 2:
            return std::uniform_real_distribution<double>(-1e300, 1e300)(rng);
        default:
            return std::uniform_real_distribution<double>(0.0, 100.0)(rng);
    }
}

// The endpoints get their own cases because the uniform draw excludes 1.0 and almost never yields
// 0.0.
Probability probability(std::mt19937_64& rng) {
    switch (pick(rng, 0, 3)) {
        case 0:
            return Probability::new_panicky(0.0);
        case 1:
            return Probability::new_panicky(1.0);
        default:
            return Probability::new_panicky(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    }
}

Base base(std::mt19937_64& rng) {
    static constexpr Base kBases[] = {Base::A, Base::C, Base::G, Base::T, Base::N};
    // Indexes 0 to 4 match the five entries of kBases.
    return kBases[pick(rng, 0, 4)];
}

std::optional<Base> maybe_base(std::mt19937_64& rng) {
    return coin(rng) ? std::optional<Base>(base(rng)) : std::nullopt;
}

// Length counts bytes, 1 to max_length, but whole pieces are appended, so a multi-byte piece can
// end up to two bytes past it; e.g. length 1 with "∆" drawn first gives 3 bytes. Characters are
// never split and the result is never empty.
std::string text(std::mt19937_64& rng, std::size_t max_length) {
    static constexpr std::string_view kPieces[] = {"a", "Z", "_", "9", "é", "∆", "\"", "\\", "\n"};
    std::string out;
    const std::size_t length = pick<std::size_t>(rng, 1, max_length);
    while (out.size() < length) out += kPieces[pick<std::size_t>(rng, 0, std::size(kPieces) - 1)];
    return out;
}

RootMeanSquare rms(std::mt19937_64& rng) { return RootMeanSquare{any_float(rng)}; }

metrics::Filters filters(std::mt19937_64& rng) {
    metrics::Filters out;
    out.other_pos_in_denovo_passes = coin(rng);
    // Zero to eight names, so both empty and longer lists occur.
    const int count = pick(rng, 0, 8);
    for (int i = 0; i < count; ++i) out.filters.push_back(sequence::ShortString(text(rng, 12)));
    return out;
}

metrics::AlleleMetrics allele_metrics(std::mt19937_64& rng) {
    metrics::AlleleMetrics m;
    m.base = base(rng);
    m.depth = any_width<std::uint32_t>(rng);
    m.baseq = rms(rng);
    m.mapq = rms(rng);
    m.strand_count = {base(rng), any_width<std::uint32_t>(rng), any_width<std::uint32_t>(rng)};
    m.baseq_s = {base(rng), rms(rng), rms(rng)};
    m.mapq_s = {base(rng), rms(rng), rms(rng)};
    m.num_aligned_bases = rms(rng);
    m.num_indels = rms(rng);
    m.position_in_read = rms(rng);
    m.allele_frequency = probability(rng);
    // The cast yields only the first three values, 0 to 2.
    m.denovo = static_cast<metrics::FormsDenovo>(pick(rng, 0, 2));
    return m;
}

// Allele numbers count from 1.
std::uint8_t allele(std::mt19937_64& rng) { return std::max<std::uint8_t>(1, any_width<std::uint8_t>(rng)); }

// Each of the four variants is drawn with equal chance.
metrics::GenotypeTag genotype_tag(std::mt19937_64& rng) {
    switch (pick(rng, 0, 3)) {
        case 0:
            return metrics::GenotypeTag::HomRef{};
        case 1:
            return metrics::GenotypeTag::RefHet{allele(rng)};
        case 2:
            return metrics::GenotypeTag::AltHet{allele(rng), allele(rng)};
        default:
            return metrics::GenotypeTag::HomAlt{allele(rng)};
    }
}

metrics::Methylated methylated(std::mt19937_64& rng) {
    switch (pick(rng, 0, 4)) {
        case 0:
            return metrics::Methylated::Unknown{};
        case 1:
            return metrics::Methylated::NoEvidence{};
        case 2:
            return metrics::Methylated::OriginalCpG{probability(rng)};
        case 3:
            return metrics::Methylated::DeNovoCpG{probability(rng)};
        default:
            return metrics::Methylated::Both{probability(rng), probability(rng)};
    }
}

metrics::AltCall alt_call(std::mt19937_64& rng) {
    switch (pick(rng, 0, 3)) {
        case 0:
            return metrics::AltCall::Uncalled{};
        case 1:
            return metrics::AltCall::RealVariant{};
        case 2:
            return metrics::AltCall::MethylationEvidenceOnly{base(rng)};
        default:
            return metrics::AltCall::ReadError{};
    }
}

// A region name of up to 40 bytes, the centre context base always present and the four around it
// each present or absent, and 0 to 20 reads.
pileup::Pileup pileup(std::mt19937_64& rng) {
    pileup::Pileup p;
    p.region = sequence::ChunkRegion{sequence::Region{sequence::ShortString(text(rng, 40)),
                                                      any_width<std::uint64_t>(rng), any_width<std::uint64_t>(rng)},
                                     any_width<std::uint64_t>(rng), any_width<std::uint64_t>(rng),
                                     any_width<std::uint64_t>(rng)};
    p.context = types::SequenceContext{maybe_base(rng), maybe_base(rng), base(rng), maybe_base(rng), maybe_base(rng)};
    p.pos = any_width<std::uint32_t>(rng);
    std::vector<pileup::SimpleRead> reads(pick<std::size_t>(rng, 0, 20));
    for (auto& read : reads) {
        // A braced list evaluates its elements left to right, so these draws happen in a fixed
        // order and a seed always gives the same read.
        read = pileup::SimpleRead{base(rng),
                                  any_width<std::uint8_t>(rng),
                                  any_width<std::uint8_t>(rng),
                                  static_cast<types::Strand>(pick(rng, 0, 2)),
                                  coin(rng),
                                  coin(rng),
                                  {any_width<std::uint32_t>(rng), any_width<std::uint32_t>(rng)},
                                  any_width<std::uint32_t>(rng),
                                  any_width<std::uint32_t>(rng)};
    }
    p.reads = pileup::SimpleReads(std::move(reads));
    p.reference_base = base(rng);
    return p;
}

}  // namespace

// Draws the pileup, position metrics, filters, reference metrics, alts and tags in that order; a
// genotype and each alt's ml score are present half the time, and 0 to 4 alts are added.
metrics::PileupMetrics random_record(std::mt19937_64& rng) {
    metrics::PileupMetrics record;
    record.pileup = pileup(rng);
    auto& pos = record.pos_metrics;
    pos = metrics::PositionMetrics(any_width<std::uint32_t>(rng), rms(rng), rms(rng), any_width<std::uint32_t>(rng),
                                   static_cast<metrics::InCpG>(pick(rng, 0, 2)));
    pos.extended.region_entropy = any_float(rng);
    if (coin(rng))
        pos.extended.genotype = metrics::EstimatedGenotype{genotype_tag(rng), probability(rng), probability(rng)};
    pos.extended.methylation_strand_info = {any_width<std::uint32_t>(rng), any_width<std::uint32_t>(rng),
                                            any_width<std::uint32_t>(rng), any_width<std::uint32_t>(rng)};
    pos.extended.methylated = methylated(rng);
    pos.extended.denovo_adj = static_cast<metrics::DenovoAdjecent>(pick(rng, 0, 2));
    record.pos_filters = filters(rng);
    record.ref_metrics = allele_metrics(rng);
    const int alts = pick(rng, 0, 4);
    for (int i = 0; i < alts; ++i) {
        metrics::Alt alt(base(rng), allele_metrics(rng));
        if (coin(rng)) alt.filters.ml = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        alt.filters.filters = filters(rng);
        alt.call = alt_call(rng);
        record.alts.push_back(alt);
    }
    record.tags = metrics::RecordTags{coin(rng), coin(rng), coin(rng), coin(rng), coin(rng), coin(rng)};
    return record;
}

record_stream::MpkVcfHeader sample_vcf_header() {
    // The same contigs, sample and metadata lines the writer test expects in its JSON output.
    return record_stream::MpkVcfHeader{
        {{"chr1", 248956422}, {"chrM", 16569}}, {"sample"}, {"source=meltova", "reference=ref.fa"}};
}

// Throws std::runtime_error with the one-line message at the first failing step; finish runs only
// after a successful write, so a failed write is the error reported.
void write_frame(const std::filesystem::path& path, std::span<const std::uint8_t> content) {
    auto sink = mpk::FileSink::create(path.string());
    if (!sink.ok()) throw std::runtime_error(sink.error().one_line());
    auto frame = mpk::Lz4FrameWriter::create(std::move(*sink), mpk::Lz4FrameSettings::record_stream());
    if (!frame.ok()) throw std::runtime_error(frame.error().one_line());
    Status done = (*frame)->write(content);
    if (done.ok()) done = (*frame)->finish();
    if (!done.ok()) throw std::runtime_error(done.error().one_line());
}

}  // namespace meltova::stream_test
