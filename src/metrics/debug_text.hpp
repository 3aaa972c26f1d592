#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meltova-types/by_strand.hpp"
#include "meltova-types/rms.hpp"

// Debug texts of the shared values as the metrics types show them.
namespace meltova::metrics::debug {

// A float with a decimal point: "0.5", "1.0"; "NaN", "inf" for the non-finite values.
std::string f64(double value);
// "Some(0.93)" or "None".
std::string optional_f64(const std::optional<double>& value);
// "ByStrand { base: C, ot: 3, ob: 1 }".
std::string by_strand(const types::ByStrand<std::uint32_t>& value);
// "ByStrand { base: C, ot: RMS(30.00), ob: RMS(0.00) }".
std::string by_strand(const types::ByStrand<types::RootMeanSquare>& value);

}  // namespace meltova::metrics::debug
