#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace meltova::test_support {

// The log lines written to standard error while `body` runs under the log filter `filter` ("warn",
// "meltova=debug"); logging is off again afterwards.
std::string captured_log(std::string_view filter, const std::function<void()>& body);

}  // namespace meltova::test_support
