/*
 * Opens a calls BED for a run and checks it against the alignment file before any work uses it.
 * `open_calls` runs four steps in order, and the first failure stops it under one context line
 * naming the path: the file check, opening the reader with its index, the sequence-name
 * comparison, then the length check. The length check comes last because it reads rows through a
 * second reader made by `reopen`, and only for sequences that both files name.
 */
#include "bed/reader/open_calls.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bed/reader/bed_file_check.hpp"
#include "sequence/fasta_reader.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::reader";
constexpr std::size_t kShown = 5;

// The first few names, and how many there are when some are left out.
std::string few(const std::vector<std::string>& names) {
    // The cast turns the count into an iterator offset. With 7 names, 5 are joined and ", … (7 in
    // all)" follows; with 3 names all three are shown and no total is added.
    const auto shown = static_cast<std::ptrdiff_t>(std::min(names.size(), kShown));
    std::string text = fmt::format("{}", fmt::join(names.begin(), names.begin() + shown, ", "));
    if (names.size() > kShown) text += fmt::format(", … ({} in all)", names.size());
    return text;
}

// Whether adding or removing a "chr" prefix on the calls' names would make one of them a sequence of the alignments.
std::optional<std::string> prefix_note(const std::vector<std::string>& calls,
                                       const std::unordered_set<std::string_view>& alignments) {
    constexpr std::string_view kPrefix = "chr";
    // Adding is tried first and wins when both would match: a call name "1" hits when the
    // alignments name "chr1".
    const bool adding = std::any_of(calls.begin(), calls.end(), [&](const std::string& name) {
        return alignments.contains(std::string(kPrefix) + name);
    });
    if (adding) return "Adding the prefix `chr` to the calls' sequence names would make them match the alignments'";
    const bool removing = std::any_of(calls.begin(), calls.end(), [&](const std::string& name) {
        // This is the reverse case: "chr1" in the calls matches "1" in the alignments, and names
        // without the prefix are passed over before the lookup.
        return name.starts_with(kPrefix) && alignments.contains(std::string_view(name).substr(kPrefix.size()));
    });
    if (removing)
        return "Removing the prefix `chr` from the calls' sequence names would make them match the alignments'";
    return std::nullopt;
}

Status check_sequences(const MeltovaBedReader& calls, const sequence::AlignmentReader& alignments) {
    const std::vector<std::string> named = calls.sequence_names();
    // A calls file without rows names no sequence, so it passes without reading the alignment
    // header.
    if (named.empty()) return success();
    std::vector<std::string> aligned;
    for (std::size_t tid = 0; tid < alignments.target_count(); ++tid) aligned.emplace_back(alignments.target_name(tid));
    // The set holds views into `aligned`, so `aligned` must stay alive for as long as `known` is
    // used.
    const std::unordered_set<std::string_view> known(aligned.begin(), aligned.end());
    std::vector<std::string> missing;
    std::copy_if(named.begin(), named.end(), std::back_inserter(missing),
                 [&](const std::string& name) { return !known.contains(name); });
    if (missing.empty()) return success();
    // When some names are found and some are not, the run goes on with one warning, since the
    // matching sequences still have calls to use.
    if (missing.size() < named.size()) {
        MELTOVA_WARN("The calls BED names sequences that the alignment file lacks: their calls are not used",
                     log::kv("calls", calls.path()), log::kv("count", missing.size()),
                     log::kv("sequences", few(missing)));
        return success();
    }
    // The check fails only when every name is missing, with up to five names from each side and a
    // `chr` hint when one applies.
    Report none(fmt::format("the calls name none of the sequences of the alignment file {}",
                            sequence::quoted_path(alignments.path())));
    none.note(fmt::format("The calls BED names {}", few(named)));
    none.note(fmt::format("The alignment file names {}", aligned.empty() ? std::string("no sequence") : few(aligned)));
    if (std::optional<std::string> prefix = prefix_note(named, known)) none.note(std::move(*prefix));
    return std::move(none).suggestion("Use calls made from alignments against the same reference");
}

// A row that starts past the end of the alignments' sequence cannot come from their reference. The rows are read
// through a reader of the check's own, which keeps the blocks it reads.
Status check_lengths(const MeltovaBedReader& calls, const sequence::AlignmentReader& alignments) {
    // The check uses a reader of its own because `calls` is const and a query moves the file
    // position. Walking the names in file order lets this reader's block cache decompress each
    // block once.
    MELTOVA_TRY_ASSIGN(MeltovaBedReader scan, calls.reopen());
    for (const std::string& name : calls.sequence_names()) {
        const std::optional<std::size_t> tid = alignments.target_id(name);
        if (!tid) continue;
        const std::uint64_t length = alignments.target_length(*tid);
        // With `length` as the 0-based begin, any row found starts beyond the last base. For a
        // 1000-base sequence, a row with BED start 1000 gives `past` 1000, reported as position
        // 1001.
        MELTOVA_TRY_ASSIGN(const std::optional<std::uint64_t> past, scan.first_start_from(name, length));
        if (!past) continue;
        return Report(fmt::format("the calls BED has rows past the end of {}, which is {} bases long in the alignment "
                                  "file {}",
                                  name, length, sequence::quoted_path(alignments.path())))
            .note(fmt::format("Its first row past the end is at position {} (1-based; BED start {})", *past + 1, *past))
            .note("The calls were made against another reference than the alignments'")
            .suggestion("Use calls made from alignments against the same reference");
    }
    return success();
}

}  // namespace

Result<MeltovaBedReader> open_calls(const std::string& path, const sequence::AlignmentReader& alignments) {
    const auto failed = [&path](Report cause) {
        return std::move(cause).context("Failed to read calls from BED file " + path);
    };
    Status judged = check_bed_file(path, BedKind::Calls);
    if (!judged.ok()) return failed(std::move(judged).error());
    auto calls = MeltovaBedReader::open(path);
    if (!calls.ok()) return failed(std::move(calls).error());
    Status sequences = check_sequences(*calls, alignments);
    if (!sequences.ok()) return failed(std::move(sequences).error());
    Status lengths = check_lengths(*calls, alignments);
    if (!lengths.ok()) return failed(std::move(lengths).error());
    return calls;
}

}  // namespace meltova::bed
