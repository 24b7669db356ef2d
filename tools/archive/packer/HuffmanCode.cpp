// Length-limited Huffman code lengths and canonical codes.
#include "tools/archive/packer/HuffmanCode.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

namespace packer {

namespace {

// The most symbols one table has (the LZ main table's 298, with room to spare): the code
// building works in arrays of this size on the stack, as it runs several times per block.
constexpr int kMaxSymbols = 512;

// Plain Huffman depths of `n` used symbols' weights (two-queue merge over the weights sorted
// ascending, equal weights in symbol order). Returns the deepest leaf.
int huffmanDepths(const std::uint64_t* weights, int n, int* depth) {
    std::array<int, kMaxSymbols> order;
    std::iota(order.begin(), order.begin() + n, 0);
    std::sort(order.begin(), order.begin() + n, [&](int a, int b) {
        return weights[a] < weights[b] || (weights[a] == weights[b] && a < b);
    });

    // Nodes 0..n-1 are leaves (in sorted order), n.. are merged nodes.
    std::array<std::uint64_t, 2 * kMaxSymbols> weight;
    std::array<int, 2 * kMaxSymbols> parent;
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
    std::array<int, 2 * kMaxSymbols> nodeDepth;
    nodeDepth[next - 1] = 0;
    for (int node = next - 2; node >= 0; --node) {
        nodeDepth[node] = nodeDepth[parent[node]] + 1;
    }
    int deepest = 0;
    for (int i = 0; i < n; ++i) {
        depth[order[i]] = nodeDepth[i];
        deepest = std::max(deepest, nodeDepth[i]);
    }
    return deepest;
}

} // namespace

std::vector<std::uint8_t> buildCodeLengths(const std::uint32_t* counts, int symbolCount,
                                           int maxLength) {
    if (symbolCount > kMaxSymbols) {
        throw std::string("code table with more than 512 symbols");
    }
    std::vector<std::uint8_t> lengths(symbolCount, 0);
    std::array<int, kMaxSymbols> used;
    int n = 0;
    for (int s = 0; s < symbolCount; ++s) {
        if (counts[s] != 0) {
            used[n++] = s;
        }
    }
    if (n == 0) {
        return lengths;
    }
    if (n == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    std::array<std::uint64_t, kMaxSymbols> weights;
    for (int i = 0; i < n; ++i) {
        weights[i] = counts[used[i]];
    }
    std::array<int, kMaxSymbols> depth;
    // Flattening the counts shortens the deepest codes; repeat until they fit.
    while (huffmanDepths(weights.data(), n, depth.data()) > maxLength) {
        for (int i = 0; i < n; ++i) {
            weights[i] = (weights[i] + 1) / 2;
        }
    }
    for (int i = 0; i < n; ++i) {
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
