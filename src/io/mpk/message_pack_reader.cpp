/*
 * Decodes an LZ4-framed MessagePack record stream. `MessagePackReader::open` wraps a file or byte
 * source in an LZ4 frame decoder, and `read` hands that content to a `StreamingDeserializer`.
 * `read` consumes the header entry, then peeks at the next entry: if that is a VCF header it keeps
 * it, otherwise it pushes it back. `next` then yields any pushed-back item first and decodes the
 * remaining entries one at a time, and after the first decoding failure it keeps failing.
 */
#include "io/mpk/message_pack_reader.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::record_stream {
namespace {

constexpr std::string_view kLogTarget = "meltova::io::mpk::message_pack_reader";
constexpr std::string_view kDecodeFailed = "Failed to decode structure from MessagePack";

}  // namespace

StreamingDeserializer::Item StreamingDeserializer::next() {
    // A pushed-back item wins over everything, including an earlier failure.
    if (pending_) {
        Item item = std::move(*pending_);
        pending_.reset();
        return item;
    }
    // `failed_` is sticky, so no decoding is attempted after an error.
    if (failed_) return Report("the stream failed at an earlier entry").context(std::string(kDecodeFailed));
    // Only an exhausted content where an entry would begin is the end; running out later is a cut entry.
    if (mpk::DecodeStatus filled = source_->fill(); !filled.ok()) return fail(mpk::Error::marker_read(filled.error()));
    // A successful fill that leaves the window empty means the content is exhausted exactly at an
    // entry boundary.
    if (source_->window().empty()) return std::optional<MpkEntry>();
    // A new decoder per entry keeps any decoder state from leaking into the next entry.
    mpk::Decoder decoder(*source_);
    MpkEntry entry;
    if (mpk::DecodeStatus decoded = mpk::decode(decoder, entry); !decoded.ok()) return fail(decoded.error());
    return std::optional<MpkEntry>(std::move(entry));
}

StreamingDeserializer::Item StreamingDeserializer::fail(const mpk::Error& error) {
    failed_ = true;
    return error.to_report().context(std::string(kDecodeFailed));
}

Result<MessagePackReader> MessagePackReader::open(const std::string& path) {
    MELTOVA_SPAN(Debug, "new", log::kv("path", path));
    auto file = mpk::FileSource::open(path);
    if (!file.ok()) return std::move(file).error().context(fmt::format("Failed to open {}", path));
    return open(std::move(*file), path);
}

Result<MessagePackReader> MessagePackReader::open(std::unique_ptr<mpk::ByteSource> compressed,
                                                  const std::string& path) {
    MELTOVA_TRY_ASSIGN(auto content, mpk::Lz4FrameSource::create(std::move(compressed),
                                                                 path == "-" ? "standard input" : quoted(path)));
    return MessagePackReader(std::move(content));
}

Result<MpkStream> MessagePackReader::read() && {
    MELTOVA_SPAN(Debug, "read");
    StreamingDeserializer entries(std::move(content_));
    StreamingDeserializer::Item first = entries.next();
    if (!first.ok()) return std::move(first).error().context("Failed to read header from Message Pack file");
    if (!*first) return Report("No entries found in Message Pack file");
    const MpkHeader* header = (*first)->header();
    if (header == nullptr) return Report("Expected header entry but found something else");
    // The version is copied, since `first` goes out of scope when `read` returns.
    std::string version = header->meltova_version;

    std::optional<MpkVcfHeader> vcf_header;
    StreamingDeserializer::Item second = entries.next();
    // Anything other than a VCF header, including an error or the end, is pushed back so that the
    // caller's first `next` sees it unchanged.
    if (second.ok() && *second && (*second)->vcf_header() != nullptr) {
        vcf_header = *(*second)->vcf_header();
    } else {
        entries.put_back(std::move(second));
    }
    return MpkStream{std::move(version), std::move(vcf_header), std::move(entries)};
}

}  // namespace meltova::record_stream
