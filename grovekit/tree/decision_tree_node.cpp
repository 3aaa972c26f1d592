#include "grovekit/tree/decision_tree_node.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace grovekit {
namespace {

constexpr double kConstantSpan = 1e-14;  // a feature spanning less than this in a node is constant there
constexpr double kMinStep = 1e-12;       // neighbouring values closer than this are never separated
constexpr double kMinGain = 1e-12;       // a node whose best gain is at most this becomes a leaf
constexpr std::size_t kNoFeature = static_cast<std::size_t>(-1);

struct PendingNode {
    DecisionTreeNode* node;
    std::size_t n;
    double sum;
    std::uint64_t depth;
};

struct BestSplit {
    std::size_t feature = kNoFeature;
    std::size_t cut = 0;
    double gain = 0.0;
    double threshold = 0.0;
    double left_sum = 0.0;
};

// A node that becomes a leaf before any draw: depth limit reached or too few samples.
bool leaf_before_search(const DecisionTreeParameters& parameters, std::size_t n, std::uint64_t depth) {
    return (parameters.max_depth && depth >= *parameters.max_depth) || n <= parameters.min_samples_split;
}

// Orders the features at random and takes the cut that reduces the squared error most, trying at least
// `features_to_try` features and going on until one gives a positive gain. Sets the flag of every feature found
// constant.
BestSplit search(SplitWorkspace& ws, std::span<std::uint32_t* const> lists, std::span<std::uint8_t> flags,
                 std::size_t n, double sum) {
    const std::size_t n_features = ws.x.cols;
    auto& order = ws.feature_order;
    order.resize(n_features);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    if (n_features >= 2) ws.rng->shuffle(order);

    const double n_real = static_cast<double>(n);
    const double mean = sum / n_real;
    const std::ptrdiff_t row_stride = ws.x.row_stride;
    BestSplit best;
    std::uint64_t taken = 0;
    for (const std::uint32_t feature : order) {
        if (taken >= ws.parameters->max_features.features_to_try(n_features) && best.gain > 0.0) break;
        ++taken;
        if (flags[feature] != 0) continue;
        const std::uint32_t* list = lists[feature];
        const double* column = &ws.x(0, feature);
        const auto value = [&](std::size_t k) { return column[static_cast<std::ptrdiff_t>(list[k]) * row_stride]; };
        if (value(n - 1) - value(0) < kConstantSpan) {
            flags[feature] = 1;
            continue;
        }
        double left_sum = 0.0;
        double best_score = 0.0;
        double best_left_sum = 0.0;
        std::size_t best_cut = 0;
        double previous = value(0);
        for (std::size_t i = 1; i < n; ++i) {
            left_sum += ws.y[list[i - 1]];
            const double current = value(i);
            const double step = current - previous;
            previous = current;
            if (step < kMinStep) continue;
            const double right_sum = sum - left_sum;
            const double score =
                left_sum * left_sum / static_cast<double>(i) + right_sum * right_sum / static_cast<double>(n - i);
            if (score > best_score) {
                best_score = score;
                best_cut = i;
                best_left_sum = left_sum;
            }
        }
        if (best_cut == 0) continue;
        const double gain = best_score / n_real - mean * mean;
        if (gain > best.gain) {
            // A cut next to an infinite value keeps a finite threshold that splits the same f32 values, since a
            // model with one that is not finite is refused.
            constexpr auto kLargest = static_cast<double>(std::numeric_limits<float>::max());
            const double threshold = std::clamp(0.5 * value(best_cut - 1) + 0.5 * value(best_cut), -kLargest, kLargest);
            best = {feature, best_cut, gain, threshold, best_left_sum};
        }
    }
    return best;
}

// Splits the node's lists between the children, each side keeping its order. The best feature's list is cut in
// place. The other unflagged features rotate their storage: each one writes its right part into the tail freed by
// the feature before it; the first one's tail is saved in the scratch list and it is partitioned last, into the
// tail freed by the last one.
void partition(SplitWorkspace& ws, std::span<std::uint32_t* const> lists, std::span<const std::uint8_t> flags,
               std::size_t best, std::size_t n, std::size_t cut, std::span<std::uint32_t*> left,
               std::span<std::uint32_t*> right) {
    std::uint8_t* mask = ws.side_mask.data();
    std::uint32_t* best_list = lists[best];
    for (std::size_t k = cut; k < n; ++k) mask[best_list[k]] = 1;
    const std::size_t right_n = n - cut;

    // Moves the entries of [begin, end) to the left or right output by their mask byte. While both sides have room
    // every entry is written to both outputs and only one pointer advances, so the loop has no data-dependent
    // branch; once a side is full the rest belongs to the other.
    const auto split_run = [mask](const std::uint32_t* begin, const std::uint32_t* end, std::uint32_t*& to_left,
                                  std::uint32_t* left_end, std::uint32_t*& to_right, std::uint32_t* right_end) {
        const std::uint32_t* it = begin;
        for (; it != end && to_left != left_end && to_right != right_end; ++it) {
            const std::uint32_t row = *it;
            const std::uint32_t goes_right = mask[row];
            *to_left = row;
            *to_right = row;
            to_left += 1 - goes_right;
            to_right += goes_right;
        }
        if (to_left != left_end) {
            to_left = std::copy(it, end, to_left);
        } else {
            to_right = std::copy(it, end, to_right);
        }
    };

    std::size_t first = kNoFeature;
    std::uint32_t* free_tail = nullptr;
    for (std::size_t feature = 0; feature < lists.size(); ++feature) {
        std::uint32_t* list = lists[feature];
        if (feature == best) {
            left[feature] = list;
            right[feature] = list + cut;
        } else if (flags[feature] != 0) {
            left[feature] = nullptr;
            right[feature] = nullptr;
        } else if (first == kNoFeature) {
            first = feature;
            std::copy(list + cut, list + n, ws.scratch.data());
            free_tail = list + cut;
        } else {
            std::uint32_t* to_left = list;
            std::uint32_t* to_right = free_tail;
            split_run(list, list + n, to_left, list + cut, to_right, free_tail + right_n);
            left[feature] = list;
            right[feature] = free_tail;
            free_tail = list + cut;
        }
    }
    if (first != kNoFeature) {
        std::uint32_t* list = lists[first];
        std::uint32_t* to_left = list;
        std::uint32_t* to_right = free_tail;
        split_run(list, list + cut, to_left, list + cut, to_right, free_tail + right_n);
        split_run(ws.scratch.data(), ws.scratch.data() + right_n, to_left, list + cut, to_right, free_tail + right_n);
        left[first] = list;
        right[first] = free_tail;
    }
    for (std::size_t k = cut; k < n; ++k) mask[best_list[k]] = 0;
}

}  // namespace

void release_subtree(std::unique_ptr<DecisionTreeNode> root) noexcept {
    // Rotates left children up until the node at the top has none, then drops it and goes on with its right child.
    while (root) {
        if (root->left_child) {
            std::unique_ptr<DecisionTreeNode> left = std::move(root->left_child);
            root->left_child = std::move(left->right_child);
            left->right_child = std::move(root);
            root = std::move(left);
        } else {
            std::unique_ptr<DecisionTreeNode> next = std::move(root->right_child);
            root.reset();
            root = std::move(next);
        }
    }
}

DecisionTreeNode::~DecisionTreeNode() {
    release_subtree(std::move(left_child));
    release_subtree(std::move(right_child));
}

DecisionTreeNode& DecisionTreeNode::operator=(DecisionTreeNode&& other) noexcept {
    if (this != &other) {
        release_subtree(std::move(left_child));
        release_subtree(std::move(right_child));
        left_child = std::move(other.left_child);
        right_child = std::move(other.right_child);
        feature_index = other.feature_index;
        feature_value = other.feature_value;
        label = other.label;
    }
    return *this;
}

void DecisionTreeNode::split(DecisionTreeNode& node, SplitWorkspace& workspace, std::vector<std::uint32_t*> lists,
                             std::vector<std::uint8_t> flags, std::size_t n, double sum, std::uint64_t depth) {
    const DecisionTreeParameters& parameters = *workspace.parameters;
    const std::size_t n_features = workspace.x.cols;
    if (n_features == 0 || leaf_before_search(parameters, n, depth)) {
        node.label = sum / static_cast<double>(n);
        return;
    }

    // Pending nodes with their lists and flags, n_features of each per node, last in first out: the left child
    // is pushed after the right one and so grown first.
    std::vector<PendingNode> pending{{&node, n, sum, depth}};
    std::vector<std::uint32_t*> pending_lists = std::move(lists);
    std::vector<std::uint8_t> pending_flags = std::move(flags);
    std::vector<std::uint32_t*> node_lists(n_features);
    std::vector<std::uint32_t*> left_lists(n_features);
    std::vector<std::uint32_t*> right_lists(n_features);
    std::vector<std::uint8_t> node_flags(n_features);

    while (!pending.empty()) {
        const PendingNode current = pending.back();
        pending.pop_back();
        std::copy(pending_lists.end() - static_cast<std::ptrdiff_t>(n_features), pending_lists.end(),
                  node_lists.begin());
        pending_lists.resize(pending_lists.size() - n_features);
        std::copy(pending_flags.end() - static_cast<std::ptrdiff_t>(n_features), pending_flags.end(),
                  node_flags.begin());
        pending_flags.resize(pending_flags.size() - n_features);

        DecisionTreeNode& grown = *current.node;
        const BestSplit best = search(workspace, node_lists, node_flags, current.n, current.sum);
        if (best.gain <= kMinGain) {
            grown.label = current.sum / static_cast<double>(current.n);
            continue;
        }
        partition(workspace, node_lists, node_flags, best.feature, current.n, best.cut, left_lists, right_lists);

        grown.left_child = std::make_unique<DecisionTreeNode>();
        grown.right_child = std::make_unique<DecisionTreeNode>();
        grown.feature_index = best.feature;
        grown.feature_value = best.threshold;

        const PendingNode children[2] = {
            {grown.right_child.get(), current.n - best.cut, current.sum - best.left_sum, current.depth + 1},
            {grown.left_child.get(), best.cut, best.left_sum, current.depth + 1},
        };
        const std::vector<std::uint32_t*>* child_lists[2] = {&right_lists, &left_lists};
        for (int side = 0; side < 2; ++side) {
            const PendingNode& child = children[side];
            if (leaf_before_search(parameters, child.n, child.depth)) {
                child.node->label = child.sum / static_cast<double>(child.n);
                continue;
            }
            pending.push_back(child);
            pending_lists.insert(pending_lists.end(), child_lists[side]->begin(), child_lists[side]->end());
            pending_flags.insert(pending_flags.end(), node_flags.begin(), node_flags.end());
        }
    }
}

}  // namespace grovekit
