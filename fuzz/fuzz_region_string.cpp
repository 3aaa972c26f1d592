// Region texts as typed on the command line: parsing never fails badly, and a parsed region prints back to text
// that parses to the same region.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "meltova-types/region_string.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = meltova::types::parse_region_string(text);
    if (const auto* error = std::get_if<meltova::types::RegionStringError>(&parsed)) {
        (void)error->to_string();
        (void)error->debug_string();
        return 0;
    }
    const auto& region = std::get<meltova::types::RegionString>(parsed);
    auto again = meltova::types::parse_region_string(meltova::types::to_string(region));
    const auto* same = std::get_if<meltova::types::RegionString>(&again);
    if (same == nullptr || !(*same == region)) std::abort();
    return 0;
}
