/*
 * Formats a duration in the largest unit with a non-zero whole part, trimming trailing zeros from
 * the fraction.
 */
#include "utils/duration.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace meltova {

std::string format_debug_duration(std::chrono::nanoseconds duration) {
    // A negative duration is treated as zero.
    const std::uint64_t total = duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
    struct Unit {
        std::uint64_t nanos;
        int digits;
        const char* suffix;
    };
    static constexpr Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
    for (const Unit& unit : units) {
        const std::uint64_t whole = total / unit.nanos;
        if (whole == 0 && unit.nanos != 1) continue;
        std::string text = fmt::format("{}", whole);
        if (unit.digits > 0) {
            // The remainder is zero-padded to the unit's digit count, then trailing zeros are
            // trimmed. For 830250000 ns, seconds give 0 and are skipped; milliseconds give 830
            // with remainder "250000", which trims to "25", giving "830.25ms".
            std::string fraction = fmt::format("{:0{}}", total % unit.nanos, unit.digits);
            while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
            if (!fraction.empty()) text += "." + fraction;
        }
        return text + unit.suffix;
    }
    // Not reached in practice, because the ns unit is never skipped.
    return "0ns";
}

}  // namespace meltova
