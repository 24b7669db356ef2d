// The sample scene of the default content, generated into a scratch folder, drawn a frame at a
// time at 640x480 by the viewer's scene view: Clear, the scene's lights and camera, the four
// meshes (about 7,000 lit, textured triangles), EndScene. Reported in ms per frame, with the
// scene's triangle count.
#include "datafile/DataFile.h"
#include "engine/render/StaticMesh.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tools/content/scene/SampleScene.h"
#include "tools/view/SceneView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The sample scene written once into a temporary folder that the data file layer reads from.
class SampleFolder {
public:
    SampleFolder() : saved(dataFileSettings()) {
        std::string pattern = (fs::temp_directory_path() / "bench-view-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder = pattern;
        pictures::Lettering lettering(GRUMBLEFERN_FONT_DIR);
        scene_content::writeSampleScene(folder.string(), lettering);
        dataFileSettings() = {"", "", (folder / "%s").string()};
    }
    ~SampleFolder() {
        dataFileSettings() = saved;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;

private:
    DataFileSettings saved;
    fs::path folder;
};

std::size_t triangleCount(const engine::Scene& scene) {
    std::size_t triangles = 0;
    for (const engine::Object* object : scene.objects) {
        if (object->mesh == nullptr) {
            continue;
        }
        for (const Submesh& submesh : object->mesh->submeshes) {
            triangles += submesh.indices.size() / 3;
        }
    }
    return triangles;
}

// state.range(0): the camera, -1 for the orbit.
void BM_SampleSceneFrame(benchmark::State& state) {
    SampleFolder sample;
    platform::d3d9::WindowlessDevice device(640, 480);
    g_device = device.get();
    {
        viewer::SceneView view(scene_content::kSampleScene);
        view.selectCamera(static_cast<int>(state.range(0)));
        for (auto _ : state) {
            g_device->BeginScene();
            view.draw();
            g_device->EndScene();
        }
        state.SetLabel(view.cameraName());
        state.counters["triangles"] = static_cast<double>(triangleCount(view.getScene()));
    }
    device.get()->EvictManagedResources();
    g_device = nullptr;
}
BENCHMARK(BM_SampleSceneFrame)->Arg(0)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond);

} // namespace
