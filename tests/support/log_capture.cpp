/*
 * Runs a callback with logging set to a filter and with standard error captured by GoogleTest,
 * then returns what was written.
 */
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include "utils/log_config.hpp"

namespace meltova::test_support {

std::string captured_log(std::string_view filter, const std::function<void()>& body) {
    log::reconfigure(log::LogConfig{log::Filter::from_base(filter), false, false});
    testing::internal::CaptureStderr();
    body();
    std::string out = testing::internal::GetCapturedStderr();
    // Afterwards the filter is "off" rather than whatever was set before.
    log::reconfigure(log::LogConfig{log::Filter::from_base("off"), false, false});
    return out;
}

}  // namespace meltova::test_support
