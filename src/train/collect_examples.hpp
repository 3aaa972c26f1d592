#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "metrics/ml/features/feature_calculator.hpp"
#include "metrics/ml/types.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"
#include "train/example_reservoir.hpp"
#include "train/train_model_params.hpp"
#include "train/truth_set.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The sampled examples of one model (CpG, de novo CpG or other sites) and the counts of all its candidates.
//
// Thread safety: a value type; one thread at a time.
struct ModelExamples {
    ExampleReservoir positives;  // label 1.0, at most `n_positive`
    ExampleReservoir negatives;  // label 0.0, at most `n_negative`
    std::uint64_t candidates = 0;
    std::uint64_t true_variants = 0;

    ModelExamples(const ModelParameters& params, std::size_t width)
        : positives(params.n_positive, width), negatives(params.n_negative, width) {}

    void merge(ModelExamples&& other);
};

// The examples of the three models, indexed by `ml::MlModelKind` (Cpg, DenovoCpg, Others).
struct TrainingExamples {
    std::array<ModelExamples, 3> models;

    // Empty reservoirs sized by the options and by the feature counts of the feature set.
    static TrainingExamples empty(const ModelParameters& params, const ml::FeatureCounts& counts);

    ModelExamples& of(ml::MlModelKind kind) { return models[static_cast<std::size_t>(kind)]; }
    const ModelExamples& of(ml::MlModelKind kind) const { return models[static_cast<std::size_t>(kind)]; }
    void merge(TrainingExamples&& other);
    // The bytes the kept rows of the three models hold.
    std::size_t held_bytes() const noexcept;
};

// The labelled candidates of one segment's core, sampled into `examples`: every alternative allele (neither it nor
// the reference N) of every position whose metrics could be computed, labelled 1.0 when `truth` holds the change,
// assigned to its model as scoring assigns it (`ml::model_kind`), with the feature row of that model built from the
// position and its adjacent neighbours. Positions of the segment's overlaps feed the neighbours only, so that
// every position is collected once over all segments. A candidate whose row cannot be built or holds a NaN is
// dropped; a position whose metrics fail is logged at WARN ("Failed to calculate pileup metrics") and left out.
//
// Fails when the segment's reference or alignments cannot be fetched ("Failed to build pileups") or the pileup
// engine fails.
//
// Thread safety: uses `readers` exclusively; everything else is shared read-only.
Status collect_training_data_from_segment(sequence::Readers& readers, const sequence::ChunkRegion& segment,
                                          std::uint64_t segment_index, const ContigTruth& truth,
                                          const ml::FeatureCalculator& features, std::uint64_t seed,
                                          TrainingExamples& examples);

}  // namespace meltova::train
