#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova::mpk {

// A writable stream of bytes: the end of an output chain (a file, standard output, memory).
//
// Thread safety: a sink belongs to one thread at a time; it may be moved to another between uses.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    virtual Status flush() = 0;
};

// Bytes appended to a vector in memory.
class VectorSink final : public ByteSink {
  public:
    Status write(std::span<const std::uint8_t> bytes) override;
    Status flush() override { return success(); }

    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// A file created (or truncated) for writing, or standard output for "-". Writes go straight to the descriptor:
// put a buffering stage (the LZ4 frame writer) in front of it.
//
// Ownership: `close` closes the file and reports the result; the destructor closes a file not yet closed, silently.
class FileSink final : public ByteSink {
  public:
    // The error report carries the OS error; callers add their context.
    static Result<std::unique_ptr<FileSink>> create(const std::string& path);
    ~FileSink() override;

    Status write(std::span<const std::uint8_t> bytes) override;
    Status flush() override;
    Status close();

  private:
    FileSink(int fd, bool owned) : fd_(fd), owned_(owned) {}

    int fd_;
    bool owned_;
};

}  // namespace meltova::mpk
