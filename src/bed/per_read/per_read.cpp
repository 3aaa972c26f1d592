/*
 * Writes one PerRead to a BedSink as a tab-separated per-read BED line, in the column order of
 * `PerRead::kHeader`.
 */
#include "bed/per_read/per_read.hpp"

namespace meltova::bed {

// A comma goes before every position but the first, so {40, 77} gives "40,77", and a single
// position is written bare.
Status write_list(BedSink& sink, std::span<const std::uint64_t> positions) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) MELTOVA_TRY(sink.write(','));
        MELTOVA_TRY(sink.write_decimal(positions[i]));
    }
    return success();
}

Status PerRead::write(BedSink& sink) const {
    MELTOVA_TRY(sink.write(chr.view()));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(start));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(end));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write(read_id));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(mapq));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write(orientation()));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(insert_size));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(read_length));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(flag));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(num_cpg));
    MELTOVA_TRY(sink.write('\t'));
    MELTOVA_TRY(sink.write_decimal(num_mod));
    // Each of the three CpG lists, and then the two de novo lists, is preceded by its tab. An
    // empty list therefore still takes up its column, as an empty field between tabs.
    for (const auto* list : {&mod_cpgs, &unmod_cpgs, &snp_cpgs}) {
        MELTOVA_TRY(sink.write('\t'));
        MELTOVA_TRY(write_list(sink, {list->data(), list->size()}));
    }
    for (const auto* list : {&mod_denovos, &unmod_denovos}) {
        MELTOVA_TRY(sink.write('\t'));
        MELTOVA_TRY(write_list(sink, {list->data(), list->size()}));
    }
    // The newline ends the row, and its status is the result of the whole write.
    return sink.write('\n');
}

}  // namespace meltova::bed
