#include "grovekit/flat_forest_wire.hpp"

#include <gtest/gtest.h>

namespace grovekit {
namespace {}  // namespace
}  // namespace grovekit
