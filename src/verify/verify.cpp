/*
 * Drives the verify command. It checks the arguments and output paths, loads every input in
 * parallel tasks, builds one report, prints it as text, and writes optional JSON and HTML files.
 * Each load task writes only its own Slot of a Loaded value. The slots are read only after the
 * task group has waited and first_failure found no error. Report files are written to staged
 * outputs, and all are committed together once every one was written and closed.
 */
#include "verify/verify.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <oneapi/tbb/task_group.h>

#include "io/formats/vcf_input_kind.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/logging.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"
#include "verify/html_report.hpp"
#include "verify/loaders.hpp"
#include "verify/methylation_comparison.hpp"
#include "verify/report_json.hpp"
#include "verify/text_report.hpp"
#include "verify/variant_metrics.hpp"

namespace meltova::verify {

namespace {

constexpr std::string_view kLogTarget = "meltova::verify";
// Shared by the early limit check and the staged write, so both failures read the same.
constexpr std::string_view kJsonCreateFailure = "Failed to create JSON output file";
constexpr std::string_view kHtmlCreateFailure = "Failed to create HTML output file";

// A load task's result: empty until its task ran, when that task runs at all.
template <class T>
using Slot = std::optional<Result<T>>;

struct Loaded {
    // Starts as an error rather than empty; its task always runs and replaces it.
    Slot<VariantMap> predictions{Report("pred variants not loaded")};
    // Stays empty without --truth; the competitor and both beta slots stay empty without
    // --competitor.
    Slot<VariantMap> truth;
    Slot<VariantMap> competitor;
    Slot<BetaList> predictions_betas;
    Slot<BetaList> competitor_betas;
};

Loaded load_inputs(const VerifyParams& params) {
    Loaded loaded;
    const std::span<const types::RegionText> regions(params.regions);
    // Every task captures `loaded` and `params` by reference; both outlive the tasks because wait
    // is called before the return.
    tbb::task_group group;
    group.run([&] {
        loaded.predictions =
            load_variants(params.predictions, regions, params.threads).context("Failed to load predictions variants");
    });
    if (params.truth) {
        group.run([&] {
            loaded.truth =
                load_variants(*params.truth, regions, params.threads).context("Failed to load truth variants");
        });
    }
    if (params.competitor) {
        group.run([&] {
            loaded.competitor = load_variants(*params.competitor, regions, params.threads)
                                    .context("Failed to load competitor variants");
        });
        // Betas are loaded only with a competitor, since the methylation comparison needs both
        // sides.
        group.run([&] {
            loaded.predictions_betas =
                load_betas(params.predictions, regions, params.threads).context("Failed to load predictions betas");
        });
        group.run([&] {
            loaded.competitor_betas =
                load_betas(*params.competitor, regions, params.threads).context("Failed to load competitor betas");
        });
    }
    group.wait();
    return loaded;
}

// Refuses a pipe that more than one load task reads (the predictions and the competitor, for variants and for betas):
// the later reads would find it drained. One input per task, as `load_inputs` runs them.
Status refuse_pipes_read_twice(const VerifyParams& params) {
    // Lists each path once per task that reads it. With a competitor, the predictions and the
    // competitor each appear twice. A path given for two roles, such as the same pipe as
    // predictions and truth, also counts twice.
    std::vector<std::string> reads = {params.predictions};
    if (params.truth) reads.push_back(*params.truth);
    if (params.competitor) reads.insert(reads.end(), {*params.competitor, params.predictions, *params.competitor});
    for (const std::string& path : reads) {
        if (std::count(reads.begin(), reads.end(), path) > 1 && formats::is_pipe(path)) {
            return Report(fmt::format(
                "`{}` is a pipe, which can be read only once: verify reads this input more than once; write it to a "
                "file first",
                path));
        }
    }
    return success();
}

// The first failed slot in task order.
Status first_failure(Loaded& loaded) {
    // An empty slot or one holding a value passes; an error is moved out of its slot.
    const auto check = [](auto& slot) -> Status {
        if (slot && !slot->ok()) return std::move(*slot).error();
        return success();
    };
    MELTOVA_TRY(check(loaded.predictions));
    MELTOVA_TRY(check(loaded.truth));
    MELTOVA_TRY(check(loaded.competitor));
    MELTOVA_TRY(check(loaded.predictions_betas));
    MELTOVA_TRY(check(loaded.competitor_betas));
    return success();
}

// Two files that both hold variants but on no common contig most likely name their contigs differently.
void warn_without_shared_contig(const KeySet& first, const KeySet& second, std::string_view first_name,
                                std::string_view second_name) {
    // An empty side gives no warning, since sharing no contig is then expected.
    if (first.empty() || second.empty()) return;
    std::unordered_set<std::string_view> contigs;
    for (const auto& [key, category] : first) contigs.insert(key.chrom.view());
    for (const auto& [key, category] : second) {
        // Stops at the first contig the second set shares with the first.
        if (contigs.contains(key.chrom.view())) return;
    }
    MELTOVA_WARN("The files share no contig: check that they name the contigs the same way",
                 log::kv("first", first_name), log::kv("second", second_name));
}

VerifyReport build_report(Loaded& loaded) {
    // Called only after first_failure passed, so each set slot holds a value rather than an error.
    const KeySet& p = loaded.predictions->value();
    const KeySet* truth = loaded.truth ? &loaded.truth->value() : nullptr;
    const KeySet* competitor = loaded.competitor ? &loaded.competitor->value() : nullptr;

    VariantReport variants;
    variants.overlap = count_overlap(p, truth, competitor);
    if (truth != nullptr) variants.predictions_vs_truth = compute_metrics(p, *truth);
    // The competitor is scored against the truth only when both exist; without a truth the report
    // has no rates.
    if (truth != nullptr && competitor != nullptr) variants.competitor_vs_truth = compute_metrics(*competitor, *truth);
    // Without a competitor the split is an empty map, so category_entries finds no competitor keys
    // and computes no overlap.
    const auto competitor_split = competitor ? split_by_category(*competitor) : std::map<VariantCategory, KeySet>{};
    variants.by_category = category_entries(split_by_category(p), competitor_split, truth);

    VerifyReport report;
    report.variants = std::move(variants);
    // Both beta slots are set only with a competitor, so methylation is compared only then.
    if (loaded.predictions_betas && loaded.competitor_betas) {
        report.methylation = compare_methylation(loaded.predictions_betas->value(), loaded.competitor_betas->value());
    }
    return report;
}

Status print_text_report(const std::string& text) {
    // A short write or a failed flush reports errno; the flush brings out a write error that
    // buffering would otherwise hide.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        return Report::from_errno(errno).context("Failed to write the text report to standard output");
    }
    return success();
}

// Writes a report file and closes it; the caller commits it once every output closed. Errors: `create_failure` or
// `write_failure` over the OS error.
Result<StagedOutput> write_report_file(const std::string& path, std::string_view text, std::string_view create_failure,
                                       std::string_view write_failure) {
    auto staged = StagedOutput::create(path);
    if (!staged.ok()) return std::move(staged).error().context(std::string(create_failure));
    auto sink = mpk::FileSink::create(staged->path());
    if (!sink.ok()) {
        return std::move(sink)
            .error()
            .context(fmt::format("Could not create `{}`", path))
            .context(std::string(create_failure));
    }
    // The sink writes to the staged path, not the final one, and receives the text as a byte view.
    Status written = (*sink)->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // close runs only after a successful write, so the first error is the one reported.
    if (written.ok()) written = (*sink)->close();
    written = report_size_limit(*staged, std::move(written));
    if (!written.ok()) return std::move(written).error().context(std::string(write_failure));
    return staged;
}

Result<std::optional<StagedOutput>> write_json(const VerifyReport& report, const std::optional<std::string>& path) {
    // No path gives an empty optional, which present turns into a null entry for commit_outputs.
    if (!path) return std::optional<StagedOutput>();
    auto json = report_json(report, JsonStyle::Indented);
    if (!json.ok()) return std::move(json).error().context("Failed to write JSON report");
    MELTOVA_TRY_ASSIGN(StagedOutput file,
                       write_report_file(*path, *json, kJsonCreateFailure, "Failed to write JSON report"));
    return std::optional<StagedOutput>(std::move(file));
}

Result<std::optional<StagedOutput>> write_html(const VerifyReport& report, const std::optional<std::string>& path) {
    if (!path) return std::optional<StagedOutput>();
    MELTOVA_TRY_ASSIGN(const std::string page, html_page(report));
    MELTOVA_TRY_ASSIGN(StagedOutput file,
                       write_report_file(*path, page, kHtmlCreateFailure, "Failed to write HTML report"));
    return std::optional<StagedOutput>(std::move(file));
}

StagedOutput* present(std::optional<StagedOutput>& output) { return output ? &*output : nullptr; }

}  // namespace

Status verify(const VerifyParams& params) {
    MELTOVA_SPAN(Info, "verify");
    // Predictions alone have nothing to be compared with, so one comparison input is required.
    if (!params.truth && !params.competitor) {
        return Report("At least one of --truth or --competitor must be provided");
    }
    std::vector<OutputFile> outputs;
    for (const std::optional<std::string>& output : {params.output_json, params.output_html}) {
        if (output) outputs.push_back({*output});
    }
    std::vector<std::string> inputs = {params.predictions};
    for (const std::optional<std::string>& input : {params.truth, params.competitor}) {
        if (input) inputs.push_back(*input);
    }
    // Outputs are checked against inputs before anything is loaded, so a report path naming an
    // input fails early.
    MELTOVA_TRY(refuse_output_over_input(outputs, inputs));
    // Each report path's limits are checked up front, so a path that cannot take a report fails
    // before any loading.
    if (params.output_json)
        MELTOVA_TRY(check_output_limits(*params.output_json).context(std::string(kJsonCreateFailure)));
    if (params.output_html)
        MELTOVA_TRY(check_output_limits(*params.output_html).context(std::string(kHtmlCreateFailure)));

    // Must run before load_inputs, since a pipe read by two tasks would be drained by the first.
    MELTOVA_TRY(refuse_pipes_read_twice(params));
    Loaded loaded = load_inputs(params);
    MELTOVA_TRY(first_failure(loaded));
    // predictions holds a value here: its task always runs and first_failure passed.
    MELTOVA_INFO("Loaded predictions variants", log::kv("count", loaded.predictions->value().size()));
    if (loaded.truth) {
        warn_without_shared_contig(loaded.predictions->value(), loaded.truth->value(), params.predictions,
                                   *params.truth);
    }
    if (loaded.competitor) {
        warn_without_shared_contig(loaded.predictions->value(), loaded.competitor->value(), params.predictions,
                                   *params.competitor);
    }

    const VerifyReport report = build_report(loaded);
    // The text report is printed before the files are written, so it appears even when writing a
    // report file fails later.
    MELTOVA_TRY(
        print_text_report(text_report(report, GivenInputs{params.truth.has_value(), params.competitor.has_value()})));
    MELTOVA_TRY_ASSIGN(std::optional<StagedOutput> json, write_json(report, params.output_json));
    MELTOVA_TRY_ASSIGN(std::optional<StagedOutput> html, write_html(report, params.output_html));
    // Both files are committed only after both were written; a failed write of either returns
    // before any commit.
    MELTOVA_TRY(commit_outputs({present(json), present(html)}).context("Failed to write the reports"));
    if (json) MELTOVA_INFO("Wrote JSON report", log::kv("path", *params.output_json));
    if (html) MELTOVA_INFO("Wrote HTML report", log::kv("path", *params.output_html));
    return success();
}

}  // namespace meltova::verify
