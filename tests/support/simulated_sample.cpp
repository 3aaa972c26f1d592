/*
 * Runs the simulator into a folder.
 */
#include "support/simulated_sample.hpp"

namespace meltova::test_support {

CommandResult simulate_sample(const std::filesystem::path& dir, const std::string& options) {
    // The folder is single-quoted for the shell; Capture folds standard error into the output.
    return run_command(std::string(MELTOVA_SIM) + " --out '" + dir.string() + "' " + options, StandardError::Capture);
}

}  // namespace meltova::test_support
