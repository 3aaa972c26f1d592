#pragma once

#include <span>
#include <string>
#include <vector>

#include "call/call_params.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// The process arguments, from the program name as invoked, joined by single spaces without quoting; an argument
// that is not valid UTF-8 has each of its non-ASCII bytes replaced by U+FFFD.
std::string command_line_text(std::span<const std::string> arguments);

// The header metadata lines of the VCF-like output of `call`, without "##":
//
//   meltovaVersion=2.1.1
//   meltovaCommand=meltova call -r ref.fa in.bam -o out.vcf
//   meltovaConfig={"require_tags":[],"variant_calling":{...},...}
//   reference=ref.fa
//
// Errors: those of `config_json`.
Result<std::vector<std::string>> header_metadata(const CallParams& params, std::span<const std::string> arguments);

}  // namespace meltova::call
