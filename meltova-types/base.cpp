#include "meltova-types/codec/codec.hpp"
