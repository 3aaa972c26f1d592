/*
 * Returns a path's last component, skipping trailing slashes and "." components; it gives none for
 * "..", an empty path or a path with nothing left.
 */
#include "io/formats/file_name.hpp"

namespace meltova::formats {

std::optional<std::string_view> file_name(std::string_view path) noexcept {
    while (true) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        if (path.empty()) return std::nullopt;
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == "..") return std::nullopt;
        if (last != ".") return last;
        if (slash == std::string_view::npos) return std::nullopt;
        // Drops the "." component and retries on what precedes it, so "a/./" yields "a".
        path = path.substr(0, slash);
    }
}

}  // namespace meltova::formats
