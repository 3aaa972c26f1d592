#pragma once

#include <htslib/vcf.h>

namespace meltova::vcf {

// An htslib record together with the header it belongs to, borrowed by the readers of a record for one call.
struct RecordView {
    const bcf_hdr_t* header;
    bcf1_t* record;
};

}  // namespace meltova::vcf
