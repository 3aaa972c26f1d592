#pragma once

#include <memory>
#include <optional>
#include <string>

#include "io/mpk/mpk_entry.hpp"
#include "io/mpk/mpk_header.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "utils/result.hpp"

namespace meltova::record_stream {

// The entries of a record stream, decoded one at a time as they are asked for, each with a fresh decoder so that
// nothing carries over from one entry to the next. At most one entry (the one `read` looked at) is held ahead.
//
// Reading is tri-state: an entry, the end (no value), or an error report. The stream ends only where an entry would
// begin and the content is exhausted; content that stops inside an entry, an LZ4 frame cut before its end mark, bytes
// after the last frame that are not a frame and a failed checksum are errors ("Failed to decode structure from
// MessagePack" with the cause), never a quiet end.
// After an error every further call fails again.
//
// Ownership: owns the byte source (and through it the input).
// Thread safety: one thread at a time; movable to another thread between uses.
class StreamingDeserializer {
  public:
    using Item = Result<std::optional<MpkEntry>>;

    explicit StreamingDeserializer(std::unique_ptr<mpk::ByteSource> source) : source_(std::move(source)) {}

    // The next entry, owning its content; nothing at the end of the stream; or an error report.
    Item next();
    // Makes `item` the result of the next call to `next` (one item at most).
    void put_back(Item item) { pending_.emplace(std::move(item)); }

  private:
    Item fail(const mpk::Error& error);

    std::unique_ptr<mpk::ByteSource> source_;
    std::optional<Item> pending_;
    bool failed_ = false;
};

// What `MessagePackReader::read` finds: the writer's version text, the VCF header when the stream has one, and the
// remaining entries.
struct MpkStream {
    std::string version;
    std::optional<MpkVcfHeader> vcf_header;
    StreamingDeserializer entries;
};

// Opens a record stream: the file (or standard input for "-") through an 8 KiB read buffer and the LZ4 frame
// decoder, whose content is that of every frame of the file in order (streams joined with `cat` read as one). Nothing
// is read until `read`.
//
//   MELTOVA_TRY_ASSIGN(auto reader, MessagePackReader::open(path));
//   MELTOVA_TRY_ASSIGN(MpkStream stream, std::move(reader).read());
//   for (;;) {
//       MELTOVA_TRY_ASSIGN(std::optional<MpkEntry> entry, stream.entries.next());
//       if (!entry) break;
//       ...
//   }
//
// Ownership: owns the input until `read` hands it to the entries.
// Thread safety: one thread at a time; movable to another thread between uses.
class MessagePackReader {
  public:
    // Fails with "Failed to open {path}" (the OS error as cause) or "Failed to create LZ4 decoder".
    static Result<MessagePackReader> open(const std::string& path);
    // Reads the compressed bytes of `compressed`, which come from `path` and are named after it in the errors.
    // Fails with "Failed to create LZ4 decoder".
    static Result<MessagePackReader> open(std::unique_ptr<mpk::ByteSource> compressed, const std::string& path);
    // Reads over any source of decompressed content (tests, memory).
    explicit MessagePackReader(std::unique_ptr<mpk::ByteSource> content) : content_(std::move(content)) {}

    // Reads the `Header` entry and, when it follows, the `VcfHeader` entry. Fails with "No entries found in Message
    // Pack file" for a stream without entries, "Expected header entry but found something else" when the first entry
    // is of another kind, and "Failed to read header from Message Pack file" when it cannot be decoded.
    Result<MpkStream> read() &&;

  private:
    std::unique_ptr<mpk::ByteSource> content_;
};

}  // namespace meltova::record_stream
