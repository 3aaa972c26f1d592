/*
 * Checks that BcfLine, which builds record content and installs it into an htslib record, gives
 * the same result as htslib's own update functions. Each case sets the same content both ways
 * against one shared header. Both records are then written to uncompressed BCF files, and the VCF
 * text and the file bytes are compared. A second test checks that unknown contigs, fields and
 * filters are refused, as are texts htslib cannot hold.
 */
#include "meltova-vcf/bcf_line.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/kstring.h>

#include "utils/hts_handles.hpp"
#include "vcf_test_support.hpp"

namespace meltova::vcf {
namespace {

using Ints = std::vector<std::int32_t>;
using Floats = std::vector<float>;

// The header declares two contigs, two filters, one INFO field of each type, three FORMAT fields
// and a single sample. bcf_hdr_sync must run after the appends so that the new ids can be looked
// up.
hts::BcfHdrPtr make_header() {
    hts::BcfHdrPtr header(bcf_hdr_init("w"));
    for (const char* line : {
             "##contig=<ID=chr1,length=100>",
             "##contig=<ID=chr2,length=100>",
             "##FILTER=<ID=q10,Description=\"q\">",
             "##FILTER=<ID=lowDp,Description=\"d\">",
             "##INFO=<ID=I,Number=.,Type=Integer,Description=\"i\">",
             "##INFO=<ID=F,Number=.,Type=Float,Description=\"f\">",
             "##INFO=<ID=FL,Number=0,Type=Flag,Description=\"fl\">",
             "##INFO=<ID=S,Number=1,Type=String,Description=\"s\">",
             "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"g\">",
             "##FORMAT=<ID=D,Number=1,Type=Integer,Description=\"d\">",
             "##FORMAT=<ID=Q,Number=.,Type=Float,Description=\"q\">",
         }) {
        bcf_hdr_append(header.get(), line);
    }
    bcf_hdr_add_sample(header.get(), "sample");
    EXPECT_EQ(bcf_hdr_sync(header.get()), 0);
    return header;
}

// Looks up the numeric id that htslib stores in a record's FILTER list.
int filter(const bcf_hdr_t* header, const char* name) { return bcf_hdr_id2int(header, BCF_DT_ID, name); }

// The same content set once through htslib's update functions on a fresh record and once through a line.
struct Case {
    const char* name;
    std::function<void(const bcf_hdr_t*, bcf1_t*)> update;
    // update sets the content through htslib on a fresh record, and encode sets the same content
    // through a BcfLine.
    std::function<void(BcfLine&)> encode;
};

// NaN never compares equal to itself, so only the text and byte comparisons can show whether it
// survives encoding.
const float kNan = std::numeric_limits<float>::quiet_NaN();

std::vector<Case> cases() {
    return {
        {"every column",
         [](const bcf_hdr_t* h, bcf1_t* r) {
             // rid 1 is chr2, the second contig. pos is 0-based, so the VCF text shows 10.
             r->rid = 1;
             r->pos = 9;
             bcf_update_id(h, r, "rs1");
             bcf_add_id(h, r, "x");
             // REF AC is followed by the two ALT alleles C and T.
             bcf_update_alleles_str(h, r, "AC,C,T");
             r->qual = 30;
             bcf_add_filter(h, r, filter(h, "q10"));
             bcf_add_filter(h, r, filter(h, "lowDp"));
             // 300 does not fit in 8 bits and 70000 does not fit in 16, so the whole list must be
             // stored at the width its largest value needs.
             Ints ints = {1, 300, 70000};
             Floats floats = {0.5F, kNan, -2.25F};
             bcf_update_info_int32(h, r, "I", ints.data(), 3);
             bcf_update_info_float(h, r, "F", floats.data(), 3);
             // A flag is set by passing a null value with a count of 1.
             bcf_update_info_flag(h, r, "FL", nullptr, 1);
             bcf_update_info_string(h, r, "S", "ACG");
             // One diploid call: allele 0 unphased, then allele 2 phased.
             Ints gt = {bcf_gt_unphased(0), bcf_gt_phased(2)};
             Ints depth = {12};
             Floats quality = {1.5F, 2.5F, 99.0F};
             bcf_update_genotypes(h, r, gt.data(), 2);
             bcf_update_format_int32(h, r, "D", depth.data(), 1);
             bcf_update_format_float(h, r, "Q", quality.data(), 3);
         },
         [](BcfLine& line) {
             // The line takes the contig by name, where the htslib side set the numeric rid.
             line.set_contig("chr2");
             line.set_pos(9);
             line.add_id("rs1");
             line.add_id("x");
             for (const char* allele : {"AC", "C", "T"}) line.add_allele(allele);
             line.set_qual(30);
             line.add_filter(line.filter_id("q10"));
             line.add_filter(line.filter_id("lowDp"));
             line.set_info("I", std::span<const std::int32_t>(Ints{1, 300, 70000}));
             line.set_info("F", std::span<const float>(Floats{0.5F, kNan, -2.25F}));
             line.set_info_flag("FL", true);
             line.set_info_string("S", "ACG");
             line.set_format("GT", std::span<const std::int32_t>(Ints{bcf_gt_unphased(0), bcf_gt_phased(2)}));
             line.set_format("D", std::span<const std::int32_t>(Ints{12}));
             line.set_format("Q", std::span<const float>(Floats{1.5F, 2.5F, 99.0F}));
         }},
        {"PASS replacing and replaced, a repeated filter, replaced and removed fields, GT set last",
         [](const bcf_hdr_t* h, bcf1_t* r) {
             bcf_update_alleles_str(h, r, "G");
             // With htslib, PASS clears earlier filters, a later filter displaces PASS, and a
             // repeat is skipped. Traced here, the list goes q10, PASS, PASS, lowDp, lowDp+q10,
             // lowDp+q10, and the line must end with the same list.
             for (const char* name : {"q10", "PASS", "PASS", "lowDp", "q10", "lowDp"}) {
                 bcf_add_filter(h, r, filter(h, name));
             }
             Ints ints = {5};
             Ints more = {-200, 3};
             Floats floats = {1};
             bcf_update_info_int32(h, r, "I", ints.data(), 1);
             bcf_update_info_float(h, r, "F", floats.data(), 1);
             bcf_update_info_int32(h, r, "I", more.data(), 2);
             bcf_update_info_float(h, r, "F", nullptr, 0);
             Ints depth = {7};
             Ints gt = {bcf_gt_unphased(1), bcf_gt_unphased(1)};
             bcf_update_format_int32(h, r, "D", depth.data(), 1);
             // GT is added after D, so the encoder must match the field order htslib gives in that
             // case.
             bcf_update_genotypes(h, r, gt.data(), 2);
         },
         [](BcfLine& line) {
             line.add_allele("G");
             for (const char* name : {"q10", "PASS", "PASS", "lowDp", "q10", "lowDp"}) {
                 line.add_filter(line.filter_id(name));
             }
             line.set_info("I", std::span<const std::int32_t>(Ints{5}));
             line.set_info("F", std::span<const float>(Floats{1}));
             line.set_info("I", std::span<const std::int32_t>(Ints{-200, 3}));
             // An empty span is the line's way of removing a field, matching the null update
             // above.
             line.set_info("F", std::span<const float>());
             line.set_format("D", std::span<const std::int32_t>(Ints{7}));
             line.set_format("GT", std::span<const std::int32_t>(Ints{bcf_gt_unphased(1), bcf_gt_unphased(1)}));
         }},
        {"REF alone without FORMAT values", [](const bcf_hdr_t* h, bcf1_t* r) { bcf_update_alleles_str(h, r, "N"); },
         [](BcfLine& line) { line.add_allele("N"); }},
    };
}

// Writes each record to an uncompressed BCF file and returns the file's bytes, and the records' VCF text.
struct Written {
    std::string bytes;
    std::string text;
};

Written write(const std::string& path, const bcf_hdr_t* header, const std::vector<bcf1_t*>& records) {
    Written written;
    // The "wbu" mode writes uncompressed BCF, so equal records give equal bytes.
    hts::HtsFilePtr file(hts_open(path.c_str(), "wbu"));
    EXPECT_TRUE(file);
    EXPECT_EQ(bcf_hdr_write(file.get(), const_cast<bcf_hdr_t*>(header)), 0);
    for (bcf1_t* record : records) {
        kstring_t text = KS_INITIALIZE;
        // vcf_format appends the record as one VCF text line, which gives a readable diff when the
        // byte comparison fails.
        vcf_format(header, record, &text);
        written.text.append(text.s, text.l);
        ks_free(&text);
        EXPECT_EQ(bcf_write(file.get(), const_cast<bcf_hdr_t*>(header), record), 0);
    }
    // Closing the file before reading it back makes sure every byte has been written.
    file.reset();
    std::ifstream in(path, std::ios::binary);
    written.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return written;
}

TEST(BcfLine, EncodesRecordsAsHtslibsUpdateFunctionsDo) {
    const hts::BcfHdrPtr header = make_header();
    vcf_testing::TempDir dir;
    BcfLine line(header.get());
    for (const Case& c : cases()) {
        hts::Bcf1Ptr updated(bcf_init());
        // Fixes QUAL at 0 and the sample count at one, the starting state the encoded record must
        // match in cases that set neither. Unpacking lets the update functions work on every part
        // of the record.
        updated->qual = 0;
        updated->n_sample = 1;
        bcf_unpack(updated.get(), BCF_UN_ALL);
        c.update(header.get(), updated.get());

        hts::Bcf1Ptr encoded(bcf_init());
        // One line is reused for every case, so it is cleared first to keep earlier content out.
        line.clear();
        c.encode(line);
        line.install(encoded.get());

        const Written expected = write(dir.file("updated.bcf"), header.get(), {updated.get()});
        const Written actual = write(dir.file("encoded.bcf"), header.get(), {encoded.get()});
        EXPECT_EQ(actual.text, expected.text) << c.name;
        EXPECT_EQ(actual.bytes, expected.bytes) << c.name;
    }
}

TEST(BcfLine, RefusesUnknownIdentifiersAndTextsHtslibCannotHold) {
    const hts::BcfHdrPtr header = make_header();
    BcfLine line(header.get());
    // chr3 is not among the header's contigs.
    EXPECT_FALSE(line.set_contig("chr3"));
    EXPECT_TRUE(line.set_contig("chr1"));
    // An embedded NUL cannot be held in htslib's C strings, so the name is refused even though
    // chr1 exists.
    EXPECT_FALSE(line.set_contig(std::string_view("chr1\0", 5)));
    // A comma would split the text into two alleles.
    EXPECT_FALSE(line.add_allele("A,C"));
    EXPECT_FALSE(line.add_allele(std::string_view("A\0", 2)));
    EXPECT_FALSE(line.add_id(std::string_view("a\0", 2)));
    EXPECT_EQ(line.filter_id("I"), -1);  // an INFO identifier, not a FILTER
    EXPECT_EQ(line.filter_id("nope"), -1);
    EXPECT_EQ(line.set_info("D", std::span<const std::int32_t>(Ints{1})), -1);  // FORMAT only
    EXPECT_EQ(line.set_format("I", std::span<const std::int32_t>(Ints{1})), -1);
    EXPECT_EQ(line.set_info_flag("UNDEFINED", true), -1);
}

}  // namespace
}  // namespace meltova::vcf
