#include "utils/index_family.hpp"

namespace meltova {

std::vector<std::string> index_paths(const std::string& path, IndexFamily family) {
    switch (family) {
        case IndexFamily::None:
            return {};
        case IndexFamily::Tabix:
            return {path + ".tbi", path + ".csi"};
        case IndexFamily::Bam: {
            std::vector<std::string> paths = {path + ".bai", path + ".csi"};
            if (path.ends_with(".bam")) paths.push_back(path.substr(0, path.size() - 4) + ".bai");
            return paths;
        }
    }
    return {};
}

}  // namespace meltova
