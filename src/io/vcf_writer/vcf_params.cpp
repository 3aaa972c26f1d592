/*
 * Reads and checks the VCF output options and turns them into a writer, either a VCF/BCF file
 * built through VcfBuilder or a MessagePack record stream. The format comes from the output file
 * name; standard output, an absent option or an unknown name all give uncompressed VCF. writer
 * derives the contigs from the chunk regions and stages the output. For VCF-like formats it
 * reserves the index companion before building the file, so path problems fail before any work is
 * done. attach declares the options, and from_matches reads them back, turning field names into
 * ids.
 */
#include "io/vcf_writer/vcf_params.hpp"

#include <map>

#include <fmt/format.h>

#include "cli/shared_options.hpp"
#include "io/formats/file_name.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "utils/staged_output.hpp"
#include "utils/utf8.hpp"

namespace meltova::vcf_writer {

namespace {

constexpr std::string_view kLogTarget = "meltova::io::vcf_writer";

// Each name becomes a possible value with empty help text.
std::vector<cli::PossibleValue> values_of(std::span<const std::string_view> names) {
    std::vector<cli::PossibleValue> values;
    for (const std::string_view name : names) values.push_back({std::string(name), ""});
    return values;
}

// A thread count of at least 1 and at most the limit of every thread count.
std::optional<std::string> thread_count(std::string_view text) {
    // Rejects text that does not parse as an unsigned 64-bit number, then rejects zero; otherwise
    // the result of above_thread_limit for the text decides. A returned reason means rejection.
    auto parsed = cli::parse_value<std::uint64_t>(text);
    if (auto* failure = std::get_if<cli::ParseError>(&parsed)) return std::move(failure->reason);
    if (std::get<std::uint64_t>(parsed) == 0) return std::string("number would be zero for non-zero type");
    return cli::above_thread_limit(text);
}

// Used when vcf is set but no writer comes back; the note asks for a bug report.
Report missing_path() { return Report("No VCF output path present").note(bug_report_note()); }

// The format the file name of `path` asks for; none for a path without a file name, with a name that is not UTF-8, or
// with no known suffix.
std::optional<formats::VcfLikeFormat> named_format(const std::string& path) {
    // Names shorter than 4 bytes are refused before suffix matching, so "a.v" gives no format.
    const auto name = formats::file_name(path);
    if (!name || !is_valid_utf8(*name) || name->size() < 4) return std::nullopt;
    return formats::VcfLikeFormat::from_file_name(*name);
}

// The index written beside a VCF output of `format`: ".csi" beside BCF, ".tbi" beside BGZF VCF.
std::optional<std::string> index_suffix(formats::VcfLikeFormat format) {
    // A format with no VCF form, and uncompressed VCF, get no index suffix.
    const std::optional<formats::VcfFormat> vcf = format.vcf_format();
    if (!vcf || *vcf == formats::VcfFormat::Vcf) return std::nullopt;
    return std::string(*vcf == formats::VcfFormat::Bcf ? ".csi" : ".tbi");
}

template <class Id>
std::string id_list(const std::vector<Id>& ids) {
    std::string text = "[";
    // Each id is rendered with vcf_record::debug_string, and the results are joined by ", ".
    for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + vcf_record::debug_string(ids[i]);
    return text + "]";
}

}  // namespace

formats::VcfLikeFormat VcfParams::guess_format() const {
    using formats::VcfFormat;
    using formats::VcfLikeFormat;
    // An absent option or "-" gives uncompressed VCF on standard output, with no warning.
    if (!vcf || *vcf == "-") return VcfLikeFormat::vcf(VcfFormat::Vcf);
    if (const auto format = named_format(*vcf)) return *format;
    // The two warnings differ only in whether a readable file name exists; both fall back to
    // uncompressed VCF.
    const auto name = formats::file_name(*vcf);
    if (!name || !is_valid_utf8(*name)) {
        MELTOVA_WARN("No file name found in VCF output path, defaulting to VCF format without compression.",
                     log::kv("filename", *vcf));
    } else {
        MELTOVA_WARN("Could not determine format from file extension, defaulting to VCF format without compression.",
                     log::kv("filename", *vcf));
    }
    return VcfLikeFormat::vcf(VcfFormat::Vcf);
}

// Checks the limits using the format the name asks for, or uncompressed VCF when it asks for none,
// and an empty index suffix when the format has no index. Unlike guess_format it logs no warning.
Status VcfParams::check_output_limits() const {
    if (!vcf) return success();
    const formats::VcfLikeFormat format =
        named_format(*vcf).value_or(formats::VcfLikeFormat::vcf(formats::VcfFormat::Vcf));
    return meltova::check_output_limits(*vcf, format.index_family(), index_suffix(format).value_or(""))
        .context("Failed to create VCF writer");
}

vcf_record::FieldConfig VcfParams::field_config() const {
    // All fields override any chosen lists; conflicts_with in attach stops both from being given
    // together.
    if (vcf_all_fields) return vcf_record::FieldConfig::all_fields();
    return vcf_record::FieldConfig::default_fields().with_field_ids(vcf_info_fields, vcf_format_fields);
}

// For each contig name, the length is the last_position of its first segment, because try_emplace
// ignores later segments with the same name. The map sorts by name, so segments chr2 (100), chr1
// (50), chr2 (200) give chr1 with length 50 and then chr2 with length 100.
std::vector<sequence::Contig> VcfParams::contigs_of(std::span<const sequence::ChunkRegion> segments) {
    // The string_view keys point into segments, which outlive this map.
    std::map<std::string_view, std::uint64_t> lengths;
    for (const sequence::ChunkRegion& segment : segments) {
        lengths.try_emplace(segment.region.contig.view(), segment.last_position);
    }
    std::vector<sequence::Contig> contigs;
    contigs.reserve(lengths.size());
    // Each name is copied into a ShortString, so the contigs do not depend on the segments.
    for (const auto& [name, length] : lengths) contigs.push_back({sequence::ShortString(name), length});
    return contigs;
}

Result<std::optional<vcf::VcfFile<vcf_record::Record>>> VcfParams::vcf_writer(
    std::span<const sequence::Contig> contigs, std::span<const sequence::ShortString> samples,
    std::span<const std::string> metadata, vcf::VcfBuilder::Format format, bool compression,
    const std::string* path) const {
    using File = vcf::VcfFile<vcf_record::Record>;
    // With no vcf option the result is an empty optional, not an error.
    if (!vcf) return std::optional<File>();
    MELTOVA_DEBUG("Creating VCF writer", log::kv("target", sequence::debug_string(sequence::ShortString(*vcf))),
                  log::kv("format", format == vcf::VcfBuilder::Format::Bcf ? "Bcf" : "Vcf"),
                  log::kv("compression", compression ? "On" : "Off"));
    // Writes to the given path (the staged file) when one is given, else to vcf itself; shown_as
    // makes messages name the path as the user typed it.
    vcf::VcfBuilder builder(path != nullptr ? *path : *vcf, format, !compression, vcf_threads);
    builder.shown_as(*vcf);
    for (const std::string& line : metadata) {
        // The first metadata line the builder rejects ends the build with its error.
        if (Status appended = builder.append_metadata(line); !appended.ok()) {
            return std::move(appended).error().context("Failed to build VCF writer");
        }
    }
    auto file = std::move(builder).build<vcf_record::Record>(contigs, samples);
    if (!file.ok()) return std::move(file).error().context("Failed to build VCF writer");
    return std::optional<File>(std::move(file).value());
}

Result<std::optional<record_stream::MessagePackWriter>> VcfParams::create_mpk_writer(
    std::vector<sequence::Contig> contigs, std::vector<sequence::ShortString> samples,
    std::span<const std::string> metadata, const std::string& path) const {
    using Stream = record_stream::MessagePackWriter;
    if (!vcf) return std::optional<Stream>();
    MELTOVA_WARN("MessagePack format only for internal use, no stability guarantees", log::kv("path", *vcf));
    // The stream is written at path, and its messages name vcf.
    auto stream = Stream::create(path, *vcf);
    if (!stream.ok()) return std::move(stream).error().context("Failed to create MessagePack writer for " + *vcf);
    // Contigs and samples are moved in, and the metadata is copied from the span.
    record_stream::MpkVcfHeader header{std::move(contigs), std::move(samples),
                                       std::vector<std::string>(metadata.begin(), metadata.end())};
    // The VCF header entry follows the version header that create already wrote, and comes before
    // any record.
    MELTOVA_TRY(stream->add_metadata(std::move(header)));
    return std::optional<Stream>(std::move(stream).value());
}

Result<std::optional<Writer>> VcfParams::writer(std::span<const sequence::ChunkRegion> segments,
                                                std::span<const std::string> metadata) const {
    if (!vcf) return std::optional<Writer>();
    std::vector<sequence::Contig> contigs = contigs_of(segments);
    // Every output carries exactly one sample, named "sample".
    std::vector<sequence::ShortString> samples = {"sample"};
    const formats::VcfLikeFormat format = guess_format();
    // Staged with the format's index family; the staged output is then handed to Writer together
    // with the file.
    auto staged = StagedOutput::create(*vcf, format.index_family());
    if (!staged.ok()) return std::move(staged).error().context("Failed to create VCF writer");
    if (format.is_message_pack()) {
        auto stream = create_mpk_writer(std::move(contigs), std::move(samples), metadata, staged->path());
        if (!stream.ok()) return std::move(stream).error().context("Failed to create MessagePack writer");
        if (!stream->has_value()) return missing_path();
        return std::optional<Writer>(Writer(std::move(**stream), std::move(staged).value()));
    }
    // Compression is on for BCF and for any VCF form other than uncompressed VCF.
    const bool bcf = *format.vcf_format() == formats::VcfFormat::Bcf;
    const bool compression = *format.vcf_format() != formats::VcfFormat::Vcf;
    std::optional<std::string> index = index_suffix(format);
    // Reserved now, so that an index name too long for its folder fails before the work.
    if (index) MELTOVA_TRY(staged->companion(*index).context("Failed to create VCF writer"));
    auto file =
        vcf_writer(contigs, samples, metadata, bcf ? vcf::VcfBuilder::Format::Bcf : vcf::VcfBuilder::Format::Vcf,
                   compression, &staged->path());
    if (!file.ok()) return std::move(file).error().context("Failed to create VCF writer");
    if (!file->has_value()) return missing_path();
    (*file)->set_config(field_config());
    // The contig lengths are passed to Writer in the same order as the header contigs.
    std::vector<std::uint64_t> lengths;
    lengths.reserve(contigs.size());
    for (const sequence::Contig& contig : contigs) lengths.push_back(contig.length);
    return std::optional<Writer>(
        Writer(std::move(**file), std::move(staged).value(), std::move(index), std::move(lengths)));
}

void VcfParams::attach(cli::Command& command) {
    // num_values(0, 1) together with default_missing_value lets a bare -o mean standard output.
    command.arg(cli::Arg::option("vcf")
                    .short_name('o')
                    .value_name("VCF")
                    .num_values(0, 1)
                    .default_missing_value("-")
                    .help("VCF/BCF output file path (use - to write to stdout)")
                    .long_help("VCF/BCF output file path (use - to write to stdout)\n\nFormat is guessed based on the "
                               "file extension: `.vcf` for VCF (uncompressed), `.vcf.gz` for VCF (compressed), `.bcf` "
                               "for BCF (compressed) `.mpk.lz4` for internal format (Message Pack, LZ4-compressed)")
                    .heading("Output Options"));
    // Validated by thread_count, so from_matches can read the value as a positive unsigned 64-bit
    // count.
    command.arg(cli::Arg::option("vcf_threads")
                    .value_name("VCF_THREADS")
                    .default_value("1")
                    .validator(&thread_count)
                    .help(fmt::format("Number of threads to use for writing (and compressing) VCF files. At most {}",
                                      cli::kMaxThreads))
                    .long_help(fmt::format(
                        "Number of threads to use for writing (and compressing) VCF files\n\nThis is subtracted from "
                        "`--threads` but never below 1. Adjust this if you think that VCF writing is a bottleneck, "
                        "e.g. when the output files contain a lot of positions.\n\nAt most {}.",
                        cli::kMaxThreads))
                    .heading("Processing Options"));
    // Comma-separated values add up across repeats, and each value must be one of the InfoFieldId
    // names.
    command.arg(cli::Arg::option("vcf_info_fields")
                    .value_name("VCF_INFO_FIELDS")
                    .multiple(true)
                    .value_delimiter(',')
                    .possible_values(values_of(vcf_record::InfoFieldId::kNames))
                    .help("Additional INFO fields to include in VCF output (comma-separated VCF field IDs)")
                    .long_help("Additional INFO fields to include in VCF output (comma-separated VCF field IDs)\n\nBy "
                               "default, only a minimal set is included.")
                    .heading("Output Options"));
    command.arg(cli::Arg::option("vcf_format_fields")
                    .value_name("VCF_FORMAT_FIELDS")
                    .multiple(true)
                    .value_delimiter(',')
                    .possible_values(values_of(vcf_record::FormatFieldId::kNames))
                    .help("Additional FORMAT fields to include in VCF output (comma-separated VCF field IDs)")
                    .long_help("Additional FORMAT fields to include in VCF output (comma-separated VCF field IDs)\n\n"
                               "By default, only a minimal set is included.")
                    .heading("Output Options"));
    // The default is computed by defaults::vcf_all_fields, and the flag cannot be combined with
    // explicit field lists.
    command.arg(cli::Arg::flag("vcf_all_fields")
                    .default_computed(&defaults::vcf_all_fields)
                    .conflicts_with("vcf_info_fields")
                    .conflicts_with("vcf_format_fields")
                    .heading("Output Options"));
}

// An absent vcf option stays empty. Field names are converted to ids, and the first name that
// from_str rejects ends parsing with its error.
Result<VcfParams> VcfParams::from_matches(const cli::Matches& matches) {
    VcfParams params;
    MELTOVA_TRY_ASSIGN(params.vcf, matches.get_optional<std::string>("vcf"));
    MELTOVA_TRY_ASSIGN(params.vcf_threads, matches.get<std::uint64_t>("vcf_threads"));
    MELTOVA_TRY_ASSIGN(const std::vector<std::string> info, matches.get_all<std::string>("vcf_info_fields"));
    for (const std::string& text : info) {
        MELTOVA_TRY_ASSIGN(const vcf_record::InfoFieldId id, vcf_record::InfoFieldId::from_str(text));
        params.vcf_info_fields.push_back(id);
    }
    MELTOVA_TRY_ASSIGN(const std::vector<std::string> format, matches.get_all<std::string>("vcf_format_fields"));
    for (const std::string& text : format) {
        MELTOVA_TRY_ASSIGN(const vcf_record::FormatFieldId id, vcf_record::FormatFieldId::from_str(text));
        params.vcf_format_fields.push_back(id);
    }
    params.vcf_all_fields = matches.flag("vcf_all_fields");
    return params;
}

std::string VcfParams::debug_string() const {
    // vcf prints as Some(...) when set and as None otherwise.
    return fmt::format(
        "VcfParams {{ vcf: {}, vcf_threads: {}, vcf_info_fields: {}, vcf_format_fields: {}, vcf_all_fields: {} }}",
        vcf ? fmt::format("Some({})", sequence::debug_string(sequence::ShortString(*vcf))) : std::string("None"),
        vcf_threads, id_list(vcf_info_fields), id_list(vcf_format_fields), vcf_all_fields);
}

}  // namespace meltova::vcf_writer
