/*
 * Runs the simulator binary at MELTOVA_SIM_PATH as a subprocess on a small two-contig genome and
 * checks the files it writes. The suite makes one temporary root and a one-thread run in
 * SetUpTestSuite, and every test reads that shared run; the tests add runs with other thread
 * counts and seeds, check outputs with samtools, bcftools and tabix, and read the truth BAM, VCF
 * and BED through htslib. load_truth masks reference bases within 5 of each planted variant, and
 * the read and methylation checks skip those bases so variants are not counted as conversions or
 * errors.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/faidx.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>
#include <stdlib.h>

#include "hts_handles.hpp"

namespace meltova::sim {
namespace {

namespace fs = std::filesystem;

struct CommandOutput {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Appends "2>&1" so `output` holds both streams. The status stays -1 when the pipe cannot be
// opened or the command did not exit normally.
CommandOutput run_command(const std::string& command) {
    CommandOutput result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // WEXITSTATUS is meaningful only after WIFEXITED, so a process ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const fs::path& path) {
    // Reads in binary so that compressed and index files compare byte for byte; a file that cannot
    // be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tiny genome with islands, gaps and indels, at low depth.
const std::string kTinyGenome =
    "--genome-size 50000 --contigs 2 --depth 8 --island-spacing 12000 --gaps-per-mb 20 --indel-rate 0.001";

class SimulatorRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "meltova-sim-test-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        // This one-thread run happens once per suite and is the reference output for every test.
        first_ = simulate("one-thread", "--threads 1");
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    static fs::path simulate(const std::string& name, const std::string& options) {
        const fs::path dir = root_ / name;
        // `options` comes after the genome options on the command line.
        const CommandOutput run =
            run_command(std::string(MELTOVA_SIM_PATH) + " --out " + dir.string() + " " + kTinyGenome + " " + options);
        // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void.
        EXPECT_EQ(run.status, 0) << run.output;
        return dir;
    }

    static inline fs::path root_;
    static inline fs::path first_;
};

TEST_F(SimulatorRun, SameSeedGivesByteIdenticalOutputsForAnyThreadCount) {
    const fs::path threaded = simulate("three-threads", "--threads 3");
    const fs::path other_seed = simulate("other-seed", "--threads 2 --seed 2");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(first_)) names.insert(entry.path().filename().string());
    std::set<std::string> threaded_names;
    for (const auto& entry : fs::directory_iterator(threaded)) threaded_names.insert(entry.path().filename().string());
    // Both runs must write the same set of files.
    EXPECT_EQ(names, threaded_names);
    for (const char* expected :
         {"ref.fa", "ref.fa.fai", "reads_R1.fastq.gz", "reads_R2.fastq.gz", "truth.bam", "truth.bam.bai",
          "truth.vcf.gz", "truth.vcf.gz.csi", "methylation.bed.gz", "methylation.bed.gz.tbi", "features.bed"}) {
        EXPECT_TRUE(names.count(expected)) << expected;
    }
    for (const std::string& name : names) {
        const std::string content = read_file(first_ / name);
        // Every written file must have content, which also covers the index files.
        EXPECT_FALSE(content.empty()) << name;
        // EXPECT_TRUE on == reports just the file name, where EXPECT_EQ would print both whole
        // contents.
        EXPECT_TRUE(content == read_file(threaded / name)) << name << " differs between thread counts";
    }
    for (const char* name : {"ref.fa", "truth.vcf.gz", "reads_R1.fastq.gz"}) {
        // Seed 2 with two threads must change the reference, the variants and the reads.
        EXPECT_FALSE(read_file(first_ / name) == read_file(other_seed / name)) << name << " ignores the seed";
    }
}

TEST_F(SimulatorRun, OutputsPassSamtoolsBcftoolsAndTabix) {
    const std::string dir = first_.string();
    const CommandOutput quickcheck = run_command("samtools quickcheck -v " + dir + "/truth.bam");
    EXPECT_EQ(quickcheck.status, 0) << quickcheck.output;

    // `index -s` lists each contig that has records, starting with its name and a tab, so both
    // contigs must carry variants.
    const CommandOutput contigs = run_command("bcftools index -s " + dir + "/truth.vcf.gz");
    ASSERT_EQ(contigs.status, 0) << contigs.output;
    EXPECT_NE(contigs.output.find("chr1\t"), std::string::npos) << contigs.output;
    EXPECT_NE(contigs.output.find("chr2\t"), std::string::npos) << contigs.output;

    // A 1-based range query; every returned line has to be on chr2, and more than 10 CpGs must
    // fall in the range.
    const CommandOutput cpgs = run_command("tabix " + dir + "/methylation.bed.gz chr2:1000-20000");
    ASSERT_EQ(cpgs.status, 0) << cpgs.output;
    std::istringstream lines(cpgs.output);
    int count = 0;
    // rfind with position 0 only matches at the start of the line, so it tests a prefix.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line.rfind("chr2\t", 0), 0u) << line;
    EXPECT_GT(count, 10);

    // Every FASTQ pair has its two truth alignments.
    const CommandOutput fastq_lines = run_command("gzip -dc " + dir + "/reads_R1.fastq.gz | wc -l");
    const CommandOutput records = run_command("samtools view -c " + dir + "/truth.bam");
    ASSERT_EQ(records.status, 0) << records.output;
    // A FASTQ record is four lines, and each pair has two alignments, so records = lines / 4 * 2 =
    // lines / 2; for example 4000 lines gives 1000 pairs and 2000 records.
    EXPECT_EQ(std::stol(records.output), std::stol(fastq_lines.output) / 2);
}

// Reference sequences, and a mask of positions within 5 bases of a planted variant.
struct Truth {
    std::map<std::string, std::string> seq;
    std::map<std::string, std::vector<bool>> near_variant;
};

Truth load_truth(const fs::path& dir) {
    Truth truth;
    // fai_destroy is the deleter, so the index is released on every return path.
    std::unique_ptr<faidx_t, decltype(&fai_destroy)> fai(fai_load((dir / "ref.fa").c_str()), fai_destroy);
    EXPECT_TRUE(fai);
    for (int i = 0; i < faidx_nseq(fai.get()); ++i) {
        const char* name = faidx_iseq(fai.get(), i);
        hts_pos_t length = 0;
        // Asking up to HTS_POS_MAX fetches the whole sequence, and `length` receives its true
        // length.
        char* seq = faidx_fetch_seq64(fai.get(), name, 0, HTS_POS_MAX, &length);
        truth.seq[name] = std::string(seq, static_cast<std::size_t>(length));
        truth.near_variant[name].assign(static_cast<std::size_t>(length), false);
        // The sequence buffer comes from htslib's C allocation and is released with free.
        free(seq);
    }
    HtsFilePtr vcf(hts_open((dir / "truth.vcf.gz").c_str(), "r"));
    BcfHdrPtr header(bcf_hdr_read(vcf.get()));
    BcfPtr record(bcf_init());
    while (bcf_read(vcf.get(), header.get(), record.get()) == 0) {
        auto& mask = truth.near_variant[bcf_seqname(header.get(), record.get())];
        // record->pos is 0-based and rlen is the reference length of the record, so pos 100 with
        // rlen 2 masks [95,107). Both bounds are clipped to the sequence.
        const hts_pos_t from = std::max<hts_pos_t>(0, record->pos - 5);
        const hts_pos_t to = std::min<hts_pos_t>(static_cast<hts_pos_t>(mask.size()), record->pos + record->rlen + 5);
        for (hts_pos_t p = from; p < to; ++p) mask[p] = true;
    }
    return truth;
}

// Base counts of aligned read bases (quality 20 or more, away from variants) by original strand and kind.
struct StrandTally {
    long cpg_c = 0, cpg_c_to_t = 0;  // reference C of a CpG, read T
    long cpg_g = 0, cpg_g_to_a = 0;  // reference G of a CpG, read A
    long other_c = 0, other_c_to_t = 0;
    long other_g = 0, other_g_to_a = 0;
    long bases = 0, other_mismatches = 0;  // mismatches other than C>T and G>A
};

TEST_F(SimulatorRun, TruthAlignmentsAreConsistentAndShowConversionOnlyOnTheOriginalStrand) {
    const Truth truth = load_truth(first_);
    HtsFilePtr bam(hts_open((first_ / "truth.bam").c_str(), "r"));
    SamHdrPtr header(sam_hdr_read(bam.get()));
    BamPtr record(bam_init1());
    // Index 0 tallies reads from the original top strand and index 1 those from the original
    // bottom strand.
    std::array<StrandTally, 2> tally;  // OT, OB
    long indel_reads = 0, indel_read_bases = 0, indel_read_mismatches = 0;
    // Holds pos, mate pos, template length and flag of the first read seen under each name until
    // its mate arrives.
    std::map<std::string, std::tuple<hts_pos_t, hts_pos_t, hts_pos_t, std::uint16_t>> first_mates;
    long pairs = 0;
    hts_pos_t previous_pos = -1;
    int previous_tid = -1;
    while (sam_read1(bam.get(), header.get(), record.get()) >= 0) {
        const bam1_t* b = record.get();
        const std::uint16_t flag = b->core.flag;
        ASSERT_TRUE((flag & BAM_FPAIRED) && (flag & BAM_FPROPER_PAIR)) << bam_get_qname(b);
        ASSERT_EQ(b->core.qual, 60);
        // Checks coordinate order: by tid, then by position within a tid.
        ASSERT_TRUE(b->core.tid > previous_tid || (b->core.tid == previous_tid && b->core.pos >= previous_pos))
            << "truth.bam is not sorted at " << bam_get_qname(b);
        previous_tid = b->core.tid;
        previous_pos = b->core.pos;
        // The CIGAR must consume exactly as many query bases as the read holds.
        ASSERT_EQ(bam_cigar2qlen(b->core.n_cigar, bam_get_cigar(b)), b->core.l_qseq);

        // Mates point at each other and their template lengths cancel.
        const std::string name = bam_get_qname(b);
        // The second read of a name is checked against the stored first one and then removed, so
        // leftover entries are unpaired reads.
        if (const auto mate = first_mates.find(name); mate != first_mates.end()) {
            const auto [mate_pos, mate_mpos, mate_tlen, mate_flag] = mate->second;
            EXPECT_EQ(mate_pos, b->core.mpos) << name;
            EXPECT_EQ(mate_mpos, b->core.pos) << name;
            EXPECT_EQ(mate_tlen, -b->core.isize) << name;
            // One mate is read 1 and the other read 2, on opposite orientations.
            EXPECT_NE(mate_flag & BAM_FREAD1, flag & BAM_FREAD1) << name;
            EXPECT_NE(mate_flag & BAM_FREVERSE, flag & BAM_FREVERSE) << name;
            first_mates.erase(mate);
            ++pairs;
        } else {
            first_mates.emplace(name, std::make_tuple(b->core.pos, b->core.mpos, b->core.isize, flag));
        }

        // A forward read 1 or a reverse read 2 comes from the original top strand; read 1 with
        // BAM_FREVERSE set is original bottom.
        const bool original_top = ((flag & BAM_FREAD1) != 0) != ((flag & BAM_FREVERSE) != 0);
        EXPECT_NE(name.find(original_top ? "_OT_" : "_OB_"), std::string::npos) << name;
        StrandTally& t = tally[original_top ? 0 : 1];
        const std::string& ref = truth.seq.at(sam_hdr_tid2name(header.get(), b->core.tid));
        const std::vector<bool>& near = truth.near_variant.at(sam_hdr_tid2name(header.get(), b->core.tid));
        const std::uint32_t* cigar = bam_get_cigar(b);
        bool has_indel = false;
        long read_bases = 0, read_mismatches = 0;
        hts_pos_t ref_pos = b->core.pos;
        int query_pos = 0;
        for (std::uint32_t i = 0; i < b->core.n_cigar; ++i) {
            const int op = bam_cigar_op(cigar[i]);
            const auto length = static_cast<int>(bam_cigar_oplen(cigar[i]));
            has_indel |= op == BAM_CINS || op == BAM_CDEL;
            // Other operations only move the positions: bit 1 of bam_cigar_type means the
            // operation consumes query, bit 2 reference. So D moves only ref_pos and S only
            // query_pos.
            if (op != BAM_CMATCH) {
                if (bam_cigar_type(op) & 1) query_pos += length;
                if (bam_cigar_type(op) & 2) ref_pos += length;
                continue;
            }
            for (int k = 0; k < length; ++k, ++ref_pos, ++query_pos) {
                // Skipped bases still advance both positions through the loop header.
                if (near[ref_pos] || bam_get_qual(b)[query_pos] < 20) continue;
                const char r = ref[ref_pos];
                // Decodes the 4-bit packed base into its letter.
                const char q = seq_nt16_str[bam_seqi(bam_get_seq(b), query_pos)];
                // The bounds checks keep the neighbouring lookups inside the sequence at either
                // end.
                const bool cpg_c =
                    r == 'C' && ref_pos + 1 < static_cast<hts_pos_t>(ref.size()) && ref[ref_pos + 1] == 'G';
                const bool cpg_g = r == 'G' && ref_pos > 0 && ref[ref_pos - 1] == 'C';
                ++t.bases;
                ++read_bases;
                if (r == 'C') {
                    (cpg_c ? t.cpg_c : t.other_c) += 1;
                    if (q == 'T') (cpg_c ? t.cpg_c_to_t : t.other_c_to_t) += 1;
                } else if (r == 'G') {
                    (cpg_g ? t.cpg_g : t.other_g) += 1;
                    if (q == 'A') (cpg_g ? t.cpg_g_to_a : t.other_g_to_a) += 1;
                }
                // C>T and G>A are the changes the chemistry can make, so they are never counted as
                // other mismatches on either strand.
                const bool chemistry = (r == 'C' && q == 'T') || (r == 'G' && q == 'A');
                if (q != r && !chemistry) {
                    ++t.other_mismatches;
                    ++read_mismatches;
                }
            }
        }
        // Reads whose CIGAR has an insertion or deletion are tallied separately, so a misplaced
        // indel would raise their mismatch share.
        if (has_indel) {
            ++indel_reads;
            indel_read_bases += read_bases;
            indel_read_mismatches += read_mismatches;
        }
    }
    // Every read has to have found its mate by the end of the file.
    EXPECT_TRUE(first_mates.empty()) << first_mates.size() << " reads without a mate";
    EXPECT_GT(pairs, 500);

    // Gives -1.0 for an empty whole instead of dividing by zero.
    const auto share = [](long part, long whole) { return whole > 0 ? static_cast<double>(part) / whole : -1.0; };
    const StrandTally& ot = tally[0];
    const StrandTally& ob = tally[1];
    // Methylated CpGs convert on the original strand only.
    EXPECT_GT(share(ot.cpg_c_to_t, ot.cpg_c), 0.4);
    EXPECT_GT(share(ob.cpg_g_to_a, ob.cpg_g), 0.4);
    EXPECT_LT(share(ot.cpg_g_to_a, ot.cpg_g), 0.005);
    EXPECT_LT(share(ob.cpg_c_to_t, ob.cpg_c), 0.005);
    // Outside CpGs only the false conversion rate and sequencing errors remain.
    EXPECT_LT(share(ot.other_c_to_t, ot.other_c), 0.01);
    EXPECT_LT(share(ob.other_g_to_a, ob.other_g), 0.01);
    EXPECT_LT(share(ot.other_g_to_a, ot.other_g), 0.005);
    EXPECT_LT(share(ob.other_c_to_t, ob.other_c), 0.005);
    // Other mismatches stay at the error rate of good bases, also in reads across indels (true CIGARs).
    EXPECT_LT(share(ot.other_mismatches + ob.other_mismatches, ot.bases + ob.bases), 0.003);
    EXPECT_GT(indel_reads, 10);
    // A low mismatch share in indel reads shows that their CIGARs place the bases correctly.
    EXPECT_LT(share(indel_read_mismatches, indel_read_bases), 0.005);
}

TEST_F(SimulatorRun, MethylationTruthListsEveryCpgOfTheSample) {
    const Truth truth = load_truth(first_);
    HtsFilePtr bed(hts_open((first_ / "methylation.bed.gz").c_str(), "r"));
    ASSERT_TRUE(bed);
    kstring_t line = KS_INITIALIZE;
    std::set<std::pair<std::string, long>> listed;
    long denovo = 0;
    while (hts_getline(bed.get(), KS_SEP_LINE, &line) >= 0) {
        if (line.s[0] == '#') continue;
        std::istringstream fields(line.s);
        std::string chrom, kind, haplotypes, top, bottom;
        long start = 0, end = 0;
        // The columns are chrom, start, end, kind, haplotypes, top and bottom, followed by four
        // values, two per haplotype.
        fields >> chrom >> start >> end >> kind >> haplotypes >> top >> bottom;
        std::array<std::string, 4> per_haplotype;
        for (auto& value : per_haplotype) fields >> value;
        ASSERT_TRUE(haplotypes == "1|1" || haplotypes == "1|0" || haplotypes == "0|1") << line.s;
        for (int h = 0; h < 2; ++h) {
            // The allele digits sit at indices 0 and 2 around the '|', so h = 1 reads index 2.
            const bool carried = haplotypes[2 * h] == '1';
            // Both values of a haplotype are "." exactly when it does not carry the CpG.
            EXPECT_EQ(per_haplotype[2 * h] == ".", !carried) << line.s;
            EXPECT_EQ(per_haplotype[2 * h + 1] == ".", !carried) << line.s;
        }
        EXPECT_GE(std::stod(top), 0.0);
        EXPECT_LE(std::stod(top), 1.0);
        const std::string& ref = truth.seq.at(chrom);
        if (kind == "reference") {
            // `start` is 0-based, so the reference must read "CG" from it.
            EXPECT_EQ(ref.substr(start, 2), "CG") << line.s;
        } else {
            ASSERT_EQ(kind, "denovo") << line.s;
            // A de novo CpG has to lie in the masked stretch around a planted variant.
            EXPECT_TRUE(truth.near_variant.at(chrom)[start]) << "de novo CpG without a variant: " << line.s;
            ++denovo;
        }
        listed.emplace(chrom, start);
    }
    ks_free(&line);
    EXPECT_GT(denovo, 0);
    // Every reference CpG away from variants is a CpG of the sample.
    for (const auto& [chrom, ref] : truth.seq) {
        // Walks every "CG" of the reference; two occurrences cannot overlap, so searching from p +
        // 1 misses none.
        for (std::size_t p = ref.find("CG"); p != std::string::npos; p = ref.find("CG", p + 1)) {
            if (truth.near_variant.at(chrom)[p]) continue;
            // Each reference CpG away from variants has to appear among the listed starts.
            EXPECT_TRUE(listed.count({chrom, static_cast<long>(p)})) << chrom << ":" << p;
        }
    }
}

}  // namespace
}  // namespace meltova::sim
