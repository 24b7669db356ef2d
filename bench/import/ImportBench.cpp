// grumblefern-import on a 100,000-triangle glTF file that the benchmark writes first: a grid of
// 250 × 200 squares whose 50,451 vertices fit one MESH1 mesh, and the same triangles with three
// vertices each (300,000 vertices), which the importer splits into five meshes. Each iteration
// reads the glTF, converts it and writes the MESH1, material and scene files into an emptied
// folder. The goal is at most one second per import.
#include "tests/tools/import/GltfFile.h"
#include "tools/import/GltfImporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using importtest::GltfFile;
using importtest::GltfVertex;

constexpr unsigned kColumns = 250;
constexpr unsigned kRows = 200; // 2 · 250 · 200 = 100,000 triangles

// The grid in the z = 0 plane, facing +z, its texture coordinates spread over it once.
GltfFile grid(bool shareVertices) {
    GltfFile file;
    const auto vertexAt = [](unsigned column, unsigned row) {
        const float u = float(column) / kColumns;
        const float v = float(row) / kRows;
        return GltfVertex{{u * 10.0f - 5.0f, v * 8.0f - 4.0f, 0.0f}, {0, 0, 1}, {u, 1.0f - v}};
    };
    if (shareVertices) {
        for (unsigned row = 0; row <= kRows; ++row) {
            for (unsigned column = 0; column <= kColumns; ++column) {
                file.vertices.push_back(vertexAt(column, row));
            }
        }
    }
    const auto corner = [&](unsigned column, unsigned row) -> std::uint32_t {
        if (shareVertices) {
            return row * (kColumns + 1) + column;
        }
        file.vertices.push_back(vertexAt(column, row));
        return std::uint32_t(file.vertices.size() - 1);
    };
    for (unsigned row = 0; row < kRows; ++row) {
        for (unsigned column = 0; column < kColumns; ++column) {
            for (const auto& [c, r] : {std::pair{column, row},
                                       {column + 1, row + 1},
                                       {column + 1, row},
                                       {column, row},
                                       {column, row + 1},
                                       {column + 1, row + 1}}) {
                file.indices.push_back(corner(c, r));
            }
        }
    }
    file.wideIndices = true;
    return file;
}

class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "import-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder = pattern;
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

void BM_ImportGltf(benchmark::State& state) {
    const bool shareVertices = state.range(0) != 0;
    Workspace workspace;
    const fs::path input = workspace.folder / "grid.gltf";
    const fs::path output = workspace.folder / "out";
    grid(shareVertices).write(input);
    std::size_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(output);
        state.ResumeTiming();
        const importer::ImportResult result = importer::importGltf(input, output);
        files = result.files.size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = double(files);
    state.counters["triangles"] = double(2 * kColumns * kRows);
    state.SetLabel(shareVertices ? "shared vertices, one mesh" : "three vertices each, split");
}
BENCHMARK(BM_ImportGltf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
