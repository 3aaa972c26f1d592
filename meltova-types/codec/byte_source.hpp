#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "meltova-types/codec/error.hpp"
#include "utils/result.hpp"

namespace meltova::mpk {

// A pull source of bytes with a window of buffered bytes that can be looked at before they are consumed. The
// decoder reads straight from the window; `fill` asks the concrete source for more when it is used up.
//
// Errors are `Error`s of kind `Io`; the end of the data is not an error: `fill` then leaves the window empty.
//
// Thread safety: a source belongs to one thread at a time; it may be moved to another between uses.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The bytes available without reading.
    std::span<const std::uint8_t> window() const noexcept { return {pos_, end_}; }
    // Drops the first n bytes of the window (n <= window().size()).
    void consume(std::size_t n) noexcept { pos_ += n; }
    // Makes at least one byte available when the window is empty. An empty window after success means the data
    // has ended. A non-empty window is left as it is.
    DecodeStatus fill();

    // Reads exactly out.size() bytes. Running out first is an `Io` error marked `end_of_data`.
    DecodeStatus read_exact(std::span<std::uint8_t> out);
    // Consumes exactly n bytes. Running out first is an `Io` error marked `end_of_data`.
    DecodeStatus skip_exact(std::uint64_t n);
    // Appends exactly n bytes to `out`, growing it only as bytes arrive (a declared length reserves nothing).
    DecodeStatus append_exact(std::uint64_t n, std::vector<std::uint8_t>& out);
    // Reads everything up to the end of the data (tests and small inputs).
    DecodeStatus read_to_end(std::vector<std::uint8_t>& out);

  protected:
    ByteSource() = default;
    // Provides the next window through `set_window`; an empty window means the data has ended.
    virtual DecodeStatus underflow() = 0;
    void set_window(std::span<const std::uint8_t> bytes) noexcept {
        pos_ = bytes.data();
        end_ = bytes.data() + bytes.size();
    }

  private:
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// Bytes in memory, not owned: the caller keeps them alive while the source is used.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) { set_window(bytes); }

  protected:
    DecodeStatus underflow() override;
};

// A file or standard input ("-") read through a buffer (8 KiB unless given).
//
// Ownership: closes the file when destroyed (never standard input).
class FileSource final : public ByteSource {
  public:
    static constexpr std::size_t kDefaultBufferSize = 8192;

    // Opens a file for reading, or takes standard input for "-". The error report carries the OS error.
    static Result<std::unique_ptr<FileSource>> open(const std::string& path,
                                                    std::size_t buffer_size = kDefaultBufferSize);
    ~FileSource() override;

  protected:
    DecodeStatus underflow() override;

  private:
    FileSource(int fd, bool owned, std::size_t buffer_size) : fd_(fd), owned_(owned), buffer_(buffer_size) {}

    int fd_;
    bool owned_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace meltova::mpk
