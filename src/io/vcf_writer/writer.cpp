#include "io/vcf_writer/writer.hpp"

#include <optional>

#include <fmt/format.h>
#include <htslib/vcf.h>

namespace meltova::vcf_writer {

Result<StagedOutput> Writer::finish() {
    Vcf* file = vcf();
    MELTOVA_TRY(file != nullptr ? file->close() : mpk()->finish());
    if (index_) {
        MELTOVA_TRY_ASSIGN(const std::optional<std::string> index_path, staged_.companion(*index_));
        // A min_shift of 0 makes a .tbi index, 14 a .csi one.
        const int min_shift = *index_ == ".csi" ? 14 : 0;
        if (index_path &&
            bcf_index_build3(staged_.path().c_str(), index_path->c_str(), min_shift, index_threads_) != 0) {
            return Report(fmt::format("htslib could not index `{}`", staged_.final_path()))
                .context("Failed to create the VCF index");
        }
    }
    return std::move(staged_);
}

Status Writer::close() {
    MELTOVA_TRY_ASSIGN(StagedOutput finished, finish());
    return finished.commit();
}

}  // namespace meltova::vcf_writer
