#include "grovekit/flat_forest.hpp"

#include <gtest/gtest.h>

namespace grovekit {
namespace {}  // namespace
}  // namespace grovekit
