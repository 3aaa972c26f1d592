/*
 * Builds the JSON form of a pileup's reads as an array holding each read's own JSON form. It also
 * exposes the JSON of a whole pileup through the generic `json_form`.
 */
#include "call/pileup/pileup_json.hpp"

namespace meltova::mpk {

nlohmann::ordered_json JsonForm<pileup::SimpleReads>::to_json(const pileup::SimpleReads& reads) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // The array is created before the loop, so an empty read list gives an empty JSON array rather
    // than null.
    for (const pileup::SimpleRead& read : reads) array.push_back(json_form(read));
    return array;
}

}  // namespace meltova::mpk

namespace meltova::pileup {

nlohmann::ordered_json to_json(const Pileup& pileup) { return mpk::json_form(pileup); }

}  // namespace meltova::pileup
