#pragma once

#include "utils/log_filter.hpp"

namespace meltova {

// Installs the process-wide log (filter from "warn,meltova=info", or "info,meltova=debug" when verbose, plus
// MELTOVA_LOG), the report hook and, when verbose, backtrace capture. Reports its own problems on standard error and
// always returns. Call once on the main thread before other threads start.
void setup_logging(bool verbose);

// The filter setup_logging installs: the base directives, then each comma-separated piece of `env_value` (MELTOVA_LOG,
// null when unset). Empty pieces are skipped; an invalid piece is reported on standard error and skipped.
log::Filter build_log_filter(bool verbose, const char* env_value);

}  // namespace meltova
