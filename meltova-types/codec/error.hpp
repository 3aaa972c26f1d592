#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "utils/report.hpp"

namespace meltova::mpk {

// What went wrong while decoding. `Io` is the raw failure of a byte source; the decoder wraps it into `MarkerRead`
// or `DataRead` depending on what it was reading.
enum class ErrorKind : std::uint8_t {
    Io,
    MarkerRead,      // "IO error while reading marker: {cause}"
    DataRead,        // "IO error while reading data: {cause}"
    WrongMarker,     // "wrong msgpack marker {marker}"
    LengthMismatch,  // "array had incorrect length, expected {n}"
    Utf8,            // "string found to be invalid utf8: {cause}"
    Depth,           // "depth limit exceeded"
    Message,         // every other refusal; the text is the whole message
};

// A decoding failure: its kind, its full message and, for the read and UTF-8 kinds, the underlying cause.
//
// Thread safety: a value type.
class Error {
  public:
    // A failure of a byte source. `end_of_data` marks the source running out of bytes (a clean end of the data, or
    // a value cut short by it), as opposed to a failing read, a damaged frame or a failed checksum.
    static Error io(std::string message, bool end_of_data = false);
    static Error marker_read(const Error& io_error);
    static Error data_read(const Error& io_error);
    static Error wrong_marker(std::string_view marker_name);
    static Error length_mismatch(std::uint64_t expected);
    static Error utf8(std::string detail);
    static Error depth();
    static Error message(std::string text);

    ErrorKind kind() const noexcept { return kind_; }
    // The full message, e.g. "invalid length 2, expected struct ByStrand with 3 elements".
    const std::string& message() const noexcept { return message_; }
    // The underlying I/O or UTF-8 error text; empty for the other kinds.
    const std::string& cause() const noexcept { return cause_; }
    // True for an I/O failure (raw or wrapped) caused by the end of the data.
    bool end_of_data() const noexcept { return end_of_data_; }

    // The report of this error: the message, with the cause (when there is one) as the underlying failure.
    Report to_report() const;

  private:
    Error(ErrorKind kind, std::string message, std::string cause, bool end_of_data)
        : kind_(kind), message_(std::move(message)), cause_(std::move(cause)), end_of_data_(end_of_data) {}

    ErrorKind kind_;
    std::string message_;
    std::string cause_;
    bool end_of_data_;
};

// The outcome of a decoding step: success, or an `Error`. Success costs one null pointer.
//
//   mpk::DecodeStatus decode_pair(mpk::Decoder& d, Pair& out) {
//       MELTOVA_MPK_TRY(mpk::decode(d, out.first));
//       return mpk::decode(d, out.second);
//   }
class [[nodiscard]] DecodeStatus {
  public:
    DecodeStatus() = default;
    DecodeStatus(Error error) : error_(std::make_unique<Error>(std::move(error))) {}

    bool ok() const noexcept { return error_ == nullptr; }
    explicit operator bool() const noexcept { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

  private:
    std::unique_ptr<Error> error_;
};

}  // namespace meltova::mpk

// Evaluates a DecodeStatus; on error returns it from the enclosing function.
#define MELTOVA_MPK_TRY(expr)                                      \
    do {                                                           \
        ::meltova::mpk::DecodeStatus meltova_mpk_status_ = (expr); \
        if (!meltova_mpk_status_.ok()) return meltova_mpk_status_; \
    } while (false)
