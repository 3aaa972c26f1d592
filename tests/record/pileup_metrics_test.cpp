/*
 * Checks the full PileupMetrics record against a committed golden byte file and against Python's
 * msgpack reading those bytes. It also decodes map, binary-key and extra-key forms rewritten by
 * Python. RecordParts splits the golden record into its six encoded fields, so each FaultyRecord
 * case can replace one of them and pin the message from stream_error. Further tests cover the
 * constructor's defaults, an empty position's exact bytes, position maps with keys missing, extra
 * or repeated, the AltCall and Filters encodings, and record copies moved across threads. The
 * Python tests need the msgpack module in the interpreter that run_python starts.
 */
#include "metrics/pileup_metrics.hpp"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/metrics_json.hpp"
#include "record_fixtures.hpp"

namespace meltova::record_test {
namespace {

using metrics::PileupMetrics;
using types::Base;

// If the hex file cannot be opened, the stream reads nothing and the result is empty; the first
// golden test asserts against that.
Bytes golden_bytes() {
    std::ifstream in(std::string(RECORD_TEST_DATA_DIR) + "/golden_record.hex");
    std::stringstream text;
    text << in.rdbuf();
    return from_hex(text.str());
}

// The committed bytes fix the wire format, so any change to field order, integer width or float
// encoding in the golden record shows up here.
TEST(GoldenRecord, EncodesToTheCommittedBytes) {
    const Bytes bytes = enc(golden_record());
    ASSERT_FALSE(golden_bytes().empty());
    EXPECT_EQ(to_hex(bytes), to_hex(golden_bytes()));
}

// An independent MessagePack reader shows the layout. Every struct is a positional array except
// the position metrics, which stay a ten-key map, and absent values are null.
TEST(GoldenRecord, DecodesWithPythonMsgpackIntoTheExpectedNestedLists) {
    const std::string program = R"(
import json, msgpack, sys
data = bytes.fromhex(sys.stdin.read())
print(json.dumps(msgpack.unpackb(data, raw=False), separators=(",", ":")))
)";
    // The hex text goes to the program on stdin; result.output holds what it printed.
    const CommandResult result = run_python(program, to_hex(golden_bytes()));
    // On failure the printed output is shown, so a missing msgpack module or a Python error is
    // visible.
    ASSERT_EQ(result.status, 0) << result.output;
    // Integers stay integers and every float is a float (30.0, not 30): json.dumps shows the difference.
    const std::string expected =
        R"([[[["chr1",99,300],1000,0,50],[null,"A","C","G","T"],100,)"
        R"([["C",30,60,"OT",false,false,[10,100],100,0],["T",200,0,"OB",true,true,[95,151],140,3],)"
        R"(["A",25,60,"Unknown",false,false,[0,100],100,0]],"C"],)"
        R"({"depth":3,"baseq":30.5,"mapq":49.0,"mapq0":1,"cpg":"C","region_entropy":1.5,)"
        R"("genotype":[{"AltHet":[1,2]},0.25,0.5],"methylation_strand_info":[1,2,3,0],)"
        R"("methylated":{"OriginalCpG":[0.5]},"denovo_adj":"ThisIsTheMatchingC"},)"
        R"([false,["lowDp"]],)"
        R"(["C",1,30.0,60.0,["C",1,0],["C",30.0,0.0],["C",60.0,0.0],100.0,0.0,0.125,0.25,"No"],)"
        R"([["T",["T",1,200.0,0.0,["T",0,1],["T",0.0,200.0],["T",0.0,0.0],140.0,3.0,0.625,0.5,"No"],)"
        R"([0.875,[false,[]]],{"MethylationEvidenceOnly":["C"]}],)"
        R"(["A",["A",1,25.0,60.0,["A",0,0],["A",0.0,0.0],["A",0.0,0.0],100.0,0.0,0.0,0.25,"No"],)"
        R"([null,[true,["m_pos","m_vaf"]]],"RealVariant"]],)"
        R"([true,true,true,false,true,true]])"
        "\n";
    EXPECT_EQ(result.output, expected);
}

// The map form rewritten by Python: every map key as a bin value, and an unknown key (with an array value) added to
// every map except the one-pair maps of variants.
std::vector<Bytes> python_rewritten_forms(const Bytes& map_form) {
    // The program prints two hex lines, the binary-key form first and the extra-key form second.
    // One-pair maps named after a variant get no extra key, because two-pair variant maps are
    // refused by the decoder.
    const std::string program = R"(
import msgpack, sys
VARIANTS = {"OriginalCpG", "DeNovoCpG", "Both", "MethylationEvidenceOnly", "AltHet", "RefHet", "HomAlt"}
def bin_keys(v):
    if isinstance(v, dict):
        return {k.encode(): bin_keys(x) for k, x in v.items()}
    if isinstance(v, list):
        return [bin_keys(x) for x in v]
    return v
def extra_keys(v):
    if isinstance(v, dict):
        out = {k: extra_keys(x) for k, x in v.items()}
        if not (len(v) == 1 and next(iter(v)) in VARIANTS):
            out["zz_unknown"] = [1, [2.5, {"a": None}], b"\xff"]
        return out
    if isinstance(v, list):
        return [extra_keys(x) for x in v]
    return v
value = msgpack.unpackb(bytes.fromhex(sys.stdin.read()), raw=False)
print(msgpack.packb(bin_keys(value), use_bin_type=True).hex())
print(msgpack.packb(extra_keys(value), use_bin_type=True).hex())
)";
    const CommandResult result = run_python(program, to_hex(map_form));
    // This is only an EXPECT, so after a failure the lines printed so far are still returned, and
    // the caller's size check stops the test.
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<Bytes> forms;
    std::istringstream lines(result.output);
    // Each output line is one form in hex, kept in print order.
    for (std::string line; std::getline(lines, line);) forms.push_back(from_hex(line));
    return forms;
}

TEST(GoldenRecord, ReadsBackEqualFromTheArrayMapBinaryKeyAndExtraKeyForms) {
    const PileupMetrics golden = golden_record();
    // Map form writes every struct as a map keyed by field name.
    const Bytes map_form = enc(golden, mpk::Encoder::StructForm::Map);
    // 0x86 opens a map of six pairs, one for each top-level field, so the whole record was written
    // as a map.
    ASSERT_EQ(map_form[0], 0x86);
    const std::vector<Bytes> rewritten = python_rewritten_forms(map_form);
    ASSERT_EQ(rewritten.size(), 2u);

    // The committed array bytes, the map form and both Python rewrites must all decode to the
    // golden record.
    const std::vector<std::pair<std::string, Bytes>> forms = {
        {"array", golden_bytes()}, {"map", map_form}, {"binary keys", rewritten[0]}, {"extra keys", rewritten[1]}};
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        auto decoded = mpk::decode_bytes<PileupMetrics>(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, golden);
    }
}

// The viewer JSON writes every struct as an object keyed by field name, including those that are
// arrays in MessagePack, and writes an absent ml as null.
TEST(GoldenRecord, HasTheViewersJsonForm) {
    const std::string expected =
        R"({"pileup":{"region":{"region":{"contig":"chr1","start":99,"end":300},"last_position":1000,)"
        R"("overlap_start":0,"overlap_end":50},"context":{"before_2":null,"before_1":"A","me":"C","after_1":"G",)"
        R"("after_2":"T"},"pos":100,"reads":[{"base":"C","qual":30,"mapq":60,"strand":"OT","reverse":false,)"
        R"("second":false,"position":{"pos":10,"read_length":100},"matching_bases":100,"indels":0},)"
        R"({"base":"T","qual":200,"mapq":0,"strand":"OB","reverse":true,"second":true,)"
        R"("position":{"pos":95,"read_length":151},"matching_bases":140,"indels":3},)"
        R"({"base":"A","qual":25,"mapq":60,"strand":"Unknown","reverse":false,"second":false,)"
        R"("position":{"pos":0,"read_length":100},"matching_bases":100,"indels":0}],"reference_base":"C"},)"
        R"("pos_metrics":{"depth":3,"baseq":30.5,"mapq":49.0,"mapq0":1,"cpg":"C","region_entropy":1.5,)"
        R"("genotype":{"genotype":{"AltHet":[1,2]},"likelihood":0.25,"confidence":0.5},)"
        R"("methylation_strand_info":{"unmod":1,"modified":2,"no_snp":3,"snp":0},)"
        R"("methylated":{"OriginalCpG":{"beta":0.5}},"denovo_adj":"ThisIsTheMatchingC"},)"
        R"("pos_filters":{"other_pos_in_denovo_passes":false,"filters":["lowDp"]},)"
        R"("ref_metrics":{"base":"C","depth":1,"baseq":30.0,"mapq":60.0,"strand_count":{"base":"C","ot":1,"ob":0},)"
        R"("baseq_s":{"base":"C","ot":30.0,"ob":0.0},"mapq_s":{"base":"C","ot":60.0,"ob":0.0},)"
        R"("num_aligned_bases":100.0,"num_indels":0.0,"position_in_read":0.125,"allele_frequency":0.25,)"
        R"("denovo":"No"},"alts":[{"base":"T","metrics":{"base":"T","depth":1,"baseq":200.0,"mapq":0.0,)"
        R"("strand_count":{"base":"T","ot":0,"ob":1},"baseq_s":{"base":"T","ot":0.0,"ob":200.0},)"
        R"("mapq_s":{"base":"T","ot":0.0,"ob":0.0},"num_aligned_bases":140.0,"num_indels":3.0,)"
        R"("position_in_read":0.625,"allele_frequency":0.5,"denovo":"No"},)"
        R"("filters":{"ml":0.875,"filters":{"other_pos_in_denovo_passes":false,"filters":[]}},)"
        R"("call":{"MethylationEvidenceOnly":{"for_base":"C"}}},)"
        R"({"base":"A","metrics":{"base":"A","depth":1,"baseq":25.0,"mapq":60.0,)"
        R"("strand_count":{"base":"A","ot":0,"ob":0},"baseq_s":{"base":"A","ot":0.0,"ob":0.0},)"
        R"("mapq_s":{"base":"A","ot":0.0,"ob":0.0},"num_aligned_bases":100.0,"num_indels":0.0,)"
        R"("position_in_read":0.0,"allele_frequency":0.25,"denovo":"No"},)"
        R"("filters":{"ml":null,"filters":{"other_pos_in_denovo_passes":true,"filters":["m_pos","m_vaf"]}},)"
        R"("call":"RealVariant"}],)"
        R"("tags":{"set":true,"covered":true,"cpg":true,"denovo_cpg":false,"denovo_cpg_partner":true,"variant":true}})";
    // dump() without arguments gives the compact text compared here.
    EXPECT_EQ(metrics::to_json(golden_record()).dump(), expected);
}

TEST(GoldenRecord, HasADebugFormNamingEveryTypeAndField) {
    const std::string text = metrics::debug_string(golden_record());
    // Only fragments are matched, so the long text between them may change without breaking the
    // test. They show RMS values with two decimals, optional fields as Some or None, and enum
    // values without quotes.
    for (const char* part : {
             "PileupMetrics { pileup: Pileup { region: ChunkRegion { region: Region { contig: \"chr1\", start: 99, "
             "end: 300 }, last_position: 1000",
             "reads: [SimpleRead { base: C, qual: 30, mapq: 60, strand: OT, reverse: false, second: false, position: "
             "PositionInRead { pos: 10, read_length: 100 }, matching_bases: 100, indels: 0 }",
             "pos_metrics: PositionMetrics { depth: 3, baseq: RMS(30.50), mapq: RMS(49.00), mapq0: 1, cpg: CpG::C, "
             "extended: PositionMetricsExt { region_entropy: 1.5, genotype: Some(EstimatedGenotype { genotype: "
             "AltHet(1, 2), likelihood: Probability(0.25), confidence: Probability(0.5) })",
             "methylated: Methylated::OriginalCpG(Probability(0.5)), denovo_adj: ThisIsTheMatchingC } }",
             "pos_filters: Filters { other_pos_in_denovo_passes: false, filters: [\"lowDp\"] }",
             "strand_count: ByStrand { base: C, ot: 1, ob: 0 }",
             "filters: AltFilters { ml: Some(0.875), filters: Filters { other_pos_in_denovo_passes: false, filters: "
             "[] } }, call: MethylationEvidenceOnly { for_base: C } }",
             "ml: None",
             "call: RealVariant }], tags: RecordTags { set: true, covered: true, cpg: true, denovo_cpg: false, "
             "denovo_cpg_partner: true, variant: true } }",
         }) {
        // The missing fragment itself is printed on failure.
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

// The fields of the golden record, each encoded, to splice faulty values into.
struct RecordParts {
    // Each member is one top-level field, already encoded in array form.
    Bytes pileup, pos_metrics, pos_filters, ref_metrics, alts, tags;

    // Encodes each field of a fresh golden record, in declaration order.
    static RecordParts golden() {
        const PileupMetrics r = golden_record();
        return {enc(r.pileup), enc(r.pos_metrics), enc(r.pos_filters), enc(r.ref_metrics), enc(r.alts), enc(r.tags)};
    }
    // Reassembles the six fields as an array in field order, so any member swapped beforehand
    // lands in its place.
    Bytes bytes() const { return array_of({pileup, pos_metrics, pos_filters, ref_metrics, alts, tags}); }
};

// The golden pileup with a faulty read array or reference base.
Bytes pileup_with(const Bytes& reads, const Bytes& reference_base) {
    // Keeps the golden region, context and position, and puts the given reads and reference base
    // after them.
    const pileup::Pileup p = golden_record().pileup;
    return array_of({enc(p.region), enc(p.context), enc(p.pos), reads, reference_base});
}

// The golden position metrics map with the genotype replaced, or with one key left out.
Bytes pos_metrics_with(std::optional<Bytes> genotype, std::string_view left_out = "") {
    const metrics::PositionMetrics m = golden_record().pos_metrics;
    const auto& e = m.extended;
    // Pairs follow the field order of PositionMetrics, with the extended fields after the first
    // five. A given genotype is spliced in as raw bytes, so invalid content can be injected.
    const std::vector<std::pair<std::string_view, Bytes>> pairs = {
        {"depth", enc(m.depth)},
        {"baseq", enc(m.baseq)},
        {"mapq", enc(m.mapq)},
        {"mapq0", enc(m.mapq0)},
        {"cpg", enc(m.cpg)},
        {"region_entropy", enc(e.region_entropy)},
        {"genotype", genotype ? *genotype : enc(e.genotype)},
        {"methylation_strand_info", enc(e.methylation_strand_info)},
        {"methylated", enc(e.methylated)},
        {"denovo_adj", enc(e.denovo_adj)},
    };
    // The first byte counts the pairs kept and is turned into the map marker afterwards.
    Bytes out{0};
    for (const auto& [key, value] : pairs) {
        if (key == left_out) continue;
        ++out[0];
        const Bytes k = str(key);
        out.insert(out.end(), k.begin(), k.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    // OR-ing 0x80 turns the count into a fixmap marker: ten pairs give 0x8a, and nine, with one
    // left out, give 0x89. This holds only while the count is at most 15.
    out[0] |= 0x80;
    return out;
}

struct FaultCase {
    std::string name;
    // Changes the golden parts in place to introduce one fault.
    std::function<void(RecordParts&)> spoil;
    std::string message;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultyRecord : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyRecord, FailsWithTheDecodersMessage) {
    RecordParts parts = RecordParts::golden();
    // The unspoiled parts must decode first, so each failure below comes from the spoil alone.
    ASSERT_EQ(stream_error<PileupMetrics>(parts.bytes()), "ok");
    GetParam().spoil(parts);
    EXPECT_EQ(stream_error<PileupMetrics>(parts.bytes()), GetParam().message);
}

// A SimpleRead holding only its first eight fields, without indels, the ninth.
Bytes simple_read_of_eight() {
    const pileup::SimpleRead r = golden_record().pileup.reads[0];
    return array_of({enc(r.base), enc(r.qual), enc(r.mapq), enc(r.strand), enc(r.reverse), enc(r.second),
                     enc(r.position), enc(r.matching_bases)});
}

// The first golden alt with its call replaced by the given bytes.
Bytes alt_with_call(const Bytes& call) {
    const metrics::Alt alt = golden_record().alts[0];
    return array_of({enc(alt.base), enc(alt.metrics), enc(alt.filters), call});
}

// AltCall has four variants, so index 4 is out of range. Position metrics must be a map, so an
// array is refused, and missing keys are reported by name. Base names are limited to A, C, G, T
// and Unknown, so N is refused. Tags are six booleans, and stream_error words a seventh as an
// incorrect array length.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultyRecord,
    testing::Values(
        FaultCase{"a SimpleRead array of eight elements",
                  [](RecordParts& p) { p.pileup = pileup_with(array_of({simple_read_of_eight()}), str("C")); },
                  "invalid length 8, expected struct SimpleRead with 9 elements"},
        FaultCase{"pos_metrics without methylated",
                  [](RecordParts& p) { p.pos_metrics = pos_metrics_with(std::nullopt, "methylated"); },
                  "missing field `methylated`"},
        FaultCase{"pos_metrics without region_entropy",
                  [](RecordParts& p) { p.pos_metrics = pos_metrics_with(std::nullopt, "region_entropy"); },
                  "missing field `region_entropy`"},
        FaultCase{"pos_metrics without cpg",
                  [](RecordParts& p) { p.pos_metrics = pos_metrics_with(std::nullopt, "cpg"); }, "missing field `cpg`"},
        FaultCase{"pos_metrics as an array", [](RecordParts& p) { p.pos_metrics = array_of({enc(3u)}); },
                  "invalid type: sequence, expected struct PositionMetrics"},
        FaultCase{"an AltCall index of 4", [](RecordParts& p) { p.alts = array_of({alt_with_call(enc(4u))}); },
                  "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        FaultCase{"MethylationEvidenceOnly as a bare name",
                  [](RecordParts& p) { p.alts = array_of({alt_with_call(str("MethylationEvidenceOnly"))}); },
                  "invalid type: unit variant, expected struct variant"},
        FaultCase{"MethylationEvidenceOnly without its base",
                  [](RecordParts& p) {
                      // MethylationEvidenceOnly needs its for_base, so an empty array payload is
                      // refused.
                      p.alts = array_of({alt_with_call(concat({{0x81}, str("MethylationEvidenceOnly"), {0x90}}))});
                  },
                  "invalid length 0, expected struct variant AltCall::MethylationEvidenceOnly with 1 element"},
        FaultCase{"GenotypeTag::AltHet with one element",
                  [](RecordParts& p) {
                      // The genotype becomes a three-element array whose AltHet payload holds one
                      // allele instead of two.
                      p.pos_metrics =
                          pos_metrics_with(array_of({map_of({{"AltHet", array_of({enc(1u)})}}), enc(0.25), enc(0.5)}));
                  },
                  "invalid length 1, expected tuple variant GenotypeTag::AltHet with 2 elements"},
        FaultCase{"N given as a Base name",
                  [](RecordParts& p) { p.pileup = pileup_with(enc(golden_record().pileup.reads), str("N")); },
                  "unknown variant `N`, expected one of `A`, `C`, `G`, `T`, `Unknown`"},
        FaultCase{"a Probability of 1.5 inside EstimatedGenotype",
                  [](RecordParts& p) {
                      // A likelihood of 1.5 inside the genotype is refused while the position map
                      // is read.
                      p.pos_metrics = pos_metrics_with(array_of({str("HomRef"), enc(1.5), enc(0.5)}));
                  },
                  "Probability value `1.5` is outside the valid range [0, 1]"},
        FaultCase{"an allele_frequency of 1.5",
                  [](RecordParts& p) {
                      // The float before the final "No": 0.25 (cb 3f d0 ...) becomes 1.5 (cb 3f f8 ...).
                      ASSERT_EQ(p.ref_metrics[p.ref_metrics.size() - 10], 0xd0);
                      // The final "No" takes three bytes (a fixstr marker and two letters), and
                      // the float before it takes its marker plus eight bytes, so size minus 10 is
                      // the float's second byte.
                      p.ref_metrics[p.ref_metrics.size() - 10] = 0xf8;
                  },
                  "Probability value `1.5` is outside the valid range [0, 1]"},
        FaultCase{
            "an AltFilters array of one element",
            [](RecordParts& p) {
                const metrics::Alt alt = golden_record().alts[0];
                // The filters become a one-element array holding only 0.5, so ml is present but
                // the Filters element is missing.
                p.alts = array_of({array_of({enc(alt.base), enc(alt.metrics), array_of({enc(0.5)}), enc(alt.call)})});
            },
            "invalid length 1, expected struct AltFilters with 2 elements"},
        FaultCase{"tags with a seventh element",
                  [](RecordParts& p) {
                      p.tags = array_of({enc(true), enc(true), enc(true), enc(true), enc(true), enc(true), enc(true)});
                  },
                  "array had incorrect length, expected 6"},
        FaultCase{"a string where the tags are expected", [](RecordParts& p) { p.tags = str("x"); },
                  "invalid type: string \"x\", expected struct RecordTags"}));

TEST(PileupMetricsConstructor, LeavesEveryLaterFieldAtItsInitialValue) {
    pileup::Pileup pileup = golden_record().pileup;
    // Copied before pileup is moved into the record, to check afterwards that both share their
    // reads.
    const pileup::SimpleReads reads = pileup.reads;
    // Alt metrics with base T and depth 1, compared whole against the record's alt below.
    metrics::AlleleMetrics t;
    t.base = Base::T;
    t.depth = 1;
    // PositionMetrics gets depth 3, baseq 30, mapq 60, mapq0 0 and cpg C; its extended part is not
    // passed and must keep its defaults.
    const PileupMetrics record(std::move(pileup), metrics::PositionMetrics(3, {30.0}, {60.0}, 0, metrics::InCpG::C),
                               metrics::AlleleMetrics{}, metrics::Alts{metrics::Alt(Base::T, t)});

    // shares_with shows that the record's reads and the copy taken before the move use the same
    // storage.
    EXPECT_TRUE(record.pileup.reads.shares_with(reads));
    EXPECT_EQ(record.pos_metrics.depth, 3u);
    EXPECT_EQ(record.pos_metrics.cpg, metrics::InCpG::C);
    // The defaults are no region entropy, no genotype, all-zero strand counts, Methylated Unknown
    // and denovo_adj No.
    EXPECT_EQ(record.pos_metrics.extended, metrics::PositionMetricsExt{});
    EXPECT_EQ(record.pos_metrics.extended.region_entropy, 0.0);
    EXPECT_FALSE(record.pos_metrics.extended.genotype);
    EXPECT_EQ(record.pos_metrics.extended.methylation_strand_info,
              (metrics::MethylationEvidenceStrandInfo{0, 0, 0, 0}));
    EXPECT_EQ(record.pos_metrics.extended.methylated, metrics::Methylated(metrics::Methylated::Unknown{}));
    EXPECT_EQ(record.pos_metrics.extended.denovo_adj, metrics::DenovoAdjecent::No);
    EXPECT_EQ(record.pos_filters, metrics::Filters{});
    EXPECT_FALSE(record.pos_filters.other_pos_in_denovo_passes);
    EXPECT_TRUE(record.pos_filters.filters.empty());
    ASSERT_EQ(record.alts.size(), 1u);
    EXPECT_EQ(record.alts[0].base, Base::T);
    EXPECT_EQ(record.alts[0].metrics, t);
    // An alt built from only a base and metrics has no ml, empty filters and the Uncalled call.
    EXPECT_FALSE(record.alts[0].filters.ml);
    EXPECT_EQ(record.alts[0].filters.filters, metrics::Filters{});
    EXPECT_EQ(record.alts[0].call, metrics::AltCall(metrics::AltCall::Uncalled{}));
    EXPECT_EQ(record.tags, (metrics::RecordTags{false, false, false, false, false, false}));
}

TEST(PileupMetricsEncoding, WritesAnEmptyPositionWithNoAlternativesAndAllTenPositionEntries) {
    pileup::Pileup pileup;
    // Region chr2 from 0 to 10, with last_position 10 and no overlap; the context sets only the
    // middle base.
    pileup.region = sequence::ChunkRegion{sequence::Region{"chr2", 0, 10}, 10, 0, 0};
    pileup.context.me = Base::G;
    pileup.pos = 5;
    pileup.reference_base = Base::G;
    metrics::AlleleMetrics ref;
    ref.base = Base::G;
    // With depth 0 and no alternatives, every later field keeps its default value.
    const PileupMetrics record(std::move(pileup), metrics::PositionMetrics(0, {0.0}, {0.0}, 0, metrics::InCpG::No), ref,
                               {});
    const Bytes bytes = enc(record);

    // All ten keys are written even when nothing is set: genotype is nil (0xc0) rather than left
    // out, and methylated and the enums are bare names.
    const Bytes expected_pos_metrics = concat({{0x8a},
                                               str("depth"),
                                               {0x00},
                                               str("baseq"),
                                               enc(0.0),
                                               str("mapq"),
                                               enc(0.0),
                                               str("mapq0"),
                                               {0x00},
                                               str("cpg"),
                                               str("No"),
                                               str("region_entropy"),
                                               enc(0.0),
                                               str("genotype"),
                                               {0xc0},
                                               str("methylation_strand_info"),
                                               {0x94, 0, 0, 0, 0},
                                               str("methylated"),
                                               str("Unknown"),
                                               str("denovo_adj"),
                                               str("No")});
    // The reference AlleleMetrics is a twelve-element array (0x9c): base, depth, two floats, three
    // by-strand arrays whose base is Unknown, four floats and denovo "No".
    const Bytes expected_ref = concat({{0x9c},   str("G"), {0x00},         enc(0.0), enc(0.0), {0x93},   str("Unknown"),
                                       {0, 0},   {0x93},   str("Unknown"), enc(0.0), enc(0.0), {0x93},   str("Unknown"),
                                       enc(0.0), enc(0.0), enc(0.0),       enc(0.0), enc(0.0), enc(0.0), str("No")});
    // Six top-level fields: the pileup, the position map, filters [false, []], the reference
    // metrics, an empty alt array and six false tags.
    const Bytes expected = concat({{0x96},
                                   enc(record.pileup),
                                   expected_pos_metrics,
                                   {0x92, 0xc2, 0x90},
                                   expected_ref,
                                   {0x90},
                                   {0x96, 0xc2, 0xc2, 0xc2, 0xc2, 0xc2, 0xc2}});
    EXPECT_EQ(to_hex(bytes), to_hex(expected));
    // In map form the position metrics keep their ten entries; only the nested structures become maps.
    const Bytes map_form = enc(record.pos_metrics, mpk::Encoder::StructForm::Map);
    EXPECT_EQ(map_form[0], 0x8a);
    // Reading the map back reproduces the position metrics, nested map forms included.
    auto decoded = mpk::decode_bytes<metrics::PositionMetrics>(map_form);
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    EXPECT_EQ(*decoded, record.pos_metrics);
}

TEST(PileupMetricsDecoding, ReadsAPositionMapWithoutGenotypeAsNoGenotypeAndIgnoresUnknownPairs) {
    RecordParts parts = RecordParts::golden();
    const metrics::PositionMetrics m = golden_record().pos_metrics;
    // Eleven pairs (0x8b) in reverse field order: an unknown string key with a nested array value
    // and the integer key 5 with 7, both expected to be skipped, and no genotype key at all.
    parts.pos_metrics = concat({{0x8b},
                                str("zz"),
                                array_of({array_of({}), enc(1u)}),
                                str("denovo_adj"),
                                enc(m.extended.denovo_adj),
                                str("methylated"),
                                enc(m.extended.methylated),
                                str("methylation_strand_info"),
                                enc(m.extended.methylation_strand_info),
                                {0x05},
                                enc(7u),
                                str("region_entropy"),
                                enc(m.extended.region_entropy),
                                str("cpg"),
                                enc(m.cpg),
                                str("mapq0"),
                                enc(m.mapq0),
                                str("mapq"),
                                enc(m.mapq),
                                str("baseq"),
                                enc(m.baseq),
                                str("depth"),
                                enc(m.depth)});
    auto decoded = mpk::decode_bytes<PileupMetrics>(parts.bytes());
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    PileupMetrics expected = golden_record();
    // A position map without genotype reads as no genotype, so the expected record drops it.
    expected.pos_metrics.extended.genotype.reset();
    EXPECT_EQ(*decoded, expected);
}

TEST(PileupMetricsDecoding, RefusesAPositionFieldGivenTwice) {
    // A one-pair map built only for its pair bytes; begin() + 1 skips its 0x81 marker.
    const Bytes twice = concat({{0x81}, str("depth"), {0x01}});
    Bytes doubled = pos_metrics_with(std::nullopt);
    // Raising the marker from ten pairs (0x8a) to eleven makes the appended second depth pair part
    // of the map.
    doubled[0] = 0x8b;
    doubled.insert(doubled.end(), twice.begin() + 1, twice.end());
    RecordParts parts = RecordParts::golden();
    parts.pos_metrics = doubled;
    EXPECT_EQ(stream_error<PileupMetrics>(parts.bytes()), "duplicate field `depth`");
}

TEST(AltCallEncoding, KeepsMethylationEvidenceOnlyAndReadsReadErrorFromItsIndex) {
    const metrics::AltCall evidence = metrics::AltCall::MethylationEvidenceOnly{Base::C};
    // MethylationEvidenceOnly is a one-pair map to an array holding its base; in map form the
    // payload becomes a map keyed for_base.
    EXPECT_EQ(to_hex(enc(evidence)), to_hex(concat({{0x81}, str("MethylationEvidenceOnly"), {0x91}, str("C")})));
    EXPECT_EQ(to_hex(enc(evidence, mpk::Encoder::StructForm::Map)),
              to_hex(concat({{0x81}, str("MethylationEvidenceOnly"), {0x81}, str("for_base"), str("C")})));
    for (const auto form : {mpk::Encoder::StructForm::Array, mpk::Encoder::StructForm::Map}) {
        auto decoded = mpk::decode_bytes<metrics::AltCall>(enc(evidence, form));
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, evidence);
    }
    // The bare index 3 reads as ReadError, the fourth variant in the order given by the message
    // below.
    auto read_error = mpk::decode_bytes<metrics::AltCall>(Bytes{0x03});
    ASSERT_TRUE(read_error.ok());
    EXPECT_EQ(*read_error, metrics::AltCall(metrics::AltCall::ReadError{}));
    auto uncalled = mpk::decode_bytes<metrics::AltCall>(concat({{0x81}, str("Uncalled"), {0xc0}}));
    ASSERT_TRUE(uncalled.ok());
    // Uncalled written as a map to nil equals a default-built AltCall.
    EXPECT_EQ(*uncalled, metrics::AltCall());
    EXPECT_EQ(stream_error<metrics::AltCall>(str("Called")),
              "unknown variant `Called`, expected one of `Uncalled`, `RealVariant`, `MethylationEvidenceOnly`, "
              "`ReadError`");
    // Inside the payload map a boolean key is refused, because a boolean cannot identify a field.
    EXPECT_EQ(stream_error<metrics::AltCall>(concat({{0x81}, str("MethylationEvidenceOnly"), {0x81}, {0xc2}, {0x00}})),
              "invalid type: boolean `false`, expected field identifier");
}

TEST(FiltersEncoding, KeepsMoreIdentifiersThanFitInlineInTheirOrder) {
    metrics::Filters filters{true,
                             {"m_pos", "m_vaf", "lowDp", "highDp", "m_ml", "lowGQ", "a_filter_id_longer_than_23"}};
    ASSERT_EQ(filters.filters.size(), 7u);
    const Bytes bytes = enc(filters);
    // [true, [seven ids]]: 0x92 opens the two-field array, 0xc3 is true, and 0x97 opens the
    // seven-element identifier array.
    EXPECT_EQ(bytes[0], 0x92);
    EXPECT_EQ(bytes[1], 0xc3);
    EXPECT_EQ(bytes[2], 0x97);
    auto decoded = mpk::decode_bytes<metrics::Filters>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    // The identifiers come back in their original order, the long one included.
    EXPECT_EQ(*decoded, filters);
    EXPECT_EQ(stream_error<metrics::Filters>(array_of({enc(false)})),
              "invalid length 1, expected struct Filters with 2 elements");
    // The identifier list must be an array, so a map is refused.
    EXPECT_EQ(stream_error<metrics::Filters>(array_of({enc(false), map_of({})})),
              "invalid type: map, expected a sequence");
}

TEST(PileupMetricsCopies, ShareTheReadsAcrossThreads) {
    const PileupMetrics original = golden_record();
    // Four copies of the golden record, each moved into its own thread.
    std::vector<PileupMetrics> copies(4, original);
    std::vector<std::thread> threads;
    for (auto& copy : copies) {
        // Each thread moves its copy again and reads it while the others do the same, so copies
        // that share their reads are used at the same time.
        threads.emplace_back([record = std::move(copy)]() mutable {
            const PileupMetrics moved = std::move(record);
            EXPECT_EQ(moved.pileup.reads.size(), 3u);
        });
    }
    for (auto& t : threads) t.join();
    // Once every thread has joined, a new copy still shares reads with the original and equals it,
    // and the original's read data is unchanged.
    const PileupMetrics copy = original;
    EXPECT_TRUE(copy.pileup.reads.shares_with(original.pileup.reads));
    EXPECT_EQ(copy, original);
    EXPECT_EQ(original.pileup.reads[1].qual, 200);
}

}  // namespace
}  // namespace meltova::record_test
