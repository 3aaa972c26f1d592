#pragma once

#include <nlohmann/json_fwd.hpp>

#include "io/mpk/mpk_entry.hpp"

namespace meltova::record_stream {

// The JSON form of an entry as `view` prints it: one object with one member, the kind's name, whose value is the
// content: {"Header":{"meltova_version":"2.1.1"}}, {"VcfHeader":{"contigs":[{"name":...,"length":...}],
// "samples":[...],"metadata":[...]}}, {"Record":{...}}.
nlohmann::ordered_json to_json(const MpkEntry& entry);

// The compact JSON text of an entry, without a line end.
std::string to_json_line(const MpkEntry& entry);

}  // namespace meltova::record_stream
