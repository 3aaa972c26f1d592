#pragma once

#include <cstdio>

#include "main/cli.hpp"
#include "utils/result.hpp"

namespace meltova::app {

// The `internal` subcommands, carried out by the program entry; `out` stands for standard output.
//
// - shell-completions: writes the completion script for the shell to `out`.
// - cli-docs: creates the output (a file, or `out` for "-") and writes the Markdown help of the command tree to it.
//   Failures: "Failed to create output" or "Failed to write CLI help to PATH", each over the OS error.
// - vcf-docs: creates the output as cli-docs does, then writes the Markdown documentation of the VCF fields.
//   Failure: "Failed to generate VCF docs" over the cause.
Status run_internal(const Generate& generate, std::FILE* out = stdout);

}  // namespace meltova::app
