#pragma once

#include <memory>
#include <span>
#include <vector>

#include <htslib/sam.h>

#include "call/require_tags/tag_value.hpp"

namespace meltova::require_tags {

// The required tags of a segment's read filter: absent when none were asked for, otherwise an immutable list shared
// by reference count between the options and the filter. A record passes when any listed tag is present as a
// string ('Z') field with exactly the listed value.
//
// The auxiliary data of a record are outside input: every field is read within the record's data, and a malformed
// field only ends the scan (the record then does not match).
//
// Thread safety: immutable; copies may be used on any thread.
class TagRequirement {
  public:
    TagRequirement() = default;  // no requirement
    // No requirement when `tags` is empty.
    explicit TagRequirement(std::vector<TagValue> tags);

    bool empty() const noexcept { return tags_ == nullptr; }
    std::span<const TagValue> tags() const noexcept {
        return tags_ ? std::span<const TagValue>(*tags_) : std::span<const TagValue>();
    }

    // True without a requirement; else whether a listed tag matches.
    bool allows(const bam1_t& record) const noexcept;

  private:
    std::shared_ptr<const std::vector<TagValue>> tags_;
};

}  // namespace meltova::require_tags
