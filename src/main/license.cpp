/*
 * Holds the licence text as one raw string literal and writes it whole to a stream for the
 * `license` subcommand.
 */
#include "main/license.hpp"

#include <cerrno>

namespace meltova::app {

// The raw literal keeps the quotes and line breaks as written and ends with a newline, so the
// output needs no added terminator.
const std::string_view kLicenseText = R"(MIT License

Copyright (c) 2026 The meltova developers

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
)";

Status print_license(std::FILE* out) {
    // Cleared first, so that a short write which set no error is reported as EIO rather than as a
    // stale earlier error.
    errno = 0;
    const bool written = std::fwrite(kLicenseText.data(), 1, kLicenseText.size(), out) == kLicenseText.size();
    if (!written || std::fflush(out) != 0) {
        return Report::from_errno(errno != 0 ? errno : EIO).context("Failed to write license text");
    }
    return success();
}

}  // namespace meltova::app
