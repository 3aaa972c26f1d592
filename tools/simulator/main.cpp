/*
 * Parses the command line, then either prints help or runs the simulation and reports a one-line
 * summary on stderr. The exit status is 2 for a bad command line, 1 for a failed run or a failed
 * help flush, and 0 otherwise.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sim_params.hpp"
#include "simulation.hpp"

namespace {

// Prints the report's one-line text, then each section prefixed by its kind; any kind other than
// Suggestion or Note prints as Warning.
void print_error(const meltova::Report& report) {
    fmt::print(stderr, "Error: {}\n", report.one_line());
    for (const auto& section : report.sections()) {
        const char* kind = section.kind == meltova::Report::SectionKind::Suggestion ? "Suggestion"
                           : section.kind == meltova::Report::SectionKind::Note     ? "Note"
                                                                                    : "Warning";
        fmt::print(stderr, "{}: {}\n", kind, section.text);
    }
}

}  // namespace

// meltova-sim: a development tool that writes a simulated TAPS data set with its truth.
int main(int argc, char** argv) {
    using meltova::sim::parse_command_line;
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parse_command_line(args);
    if (!parsed.ok()) {
        print_error(parsed.error());
        return 2;
    }
    if (parsed->help) {
        fmt::print("{}", meltova::sim::help_text());
        // Help succeeds only if stdout flushes, so a closed or full output pipe still gives exit
        // status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The timing covers only the simulation, not argument parsing or printing.
    const auto started = std::chrono::steady_clock::now();
    const auto summary = meltova::sim::run_simulation(parsed->params);
    if (!summary.ok()) {
        print_error(summary.error());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    fmt::print(stderr,
               "meltova-sim: {} contigs, {} bases, {} SNVs, {} indels, {} CpGs ({} de novo), {} read pairs ({} "
               "duplicates) in {:.1f} s on {} threads\n",
               summary->contigs, summary->reference_bases, summary->snvs, summary->indels, summary->cpgs,
               summary->denovo_cpgs, summary->read_pairs, summary->duplicate_pairs, elapsed.count(), summary->threads);
    return 0;
}
