#pragma once

#include <string>
#include <string_view>

#include "bed/bed_record.hpp"
#include "bed/writer/bed_sink.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"
#include "utils/report.hpp"

namespace meltova::bed_test {

// The shared helpers, under the names these tests use.
using test_support::captured_log;
using test_support::CommandResult;
using test_support::lines_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Runs a shell command; its standard error goes to /dev/null.
inline CommandResult run_command(const std::string& command) {
    return test_support::run_command(command, test_support::StandardError::Discard);
}

using test_support::occurrences;

inline bool chain_contains(const Report& report, std::string_view message) {
    for (const std::string& entry : report.chain()) {
        if (entry == message) return true;
    }
    return false;
}

// A row kind whose rows are given as text: the line is written as it stands, followed by "\n".
struct TextRow {
    static constexpr std::string_view kHeader = "#chr\tstart\tend";
    std::string text;
    Status write(bed::BedSink& sink) const {
        MELTOVA_TRY(sink.write(text));
        return sink.write('\n');
    }
};

// The same with the calls-BED header.
struct CallsTextRow {
    static constexpr std::string_view kHeader =
        "#chr\tstart\tend\tname\tbeta_est\tstrand\tunmod\tmod\tno_snp\tsnp\tcoverage\tgenotype\tgt_p_score\t"
        "gt_conf_score\tcpg";
    std::string text;
    Status write(bed::BedSink& sink) const {
        MELTOVA_TRY(sink.write(text));
        return sink.write('\n');
    }
};

}  // namespace meltova::bed_test
