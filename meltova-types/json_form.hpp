#pragma once

#include <nlohmann/json.hpp>

#include "meltova-types/codec/json_form.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"

// The JSON form of the shared types bound by hand; the others (Base, Strand, SequenceContext, ByStrand) take the
// generic form of their bindings. Include this header, not codec/json_form.hpp, where these types are printed.

template <>
struct meltova::mpk::JsonForm<meltova::types::Probability> {
    static nlohmann::ordered_json to_json(const meltova::types::Probability& probability) {
        return probability.value();
    }
};

template <>
struct meltova::mpk::JsonForm<meltova::types::RootMeanSquare> {
    static nlohmann::ordered_json to_json(const meltova::types::RootMeanSquare& rms) { return rms.value; }
};
