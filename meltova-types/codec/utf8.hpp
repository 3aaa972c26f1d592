#pragma once

#include "utils/utf8.hpp"

namespace meltova::mpk {

using meltova::is_valid_utf8;
using meltova::quoted;
using meltova::utf8_error;

}  // namespace meltova::mpk
