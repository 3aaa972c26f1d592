/*
 * Writes a reproducible TAPS fixture. The reference is 300 bases drawn by a std::mt19937 seeded
 * with 5, and fixed motifs are written over it at 0-based positions 99, 109, 119 and 139. Ten top
 * reads (flag 99) and ten bottom reads (flag 83) all cover [50,150) with quality I, and
 * per-molecule base changes set the methylation and variant calls.
 */
#include "simulated_taps.hpp"

#include <random>
#include <vector>

#include <fmt/format.h>

namespace meltova::testing {

SimulatedTaps write_simulated_taps(const TempDir& dir, std::optional<std::size_t> extra_t) {
    SimulatedTaps taps;
    std::mt19937 random(5);
    // Indexes the literal "ACGT" with random() % 4, giving one of the four bases per draw.
    for (int i = 0; i < 300; ++i) taps.reference.push_back("ACGT"[random() % 4]);
    // Overwrites text.size() bases at pos, so the reference keeps its length of 300.
    const auto put = [&](std::size_t pos, const std::string& text) { taps.reference.replace(pos, text.size(), text); };
    put(99, "ACGA");
    put(109, "TAT");
    put(119, "ACGA");
    put(139, "ACGA");
    taps.fasta = write_fasta(dir, "ref.fa", {{"chr1", taps.reference}});

    std::vector<SamRecord> records;
    for (int i = 0; i < 10; ++i) {
        // A read starts as reference [50,150), so reference position p sits at read index p - 50.
        std::string top = taps.reference.substr(50, 100);
        if (i < 8) top[100 - 50] = 'T';  // methylated C of the first CpG
        if (i < 5) top[140 - 50] = 'T';  // the T allele
        // extra_t must lie in [50,150) to fall inside the read.
        if (i == 0 && extra_t) top[*extra_t - 50] = 'T';
        records.push_back(sam_record(fmt::format("ot{}", i), 99, 51, "100M", top, std::string(100, 'I')));
        records.back().next_contig = "=";
        records.back().next_pos = 201;
        std::string bottom = taps.reference.substr(50, 100);
        if (i < 6) bottom[101 - 50] = 'A';  // methylated C of the bottom strand, read as A
        if (i < 5) bottom[140 - 50] = 'T';
        records.push_back(sam_record(fmt::format("ob{}", i), 83, 51, "100M", bottom, std::string(100, 'I')));
        records.back().next_contig = "=";
        records.back().next_pos = 1;
    }
    // The header's chr1 length of 300 matches the reference written above.
    taps.bam = write_alignments(dir, "reads", sam_header({{"chr1", 300}}), std::move(records), Format::Bam, taps.fasta);
    return taps;
}

}  // namespace meltova::testing
