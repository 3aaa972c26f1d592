#pragma once

#include <memory>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>
#include <htslib/vcf.h>

namespace meltova::sim {

// One owner per htslib handle. Writers are closed explicitly through release() and the close result is checked;
// the deleters only clean up after a failure.
struct HtsFileCloser {
    void operator()(htsFile* p) const noexcept { hts_close(p); }
};
struct SamHdrDeleter {
    void operator()(sam_hdr_t* p) const noexcept { sam_hdr_destroy(p); }
};
struct BamDeleter {
    void operator()(bam1_t* p) const noexcept { bam_destroy1(p); }
};
struct BcfHdrDeleter {
    void operator()(bcf_hdr_t* p) const noexcept { bcf_hdr_destroy(p); }
};
struct BcfDeleter {
    void operator()(bcf1_t* p) const noexcept { bcf_destroy(p); }
};
struct BgzfCloser {
    void operator()(BGZF* p) const noexcept { bgzf_close(p); }
};
struct ThreadPoolDeleter {
    void operator()(hts_tpool* p) const noexcept { hts_tpool_destroy(p); }
};

using HtsFilePtr = std::unique_ptr<htsFile, HtsFileCloser>;
using SamHdrPtr = std::unique_ptr<sam_hdr_t, SamHdrDeleter>;
using BamPtr = std::unique_ptr<bam1_t, BamDeleter>;
using BcfHdrPtr = std::unique_ptr<bcf_hdr_t, BcfHdrDeleter>;
using BcfPtr = std::unique_ptr<bcf1_t, BcfDeleter>;
using BgzfPtr = std::unique_ptr<BGZF, BgzfCloser>;
using ThreadPoolPtr = std::unique_ptr<hts_tpool, ThreadPoolDeleter>;

}  // namespace meltova::sim
