#include "io/vcf_writer/writer.hpp"

namespace meltova::vcf_writer {

Status Writer::close() {
    if (Vcf* file = vcf()) return file->close();
    return mpk()->finish();
}

}  // namespace meltova::vcf_writer
