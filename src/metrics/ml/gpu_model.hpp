#pragma once

#include "grovekit/gpu/gpu_forest.hpp"

namespace meltova::ml {

// The three forests of a combined model on the graphics processor, each with its own GPU context. Workers score
// with forks of them.
//
// Ownership: owns the forests and, through them, their contexts.
// Thread safety: as `grovekit::GpuForest`: forking is safe from any thread; a fork belongs to one thread.
struct GpuMeltovaModel {
    grovekit::GpuForest cpg;
    grovekit::GpuForest denovo;
    grovekit::GpuForest others;
};

}  // namespace meltova::ml
