#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meltova-vcf/bcf_line.hpp"
#include "meltova-vcf/reflect.hpp"
#include "utils/result.hpp"

// The field interfaces, resolved at compile time. A field type names its header definitions (one, or two for a
// field written under two identifiers) in `kDefinitions` and writes its values with `write`; its documentation
// entries and header lines come from the definitions.
namespace meltova::vcf {

template <class F>
concept InfoField = requires(const F& field, BcfLine& record) {
    {std::span<const reflect::Info>(F::kDefinitions)};
    { field.write(record) } -> std::same_as<Status>;
};

template <class F>
concept FormatField = requires(const F& field, BcfLine& record) {
    {std::span<const reflect::Format>(F::kDefinitions)};
    { field.write(record) } -> std::same_as<Status>;
};

template <class F>
concept VcfFilter = requires {
    { F::header() } -> std::same_as<std::string>;
};

// A record type, or one of its filter, INFO and FORMAT sets: appends its header lines, and writes its values with
// the fields that its configuration enables.
template <class R>
concept WriteToVcf = requires(const R& value, bcf_hdr_t* header, BcfLine& record, const typename R::Config& config) {
    { R::write_header(header) } -> std::same_as<Status>;
    { value.write(record, config) } -> std::same_as<Status>;
};

// Appends one header line; a line htslib cannot parse, or a second definition of an identifier, is dropped
// silently.
void append_header_line(bcf_hdr_t* header, const std::string& line);

template <class Definition>
void append_definitions(bcf_hdr_t* header, std::span<const Definition> definitions) {
    for (const Definition& definition : definitions) append_header_line(header, reflect::header_line(definition));
}

template <InfoField F>
std::vector<reflect::Info> info_description() {
    return {std::begin(F::kDefinitions), std::end(F::kDefinitions)};
}

template <InfoField F>
Status write_info_header(bcf_hdr_t* header) {
    append_definitions<reflect::Info>(header, F::kDefinitions);
    return success();
}

template <FormatField F>
std::vector<reflect::Format> format_description() {
    return {std::begin(F::kDefinitions), std::end(F::kDefinitions)};
}

template <FormatField F>
Status write_format_header(bcf_hdr_t* header) {
    append_definitions<reflect::Format>(header, F::kDefinitions);
    return success();
}

}  // namespace meltova::vcf
