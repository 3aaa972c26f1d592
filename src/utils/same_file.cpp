#include "utils/same_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>

#include "utils/file_probe.hpp"
#include "utils/staged_output.hpp"

namespace meltova {

namespace {

// A file by identity, however it is named.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The regular file `path` names, its links followed; none for anything else or nothing.
std::optional<FileId> regular_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// The format htslib finds in the regular file `path`, for the indexes it looks for beside it; every family when it
// cannot tell.
IndexFamily detected_family(const std::string& path) {
    const std::optional<FileProbe> probe = probe_file(path);
    if (!probe) return IndexFamily::Any;
    switch (probe->format.format) {
        case bam:
        case sam:
            return IndexFamily::Bam;
        case cram:
            return IndexFamily::Cram;
        case bcf:
            return IndexFamily::Bcf;
        case vcf:
        case bed:
            return IndexFamily::Tabix;
        case fasta_format:
            return IndexFamily::Fasta;
        default:
            return IndexFamily::Any;
    }
}

// Where the name `path` stands, however it is spelt: its folder resolved ("./", "..", links), its last name kept.
std::filesystem::path spelt(const std::string& path) {
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(path, error);
    if (error) return std::filesystem::path(path).lexically_normal();
    const std::filesystem::path folder = std::filesystem::weakly_canonical(whole.parent_path(), error);
    if (error) return whole.lexically_normal();
    return folder / whole.filename();
}

// A name under which htslib reads an index of an input, or builds one (a FASTA's, when it is missing).
struct IndexName {
    std::string name;             // as spelt from a name of the input
    std::filesystem::path place;  // where it stands (`spelt`)
    std::optional<FileId> file;   // the index there, if any
};

// An input of the run by identity, with every name under which htslib looks for an index of it beside each of its
// names.
struct KnownInput {
    const std::string* input;  // as typed
    IndexFamily family;
    FileId file;
    std::vector<IndexName> indexes;
};

std::vector<KnownInput> known_inputs(const std::vector<std::string>& inputs) {
    std::vector<KnownInput> known;
    for (const std::string& input : inputs) {
        if (input == "-") continue;
        const std::optional<FileId> file = regular_file(input);
        if (!file) continue;
        KnownInput entry{&input, detected_family(input), *file, {}};
        const Result<std::vector<std::string>> names = link_names(input);
        for (const std::string& name : names.ok() ? *names : std::vector<std::string>{input}) {
            for (std::string& index : index_paths(name, entry.family)) {
                std::filesystem::path place = spelt(index);
                const std::optional<FileId> found = regular_file(index);
                entry.indexes.push_back({std::move(index), std::move(place), found});
            }
        }
        known.push_back(std::move(entry));
    }
    return known;
}

// What the file at `path` is to the inputs: an input itself, an index found beside one of its names, or an index
// that htslib finds beside another name of an input in the same folder (a hard or symbolic link).
struct InputMatch {
    const KnownInput* input;
    std::string index;  // the index's name; empty for the input itself
    std::string other;  // the other name of the input that `index` is found beside, if any
};

// The file in the folder of `path` that is one of the inputs and has `path` among its indexes.
std::optional<InputMatch> index_of_another_name(const std::string& path, const std::vector<KnownInput>& inputs) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    // An index is named after its data file with an extension added, or put in place of the data file's last one.
    const std::string_view data_prefix = std::string_view(name).substr(0, dot);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    if (error) return std::nullopt;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string entry_name = entry.path().filename().string();
        if (!entry_name.starts_with(data_prefix)) continue;
        const std::string data = folder + entry_name;
        const std::optional<FileId> file = regular_file(data);
        if (!file) continue;
        for (const KnownInput& input : inputs) {
            if (input.file != *file) continue;
            const std::vector<std::string> indexes = index_paths(data, input.family);
            if (std::find(indexes.begin(), indexes.end(), path) != indexes.end()) return InputMatch{&input, path, data};
        }
    }
    return std::nullopt;
}

std::optional<InputMatch> input_at(const std::string& path, const std::vector<KnownInput>& inputs) {
    const std::optional<FileId> file = regular_file(path);
    if (!file) return std::nullopt;
    for (const KnownInput& input : inputs) {
        if (input.file == *file) return InputMatch{&input, "", ""};
        for (const IndexName& index : input.indexes) {
            if (index.file == *file) return InputMatch{&input, index.name, ""};
        }
    }
    return index_of_another_name(path, inputs);
}

// "the input `in.bam`", "the index of the input `in.bam`", "the index of `h.bam`, which is the input `in.bam`".
std::string describe(const InputMatch& match) {
    if (match.index.empty()) return fmt::format("the input `{}`", *match.input->input);
    if (match.other.empty()) return fmt::format("the index of the input `{}`", *match.input->input);
    return fmt::format("the index of `{}`, which is the input `{}`", match.other, *match.input->input);
}

// The identity of the file a path names, for comparing outputs: the output's target with its folder's links resolved.
Result<std::filesystem::path> identity(const std::string& path) {
    MELTOVA_TRY_ASSIGN(const std::string target, output_target(path));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(target, error), error);
    if (error) return std::filesystem::path(target).lexically_normal();
    return resolved;
}

Report refusal(const std::string& output, std::string note) {
    return Report(fmt::format("Input and output are the same file `{}`", output)).note(std::move(note));
}

// Refuses an output that any of its names puts where htslib reads an index of an input, or writes one (the FASTA
// index, built when missing), whether or not a file stands there yet.
Status refuse_index_names(const std::string& output, const std::vector<std::string>& names,
                          const std::vector<KnownInput>& inputs) {
    for (const std::string& name : names) {
        const std::filesystem::path where = spelt(name);
        for (const KnownInput& input : inputs) {
            for (const IndexName& index : input.indexes) {
                if (index.place != where) continue;
                const std::string note =
                    input.family == IndexFamily::Fasta
                        ? fmt::format(
                              "htslib reads the index of `{}` from `{}`, and writes it there when it is "
                              "missing; choose another output path",
                              *input.input, index.name)
                        : fmt::format("htslib reads an index of `{}` from `{}`; choose another output path",
                                      *input.input, index.name);
                return Report(fmt::format("The output `{}` takes the name of an index of the input `{}`", output,
                                          *input.input))
                    .note(note);
            }
        }
    }
    return success();
}

}  // namespace

Status refuse_aliased_outputs(std::span<const NamedOutput> outputs) {
    struct Known {
        const NamedOutput* output;
        std::filesystem::path file;
        std::vector<std::filesystem::path> indexes;  // those its commit removes
    };
    std::vector<Known> known;
    for (const NamedOutput& output : outputs) {
        if (output.file.path == "-") continue;
        MELTOVA_TRY_ASSIGN(std::filesystem::path file, identity(output.file.path));
        MELTOVA_TRY_ASSIGN(const std::vector<std::string> removed,
                           removed_indexes(output.file.path, output.file.indexes));
        std::vector<std::filesystem::path> indexes;
        for (const std::string& index : removed) {
            MELTOVA_TRY_ASSIGN(std::filesystem::path index_file, identity(index));
            indexes.push_back(std::move(index_file));
        }
        known.push_back({&output, std::move(file), std::move(indexes)});
    }
    const auto show = [](const NamedOutput& output) {
        return fmt::format("'{}' ('{}')", output.option, output.file.path);
    };
    for (std::size_t a = 0; a < known.size(); ++a) {
        for (std::size_t b = 0; b < known.size(); ++b) {
            if (a == b) continue;
            const NamedOutput& first = *known[a].output;
            const NamedOutput& second = *known[b].output;
            if (a < b && known[a].file == known[b].file) {
                return Report(fmt::format("the outputs of {} and {} are the same file", show(first), show(second)));
            }
            const std::vector<std::filesystem::path>& indexes = known[a].indexes;
            if (std::find(indexes.begin(), indexes.end(), known[b].file) != indexes.end()) {
                return Report(
                    fmt::format("the output of {} is an index of the output of {}", show(second), show(first)));
            }
        }
    }
    return success();
}

Status refuse_output_over_input(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs) {
    const std::vector<KnownInput> known = known_inputs(inputs);
    if (known.empty()) return success();
    for (const OutputFile& output : outputs) {
        if (output.path == "-") continue;
        MELTOVA_TRY_ASSIGN(const std::vector<std::string> names, link_names(output.path));
        for (const std::string& name : names) {
            const std::optional<InputMatch> match = input_at(name, known);
            if (!match) continue;
            if (match->index.empty()) {
                return refusal(output.path, fmt::format("Writing the output would destroy the input `{}` before it is "
                                                        "read; choose another output path",
                                                        *match->input->input));
            }
            return refusal(output.path,
                           fmt::format("`{}` is {}; choose another output path", match->index, describe(*match)));
        }
        MELTOVA_TRY(refuse_index_names(output.path, names, known));
        MELTOVA_TRY_ASSIGN(const std::vector<std::string> indexes, removed_indexes(output.path, output.indexes));
        for (const std::string& index : indexes) {
            if (const std::optional<InputMatch> match = input_at(index, known)) {
                return Report(fmt::format("Writing `{}` would remove `{}`, {}", output.path, index, describe(*match)))
                    .note(
                        "A new output replaces the indexes of its earlier version beside it; choose another output "
                        "path");
            }
        }
    }
    return success();
}

}  // namespace meltova
