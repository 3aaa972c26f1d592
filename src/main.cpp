// The process entry: parse the command line, set up logging, run the chosen subcommand's driver and turn its outcome
// into the exit status (0 success, 1 a driver's error report, 2 a command-line error, also one a driver finds once it
// read an input, 101 an internal fault).
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <htslib/hts_log.h>
#ifdef MELTOVA_USE_MIMALLOC
#include <mimalloc.h>
#endif

#include "bam/rewrite.hpp"
#include "call/call.hpp"
#include "call_reads/call_reads.hpp"
#include "convert/convert.hpp"
#include "io/mpk/view.hpp"
#include "main/cli.hpp"
#include "main/internal.hpp"
#include "main/license.hpp"
#include "mbias/mbias.hpp"
#include "pack/pack_models.hpp"
#include "train/train_model.hpp"
#include "utils/duration.hpp"
#include "utils/logging.hpp"
#include "utils/output_cleanup.hpp"
#include "utils/report_hook.hpp"
#include "utils/setup_logging.hpp"
#include "utils/thread_name.hpp"
#include "verify/verify.hpp"

namespace meltova {
namespace {

constexpr std::string_view kLogTarget = "meltova";

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Brackets a driver with its debug event and, after success, its information event with the duration.
template <class Driver>
Status timed(std::string_view running, std::string_view finished, std::initializer_list<log::Field> fields,
             Driver&& driver) {
    const auto start = std::chrono::steady_clock::now();
    if (log::level_enabled(log::Level::Debug)) log::emit(log::Level::Debug, kLogTarget, running, fields);
    MELTOVA_TRY(driver());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    MELTOVA_INFO(finished, log::kv("duration", format_debug_duration(elapsed)));
    return success();
}

template <class Driver>
Status timed(std::string_view running, std::string_view finished, log::Field field, Driver&& driver) {
    return timed(running, finished, {std::move(field)}, std::forward<Driver>(driver));
}

Status dispatch(const app::Subcommand& subcommand, std::span<const std::string> arguments) {
    return std::visit(
        Overloaded{
            [&](const call::CallParams& params) {
                return timed("Running call command", "Call finished", log::kv("params", params),
                             [&] { return call::call(params, arguments); });
            },
            [](const call_reads::PerReadParams& params) {
                return timed("Running call reads command", "Calling reads finished", log::kv("params", params),
                             [&] { return call_reads::call_reads(params); });
            },
            [&](const app::BamSubcommand& bam) {
                return timed("Running bam command", "Bam rewrite finished",
                             {log::kv("params", bam.args), log::kv("mode", app::style_name(bam.style))},
                             [&] { return bam::rewrite(bam.args, bam.style, arguments); });
            },
            [](const convert::ConvertParams& params) {
                return timed("Running convert command", "Convert finished", log::kv("params", params),
                             [&] { return convert::convert(params); });
            },
            [](const app::MlSubcommand& ml) {
                return std::visit(Overloaded{
                                      [](const train::TrainModelParams& params) {
                                          return timed("Running train command", "Training finished",
                                                       log::kv("params", params),
                                                       [&] { return train::train_model(params); });
                                      },
                                      [](const pack::PackModelParams& params) {
                                          return timed("Running pack command", "Packing finished",
                                                       log::kv("params", params),
                                                       [&] { return pack::pack_models(params); });
                                      },
                                  },
                                  ml);
            },
            [](const record_stream::MpkViewParams& params) {
                MELTOVA_WARN("This format is for internal use only and may change without notice.");
                return record_stream::view(params);
            },
            [](const mbias::MBiasParams& params) {
                MELTOVA_DEBUG("Running mbias command", log::kv("params", params));
                return mbias::mbias(params);
            },
            [](const verify::VerifyParams& params) {
                return timed("Running verify command", "Verification finished", log::kv("params", params),
                             [&] { return verify::verify(params); });
            },
            [](const app::Generate& generate) { return app::run_internal(generate); },
            [](const app::License&) { return app::print_license(); },
        },
        subcommand);
}

// Standard output must reach its destination: a failed final flush is a failed run.
Status close_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return Report::from_errno(errno).context("Failed to write to standard output");
    }
    return success();
}

int run(int argc, const char* const* argv) {
    set_current_thread_name("main");
    auto parsed = app::parse_command_line(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const app::Cli cli = std::get<app::Cli>(std::move(parsed));

    setup_logging(cli.verbose);
    // Failures reach the user as reports; htslib's own messages only with --verbose.
    hts_set_log_level(cli.verbose ? HTS_LOG_WARNING : HTS_LOG_OFF);

    const std::vector<std::string> arguments(argv, argv + argc);
    Status outcome = dispatch(cli.subcommand, arguments);
    if (outcome.ok()) outcome = close_stdout();
    if (!outcome.ok() && outcome.error().kind() == Report::Kind::CommandLine) {
        const std::string text = app::command_line_error(cli, outcome.error().root_cause());
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 2;
    }
    if (!outcome.ok()) {
        const std::string text = fmt::format("Error: {}\n", outcome.error().render());
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace meltova

int main(int argc, char** argv) {
    // Before anything else: a closed pipe ends the program quietly, and every signal that ends it removes its
    // temporary files first.
    std::signal(SIGPIPE, SIG_DFL);
    meltova::install_staged_output_cleanup();
#ifdef MELTOVA_USE_MIMALLOC
    // Worker threads free a window's records and make the next window's a moment later, often after waiting for the
    // writer; memory the allocator gives back to the system 25 ms after it is freed (its default) is then faulted in
    // again.
    mi_option_set(mi_option_decommit_delay, 250);
#endif
    try {
        return meltova::run(argc, argv);
    } catch (const meltova::Fault&) {
        return 101;
    } catch (...) {
        meltova::report_uncaught_exception("the main thread");
        return 101;
    }
}
