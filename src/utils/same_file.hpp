#pragma once

#include <span>
#include <string>
#include <vector>

#include "utils/index_family.hpp"
#include "utils/result.hpp"

namespace meltova {

// An output with the indexes that its commit removes beside it.
struct OutputFile {
    std::string path;
    IndexFamily indexes = IndexFamily::None;
};

// Refuses an output that is one of the inputs or one of their indexes, by file identity (device and inode) however
// either path is spelt (hard or symbolic links, "./", "..", relative or absolute): writing it would destroy the input
// before it is read. An input's indexes are those htslib finds for it (`index_paths`, for the format htslib detects in
// it) beside each of its names: the path as typed, each link it passes through and the file they lead to. Refuses as
// well an output whose commit would remove such a file as an old index of its own. A file in the same folder as a
// data file that is an input under another name (`h.bam.bai` beside `h.bam`, a link to the input) counts as an index
// of that input too. An output is refused as well where any of its names stands at a name under which htslib reads
// an index of an input, or writes one (the FASTA's `.fai` and `.gzi`, built while the run opens it), whether or not a
// file stands there yet. Standard streams ("-"), inputs that do not exist and files that are not regular files
// (devices and pipes are written through, not replaced) are skipped. Call it before opening anything. Errors: "Input
// and output are the same file `{output}`" with a note naming the input, "The output `{output}` takes the name of an
// index of the input `{input}`", or "Writing `{output}` would remove `{index}`, ..." naming the input.
Status refuse_output_over_input(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs);

// One output of a run as the command line names it.
struct NamedOutput {
    std::string option;  // as the user types it: "-o/--vcf"
    OutputFile file;
};

// Refuses two outputs of one run that are one file, or one output that is an index that the commit of another
// removes, by file identity however either path is spelt (links followed, also to nothing yet, "./", relative or
// absolute): the later commit would replace or remove the earlier output. Standard output ("-") is skipped. Call it
// before opening anything. Errors: "the outputs of '{option}' ('{path}') and '{option}' ('{path}') are the same file"
// or "the output of
// '{option}' ('{path}') is an index of the output of '{option}' ('{path}')".
Status refuse_aliased_outputs(std::span<const NamedOutput> outputs);

}  // namespace meltova
