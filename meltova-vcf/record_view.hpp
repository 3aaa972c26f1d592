#pragma once

#include <htslib/vcf.h>

namespace meltova::vcf {

// A record under construction together with the header it belongs to, borrowed by the field writers for one call.
struct RecordView {
    const bcf_hdr_t* header;
    bcf1_t* record;
};

}  // namespace meltova::vcf
