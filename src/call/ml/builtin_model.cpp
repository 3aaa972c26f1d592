#include "call/ml/builtin_model.hpp"

// The model file is assembled into read-only data at build time; MELTOVA_BUILTIN_MODEL_PATH is its absolute path.
__asm__(
    ".pushsection .rodata.meltova_builtin_model, \"a\", @progbits\n"
    ".balign 16\n"
    ".local meltova_builtin_model_begin\n"
    "meltova_builtin_model_begin:\n"
    ".incbin \"" MELTOVA_BUILTIN_MODEL_PATH
    "\"\n"
    ".local meltova_builtin_model_end\n"
    "meltova_builtin_model_end:\n"
    ".popsection\n");

extern "C" {
extern const std::uint8_t meltova_builtin_model_begin[];
extern const std::uint8_t meltova_builtin_model_end[];
}

namespace meltova::call::ml {

std::span<const std::uint8_t> builtin_model_bytes() noexcept {
    return {meltova_builtin_model_begin, meltova_builtin_model_end};
}

}  // namespace meltova::call::ml
