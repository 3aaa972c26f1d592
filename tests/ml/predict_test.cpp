/*
 * Tests how ML scoring picks a model and turns a forest mean into a probability, and how the ML
 * options are read and set up. model_kind picks one of three forests for an allele.
 * MachineLearning::predict builds the feature row for that kind, averages the forest, and maps the
 * mean through the kind's Platt pair. It gives no value when the row fails or no model is loaded,
 * and throws Fault when the forest cannot walk the row. state_with builds a MachineLearning by
 * hand from constant-leaf models, so each score can be worked out in advance. The
 * MachineLearningParams tests go through command-line parsing and through init, which loads a
 * model saved to a temporary file, checks it against its feature set and can upload it to a GPU.
 */
#include "metrics/ml/predict.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/combined_model.hpp"
#include "call/ml/machine_learning_json.hpp"
#include "call/ml/machine_learning_params.hpp"
#include "cli/parser.hpp"
#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "ml_fixtures.hpp"
#include "model_support.hpp"
#include "utils/log_config.hpp"
#include "utils/report_hook.hpp"
#include "utils/setup_logging.hpp"

namespace meltova::ml {
namespace {

using metrics::FormsDenovo;
using metrics::InCpG;
using ml_test::AlleleSpec;
using types::Base;

// The reference allele is C with depth 6. The values follow the field order of AlleleSpec.
const AlleleSpec kRef{Base::C, 6, 30, 60, 2, 4, 31, 29, 59, 58, 100, 0.5, 0.25};

metrics::AlleleMetrics allele_of(Base base, FormsDenovo denovo = FormsDenovo::No) {
    // All three reads are on the top strand (ot 3, ob 0), so the bottom-strand qualities stay 0.
    AlleleSpec spec{base, 3, 20, 50, 3, 0, 21, 0, 49, 0, 90, 1, 0.75};
    spec.denovo = denovo;
    return ml_test::allele(spec);
}

// The feature calculator is chosen by the model's own feature set, so the row widths match the
// forests of small_model. The model is moved into an owned const pointer.
MachineLearning state_with(MeltovaFlatModel model, double threshold = 0.5) {
    MachineLearning state;
    state.feature_set = model.feature_set;
    if (model.feature_set == MlFeatureSet::Simple) {
        state.features = std::make_unique<SimpleFeatures>();
    } else {
        state.features = std::make_unique<StandardFeatures>();
    }
    state.threshold = threshold;
    state.model = std::make_unique<const MeltovaFlatModel>(std::move(model));
    return state;
}

// Cpg applies only to C→T at a CpG C and G→A at a CpG G; any other change at a CpG goes to Others.
// The ThisBecomesC row at a CpG still gets Cpg, which shows the CpG test comes before the de novo
// one.
TEST(ModelKind, FollowsTheCpgThenDenovoThenOthersRule) {
    const struct {
        char reference;
        InCpG cpg;
        Base base;
        FormsDenovo denovo;
        MlModelKind kind;
    } cases[] = {
        {'C', InCpG::C, Base::T, FormsDenovo::No, MlModelKind::Cpg},
        {'G', InCpG::G, Base::A, FormsDenovo::No, MlModelKind::Cpg},
        {'G', InCpG::G, Base::T, FormsDenovo::No, MlModelKind::Others},
        {'C', InCpG::C, Base::A, FormsDenovo::No, MlModelKind::Others},
        {'T', InCpG::No, Base::C, FormsDenovo::ThisBecomesC, MlModelKind::DenovoCpg},
        {'A', InCpG::No, Base::G, FormsDenovo::ThisBecomesG, MlModelKind::DenovoCpg},
        {'C', InCpG::C, Base::T, FormsDenovo::ThisBecomesC, MlModelKind::Cpg},
        {'A', InCpG::No, Base::T, FormsDenovo::No, MlModelKind::Others},
    };
    for (const auto& c : cases) {
        // The context is the same in every case, so only the reference base, the CpG kind and the
        // allele decide the kind.
        const metrics::PileupMetrics m = ml_test::position(c.reference, "ACGTA", 10, c.cpg, kRef);
        const metrics::AlleleMetrics a = allele_of(c.base, c.denovo);
        EXPECT_EQ(model_kind({m, a}), c.kind) << c.reference << " " << types::to_char(c.base);
    }
    EXPECT_EQ(debug_string(MlModelKind::DenovoCpg), "DenovoCpg");
}

TEST(MachineLearningPredict, ScoresWithTheForestAndPlattPairOfTheKind) {
    // The checks below fit probability = 1 / (1 + exp(a·mean + b)). For Cpg, mean 0.25 with (1, 0)
    // gives 1 / (1 + e^0.25). For DenovoCpg, mean 0.5 with (2, −1) gives 2·0.5 − 1 = 0, so 0.5.
    // For Others, mean 0.75 gives −9.0523 + 9.6369 = 0.5846, so about 0.358.
    const MachineLearning state = state_with(ml_test::small_model({1, 0}, {2, -1}, {-12.06979, 9.636898}), 0.3);
    const metrics::PileupMetrics cpg = ml_test::position('C', "ACCGA", 10, InCpG::C, kRef);
    const metrics::PileupMetrics other = ml_test::position('A', "ACAGA", 10, InCpG::No, kRef);
    const metrics::AlleleMetrics t = allele_of(Base::T);
    const metrics::AlleleMetrics new_c = allele_of(Base::C, FormsDenovo::ThisBecomesC);

    const auto scored_cpg = state.predict({cpg, t}, nullptr, nullptr);
    ASSERT_TRUE(scored_cpg.has_value());
    EXPECT_EQ(scored_cpg->model, MlModelKind::Cpg);
    // 55, 56 and 54 are the widths small_model gives the cpg, denovo and others forests for the
    // Standard set.
    EXPECT_EQ(scored_cpg->features.size(), 55U);
    EXPECT_DOUBLE_EQ(scored_cpg->score, 1.0 / (1.0 + std::exp(0.25)));
    EXPECT_EQ(scored_cpg->threshold, 0.3);
    EXPECT_EQ(scored_cpg->base, Base::T);

    const auto scored_denovo = state.predict({other, new_c}, nullptr, nullptr);
    ASSERT_TRUE(scored_denovo.has_value());
    EXPECT_EQ(scored_denovo->model, MlModelKind::DenovoCpg);
    EXPECT_EQ(scored_denovo->features.size(), 56U);
    EXPECT_DOUBLE_EQ(scored_denovo->score, 0.5);

    const auto scored_other = state.predict({other, t}, nullptr, nullptr);
    ASSERT_TRUE(scored_other.has_value());
    EXPECT_EQ(scored_other->model, MlModelKind::Others);
    EXPECT_EQ(scored_other->features.size(), 54U);
    EXPECT_DOUBLE_EQ(scored_other->score, 1.0 / (1.0 + std::exp(-12.06979 * 0.75 + 9.636898)));
    // The stored features are the float form of the row that StandardFeatures works out for the
    // same position and allele.
    const auto row = StandardFeatures().calculate_others({other, t}, nullptr, nullptr);
    for (std::size_t i = 0; i < row->size(); ++i) EXPECT_EQ(scored_other->features[i], static_cast<float>((*row)[i]));
}

TEST(MachineLearningPredict, SimpleModelUsesTheFiftyValueRowForEveryKind) {
    const MachineLearning state = state_with(ml_test::small_model({}, {}, {}, MlFeatureSet::Simple));
    const metrics::PileupMetrics cpg = ml_test::position('C', "ACCGA", 10, InCpG::C, kRef);
    const metrics::AlleleMetrics t = allele_of(Base::T);
    const metrics::AlleleMetrics new_g = allele_of(Base::G, FormsDenovo::ThisBecomesG);
    // A plain substitution at a CpG and a de novo allele both get the same 50-value Simple row.
    for (const metrics::AlleleMetrics* a : {&t, &new_g}) {
        const auto scored = state.predict({cpg, *a}, nullptr, nullptr);
        ASSERT_TRUE(scored.has_value());
        EXPECT_EQ(scored->features.size(), 50U);
    }
}

TEST(MachineLearningPredict, NanRowGivesNoPredictionAndADebugEvent) {
    const MachineLearning state = state_with(ml_test::small_model());
    const metrics::PileupMetrics m =
        ml_test::position('A', "ACAGA", 10, InCpG::No, kRef, {}, 60, 0, std::numeric_limits<double>::quiet_NaN());
    const metrics::AlleleMetrics t = allele_of(Base::T);
    // Debug events are let through only while predict runs so that they reach the captured stderr.
    // The filter is set back afterwards so later tests are not affected.
    log::reconfigure({build_log_filter(true, nullptr), false, false});
    testing::internal::CaptureStderr();
    const auto scored = state.predict({m, t}, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    log::reconfigure({build_log_filter(false, nullptr), false, false});
    EXPECT_FALSE(scored.has_value());
    EXPECT_NE(log.find("Failed to generate features for ML prediction"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to calculate features (one metric was NaN)"), std::string::npos) << log;
}

TEST(MachineLearningPredict, FailedRowAndMissingModelGiveNoPrediction) {
    const MachineLearning state = state_with(ml_test::small_model());
    const metrics::PileupMetrics m = ml_test::position('T', "ACTAA", 10, InCpG::No, kRef);
    const metrics::AlleleMetrics new_c = allele_of(Base::C, FormsDenovo::ThisBecomesC);
    const metrics::AlleleMetrics partner = allele_of(Base::A);
    metrics::PileupMetrics next = ml_test::position('A', "CTAAA", 10, InCpG::No, kRef);
    next.alts.push_back(metrics::Alt(Base::A, partner));
    // The row for this de novo allele, with this following position and its A alternative, cannot
    // be built, so predict gives nothing rather than a score.
    EXPECT_FALSE(state.predict({m, new_c}, nullptr, &next).has_value());

    // A state that has a feature calculator but no model never scores.
    MachineLearning off;
    off.features = std::make_unique<StandardFeatures>();
    EXPECT_FALSE(off.predict({m, new_c}, nullptr, nullptr).has_value());
}

TEST(PlattScaling, MatchesTheLogisticFormulaWithoutOverflow) {
    const PlattScaling training{};
    // These values fit a default pair of a = 1, b = 0: 1 / (1 + e^0) = 0.5 and 1 / (1 + e^1) ≈
    // 0.268941.
    EXPECT_DOUBLE_EQ(training.probability(0.0), 0.5);
    EXPECT_NEAR(training.probability(1.0), 0.268941, 1e-6);
    const PlattScaling cpg{-12.06979, 9.636898};
    // Here a·1 + b = −2.4329, so 1 / (1 + e^−2.4329) ≈ 0.919. At mean 0 the result is 1 / (1 +
    // e^9.6369) ≈ 6.53e-5.
    EXPECT_NEAR(cpg.probability(1.0), 0.919, 1e-3);
    EXPECT_NEAR(cpg.probability(0.0), 0.0000653, 1e-7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        PlattScaling pair;
        double mean;
        double expected;
    } extremes[] = {
        {{1e308, 1e308}, 1.0, 0.0}, {{-1e308, -1e308}, 1.0, 1.0}, {{1.0, 800.0}, 0.0, 0.0}, {{1.0, -800.0}, 0.0, 1.0},
        {{1.0, 0.0}, nan, 0.0},     {{1.0, 0.0}, inf, 0.0},       {{1.0, 0.0}, -inf, 1.0},
    };
    for (const auto& c : extremes) {
        const double p = c.pair.probability(c.mean);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_DOUBLE_EQ(p, c.expected) << c.pair.a << " " << c.pair.b << " " << c.mean;
    }
}

TEST(MachineLearningPredict, ForestThatCannotWalkTheRowIsAFaultNotAZeroScore) {
    MeltovaFlatModel model = ml_test::small_model();
    // An empty forest cannot score the Others row. This must throw Fault and log an error, not
    // give a score of 0.
    model.others = grovekit::FlatForest();
    const MachineLearning state = state_with(std::move(model));
    const metrics::PileupMetrics m = ml_test::position('A', "ACAGA", 10, InCpG::No, kRef);
    testing::internal::CaptureStderr();
    EXPECT_THROW(static_cast<void>(state.predict({m, allele_of(Base::T)}, nullptr, nullptr)), Fault);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a checked forest could not score a row"), std::string::npos);
}

// A `call` command that carries only the ML options, which is enough for parsing them.
cli::Command call_command() {
    cli::Command command("call");
    call::ml::MachineLearningParams::attach(command);
    return command;
}

Result<call::ml::MachineLearningParams> parse(std::vector<std::string> args) {
    const cli::Command root = call_command();
    // The lookup returns nothing for every name, so no environment variable can change the result.
    // An Exit outcome, such as a refusal, becomes an error Report.
    auto outcome = cli::parse(root, args, [](const std::string&) { return std::optional<std::string>(); });
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return Report(exit->text);
    return call::ml::MachineLearningParams::from_matches(std::get<cli::Matches>(outcome));
}

TEST(MachineLearningParams, ReadsTheThresholdWithOrWithoutAValue) {
    const struct {
        std::vector<std::string> args;
        double ml;
    } cases[] = {{{}, 0.5}, {{"--ml"}, 0.5}, {{"--ml", "0.8"}, 0.8}, {{"--gpu", "--ml"}, 0.5}, {{"--ml=0.25"}, 0.25}};
    for (const auto& c : cases) {
        auto params = parse(c.args);
        ASSERT_TRUE(params.ok()) << params.error().one_line();
        EXPECT_EQ(params->ml.value(), c.ml);
    }
    const auto rejected = parse({"--ml", "1.5"});
    ASSERT_FALSE(rejected.ok());
    // The parser shows the outermost message of the refusal.
    EXPECT_NE(rejected.error().one_line().find("invalid value '1.5' for '--ml [<ML>]': Invalid probability: 1.5\n"),
              std::string::npos)
        << rejected.error().one_line();
    // A value that is not a number is refused as well.
    EXPECT_FALSE(parse({"--ml", "high"}).ok());
}

TEST(MachineLearningParams, ReadsSwitchesAndTheModelPath) {
    const ml_test::TempDir dir;
    const std::string path = dir.file("model.mpk.lz4");
    ASSERT_TRUE(call::ml::save_combined_model(ml_test::small_model(), path).ok());
    auto params = parse({"--no-ml", "--gpu", "--model", path});
    ASSERT_TRUE(params.ok()) << params.error().one_line();
    EXPECT_TRUE(params->no_ml);
    EXPECT_TRUE(params->gpu);
    EXPECT_EQ(params->model, path);
    // "-" stands for standard input. A path that does not exist and a directory are both refused
    // while parsing.
    EXPECT_EQ(parse({"--model", "-"})->model, "/dev/stdin");
    EXPECT_FALSE(parse({"--model", dir.file("missing")}).ok());
    EXPECT_FALSE(parse({"--model", dir.path().string()}).ok());
    EXPECT_EQ(parse({})->debug_string(),
              "MachineLearningParams { no_ml: false, ml: Probability(0.5), gpu: false, model: None }");
    // The JSON form leaves out the model path and writes `ml` as a plain number.
    EXPECT_EQ(call::ml::to_json(*params).dump(), R"({"no_ml":true,"ml":0.5,"gpu":true})");
}

TEST(MachineLearningParams, NoMlLoadsNothingWhateverElseIsGiven) {
    call::ml::MachineLearningParams params;
    params.no_ml = true;
    params.gpu = true;
    params.model = "/nonexistent/model.mpk.lz4";
    // With no_ml set, init succeeds even though the model path does not exist and `gpu` is set. It
    // leaves no model, threshold 0 and the Standard calculator, so predict never scores.
    auto state = params.init();
    ASSERT_TRUE(state.ok()) << state.error().one_line();
    EXPECT_EQ(state->model, nullptr);
    EXPECT_EQ(state->threshold, 0.0);
    EXPECT_EQ(state->feature_set, MlFeatureSet::Standard);
    EXPECT_EQ(state->features->debug_text(), "StandardFeatures");
    const metrics::PileupMetrics m = ml_test::position('C', "ACCGA", 10, InCpG::C, kRef);
    EXPECT_FALSE(state->predict({m, allele_of(Base::T)}, nullptr, nullptr).has_value());
}

TEST(MachineLearningParams, InitLoadsTheModelAndPicksItsFeatureSet) {
    const ml_test::TempDir dir;
    const std::string path = dir.file("simple.mpk.lz4");
    ASSERT_TRUE(call::ml::save_combined_model(ml_test::small_model({}, {}, {}, MlFeatureSet::Simple), path).ok());
    call::ml::MachineLearningParams params;
    params.model = path;
    params.ml = types::Probability::new_panicky(0.8);
    // The threshold comes from `ml` (0.8), and the calculator follows the Simple set stored in the
    // file.
    auto state = params.init();
    ASSERT_TRUE(state.ok()) << state.error().one_line();
    EXPECT_EQ(state->features->debug_text(), "SimpleFeatures");
    EXPECT_EQ(state->feature_set, MlFeatureSet::Simple);
    EXPECT_EQ(state->threshold, 0.8);

    params.model.reset();
    // With no model path, init loads a model that is not read from a file and uses Standard
    // features.
    auto builtin = params.init();
    ASSERT_TRUE(builtin.ok()) << builtin.error().one_line();
    EXPECT_EQ(builtin->features->debug_text(), "StandardFeatures");
    ASSERT_NE(builtin->model, nullptr);

    params.model = dir.file("missing.mpk.lz4");
    auto missing = params.init();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain().front(), "Failed to load combined RF model");
    EXPECT_EQ(missing.error().chain().back(), "Model file does not exist");
}

TEST(MachineLearningParams, InitRefusesAModelThatDoesNotFitItsFeatureSet) {
    // Each model is saved and loaded through init. The forest widths must match the feature set,
    // every leaf must be finite, and every Platt pair must be finite. The first message names the
    // file, and the root cause names the check that failed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    MeltovaFlatModel retagged = ml_test::small_model();
    retagged.feature_set = MlFeatureSet::Simple;
    MeltovaFlatModel wide = ml_test::small_model();
    wide.others = ml_test::constant_forest(60, 0.5F);
    MeltovaFlatModel infinite_leaf = ml_test::small_model();
    infinite_leaf.denovo = ml_test::constant_forest(56, inf);
    const struct {
        MeltovaFlatModel model;
        std::string cause;
    } cases[] = {
        {std::move(retagged), "the Cpg forest expects 55 features but the Simple feature set gives 50"},
        {std::move(wide), "the Others forest expects 60 features but the Standard feature set gives 54"},
        {std::move(infinite_leaf), "the DenovoCpg forest has a leaf that is not a finite number"},
        {ml_test::small_model({1, nan}), "the Cpg Platt scaling (1, nan) is not finite"},
        {ml_test::small_model({}, {}, {std::numeric_limits<double>::infinity(), 0}),
         "the Others Platt scaling (inf, 0) is not finite"},
    };
    const ml_test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("model.mpk.lz4");
        ASSERT_TRUE(call::ml::save_combined_model(c.model, path).ok());
        call::ml::MachineLearningParams params;
        params.model = path;
        auto state = params.init();
        ASSERT_FALSE(state.ok()) << c.cause;
        EXPECT_EQ(state.error().chain().front(), "The model file `" + path + "` does not fit its feature set");
        EXPECT_EQ(state.error().root_cause(), c.cause);
    }
}

// The GPU failure carries one note section: a checklist of exactly 345 characters with an export
// line for VK_ICD_FILENAMES and no trailing newline.
void expect_gpu_failure(const Result<MachineLearning>& state) {
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().chain().front(), "Failed to initialise GPU context");
    ASSERT_EQ(state.error().sections().size(), 1U);
    const std::string& note = state.error().sections()[0].text;
    EXPECT_EQ(note.size(), 345U);
    EXPECT_EQ(note.rfind("Checklist:\n  1. Confirm", 0), 0U);
    EXPECT_NE(note.find("\n     export VK_ICD_FILENAMES="), std::string::npos);
    EXPECT_NE(note.back(), '\n');
}

TEST(MachineLearningParams, GpuSetUpUploadsThreeForestsOrFailsWithTheChecklist) {
    const ml_test::TempDir dir;
    const std::string path = dir.file("model.mpk.lz4");
    ASSERT_TRUE(call::ml::save_combined_model(ml_test::small_model(), path).ok());
    call::ml::MachineLearningParams params;
    params.model = path;
    params.gpu = true;
    auto state = params.init();
    // This passes on machines with or without a usable GPU. If setup works, each of the three
    // uploaded forests must have the same meta as the model it came from.
    if (state.ok()) {
        ASSERT_TRUE(state->gpu.has_value());
        EXPECT_EQ(state->gpu->cpg.meta(), state->model->cpg.meta());
        EXPECT_EQ(state->gpu->denovo.meta(), state->model->denovo.meta());
        EXPECT_EQ(state->gpu->others.meta(), state->model->others.meta());
    } else {
        expect_gpu_failure(state);
    }
}

TEST(MachineLearningParams, GpuSetUpWithoutADriverFailsWithTheChecklist) {
    // The value is copied to a string because setenv can make the pointer from getenv invalid.
    // Pointing the variable at a file that does not exist leaves the Vulkan loader with no driver.
    const char* saved = std::getenv("VK_ICD_FILENAMES");
    const std::string previous = saved == nullptr ? "" : saved;
    ::setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
    const ml_test::TempDir dir;
    const std::string path = dir.file("model.mpk.lz4");
    ASSERT_TRUE(call::ml::save_combined_model(ml_test::small_model(), path).ok());
    call::ml::MachineLearningParams params;
    params.model = path;
    params.gpu = true;
    auto state = params.init();
    // The variable is put back before any assertion, so a failing ASSERT cannot leave it changed
    // for the tests that follow.
    if (saved == nullptr) {
        ::unsetenv("VK_ICD_FILENAMES");
    } else {
        ::setenv("VK_ICD_FILENAMES", previous.c_str(), 1);
    }
    expect_gpu_failure(state);
}

}  // namespace
}  // namespace meltova::ml
