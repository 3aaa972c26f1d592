/*
 * Converts a MessagePack record stream to BED rows. The stream is opened and the BED writer
 * created, then entries are read one at a time until the stream reports none left. Each record
 * becomes one row, and any other entry is logged and skipped. The result is the status of closing
 * the writer, and every error is wrapped under "Failed to convert MessagePack to BED".
 */
#include <fmt/format.h>

#include "convert/bed_output.hpp"
#include "convert/conversions.hpp"
#include "convert/mpk_input.hpp"

namespace meltova::convert {

namespace {

Status convert_entries(const ConvertParams& params, bed::BedFormat output_format) {
    MELTOVA_TRY_ASSIGN(
        record_stream::MpkStream stream,
        open_record_stream(params.input, fmt::format("Failed to read MessagePack file `{}`", params.input)));
    MELTOVA_TRY_ASSIGN(CallsBedWriter output, create_bed_output(params.output, output_format));
    for (;;) {
        MELTOVA_TRY_ASSIGN(const std::optional<record_stream::MpkEntry> entry,
                           stream.entries.next().with_context(
                               [&] { return fmt::format("Failed to read MessagePack file `{}`", params.input); }));
        if (!entry) break;
        // A null record marks a header entry among the records; it is logged and skipped, not
        // treated as an error.
        const metrics::PileupMetrics* record = entry->record();
        if (record == nullptr) {
            skip_entry(*entry);
            continue;
        }
        MELTOVA_TRY(write_row(output, bed::Meltova1BedFormat::from_metrics(*record, params.bed_params)));
    }
    return std::move(output).close();
}

}  // namespace

Status mpk_to_bed(const ConvertParams& params, bed::BedFormat output_format) {
    return convert_entries(params, output_format).context("Failed to convert MessagePack to BED");
}

}  // namespace meltova::convert
