#include "bed/writer/bed_output.hpp"

#include <string>
#include <utility>

#include <htslib/tbx.h>
#include <sys/stat.h>

#include "bed/hts_path.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::writer";

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Result<BedOutput> BedOutput::open(const std::string& path, BedFormat format, std::string_view header) {
    using log::kv;
    MELTOVA_SPAN(Info, "BedWriter", kv("format", name(format)), kv("path", path));
    auto sink = BedSink::open(path, format);
    if (!sink.ok()) return std::move(sink).error().context("Failed to create output");
    Status written = sink->write(header);
    if (written.ok()) written = sink->write('\n');
    if (!written.ok()) return std::move(written).error().context("Failed to write header");
    MELTOVA_DEBUG("Writing reads to BED");
    return BedOutput(path, std::move(sink).value(), format);
}

Status BedOutput::close() && {
    MELTOVA_SPAN(Debug, "close");
    const bool compressed = sink_.compressed();
    Status finished = std::move(sink_).finish();
    if (!finished.ok()) {
        return std::move(finished).error().context(compressed ? "Failed to finish BGZF writer"
                                                              : "Failed to flush BED writer");
    }
    if (!compressed || path_ == "-" || !is_regular_file(path_)) return success();
    build_tabix_index(path_);
    return success();
}

void build_tabix_index(const std::string& path) {
    using log::kv;
    std::string error;
    if (path.find('\0') != std::string::npos) {
        error = "path or sequence name contains interior null byte";
    } else if (!is_regular_file(path)) {
        error = "file not found: " + quoted(path);
    } else {
        const int result = tbx_index_build3(hts_local_path(path).c_str(), nullptr, 0, 0, &tbx_conf_bed);
        if (result == 0) {
            MELTOVA_INFO("Created tabix index", kv("path", path));
            return;
        }
        error = result == -2 ? "file is not BGZF-compressed: " + quoted(path)
                             : "failed to build tabix index for " + quoted(path);
    }
    const std::string message = "Failed to create tabix index. You can create it manually with: tabix " + path;
    MELTOVA_WARN(message, kv("error", error), kv("path", path));
}

}  // namespace meltova::bed
