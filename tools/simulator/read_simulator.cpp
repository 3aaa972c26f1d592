/*
 * Turns each chunk task into FASTQ text for both reads and unsorted truth BAM records. simulate()
 * draws a Poisson number of fragment proposals from the chunk's own seeded stream. It drops
 * proposals that hold an N or fail the GC weight, converts the original strand by the sample's
 * methylation levels, and calls emit_pair once per PCR copy. emit_pair cuts both reads from the
 * shared molecule, adds adapter and sequencing errors, writes the FASTQ entries and calls
 * add_record for the forward and then the reverse record. One Scratch holds the molecule and read
 * buffers, and each fragment overwrites what the previous one left.
 */
#include "read_simulator.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "background_model.hpp"

namespace meltova::sim {
namespace {

// The chunk length fixes the chunk boundaries and so each chunk's index and seed; changing it
// changes every read drawn.
constexpr std::int64_t kChunkLength = 100'000;
// Normal fragment lengths below this are raised to it, so a draw of 12 becomes a 30-base fragment.
constexpr std::int64_t kMinFragment = 30;
// error_threshold_ has one entry for each quality 0..41, and add_sequencing clamps its qualities
// to [2, 41].
constexpr int kMaxQuality = 41;
constexpr std::uint8_t kMapq = 60;
// TruSeq adapters as read 1 and read 2 see them; two-colour chemistry reads poly-G beyond them.
constexpr std::string_view kAdapterRead1 = "AGATCGGAAGAGCACACGTCTGAACTCCAGTCAC";
constexpr std::string_view kAdapterRead2 = "AGATCGGAAGAGCGTCGTGTAGGGAAAGAGTGT";

// Pads a read that runs past its fragment: first as much of the adapter as fits, then G for the
// rest. For length 40 and a 34-base adapter, 34 adapter bases and 6 Gs are added; length 0 adds
// nothing.
void append_adapter(std::string& seq, std::string_view adapter, std::int64_t length) {
    const auto from_adapter = std::min<std::size_t>(static_cast<std::size_t>(length), adapter.size());
    seq.append(adapter.substr(0, from_adapter));
    seq.append(static_cast<std::size_t>(length) - from_adapter, 'G');
}

// Renders a CIGAR as SAM text such as 95M5S; it clears first so the same buffer serves every pair.
void append_cigar_text(std::string& text, const std::vector<std::uint32_t>& cigar) {
    text.clear();
    for (const std::uint32_t op : cigar) {
        fmt::format_to(std::back_inserter(text), "{}{}", bam_cigar_oplen(op), bam_cigar_opchr(op));
    }
}

// Adds a soft clip of length bases at the read's end or start, growing an existing clip there
// instead of adding a second one. The CIGAR must be non-empty; a length of zero or less does
// nothing.
void add_clip(std::vector<std::uint32_t>& cigar, std::int64_t length, bool at_end) {
    if (length <= 0) return;
    auto it = at_end ? cigar.end() - 1 : cigar.begin();
    if (bam_cigar_op(*it) == BAM_CSOFT_CLIP) {
        *it = bam_cigar_gen(bam_cigar_oplen(*it) + length, BAM_CSOFT_CLIP);
    } else if (at_end) {
        cigar.push_back(bam_cigar_gen(length, BAM_CSOFT_CLIP));
    } else {
        cigar.insert(cigar.begin(), bam_cigar_gen(length, BAM_CSOFT_CLIP));
    }
}

}  // namespace

// Chunks are numbered globally in contig order, so each index, and with it each chunk's stream,
// depends only on the contig lengths. A 250,000-base contig gives [0, 100000), [100000, 200000)
// and [200000, 250000), the last one flagged last_of_contig; an empty contig gives no chunk.
std::vector<ChunkTask> make_chunk_tasks(const std::vector<std::unique_ptr<SampleContig>>& contigs) {
    std::vector<ChunkTask> tasks;
    for (std::size_t c = 0; c < contigs.size(); ++c) {
        const auto length = static_cast<std::int64_t>(contigs[c]->contig.seq.size());
        for (std::int64_t start = 0; start < length; start += kChunkLength) {
            const std::int64_t end = std::min(length, start + kChunkLength);
            tasks.push_back({tasks.size(), c, start, end, end == length});
        }
    }
    return tasks;
}

// The state of one molecule and its reads, reused across the fragments of a chunk.
struct ReadSimulator::Scratch {
    const SampleContig* sample = nullptr;
    int haplotype = 0;
    bool original_top = true;
    std::int64_t fragment_length = 0;
    std::int64_t adapter_length = 0;  // bases each read reads beyond the fragment
    std::string molecule;             // the converted original strand, in top-strand orientation
    Haplotype::Alignment forward;     // the read that maps forward (read 1 of OT, read 2 of OB)
    Haplotype::Alignment reverse;
    std::uint64_t serial = 0;
    std::uint64_t copy = 0;
    std::string name;
    std::array<std::string, 2> seq;   // forward-mapping read, reverse-mapping read (as sequenced)
    std::array<std::string, 2> qual;  // raw Phred values
    std::array<std::vector<std::uint32_t>, 2> cigar;
    std::array<std::string, 2> cigar_text;
    std::string bam_seq;
    std::string bam_qual;
};

// fragments_per_base_ is the expected number of proposals per reference base. Each kept fragment
// gives two reads of read_length, unique pairs make up depth * (1 - duplicate_rate) of the
// coverage, and dividing by the mean GC weight offsets the GC rejection in simulate(). Depth 30,
// no duplicates, 150-base reads and a mean weight of 1 give 0.1. The 1e-3 floor keeps a near-zero
// weight from inflating the rate.
ReadSimulator::ReadSimulator(const SimParams& params, const std::vector<std::unique_ptr<SampleContig>>& contigs,
                             double mean_gc_weight)
    : params_(params), contigs_(contigs) {
    const ReadParams& r = params.reads;
    fragments_per_base_ = r.depth * (1.0 - r.duplicate_rate) /
                          (2.0 * static_cast<double>(r.read_length) * std::max(mean_gc_weight, 1e-3));
    const auto length = static_cast<std::size_t>(r.read_length);
    mean_quality_.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Position scaled to [0, 1]; a one-base read uses 0 so nothing is divided by zero.
        const double x = length > 1 ? static_cast<double>(i) / static_cast<double>(length - 1) : 0.0;
        // Mean quality falls from quality_start to quality_end as x^1.5, slowly at first: halfway
        // along the read, about 35% of the drop has happened.
        mean_quality_[i] = r.quality_start - (r.quality_start - r.quality_end) * std::pow(x, 1.5);
    }
    for (int q = 0; q <= kMaxQuality; ++q) {
        // Phred error probability capped at 0.75, which only qualities 0 and 1 exceed; scaled to
        // 2^32 so a raw 32-bit draw can be compared with it. Quality 20 gives 0.01, about 42.9
        // million.
        const double p = std::min(0.75, std::pow(10.0, -q / 10.0));
        error_threshold_[q] = static_cast<std::uint32_t>(p * 4294967296.0);
    }
}

// Gaussian in the GC share: with an optimum of 0.45 and an sd of 0.1, a GC share of 0.55 gives
// exp(-0.5), about 0.61. An sd of zero or less turns the bias off.
double ReadSimulator::gc_weight(const ReadParams& params, double gc) {
    if (params.gc_bias_sd <= 0.0) return 1.0;
    const double z = (gc - params.gc_optimum) / params.gc_bias_sd;
    return std::exp(-0.5 * z * z);
}

ChunkReads ReadSimulator::simulate(const ChunkTask& task) const {
    ChunkReads out;
    out.index = task.index;
    out.contig = task.contig;
    out.end = task.end;
    out.last_of_contig = task.last_of_contig;

    const ReadParams& r = params_.reads;
    const ChemistryParams& chem = params_.chemistry;
    // The stream depends only on the master seed and the chunk's global index, so a chunk's reads
    // don't depend on which thread runs it or when.
    Rng rng(derive_seed(params_.seed, Stream::Reads, task.index));
    Scratch scratch;
    scratch.sample = contigs_[task.contig].get();
    // With p = 1 / (1 + m), the geometric count of failures has mean (1 - p) / p = m, the
    // configured end_repair_mean.
    const double end_repair_p = 1.0 / (1.0 + chem.end_repair_mean);

    // The count is Poisson around the expected number of proposals for the chunk's span;
    // rejections below thin it further.
    const std::uint64_t proposals = rng.poisson(fragments_per_base_ * static_cast<double>(task.end - task.start));
    for (std::uint64_t i = 0; i < proposals; ++i) {
        // ref_start is uniform in [task.start, task.end) and is mapped to haplotype coordinates;
        // the fragment itself may run past the chunk end.
        const std::int64_t ref_start = task.start + static_cast<std::int64_t>(rng.below(task.end - task.start));
        const int h = rng.coin() ? 1 : 0;
        const std::int64_t length =
            std::max<std::int64_t>(kMinFragment, std::llround(rng.normal(r.fragment_mean, r.fragment_sd)));
        const Haplotype& haplotype = scratch.sample->haplotypes[h];
        const std::int64_t start = haplotype.to_hap(ref_start);
        const std::int64_t end = start + length;
        // Fragments running past the haplotype's end are dropped, not shortened.
        if (end > haplotype.size()) continue;
        const std::string_view bases = std::string_view(haplotype.seq()).substr(start, length);
        std::int64_t gc = 0;
        bool has_n = false;
        for (const char b : bases) {
            gc += b == 'C' || b == 'G';
            has_n |= b == 'N';
        }
        // Fragments holding an N are dropped. The rest are kept with their GC weight as
        // probability, so a fragment exactly at the optimum is always kept.
        if (has_n || !rng.chance(gc_weight(r, static_cast<double>(gc) / static_cast<double>(length)))) continue;

        scratch.haplotype = h;
        scratch.fragment_length = length;
        scratch.original_top = rng.coin();
        // A fragment shorter than read_length is read whole by both reads, and the rest of each
        // read is adapter: a 120-base fragment read with 150-base reads gives 30 adapter bases per
        // read.
        const std::int64_t read_bases = std::min(r.read_length, length);
        scratch.adapter_length = r.read_length - read_bases;
        // Both alignments are computed before any conversion draw; if either fails, the proposal
        // is dropped.
        if (!haplotype.align(start, start + read_bases, scratch.forward) ||
            !haplotype.align(end - read_bases, end, scratch.reverse)) {
            continue;
        }

        // Convert the original strand. Its 3' end (right on OT, left on OB) was filled in without methylation.
        const std::int64_t fill_in =
            chem.end_repair_mean > 0.0 ? static_cast<std::int64_t>(rng.geometric(end_repair_p)) : 0;
        // Levels are indexed by haplotype position, matching start + k below.
        const std::vector<std::uint8_t>& levels = scratch.sample->methylation.levels[h];
        scratch.molecule.assign(bases);
        // On OT the Cs of the top strand convert to T; on OB the Gs in top orientation stand for
        // the bottom strand's Cs and convert to A.
        const char target = scratch.original_top ? 'C' : 'G';
        const char converted = scratch.original_top ? 'T' : 'A';
        for (std::int64_t k = 0; k < length; ++k) {
            if (scratch.molecule[k] != target) continue;
            // The fill-in covers the last fill_in bases on OT and the first fill_in bases on OB; a
            // fill-in longer than the fragment covers all of it.
            const bool filled = scratch.original_top ? k >= length - fill_in : k < fill_in;
            // A base is methylated with probability level / kLevelSteps; bases marked kNotCpg and
            // filled-in bases are never methylated.
            const std::uint8_t level = levels[start + k];
            const bool methylated =
                !filled && level != kNotCpg && rng.uniform() * kLevelSteps < static_cast<double>(level);
            // Methylated bases convert with the conversion efficiency; all others convert at the
            // false conversion rate.
            if (rng.chance(methylated ? chem.conversion_efficiency : chem.false_conversion)) {
                scratch.molecule[k] = converted;
            }
        }

        // Each further copy follows with probability duplicate_rate, up to 20 copies in all; a
        // rate of 0.2 adds a second copy one time in five.
        std::uint64_t copies = 1;
        while (copies < 20 && rng.chance(r.duplicate_rate)) ++copies;
        for (scratch.copy = 0; scratch.copy < copies; ++scratch.copy) {
            // Every copy reuses the converted molecule and gets fresh sequencing errors. The first
            // failed record ends the chunk, and out carries the error.
            emit_pair(task, scratch, out, rng);
            if (!out.status.ok()) return out;
        }
        // pairs counts unique molecules and duplicates are counted apart; serial numbers the
        // molecule in the read names.
        ++out.pairs;
        out.duplicate_pairs += copies - 1;
        ++scratch.serial;
    }
    return out;
}

// Fills qual with raw Phred values and substitutes bases in place. A per-read offset (normal with
// sd 1.5, lowered for read 2) shifts the whole read. With probability low_quality_tail_fraction, a
// tail starting in the read's last 40% takes low qualities instead of the curve.
void ReadSimulator::add_sequencing(std::string& seq, std::string& qual, bool read2, Rng& rng) const {
    const ReadParams& r = params_.reads;
    const auto length = static_cast<std::int64_t>(seq.size());
    qual.resize(seq.size());
    const double offset = rng.normal(0.0, 1.5) - (read2 ? r.read2_quality_drop : 0.0);
    const std::int64_t tail_start =
        rng.chance(r.low_quality_tail_fraction) ? rng.between(length * 3 / 5, length - 1) : length;
    // Four bytes summed give a bell-shaped noise with a standard deviation of 147.8.
    const double noise_scale = r.quality_sd / 147.8;
    for (std::int64_t i = 0; i < length; ++i) {
        // One 64-bit draw per base: the high half sets the quality and the low half decides the
        // error, so the two use separate bits.
        const std::uint64_t x = rng.next();
        const auto high = static_cast<std::uint32_t>(x >> 32);
        int q = 0;
        if (i >= tail_start) {
            // Tail qualities are 2 with probability 180/256, otherwise uniform in 3..10.
            q = (high & 0xff) < 180 ? 2 : 3 + static_cast<int>((high >> 8) % 8);
        } else {
            // Four bytes sum to 0..1020 with mean 510, so (sum - 510) * noise_scale has standard
            // deviation quality_sd.
            const auto sum =
                static_cast<int>((high & 0xff) + ((high >> 8) & 0xff) + ((high >> 16) & 0xff) + (high >> 24));
            q = static_cast<int>(std::lround(mean_quality_[i] + offset + (sum - 510) * noise_scale));
            q = std::clamp(q, 2, kMaxQuality);
        }
        qual[i] = static_cast<char>(q);
        const int code = base_code(seq[i]);
        // A base errs when the low 32 bits fall below its quality's threshold; bases whose code is
        // 4 or more are never changed. Adding 1..3 to the code picks one of the other three bases
        // uniformly.
        if (code < 4 && static_cast<std::uint32_t>(x) < error_threshold_[q]) {
            seq[i] = kBases[(code + 1 + static_cast<int>(rng.below(3))) % 4];
        }
    }
}

// Builds both reads of one copy from the scratch state, then appends their FASTQ entries and two
// truth records. seq[0] is the forward-mapping read, taken from the molecule's left end; seq[1] is
// the right end, reverse complemented.
void ReadSimulator::emit_pair(const ChunkTask& task, Scratch& s, ChunkReads& out, Rng& rng) const {
    const std::int64_t length = s.fragment_length;
    const std::int64_t read_bases = params_.reads.read_length - s.adapter_length;
    // The forward-mapping read is read 1 of OT molecules and read 2 of OB molecules.
    const int forward_read = s.original_top ? 0 : 1;
    s.seq[0].assign(s.molecule, 0, static_cast<std::size_t>(read_bases));
    append_adapter(s.seq[0], forward_read == 0 ? kAdapterRead1 : kAdapterRead2, s.adapter_length);
    // Starts length - read_bases into the molecule: for a 300-base fragment and 150-base reads,
    // this is bases 150..299.
    s.seq[1].assign(s.molecule, static_cast<std::size_t>(length - read_bases), static_cast<std::size_t>(read_bases));
    reverse_complement(s.seq[1]);
    append_adapter(s.seq[1], forward_read == 0 ? kAdapterRead2 : kAdapterRead1, s.adapter_length);
    // Each read's read2 flag is true exactly when it is not read 1, so only read 2 gets the
    // quality drop.
    add_sequencing(s.seq[0], s.qual[0], forward_read == 1, rng);
    add_sequencing(s.seq[1], s.qual[1], forward_read == 0, rng);

    const std::string& contig_name = s.sample->contig.name;
    s.name.clear();
    // The chunk index, molecule serial and copy number make every name unique in the run; both
    // mates share it. The span is written 1-based from the forward start to the reverse end.
    fmt::format_to(std::back_inserter(s.name), "{}.{}.{}_{}_h{}_{}:{}-{}", task.index, s.serial, s.copy,
                   s.original_top ? "OT" : "OB", s.haplotype + 1, contig_name, s.forward.ref_start + 1,
                   s.reverse.ref_end);
    for (int read = 0; read < 2; ++read) {
        const int which = read == 0 ? forward_read : 1 - forward_read;  // read 1 first
        std::string& fastq = out.fastq[read];
        fastq += '@';
        fastq += s.name;
        fastq += '\n';
        fastq += s.seq[which];
        fastq += "\n+\n";
        // Qualities stay raw until here, where they are shifted by 33 into Phred+33 text.
        for (const char q : s.qual[which]) fastq.push_back(static_cast<char>(q + 33));
        fastq += '\n';
    }

    s.cigar[0] = s.forward.cigar;
    // The adapter lies at the forward read's right end and, in reference orientation, at the
    // reverse read's left end.
    add_clip(s.cigar[0], s.adapter_length, true);
    s.cigar[1] = s.reverse.cigar;
    add_clip(s.cigar[1], s.adapter_length, false);
    append_cigar_text(s.cigar_text[0], s.cigar[0]);
    append_cigar_text(s.cigar_text[1], s.cigar[1]);
    // The forward record comes first, then the reverse one; the first failure stops the loop and
    // leaves its status in out.
    for (const bool reverse : {false, true}) {
        out.status = add_record(s, out, reverse);
        if (!out.status.ok()) return;
    }
}

// Builds one truth record. Read 1 is the forward read on OT and the reverse read on OB, and the
// mate's strand flag is the opposite of its own. TLEN spans both alignments and is positive for
// the leftmost mate; on equal starts the forward read counts as leftmost.
Status ReadSimulator::add_record(Scratch& s, ChunkReads& out, bool reverse) const {
    const int self = reverse ? 1 : 0;
    const Haplotype::Alignment& me = reverse ? s.reverse : s.forward;
    const Haplotype::Alignment& mate = reverse ? s.forward : s.reverse;
    const bool read1 = s.original_top != reverse;
    std::uint16_t flag = BAM_FPAIRED | BAM_FPROPER_PAIR | (read1 ? BAM_FREAD1 : BAM_FREAD2);
    flag |= reverse ? BAM_FREVERSE : BAM_FMREVERSE;
    if (s.copy > 0) flag |= BAM_FDUP;
    const std::int64_t left = std::min(me.ref_start, mate.ref_start);
    const std::int64_t span = std::max(me.ref_end, mate.ref_end) - left;
    const bool leftmost = me.ref_start < mate.ref_start || (me.ref_start == mate.ref_start && !reverse);

    // Records hold the sequence in reference orientation, so the reverse read is reverse
    // complemented back and its qualities are reversed.
    s.bam_seq = s.seq[self];
    s.bam_qual = s.qual[self];
    if (reverse) {
        reverse_complement(s.bam_seq);
        std::reverse(s.bam_qual.begin(), s.bam_qual.end());
    }
    BamPtr record(bam_init1());
    if (!record) return Report("Could not allocate a BAM record");
    const std::string& mate_cigar = s.cigar_text[1 - self];
    const std::string_view read_group = kReadGroup;
    const auto tid = static_cast<std::int32_t>(out.contig);
    // The extra room covers the MC and RG tags: each needs two tag bytes, a type byte and a
    // terminating NUL (8 in all) plus its string.
    if (bam_set1(record.get(), s.name.size(), s.name.c_str(), flag, tid, me.ref_start, kMapq, s.cigar[self].size(),
                 s.cigar[self].data(), tid, mate.ref_start, leftmost ? span : -span, s.bam_seq.size(), s.bam_seq.data(),
                 s.bam_qual.data(), mate_cigar.size() + read_group.size() + 8) < 0 ||
        bam_aux_append(record.get(), "MC", 'Z', static_cast<int>(mate_cigar.size() + 1),
                       reinterpret_cast<const std::uint8_t*>(mate_cigar.c_str())) < 0 ||
        bam_aux_append(record.get(), "RG", 'Z', static_cast<int>(read_group.size() + 1),
                       reinterpret_cast<const std::uint8_t*>(kReadGroup)) < 0) {
        return Report(fmt::format("Could not build the BAM record of read {}", s.name));
    }
    // The chunk index fills the high 32 bits and the record's order in the chunk fills the low
    // ones, so records at one position sort by chunk and then by creation.
    const std::uint64_t key = (static_cast<std::uint64_t>(out.index) << 32) | out.records.size();
    out.records.push_back({me.ref_start, key, std::move(record)});
    return success();
}

}  // namespace meltova::sim
