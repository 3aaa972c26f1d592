/*
 * Runs one simulation end to end. It creates the output directory and builds the repeat library
 * once, then builds each contig's reference, variants, haplotypes and methylation in parallel and
 * totals them into the summary. Next it writes the reference, feature, truth VCF and methylation
 * files, and last it streams simulated reads through a pipeline to the read writer. Each random
 * stage draws from derive_seed keyed by stream and, where given, contig index, so no result
 * depends on which thread ran it. All TBB work runs in one arena capped at the thread count, and
 * an htslib thread pool of that size serves the compressed writers.
 */
#include "simulation.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include "output_writers.hpp"
#include "random.hpp"
#include "read_simulator.hpp"
#include "reference_builder.hpp"

namespace meltova::sim {
namespace {

// Each stage's seed is keyed by its stream and the contig index, so chr3 comes out the same
// however contigs are scheduled. The order matters: variants are planted on the finished
// reference, haplotypes 0 and 1 apply those variants, and methylation is assigned over both
// haplotypes.
std::unique_ptr<SampleContig> build_sample_contig(std::size_t index, std::int64_t length, const SimParams& params,
                                                  const RepeatLibrary& repeats) {
    Contig contig = build_contig(fmt::format("chr{}", index + 1), length, params.genome, repeats,
                                 derive_seed(params.seed, Stream::Reference, index));
    std::vector<Variant> variants =
        plant_variants(contig, params.variants, derive_seed(params.seed, Stream::Variants, index));
    std::array<Haplotype, 2> haplotypes{Haplotype(contig.seq, variants, 0), Haplotype(contig.seq, variants, 1)};
    MethylationMap methylation = assign_methylation(contig, haplotypes, params.methylation,
                                                    derive_seed(params.seed, Stream::Methylation, index));
    return std::make_unique<SampleContig>(
        SampleContig{std::move(contig), std::move(variants), std::move(haplotypes), std::move(methylation)});
}

// The mean coverage weight of fragments at random places of the reference, so that the GC effect does not change
// the mean depth.
double mean_gc_weight(const SampleContigs& contigs, const SimParams& params) {
    Rng rng(derive_seed(params.seed, Stream::GcCalibration));
    const auto window = static_cast<std::int64_t>(params.reads.fragment_mean);
    std::int64_t total = 0;
    for (const auto& c : contigs) total += static_cast<std::int64_t>(c->contig.seq.size());
    double sum = 0.0;
    int count = 0;
    // Draws at most 100,000 positions and stops after 20,000 usable windows; a window that runs
    // past its contig's end or contains an N is dropped without being counted.
    for (int i = 0; i < 100'000 && count < 20'000; ++i) {
        // The position is drawn over all contigs laid end to end and then located by subtracting
        // lengths; with contigs of 600 and 400 bases, 700 falls on the second contig at 100.
        auto pos = static_cast<std::int64_t>(rng.below(static_cast<std::uint64_t>(total)));
        const Contig* contig = nullptr;
        for (const auto& c : contigs) {
            const auto length = static_cast<std::int64_t>(c->contig.seq.size());
            if (pos < length) {
                contig = &c->contig;
                break;
            }
            pos -= length;
        }
        if (contig == nullptr || pos + window > static_cast<std::int64_t>(contig->seq.size())) continue;
        const std::string_view bases = std::string_view(contig->seq).substr(pos, window);
        if (bases.find('N') != std::string_view::npos) continue;
        const auto gc = std::count_if(bases.begin(), bases.end(), [](char b) { return b == 'C' || b == 'G'; });
        sum += ReadSimulator::gc_weight(params.reads, static_cast<double>(gc) / static_cast<double>(window));
        ++count;
    }
    // With no usable window, for example when every contig is shorter than fragment_mean, the
    // weight stays neutral at 1.0.
    return count > 0 ? sum / count : 1.0;
}

Status simulate_reads(const SimParams& params, const SampleContigs& contigs, hts_tpool* pool, int threads,
                      SimulationSummary& summary) {
    const ReadSimulator simulator(params, contigs, mean_gc_weight(contigs, params));
    const std::vector<ChunkTask> tasks = make_chunk_tasks(contigs);
    MELTOVA_TRY_ASSIGN(ReadWriter writer, ReadWriter::open(params.out_dir, contigs, params.sample_name, pool));

    std::size_t next_task = 0;
    std::atomic<bool> failed{false};
    Status outcome;
    // At most 2 * threads chunks are in flight. The first stage hands out task indices in order
    // and the last writes chunks in that same order, so the files do not depend on when the
    // parallel middle stage finishes each chunk. next_task, outcome and summary are touched only
    // by serial stages and need no lock.
    tbb::parallel_pipeline(
        static_cast<std::size_t>(2 * threads),
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& control) -> std::size_t {
                                                // After a failure no new task starts; chunks already
                                                // in flight still reach the last stage, which
                                                // discards them.
                                                if (next_task >= tasks.size() || failed.load()) {
                                                    control.stop();
                                                    return 0;
                                                }
                                                return next_task++;
                                            }) &
            tbb::make_filter<std::size_t, std::shared_ptr<ChunkReads>>(
                tbb::filter_mode::parallel,
                [&](std::size_t i) { return std::make_shared<ChunkReads>(simulator.simulate(tasks[i])); }) &
            tbb::make_filter<std::shared_ptr<ChunkReads>, void>(
                tbb::filter_mode::serial_in_order, [&](const std::shared_ptr<ChunkReads>& chunk) {
                    if (failed.load()) return;
                    // A chunk's own simulation error is treated like a write error, and only the
                    // first error is kept.
                    Status status = chunk->status.ok() ? writer.write(*chunk) : chunk->status;
                    if (!status.ok()) {
                        outcome = std::move(status);
                        failed.store(true);
                        return;
                    }
                    summary.read_pairs += chunk->pairs;
                    summary.duplicate_pairs += chunk->duplicate_pairs;
                }));
    MELTOVA_TRY(std::move(outcome));
    return writer.close(threads);
}

Status run(const SimParams& params, int threads, SimulationSummary& summary) {
    std::error_code error;
    std::filesystem::create_directories(params.out_dir, error);
    if (error) return Report(error.message()).context(fmt::format("Could not create the directory {}", params.out_dir));

    const RepeatLibrary repeats = make_repeat_library(params.genome, derive_seed(params.seed, Stream::RepeatFamilies));
    const std::vector<std::int64_t> lengths = contig_lengths(params.genome);
    SampleContigs contigs(lengths.size());
    // Each task writes only its own slot, and the repeat library is only read, so this loop needs
    // no lock.
    tbb::parallel_for(std::size_t{0}, lengths.size(),
                      [&](std::size_t i) { contigs[i] = build_sample_contig(i, lengths[i], params, repeats); });
    for (const auto& c : contigs) {
        summary.reference_bases += static_cast<std::int64_t>(c->contig.seq.size());
        for (const Variant& v : c->variants) (v.is_snv() ? summary.snvs : summary.indels) += 1;
        summary.cpgs += static_cast<std::int64_t>(c->methylation.sites.size());
        // Sites absent from the reference are CpGs created by the planted variants.
        summary.denovo_cpgs += std::count_if(c->methylation.sites.begin(), c->methylation.sites.end(),
                                             [](const CpgSite& s) { return !s.in_reference; });
    }
    summary.contigs = static_cast<std::int64_t>(contigs.size());

    ThreadPoolPtr pool(hts_tpool_init(threads));
    if (!pool) return Report("Could not start the compression threads");
    const std::string& dir = params.out_dir;
    // Reference and truth files are written before any reads, and the first failing writer ends
    // the run.
    MELTOVA_TRY(write_reference(dir + "/ref.fa", contigs));
    MELTOVA_TRY(write_features_bed(dir + "/features.bed", contigs));
    MELTOVA_TRY(write_truth_vcf(dir + "/truth.vcf.gz", contigs, params.sample_name, pool.get(), threads));
    MELTOVA_TRY(write_methylation_bed(dir + "/methylation.bed.gz", contigs, pool.get(), threads));
    return simulate_reads(params, contigs, pool.get(), threads, summary);
}

}  // namespace

Result<SimulationSummary> run_simulation(const SimParams& params) {
    SimulationSummary summary;
    // hardware_concurrency may report 0, hence the floor of 1.
    summary.threads = params.threads > 0 ? static_cast<int>(params.threads)
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    Status status;
    try {
        // The arena caps TBB concurrency, so parallel_for and the pipeline use at most
        // summary.threads threads. Exceptions thrown inside, from TBB or the standard library,
        // become a report here.
        tbb::task_arena arena(summary.threads);
        arena.execute([&] { status = run(params, summary.threads, summary); });
    } catch (const std::exception& e) {
        return Report(e.what()).context("Failed to run the simulation");
    }
    if (!status.ok()) return std::move(status).error();
    return summary;
}

}  // namespace meltova::sim
