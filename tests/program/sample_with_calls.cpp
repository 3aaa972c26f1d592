/*
 * Helpers for the suites that run the program on a shared sample. They build the sample and its
 * calls, list the names in a folder or only its `.meltova-` temporaries, run a script there, and
 * build the environment prefix that preloads a library. `leftovers` filters `names_in`, so its
 * result is sorted too.
 */
#include "tests/program/sample_with_calls.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/simulated_sample.hpp"
#include "tests/pack/forest_files.hpp"

namespace meltova {

// The ASSERTs return only from this function, so a caller must check HasFatalFailure before going
// on. The two `call` runs are joined by `&&`, so the second runs only after the first succeeds.
void make_sample_with_calls(const std::filesystem::path& dir) {
    const std::string program = MELTOVA_BINARY;
    pack_test::write_forest(dir / "cpg.mpk.lz4", pack_test::cpg_forest());
    pack_test::write_forest(dir / "denovo.mpk.lz4", pack_test::denovo_forest());
    pack_test::write_forest(dir / "others.mpk.lz4", pack_test::others_forest());
    const auto simulated =
        test_support::simulate_sample(dir, "--genome-size 24000 --contigs 2 --snv-rate 0.02 --seed 5 --threads 2");
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    const auto made =
        test_support::run_command("cd '" + dir.string() + "' && " + program +
                                      " call truth.bam -r ref.fa --no-ml -o calls.vcf.gz --bed calls.bed.gz && " +
                                      program + " call truth.bam -r ref.fa --no-ml -o calls.mpk.lz4",
                                  test_support::StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
}

std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names = names_in(folder);
    // The prefix test matches `is_temporary` in the preloads.
    std::erase_if(names, [](const std::string& name) { return !name.starts_with(".meltova-"); });
    return names;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

test_support::CommandResult run_script(const std::filesystem::path& folder, const std::string& script) {
    // The newline before `}` closes the group even when the script ends without a semicolon.
    return test_support::run_command("cd '" + folder.string() + "' && export CI=1 NO_COLOR=1 && { " + script + "\n}",
                                     test_support::StandardError::Capture);
}

std::string preloaded(std::string_view variable, const std::string& setting, std::string_view library) {
    // `${ASAN_OPTIONS:+$ASAN_OPTIONS:}` keeps any options already set and adds the colon only when
    // some exist. Doubled braces are fmt's escape for literal braces.
    return fmt::format(
        "{}='{}' LD_PRELOAD='{}' ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}verify_asan_link_order=0\"", variable,
        setting, library);
}

}  // namespace meltova
