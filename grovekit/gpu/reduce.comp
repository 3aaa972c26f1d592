#version 450
// One invocation per row: the mean of the row's per-tree values, summed in tree order.

layout(constant_id = 0) const uint wg_size = 64;
layout(local_size_x_id = 0, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer PerTreePredsBuffer {
    float per_tree_preds[];
};

// The bound range sets the row count.
layout(std430, set = 0, binding = 1) buffer OutputBuffer {
    float outputs[];
};

void main() {
    uint rows = uint(outputs.length());
    uint trees = uint(per_tree_preds.length()) / rows;
    uint row = gl_GlobalInvocationID.x;
    if (row >= rows) {
        return;
    }
    float sum = 0.0;
    for (uint t = 0u; t < trees; ++t) {
        sum += per_tree_preds[t * rows + row];
    }
    outputs[row] = sum / float(trees);
}
