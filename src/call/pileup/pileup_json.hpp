#pragma once

#include <nlohmann/json.hpp>

#include "call/pileup/pileup.hpp"
#include "meltova-types/json_form.hpp"

// The JSON form of the pileup types, as the record viewer prints them: objects keyed by field name in declaration
// order, the reads as an array. Include only where JSON is written: nlohmann-json is heavy to compile.

template <>
struct meltova::mpk::JsonForm<meltova::pileup::SimpleReads> {
    static nlohmann::ordered_json to_json(const meltova::pileup::SimpleReads& reads);
};

namespace meltova::pileup {

nlohmann::ordered_json to_json(const Pileup& pileup);

}  // namespace meltova::pileup
