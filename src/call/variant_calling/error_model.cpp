/*
 * Turns option text into an ErrorModel and answers its rate and names from one table of seven
 * instruments. Each row's position matches the value of its Kind, so any Kind other than Custom
 * indexes the table directly. Custom sits past the end, and every lookup tests for it first.
 * Parsing tries instrument names before numbers, so an instrument name never reaches the numeric
 * reader.
 */
#include "call/variant_calling/error_model.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string>

#include <fmt/format.h>

#include "meltova-types/codec/utf8.hpp"

namespace meltova::variant_calling {

namespace {

struct Instrument {
    std::string_view command_name;
    std::string_view variant_name;
    std::string_view display_name;
    std::string_view product_page;
    double rate;
};

// Row order must follow the order of Kind; reordering either one swaps rates and names without any
// error.
constexpr std::array<Instrument, 7> kInstruments = {{
    {"miseq", "Miseq", "MiSeq", "https://www.illumina.com/systems/sequencing-platforms/miseq.html", 0.00473},
    {"miniseq", "Miniseq", "MiniSeq", "https://www.illumina.com/systems/sequencing-platforms/miniseq.html", 0.00613},
    {"nextseq500", "Nextseq500", "NextSeq500", "https://www.illumina.com/systems/sequencing-platforms/nextseq-550.html",
     0.00429},
    {"nextseq550", "Nextseq550", "NextSeq550", "https://www.illumina.com/systems/sequencing-platforms/nextseq-550.html",
     0.00593},
    {"hiseq2500", "Hiseq2500", "HiSeq2500", "https://www.illumina.com/systems/sequencing-platforms/hiseq-2500.html",
     0.00112},
    {"novaseq6000", "Novaseq6000", "NovaSeq6000", "https://www.illumina.com/systems/sequencing-platforms/novaseq.html",
     0.00109},
    {"hiseqxten", "Hiseqxten", "HiSeq X Ten", "https://www.illumina.com/systems/sequencing-platforms/hiseq-x.html",
     0.00087},
}};

std::string platform_list() {
    std::string list;
    for (const Instrument& instrument : kInstruments) {
        list += instrument.command_name;
        list += ", ";
    }
    // Drops the trailing ", "; this needs at least one row, which the table has.
    list.resize(list.size() - 2);
    return list;
}

// Only `a` is lower-cased, so `b` must already be lower case, as every command_name is; the
// argument order matters.
bool iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char lower = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (lower != b[i]) return false;
    }
    return true;
}

// A decimal floating-point text: optional sign, digits with optional fraction and exponent, or inf, infinity, nan
// in any case; nothing around it.
std::optional<double> parse_float(std::string_view text) {
    std::string_view digits = text;
    // from_chars takes no leading '+', so one is dropped; "+-1" keeps its '+' and then fails.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '+' && digits[1] != '-') digits.remove_prefix(1);
    // from_chars also reads "nan(...)", which is not a number here.
    if (digits.empty() || digits.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A partial read fails, so "0.5x" is rejected at the 'x'.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (error == std::errc::invalid_argument) return std::nullopt;
    // Out of range: strtod gives infinity for overflow (rejected below) and zero or a subnormal for underflow.
    if (error == std::errc::result_out_of_range) return std::strtod(std::string(digits).c_str(), nullptr);
    return value;
}

}  // namespace

Result<ErrorModel> ErrorModel::parse(std::string_view text) {
    if (!mpk::is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        return Report("Invalid UTF-8");
    }
    // The instrument names are ASCII without 'k', so ASCII lower-casing matches exactly what full Unicode
    // lower-casing would match.
    for (std::size_t i = 0; i < kInstruments.size(); ++i) {
        if (iequals(text, kInstruments[i].command_name)) return instrument(static_cast<Kind>(i));
    }
    const std::optional<double> rate = parse_float(text);
    if (!rate) {
        return Report(fmt::format("Invalid error model: '{}'. Expected a platform name ({}) or a numeric error rate",
                                  text, platform_list()));
    }
    // This also catches "inf" and "nan", which from_chars reads as numbers.
    if (!std::isfinite(*rate) || *rate < 0.0 || *rate > 1.0) return Report("Error rate must be between 0.0 and 1.0");
    // Turns -0.0 into 0.0, so "-0" compares equal to "0" and prints without a sign.
    return custom(*rate == 0.0 ? 0.0 : *rate);
}

types::Probability ErrorModel::error_rate() const {
    // A custom rate is used as stored; its range comes from parse or from the precondition on
    // custom.
    if (kind_ == Kind::Custom) return types::Probability::new_panicky(rate_);
    return types::Probability::new_panicky(kInstruments[static_cast<std::size_t>(kind_)].rate);
}

std::string_view ErrorModel::variant_name() const noexcept {
    if (kind_ == Kind::Custom) return "Custom";
    return kInstruments[static_cast<std::size_t>(kind_)].variant_name;
}

std::string ErrorModel::debug_string() const {
    if (kind_ == Kind::Custom) {
        // Whole numbers keep a fraction digit: Custom(1.0).
        std::string rate = fmt::format("{}", rate_);
        // fmt prints 1.0 as "1", which gets ".0"; "0.005", "1e-05", "inf" and "nan" already hold
        // one of these characters and stay as they are.
        if (rate.find_first_of(".ein") == std::string::npos) rate += ".0";
        return fmt::format("Custom({})", rate);
    }
    return std::string(variant_name());
}

std::vector<cli::PossibleValue> ErrorModel::possible_values() {
    std::vector<cli::PossibleValue> values;
    for (const Instrument& instrument : kInstruments) {
        values.push_back({std::string(instrument.command_name),
                          fmt::format("{} <{}>", instrument.display_name, instrument.product_page), false});
    }
    return values;
}

}  // namespace meltova::variant_calling
