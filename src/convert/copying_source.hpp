#pragma once

#include <memory>

#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// The bytes of `input`, written to `copy` as they are read: a reader that pulls the input to its end through this
// source leaves an exact copy of it. A failed write ends the reading with an `Io` error and leaves the sink's report
// in `written`.
//
// Ownership: owns the input; `copy` and `written` outlive the source.
// Thread safety: one thread at a time.
class CopyingSource final : public mpk::ByteSource {
  public:
    CopyingSource(std::unique_ptr<mpk::ByteSource> input, mpk::ByteSink& copy, Status& written)
        : input_(std::move(input)), copy_(copy), written_(written) {}

  protected:
    mpk::DecodeStatus underflow() override;

  private:
    std::unique_ptr<mpk::ByteSource> input_;
    mpk::ByteSink& copy_;
    Status& written_;
};

}  // namespace meltova::convert
