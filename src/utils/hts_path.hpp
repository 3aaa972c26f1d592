#pragma once

#include <string>

namespace meltova {

// The name to give htslib for a local file. htslib reads names such as "http:..." or "data:..." through its URL
// handlers; a relative path is passed as "./path", which always names the local file.
std::string hts_local_path(const std::string& path);

}  // namespace meltova
