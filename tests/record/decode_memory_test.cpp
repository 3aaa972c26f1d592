// Decoding must not reserve memory from a declared length before the elements arrive. Every allocation of this
// test program goes through the counting operator new, which remembers the largest request.

#include <string>

#include <gtest/gtest.h>

#include "io/mpk/mpk_entry.hpp"
#include "record_fixtures.hpp"
#include "support/allocation_counter.hpp"

namespace meltova::record_test {
namespace {

using record_stream::MpkEntry;

// The largest single allocation the test accepts, equal to the decoder's own cap on reserving for
// a list.
constexpr std::size_t kReserveLimit = mpk::Decoder::kMaxListReserveBytes;

// A case name and an encoded entry in which one declared count promises far more than the bytes
// that follow.
struct HugeCount {
    std::string name;
    Bytes bytes;
};

// gtest prints parameters through this overload, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const HugeCount& c, std::ostream* os) { *os << c.name; }

// Concatenates the given field encodings after a fixed Record prefix; each case supplies the
// fields up to the spoiled one and only a few bytes after it.
Bytes record_entry(std::initializer_list<Bytes> fields) {
    return concat({{0x81}, str("Record"), {0x96}, concat(fields)});
}

// The golden record's fields up to (not including) the one the case spoils.
const metrics::PileupMetrics& golden() {
    // Built once on first use and shared by every case, which calls it while the test parameters
    // are created.
    static const metrics::PileupMetrics record = golden_record();
    return record;
}

// The oversized count that several cases share.
const Bytes kHugeArray = from_hex("dd ff ff ff ff");

class HugeDeclaredCount : public testing::TestWithParam<HugeCount> {};

TEST_P(HugeDeclaredCount, RunsIntoTheEndOfTheDataWithoutReservingForIt) {
    const Bytes bytes = GetParam().bytes;
    // Created after `bytes` is copied, so only allocations from here on are measured.
    const test_support::AllocationCounter counter;
    mpk::MemorySource source(bytes);
    mpk::Decoder decoder(source);
    MpkEntry entry;
    const mpk::DecodeStatus status = mpk::decode(decoder, entry);
    ASSERT_FALSE(status.ok());
    // The decoder must read until the data runs out and report that end of data.
    EXPECT_TRUE(status.error().end_of_data()) << status.error().message();
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(status.error().message().rfind("IO error while reading ", 0), 0u) << status.error().message();
    // Reserving for the declared count would ask for far more than this limit.
    EXPECT_LE(counter.largest(), kReserveLimit);
}

// Each case places the oversized count on a different field, named in the case, at record,
// position metrics or header level.
INSTANTIATE_TEST_SUITE_P(
    Table, HugeDeclaredCount,
    testing::Values(
        HugeCount{"reads", record_entry({{0x95},
                                         enc(golden().pileup.region),
                                         enc(golden().pileup.context),
                                         enc(golden().pileup.pos),
                                         kHugeArray,
                                         enc(golden().pileup.reads[0])})},
        HugeCount{"reads as a binary value", record_entry({{0x95},
                                                           enc(golden().pileup.region),
                                                           enc(golden().pileup.context),
                                                           enc(golden().pileup.pos),
                                                           from_hex("c6 ff ff ff ff 01 02 03")})},
        HugeCount{"alts", record_entry({enc(golden().pileup), enc(golden().pos_metrics), enc(golden().pos_filters),
                                        enc(golden().ref_metrics), kHugeArray, enc(golden().alts[0])})},
        HugeCount{"position filters",
                  record_entry({enc(golden().pileup), enc(golden().pos_metrics), {0x92, 0xc2}, kHugeArray, str("x")})},
        HugeCount{"position metrics pairs",
                  record_entry({enc(golden().pileup), from_hex("df ff ff ff ff"), str("zz"), str("x")})},
        HugeCount{"an unknown position key's string",
                  record_entry({enc(golden().pileup), from_hex("81 a2 7a 7a db ff ff ff ff 41 42")})},
        HugeCount{"a contig name", record_entry({{0x95, 0x94, 0x93}, from_hex("db ff ff ff ff 63 68 72")})},
        HugeCount{"VCF header contigs",
                  concat({{0x81}, str("VcfHeader"), {0x93}, kHugeArray, enc(record_stream::Contig{"c", 1})})},
        HugeCount{"VCF header samples", concat({{0x81}, str("VcfHeader"), {0x93, 0x90}, kHugeArray, str("s")})},
        HugeCount{"VCF header metadata", concat({{0x81}, str("VcfHeader"), {0x93, 0x90, 0x90}, kHugeArray, str("m")})},
        HugeCount{"a header version", concat({{0x81}, str("Header"), {0x91}, from_hex("db 7f ff ff ff 32 2e")})}));

}  // namespace
}  // namespace meltova::record_test
