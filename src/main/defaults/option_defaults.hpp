#pragma once

#include <cstdint>
#include <string>

namespace meltova::defaults {

// Option defaults computed at run time. Each accessor renders its default to text on its first call (integers in
// decimal, floats in their shortest decimal form, booleans as "false") and returns the same stored text afterwards;
// option definitions refer to them with `Arg::default_computed`.
//
// Thread safety: any thread may call them; the first caller renders while concurrent callers wait.

// `--threads` of call, convert, bam, ml train and verify: the processors available, "2" when unknown.
const std::string& threads();
// `--threads` of per-read: the processors available, "1" when unknown.
const std::string& per_read_threads();
// `--threads` of mbias: "1".
const std::string& mbias_threads();

// The core length of a segment in bases: the default of `--segment-max-length` (call, per-read, bam), and the
// length `ml train` cuts its segments to.
inline constexpr std::uint64_t kSegmentMaxLength = 100000;
const std::string& segment_max_length();        // "100000" (call, per-read, bam)
const std::string& segment_overlap();           // "200" (call)
const std::string& per_read_segment_overlap();  // "500" (per-read)
const std::string& max_read_length();           // "200" (per-read)

const std::string& min_mapq();                // "1" (call, per-read)
const std::string& min_baseq();               // "10" (call)
const std::string& unpaired();                // "false" (call, per-read)
const std::string& keep_overlapping_reads();  // "false" (call)
const std::string& linear_dedup_threshold();  // "30" (call)
const std::string& v_min_depth();             // "3" (call)
const std::string& max_coverage();            // "1000" (call)

// SAM flag masks: `--include-flags` of call and per-read and `--include-flag` of mbias: "3" (paired, proper pair);
// `--exclude-flags` and `--exclude-flag`: "3852", hexadecimal F0C (unmapped, mate unmapped, secondary, QC fail,
// duplicate, supplementary).
const std::string& include_flags();
const std::string& exclude_flags();

const std::string& cpg_novo_min_depth();  // "2"
const std::string& cpg_novo_min_baseq();  // "15"
const std::string& cpg_novo_min_mapq();   // "50"
const std::string& cpg_novo_min_vaf();    // "0.2"

const std::string& m_vaf_min();            // "0.2"
const std::string& m_min_depth();          // "3"
const std::string& m_bq_ratio_min();       // "0.27"
const std::string& m_read_position_min();  // "0.2"
const std::string& m_read_position_max();  // "0.8"
const std::string& m_max_coverage();       // "1000"

const std::string& ml_threshold();  // "0.5": `--ml` of call and ml train
const std::string& bed_ml();        // "0.50", the probability shown with two decimals (convert)
const std::string& ml_features();   // "standard" (ml train, ml pack)
const std::string& platt_a();       // "1": `--cpg-platt-a`, `--denovo-platt-a`, `--others-platt-a` (ml pack)
const std::string& platt_b();       // "0": `--cpg-platt-b`, `--denovo-platt-b`, `--others-platt-b` (ml pack)

const std::string& vcf_all_fields();  // "false" (call)
const std::string& cpgs_only();       // "false" (call, convert)

}  // namespace meltova::defaults
