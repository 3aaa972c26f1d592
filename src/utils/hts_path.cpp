/*
 * Prefixes relative paths with "./"; paths starting with '/' pass unchanged.
 */
#include "utils/hts_path.hpp"

namespace meltova {

std::string hts_local_path(const std::string& path) { return path.starts_with('/') ? path : "./" + path; }

}  // namespace meltova
