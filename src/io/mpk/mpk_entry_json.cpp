/*
 * Builds the JSON form of a record stream entry as an object with one member keyed by the kind
 * name, and renders it as compact one-line text.
 */
#include "io/mpk/mpk_entry_json.hpp"

#include <nlohmann/json.hpp>

#include "meltova-types/codec/json_form.hpp"
#include "metrics/metrics_json.hpp"

namespace meltova::record_stream {

// Headers go through the generic json_form of their codec, and records go through the metrics JSON
// converter; the chosen content then becomes the value of the single member.
nlohmann::ordered_json to_json(const MpkEntry& entry) {
    nlohmann::ordered_json content;
    switch (entry.kind()) {
        case MpkEntry::Kind::Header:
            content = mpk::json_form(*entry.header());
            break;
        case MpkEntry::Kind::VcfHeader:
            content = mpk::json_form(*entry.vcf_header());
            break;
        case MpkEntry::Kind::Record:
            content = metrics::to_json(*entry.record());
            break;
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[std::string(entry.kind_name())] = std::move(content);
    return object;
}

// dump(-1) gives compact output with no line breaks, so each entry fits on exactly one line.
std::string to_json_line(const MpkEntry& entry) {
    // Replace invalid UTF-8 rather than throw: decoded texts are valid, but a caller's may not be.
    return to_json(entry).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace meltova::record_stream
