/*
 * Declares the two segmentation options, reads their values back from parsed command-line matches,
 * and corrects or warns about the values. attach registers both options on a command, from_matches
 * returns the values exactly as parsed, and sanitize is the only step that rewrites them,
 * replacing a zero with its default; every other check in sanitize only logs a warning. The low
 * and high thresholds used in those checks are fixed in this file and never clamp a value.
 */
#include "sequence/segmentation_params.hpp"

#include <fmt/format.h>

#include "main/defaults/option_defaults.hpp"
#include "utils/logging.hpp"

namespace meltova::sequence {

namespace {

constexpr std::string_view kLogTarget = "meltova::sequence::segmentation";

// Warning thresholds only: a length or overlap outside them is logged but kept as given.
constexpr std::uint64_t kLowMaxLength = 1000;
constexpr std::uint64_t kHighMaxLength = 1000000;
constexpr std::uint64_t kHighOverlap = 1000;

}  // namespace

void SegmentationParams::sanitize() {
    // A zero length must be replaced because SegmentChunks::create refuses a max length of 0; the
    // else-if chain means a zero logs only this warning, not the low-value one.
    if (segment_max_length == 0) {
        MELTOVA_WARN("Segment max length is 0. This is invalid. Overwriting to default value.",
                     log::kv("default", kDefaultMaxLength));
        segment_max_length = kDefaultMaxLength;
    } else if (segment_max_length < kLowMaxLength) {
        MELTOVA_WARN(fmt::format("Segment max length is set to a very low value (<{}). This may cause performance "
                                 "degradation.",
                                 kLowMaxLength),
                     log::kv("max_length", segment_max_length));
    } else if (segment_max_length > kHighMaxLength) {
        MELTOVA_WARN(
            fmt::format("Segment max length is set to a very high value (>{}). This may cause high memory usage.",
                        kHighMaxLength),
            log::kv("max_length", segment_max_length));
    }

    // A zero overlap is replaced as well, although the chunker itself accepts it; a large overlap
    // is only warned about.
    if (segment_overlap == 0) {
        MELTOVA_WARN("Segment overlap is 0. This is invalid. Overwriting to default value.",
                     log::kv("default", kDefaultOverlap));
        segment_overlap = kDefaultOverlap;
    } else if (segment_overlap > kHighOverlap) {
        MELTOVA_WARN(fmt::format("Segment overlap is set to a very high value (>{}). This may cause excessive "
                                 "redundant processing.",
                                 kHighOverlap),
                     log::kv("overlap", segment_overlap));
    }

    // 2 * overlap >= max length, without overflow.
    if (segment_overlap >= segment_max_length - segment_max_length / 2) {
        // This check runs after both replacements, so defaults are checked too. max - max / 2 is
        // half rounded up: for 5 it is 3, so overlap 3 warns (6 >= 5) and 2 does not; for 4 it is
        // 2, so exactly half warns.
        MELTOVA_WARN(
            "Segment overlap is more than half of segment max length. This may lead to inefficient "
            "processing.",
            log::kv("overlap", segment_overlap), log::kv("max_length", segment_max_length));
    }
}

// The default comes from defaults::segment_max_length when help or parsing asks for it, and the
// value is parsed as an unsigned 64-bit number.
cli::Arg SegmentationParams::max_length_option() {
    return cli::Arg::option("segment_max_length")
        .value_name("SEGMENT_MAX_LENGTH")
        .help("Maximum length of a segment in bases")
        .long_help(
            "Maximum length of a segment in bases\n\nUsed for splitting work between threads. Tweak this to "
            "adjust memory usage.")
        .default_computed(&defaults::segment_max_length)
        .value_parser<std::uint64_t>()
        .heading("Processing Options");
}

// The default accessor is a parameter so a command can supply its own default overlap; attach
// passes defaults::segment_overlap.
cli::Arg SegmentationParams::overlap_option(cli::DefaultAccessor default_overlap) {
    return cli::Arg::option("segment_overlap")
        .value_name("SEGMENT_OVERLAP")
        .help("Number of bases to overlap between segments")
        .long_help(
            "Number of bases to overlap between segments\n\nHelpful to avoid missing variants at the edges "
            "of segments.")
        .default_computed(default_overlap)
        .value_parser<std::uint64_t>()
        .heading("Processing Options");
}

void SegmentationParams::attach(cli::Command& command) {
    command.arg(max_length_option());
    command.arg(overlap_option(&defaults::segment_overlap));
}

// Returns the failure of either lookup; values are not sanitized here, so a zero arrives unchanged
// and sanitize must be called to correct it.
Result<SegmentationParams> SegmentationParams::from_matches(const cli::Matches& matches) {
    SegmentationParams params;
    MELTOVA_TRY_ASSIGN(params.segment_max_length, matches.get<std::uint64_t>("segment_max_length"));
    MELTOVA_TRY_ASSIGN(params.segment_overlap, matches.get<std::uint64_t>("segment_overlap"));
    return params;
}

std::string SegmentationParams::debug_string() const {
    return fmt::format("SegmentationParams {{ segment_max_length: {}, segment_overlap: {} }}", segment_max_length,
                       segment_overlap);
}

}  // namespace meltova::sequence
