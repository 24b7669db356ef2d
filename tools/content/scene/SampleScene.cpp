// The sample scene's layout, materials and textures. Units are metres; the floor is y = 0, the
// logo faces +z, where both cameras stand (the engine's cameras are 1 m from their near plane).
#include "tools/content/scene/SampleScene.h"

#include "tools/content/pictures/Backgrounds.h"
#include "tools/content/scene/Shapes.h"
#include "tools/import/Mesh1Writer.h"

#include <fstream>
#include <stdexcept>

namespace scene_content {

namespace {

// Generates a small scene as a set of files that refer to one another by name: the scene names the
// meshes, each mesh builder is given its material's file name, and each material names its
// texture. Those names are repeated as literals, so renaming a file means changing every place
// that mentions it. Shapes, pictures and lettering are made in memory and written one after
// another, and the first failure stops the run with the earlier files left in place.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one check covers both.
    // Flushing first brings out errors that buffering would otherwise hide until the destructor,
    // which cannot report them.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A lit, textured material seen from both sides.
std::string material(const std::string& texture, const char* diffuse, const char* ambient) {
    // The colours are pasted in as ready-made attribute lists and nothing is escaped, so the
    // arguments must already be valid XML text.
    return std::string("<material>\n") + "  <diffuse " + diffuse + "/>\n  <ambient " + ambient +
           "/>\n  <texture file=\"" + texture + "\"/>\n  <cull mode=\"none\"/>\n</material>\n";
}

// Square tiles of two greys with a thin bright seam, to show the floor's perspective.
pictures::Canvas floorTiles() {
    constexpr int kSize = 128;
    pictures::Canvas canvas(kSize, kSize);
    canvas.shade([](int x, int y) {
        // True when exactly one coordinate lies in the first half, which gives a two by two
        // checkerboard: (10, 10) is light and (100, 10) is dark.
        const bool dark = (x < kSize / 2) != (y < kSize / 2);
        // The seam covers only the first two pixels of each tile, so copies laid side by side show
        // one seam at the join, not two.
        const bool seam = x % (kSize / 2) < 2 || y % (kSize / 2) < 2;
        return seam ? pictures::hex(0x8A94A8)
                    : (dark ? pictures::hex(0x2B3140) : pictures::hex(0x4A5266));
    });
    return canvas;
}

// A stone-grey copy of the plasma for the pedestal.
pictures::Canvas stone() {
    pictures::Canvas canvas = pictures::plasma(128, 128, 4.0f);
    canvas.filter([](int, int, pictures::Rgb colour) {
        // The mean of the channels is squeezed into 0.35 to 0.65, so a sum of 1.5 gives 0.5. Green
        // and blue are then lowered slightly to warm the grey.
        const float grey = 0.35f + 0.3f * (colour.r + colour.g + colour.b) / 3.0f;
        return pictures::Rgb{grey, grey * 0.97f, grey * 0.92f};
    });
    return canvas;
}

// The sphere is a child of the pedestal, and its height of 1.9 is the pedestal's top at 0.8 plus
// the sphere's radius of 1.1; change them together. Both cameras aim at the dummy by its name.
constexpr char kScene[] = R"(<scene>
  <ambient r="0.18" g="0.18" b="0.22" a="1"/>
  <dummy name="focus"><position x="0" y="0.9" z="-0.3"/></dummy>
  <object name="floor" mesh="sample-floor.mesh"/>
  <object name="logo" mesh="sample-logo.mesh"><position x="0" y="0.02" z="0.5"/></object>
  <object name="pedestal" mesh="sample-pedestal.mesh">
    <position x="-2.2" y="0" z="-2.6"/>
    <object name="sphere" mesh="sample-sphere.mesh"><position x="0" y="1.9" z="0"/></object>
  </object>
  <light name="warm">
    <position x="4" y="5" z="5"/>
    <diffuse r="1" g="0.86" b="0.65" a="1"/><specular r="1" g="1" b="1" a="1"/>
  </light>
  <light name="cool">
    <position x="-6" y="3" z="-1"/>
    <diffuse r="0.35" g="0.45" b="0.9" a="1"/><specular r="0" g="0" b="0" a="1"/>
  </light>
  <camera name="front" target="focus"><position x="0.5" y="2.6" z="8.5"/></camera>
  <camera name="high" target="focus"><position x="-6.5" y="6" z="6.5"/></camera>
</scene>
)";

} // namespace

void writeSampleScene(const std::string& folder, pictures::Lettering& lettering) {
    const auto path = [&](const char* name) { return folder + "/" + name; };

    // The point size also sets the logo's dimensions, because every mask pixel becomes a third of
    // a 7 cm cell.
    const pictures::TextMask mask = lettering.render({"DejaVuSans-Bold.ttf", 40}, "GRUMBLEFERN");
    // Cells of 3 mask pixels, 7 cm each: the logo is about 7.5 m wide and 1.1 m high.
    writeFile(path("sample-logo.mesh"),
              importer::encodeMesh1(extrudedText(mask, 3, 0.07f, 0.4f, "sample-logo.xml")));
    // The profile runs from the bottom up as radius and height, and it starts and ends at radius 0
    // so that the base and the top are closed.
    writeFile(path("sample-pedestal.mesh"),
              importer::encodeMesh1(lathe({{0.0f, 0.0f},
                                           {1.3f, 0.0f},
                                           {1.3f, 0.12f},
                                           {1.0f, 0.25f},
                                           {0.8f, 0.65f},
                                           {1.0f, 0.8f},
                                           {0.0f, 0.8f}},
                                          48, "sample-pedestal.xml")));
    writeFile(path("sample-sphere.mesh"),
              importer::encodeMesh1(uvSphere(1.1f, 24, 48, "sample-sphere.xml")));
    writeFile(path("sample-floor.mesh"),
              importer::encodeMesh1(floorGrid(7.0f, 20, 7.0f, "sample-floor.xml")));

    const char* white = R"(r="1" g="1" b="1" a="1")";
    writeFile(path("sample-logo.xml"), material("sample-logo.png", white, white));
    writeFile(path("sample-pedestal.xml"), material("sample-stone.png", white, white));
    writeFile(path("sample-sphere.xml"), material("sample-sphere.png", white, white));
    writeFile(path("sample-floor.xml"),
              material("sample-floor.png", R"(r="0.9" g="0.9" b="0.9" a="1")", white));

    pictures::savePng(pictures::plasma(256, 64, 1.7f), path("sample-logo.png"));
    pictures::savePng(stone(), path("sample-stone.png"));
    pictures::savePng(pictures::nightDrive(), path("sample-sphere.png"));
    pictures::savePng(floorTiles(), path("sample-floor.png"));

    // The scene file goes last, so a failure earlier on never leaves a newly written scene that
    // names files this run did not produce.
    writeFile(path(kSampleScene), kScene);
}

} // namespace scene_content
