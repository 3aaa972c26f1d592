#pragma once

#include <memory>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/tbx.h>
#include <htslib/thread_pool.h>
#include <htslib/vcf.h>

// One owner per htslib handle. Each pointer frees its handle with the matching htslib call; no raw handle leaves the
// object that owns it. A destructor cannot report a failed close: writers close explicitly and check the result
// (call `release()` and the close function), readers may rely on these owners.
//
// Header-only; a target that includes it links PkgConfig::HTSLIB.
//
// Thread safety: an owner is a value like `std::unique_ptr`; the handle itself belongs to one thread at a time.

namespace meltova::hts {

namespace detail {
template <class T, auto Free>
struct Deleter {
    void operator()(T* handle) const noexcept {
        if (handle != nullptr) Free(handle);
    }
};
inline void close_hts_file(htsFile* file) noexcept { static_cast<void>(hts_close(file)); }
inline void close_bgzf(BGZF* file) noexcept { static_cast<void>(bgzf_close(file)); }
}  // namespace detail

using HtsFilePtr = std::unique_ptr<htsFile, detail::Deleter<htsFile, detail::close_hts_file>>;
using SamHdrPtr = std::unique_ptr<sam_hdr_t, detail::Deleter<sam_hdr_t, sam_hdr_destroy>>;
using HtsIdxPtr = std::unique_ptr<hts_idx_t, detail::Deleter<hts_idx_t, hts_idx_destroy>>;
using HtsItrPtr = std::unique_ptr<hts_itr_t, detail::Deleter<hts_itr_t, hts_itr_destroy>>;
using Bam1Ptr = std::unique_ptr<bam1_t, detail::Deleter<bam1_t, bam_destroy1>>;
using FaidxPtr = std::unique_ptr<faidx_t, detail::Deleter<faidx_t, fai_destroy>>;
using BcfHdrPtr = std::unique_ptr<bcf_hdr_t, detail::Deleter<bcf_hdr_t, bcf_hdr_destroy>>;
using Bcf1Ptr = std::unique_ptr<bcf1_t, detail::Deleter<bcf1_t, bcf_destroy>>;
using TbxPtr = std::unique_ptr<tbx_t, detail::Deleter<tbx_t, tbx_destroy>>;
using BgzfPtr = std::unique_ptr<BGZF, detail::Deleter<BGZF, detail::close_bgzf>>;
// A raw htslib stream opened for reading: closed without a flush.
using HFilePtr = std::unique_ptr<hFILE, detail::Deleter<hFILE, hclose_abruptly>>;
// A pool of htslib threads; files using it must be closed before it is destroyed.
using ThreadPoolPtr = std::unique_ptr<hts_tpool, detail::Deleter<hts_tpool, hts_tpool_destroy>>;
using BcfSrsPtr = std::unique_ptr<bcf_srs_t, detail::Deleter<bcf_srs_t, bcf_sr_destroy>>;
using Md5Ptr = std::unique_ptr<hts_md5_context, detail::Deleter<hts_md5_context, hts_md5_destroy>>;
// The pileup engine; `bam_plp_t` is itself a pointer to `struct bam_plp_s`.
using BamPlpPtr = std::unique_ptr<bam_plp_s, detail::Deleter<bam_plp_s, bam_plp_destroy>>;

// An htslib text buffer, freed by its owner; a moved-from owner is left empty.
struct KString {
    kstring_t text = KS_INITIALIZE;

    KString() = default;
    KString(KString&& other) noexcept : text(std::exchange(other.text, KS_INITIALIZE)) {}
    KString& operator=(KString&& other) noexcept {
        std::swap(text, other.text);
        return *this;
    }
    KString(const KString&) = delete;
    KString& operator=(const KString&) = delete;
    ~KString() { ks_free(&text); }
};

}  // namespace meltova::hts
