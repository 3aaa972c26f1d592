#pragma once

#include <concepts>
#include <string_view>

#include "utils/result.hpp"

namespace meltova::bed {

class BedSink;

// A kind of BED row: its header line (starting with "#", column names separated by tabs, without the line end) and
// the writing of one row, closing "\n" included, straight into the sink. An output failure is returned unchanged.
//
//   struct Row {
//       static constexpr std::string_view kHeader = "#chr\tstart\tend";
//       Status write(BedSink& sink) const;
//   };
template <class R>
concept BedRecord = requires(const R& record, BedSink& sink) {
    { R::kHeader } -> std::convertible_to<std::string_view>;
    { record.write(sink) } -> std::same_as<Status>;
};

}  // namespace meltova::bed
