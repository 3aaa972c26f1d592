/*
 * Builds each kind of decoding Error with its fixed message text, and turns an Error into a
 * Report. The two read wrappers copy the raw I/O message into the cause and carry its end-of-data
 * flag forward, so a wrapped failure still tells the end of the data apart from a broken read.
 */
#include "meltova-types/codec/error.hpp"

#include <fmt/format.h>

namespace meltova::mpk {

Error Error::io(std::string message, bool end_of_data) {
    return Error(ErrorKind::Io, std::move(message), {}, end_of_data);
}

// The I/O text is kept twice: inside the new message and alone as the cause, which to_report then
// uses as the underlying failure.
Error Error::marker_read(const Error& io_error) {
    return Error(ErrorKind::MarkerRead, "IO error while reading marker: " + io_error.message(), io_error.message(),
                 io_error.end_of_data());
}

Error Error::data_read(const Error& io_error) {
    return Error(ErrorKind::DataRead, "IO error while reading data: " + io_error.message(), io_error.message(),
                 io_error.end_of_data());
}

Error Error::wrong_marker(std::string_view marker_name) {
    return Error(ErrorKind::WrongMarker, fmt::format("wrong msgpack marker {}", marker_name), {}, false);
}

Error Error::length_mismatch(std::uint64_t expected) {
    return Error(ErrorKind::LengthMismatch, fmt::format("array had incorrect length, expected {}", expected), {},
                 false);
}

Error Error::utf8(std::string detail) {
    // The detail is copied into the message here, before it is moved into the cause below, so both
    // hold it.
    std::string message = "string found to be invalid utf8: " + detail;
    return Error(ErrorKind::Utf8, std::move(message), std::move(detail), false);
}

Error Error::depth() { return Error(ErrorKind::Depth, "depth limit exceeded", {}, false); }

Error Error::message(std::string text) { return Error(ErrorKind::Message, std::move(text), {}, false); }

Report Error::to_report() const {
    // Without a cause the message alone is the report; with one, the report is built on the cause
    // and the full message is added as its context.
    if (cause_.empty()) return Report(message_);
    Report report(cause_);
    report.context(message_);
    return report;
}

}  // namespace meltova::mpk
