#version 450
// One invocation per (row, tree): walks one tree for one row and stores the leaf value, tree-major.

layout(constant_id = 0) const uint wg_size = 64;
layout(local_size_x_id = 0, local_size_y = 1, local_size_z = 1) in;

struct Node {
    int left;
    int right;
    uint feature_index;
    float value;
};

layout(std430, set = 0, binding = 0) readonly buffer MetaBuffer {
    uint n_trees;
    uint n_features;
    uint max_tree_size;
    uint max_depth;
} forest_meta;

layout(std430, set = 0, binding = 1) readonly buffer NodesBuffer {
    Node nodes[];
};

// Row-major (rows, n_features); the bound range sets the row count.
layout(std430, set = 0, binding = 2) readonly buffer FeaturesBuffer {
    float features[];
};

// Tree-major (n_trees, rows).
layout(std430, set = 0, binding = 3) buffer PerTreePredsBuffer {
    float per_tree_preds[];
};

void main() {
    uint n_features = forest_meta.n_features;
    uint rows = uint(features.length()) / n_features;
    uint row = gl_GlobalInvocationID.x;
    uint tree = gl_GlobalInvocationID.y;
    if (row >= rows) {
        return;
    }
    uint base = tree * forest_meta.max_tree_size;
    uint row_base = row * n_features;
    uint index = 0u;
    Node node = nodes[base];
    for (uint step = 0u; step <= forest_meta.max_depth; ++step) {
        node = nodes[base + index];
        if (node.left < 0) {
            break;
        }
        // Equality and NaN go right, as on the CPU.
        float feature = features[row_base + node.feature_index];
        index = feature < node.value ? uint(node.left) : uint(node.right);
    }
    per_tree_preds[tree * rows + row] = node.value;
}
