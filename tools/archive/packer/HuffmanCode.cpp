// Length-limited Huffman code lengths and canonical codes.
#include "tools/archive/packer/HuffmanCode.h"

#include <algorithm>
#include <numeric>

namespace packer {

namespace {

// Plain Huffman depths of the used symbols (two-queue merge over counts sorted ascending).
// Returns the deepest leaf.
int huffmanDepths(const std::vector<std::uint64_t>& weights, std::vector<int>& depth) {
    const int n = static_cast<int>(weights.size());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return weights[a] < weights[b]; });

    // Nodes 0..n-1 are leaves (in sorted order), n.. are merged nodes.
    std::vector<std::uint64_t> weight(2 * n);
    std::vector<int> parent(2 * n, -1);
    for (int i = 0; i < n; ++i) {
        weight[i] = weights[order[i]];
    }
    int leaf = 0;
    int merged = n;
    int next = n;
    auto takeSmallest = [&]() {
        if (leaf < n && (merged >= next || weight[leaf] <= weight[merged])) {
            return leaf++;
        }
        return merged++;
    };
    for (int k = 0; k < n - 1; ++k) {
        const int a = takeSmallest();
        const int b = takeSmallest();
        weight[next] = weight[a] + weight[b];
        parent[a] = next;
        parent[b] = next;
        ++next;
    }
    // Depth of each node: the root is the last merged node; parents come after children.
    std::vector<int> nodeDepth(2 * n, 0);
    for (int node = next - 2; node >= 0; --node) {
        nodeDepth[node] = nodeDepth[parent[node]] + 1;
    }
    int deepest = 0;
    depth.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        depth[order[i]] = nodeDepth[i];
        deepest = std::max(deepest, nodeDepth[i]);
    }
    return deepest;
}

} // namespace

std::vector<std::uint8_t> buildCodeLengths(const std::uint32_t* counts, int symbolCount,
                                           int maxLength) {
    std::vector<std::uint8_t> lengths(symbolCount, 0);
    std::vector<int> used;
    for (int s = 0; s < symbolCount; ++s) {
        if (counts[s] != 0) {
            used.push_back(s);
        }
    }
    if (used.empty()) {
        return lengths;
    }
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    std::vector<std::uint64_t> weights(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        weights[i] = counts[used[i]];
    }
    std::vector<int> depth;
    // Flattening the counts shortens the deepest codes; repeat until they fit.
    while (huffmanDepths(weights, depth) > maxLength) {
        for (std::uint64_t& w : weights) {
            w = (w + 1) / 2;
        }
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        lengths[used[i]] = static_cast<std::uint8_t>(depth[i]);
    }
    return lengths;
}

std::vector<std::uint16_t> canonicalCodes(const std::uint8_t* lengths, int symbolCount) {
    int count[17] = {};
    for (int s = 0; s < symbolCount; ++s) {
        ++count[lengths[s]];
    }
    count[0] = 0;
    std::uint32_t nextCode[17] = {};
    std::uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = (code + static_cast<std::uint32_t>(count[l - 1])) << 1;
        nextCode[l] = code;
    }
    std::vector<std::uint16_t> codes(symbolCount, 0);
    for (int s = 0; s < symbolCount; ++s) {
        if (lengths[s] != 0) {
            codes[s] = static_cast<std::uint16_t>(nextCode[lengths[s]]++);
        }
    }
    return codes;
}

std::uint64_t codedBits(const std::uint32_t* counts, const std::uint8_t* lengths, int symbolCount) {
    std::uint64_t bits = 0;
    for (int s = 0; s < symbolCount; ++s) {
        bits += static_cast<std::uint64_t>(counts[s]) * lengths[s];
    }
    return bits;
}

} // namespace packer
