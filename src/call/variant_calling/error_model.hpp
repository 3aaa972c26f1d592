#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"
#include "meltova-types/probability.hpp"
#include "utils/result.hpp"

namespace meltova::variant_calling {

// The sequencer whose per-base error rate the genotype model uses, or a custom rate in [0, 1].
//
//   instrument   miseq    miniseq  nextseq500  nextseq550  hiseq2500  novaseq6000  hiseqxten
//   error rate   0.00473  0.00613  0.00429     0.00593     0.00112    0.00109      0.00087
//
// Thread safety: a value type.
class ErrorModel {
  public:
    enum class Kind : std::uint8_t {
        Miseq,
        Miniseq,
        Nextseq500,
        Nextseq550,
        Hiseq2500,
        Novaseq6000,
        Hiseqxten,
        Custom,
    };

    constexpr ErrorModel() noexcept = default;
    static constexpr ErrorModel instrument(Kind kind) noexcept { return ErrorModel(kind, 0.0); }
    // `rate` must lie in [0, 1]; `parse` guarantees it.
    static constexpr ErrorModel custom(double rate) noexcept { return ErrorModel(Kind::Custom, rate); }

    // An instrument name in any case ("NovaSeq6000"), or a decimal rate from 0 to 1 ("0.005"). Errors:
    // "Invalid UTF-8", "Invalid error model: '{text}'. Expected a platform name (miseq, ...) or a numeric error rate",
    // "Error rate must be between 0.0 and 1.0".
    static Result<ErrorModel> parse(std::string_view text);

    Kind kind() const noexcept { return kind_; }
    types::Probability error_rate() const;

    // The variant name, "Novaseq6000" or "Custom(0.005)".
    std::string debug_string() const;
    // The variant name of an instrument ("Novaseq6000"); "Custom" for a custom rate.
    std::string_view variant_name() const noexcept;

    // The seven instruments with their display names and product pages, for the help and completions.
    static std::vector<cli::PossibleValue> possible_values();

    friend bool operator==(const ErrorModel&, const ErrorModel&) = default;

  private:
    constexpr ErrorModel(Kind kind, double rate) noexcept : kind_(kind), rate_(rate) {}

    Kind kind_ = Kind::Novaseq6000;
    double rate_ = 0.0;
};

}  // namespace meltova::variant_calling
