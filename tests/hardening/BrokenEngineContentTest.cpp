// Damaged engine content loaded through the resource proxies on a headless device: images,
// material, mesh and scene files each replaced by an empty file, a truncated copy, random bytes
// and a file of another format, directly and as the dependency of the next loader up. Every
// load must end in the loader's message (wrapped once per level), leave nothing counted, and
// load the repaired file afterwards; the sanitizer build checks that nothing leaks or crashes.
#include "datafile/Crc32.h"
#include "engine/render/MaterialProxy.h"
#include "engine/render/MeshProxy.h"
#include "engine/resources/TextureProxy.h"
#include "engine/scene/SceneProxy.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/support/DemoFiles.h"
#include "tests/support/HeadlessDevice.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

Bytes fromVector(const std::vector<unsigned char>& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// Sound files of each kind.
Bytes goodImage() {
    return fromVector(demo_files::solidBmp(8, 8, 0x3366CC));
}

Bytes goodMaterial() {
    return "<material>\n"
           "  <diffuse r=\"0.5\" g=\"0.25\"/>\n"
           "  <blend srcblend=\"srcalpha\" dstblend=\"one\"/>\n"
           "  <texture file=\"skin.png\"/>\n"
           "</material>\n";
}

Bytes goodMesh() {
    return enginetest::MeshFile()
        .u32(3)
        .vertex(0, 0, 0)
        .vertex(1, 0, 0)
        .vertex(0, 1, 0)
        .u32(1)
        .submesh("skin.xml", {0, 1, 2})
        .bytes;
}

Bytes goodScene() {
    return "<scene>\n"
           "  <ambient r=\"0.5\"/>\n"
           "  <object name=\"box\" mesh=\"box.mesh\">\n"
           "    <position x=\"1\" y=\"2\" z=\"3\"/>\n"
           "  </object>\n"
           "  <camera name=\"eye\" target=\"box\"/>\n"
           "</scene>\n";
}

Bytes randomBytes(std::size_t count) {
    std::mt19937 generator(20261215u); // fixed seed: the same bytes on every run
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(generator() & 0xFF));
    }
    return bytes;
}

Bytes firstHalf(const Bytes& bytes) {
    return bytes.substr(0, bytes.size() / 2);
}

// A fresh set of proxies on a headless device with the sound files in a data folder; each case
// then breaks one file and loads one name through one proxy.
class BrokenEngineContent : public ::testing::Test {
protected:
    void SetUp() override {
        data.write("skin.png", goodImage());
        data.write("skin.xml", goodMaterial());
        data.write("box.mesh", goodMesh());
        data.write("world.xml", goodScene());
    }

    enginetest::HeadlessDevice device;
    enginetest::DataFolder data;
};

enum class Proxy { texture, material, mesh, scene };

// Loads `name` through a new proxy of the kind; the thrown text, or "" when it loaded.
std::string messageOfLoad(Proxy kind, const std::string& name) {
    try {
        switch (kind) {
        case Proxy::texture: {
            engine::TextureProxy proxy;
            EXPECT_NE(proxy.get(name), nullptr);
            break;
        }
        case Proxy::material: {
            engine::MaterialProxy proxy;
            EXPECT_NE(proxy.get(name), nullptr);
            break;
        }
        case Proxy::mesh: {
            engine::MeshProxy proxy;
            EXPECT_NE(proxy.get(name), nullptr);
            break;
        }
        case Proxy::scene: {
            engine::SceneProxy proxy;
            EXPECT_NE(proxy.get(name), nullptr);
            break;
        }
        }
    } catch (const std::string& message) {
        return message;
    }
    return "";
}

struct Case {
    const char* what;
    Proxy proxy;
    const char* loaded; // the name asked for
    const char* broken; // the file replaced
    std::function<Bytes()> bytes;
    const char* message; // the whole text that reaches the caller
};

TEST_F(BrokenEngineContent, EachFileKindEndsInItsMessageAndLoadsOnceRepaired) {
    const Case cases[] = {
        // Images through the texture proxy.
        {"empty image", Proxy::texture, "skin.png", "skin.png", [] { return Bytes(); },
         "Failed to load skin.png\nfailed to load skin.png"},
        {"truncated image", Proxy::texture, "skin.png", "skin.png",
         [] { return firstHalf(goodImage()); }, "Failed to load skin.png\nfailed to load skin.png"},
        {"random bytes as image", Proxy::texture, "skin.png", "skin.png",
         [] { return randomBytes(512); }, "Failed to load skin.png\nfailed to load skin.png"},
        {"Ogg as image", Proxy::texture, "skin.png", "skin.png",
         [] {
             return fromVector(demo_files::toneOgg(0.1, {{440.0, 0.5f}}));
         },
         "Failed to load skin.png\nfailed to load skin.png"},

        // Material files.
        {"empty material", Proxy::material, "skin.xml", "skin.xml", [] { return Bytes(); },
         "Failed to load skin.xml\nline 0: Error document empty."},
        {"truncated material", Proxy::material, "skin.xml", "skin.xml",
         [] { return firstHalf(goodMaterial()); },
         "Failed to load skin.xml\nline 3: Error parsing Element."},
        {"random bytes as material", Proxy::material, "skin.xml", "skin.xml",
         [] { return randomBytes(512); }, "Failed to load skin.xml\nline 0: Error document empty."},
        {"image as material", Proxy::material, "skin.xml", "skin.xml", goodImage,
         "Failed to load skin.xml\nline 0: Error document empty."},
        {"material naming a damaged image", Proxy::material, "skin.xml", "skin.png",
         [] { return randomBytes(512); },
         "Failed to load skin.xml\nFailed to load skin.png\nfailed to load skin.png"},

        // Mesh files.
        {"empty mesh", Proxy::mesh, "box.mesh", "box.mesh", [] { return Bytes(); },
         "Failed to load box.mesh\nNot a MESH1-file"},
        {"truncated mesh", Proxy::mesh, "box.mesh", "box.mesh",
         [] { return firstHalf(goodMesh()); }, "Failed to load box.mesh\nTruncated MESH1-file"},
        {"random bytes as mesh", Proxy::mesh, "box.mesh", "box.mesh",
         [] { return randomBytes(512); }, "Failed to load box.mesh\nNot a MESH1-file"},
        {"random bytes after the magic", Proxy::mesh, "box.mesh", "box.mesh",
         [] { return "MESH1" + randomBytes(512); },
         "Failed to load box.mesh\nTruncated MESH1-file"},
        {"material as mesh", Proxy::mesh, "box.mesh", "box.mesh", goodMaterial,
         "Failed to load box.mesh\nNot a MESH1-file"},
        {"mesh naming a damaged material", Proxy::mesh, "box.mesh", "skin.xml",
         [] { return firstHalf(goodMaterial()); },
         "Failed to load box.mesh\nFailed to load skin.xml\nline 3: Error parsing Element."},

        // Scene files.
        {"empty scene", Proxy::scene, "world.xml", "world.xml", [] { return Bytes(); },
         "Failed to load world.xml\nline 0: Error document empty."},
        {"truncated scene", Proxy::scene, "world.xml", "world.xml",
         [] { return firstHalf(goodScene()); },
         "Failed to load world.xml\nline 4: Failed to read Element name"},
        {"random bytes as scene", Proxy::scene, "world.xml", "world.xml",
         [] { return randomBytes(512); },
         "Failed to load world.xml\nline 0: Error document empty."},
        {"mesh as scene", Proxy::scene, "world.xml", "world.xml", goodMesh,
         "Failed to load world.xml\nline 0: Error document empty."},
        {"scene naming a damaged mesh", Proxy::scene, "world.xml", "box.mesh",
         [] { return randomBytes(512); },
         "Failed to load world.xml\nFailed to load box.mesh\nNot a MESH1-file"},
        {"scene whose mesh names a damaged image", Proxy::scene, "world.xml", "skin.png",
         [] { return Bytes(); },
         "Failed to load world.xml\nFailed to load box.mesh\nFailed to load skin.xml\n"
         "Failed to load skin.png\nfailed to load skin.png"},
    };
    const std::function<Bytes()> good[] = {goodImage, goodMaterial, goodMesh, goodScene};
    const char* goodNames[] = {"skin.png", "skin.xml", "box.mesh", "world.xml"};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.write(c.broken, c.bytes());
        EXPECT_EQ(messageOfLoad(c.proxy, c.loaded), c.message);
        // A failed load counts nothing: the same name fails again the same way, then loads
        // once its file is sound again.
        EXPECT_EQ(messageOfLoad(c.proxy, c.loaded), c.message);
        for (std::size_t i = 0; i < std::size(goodNames); ++i) {
            if (std::string(goodNames[i]) == c.broken) {
                data.write(c.broken, good[i]());
            }
        }
        EXPECT_EQ(messageOfLoad(c.proxy, c.loaded), "");
    }
}

// A proxy that already holds a resource keeps it when another load of a damaged file fails,
// and the failure leaves the held resource usable.
TEST_F(BrokenEngineContent, AFailedLoadLeavesHeldResourcesAlone) {
    engine::MaterialProxy materials;
    engine::Material* material = materials.get("skin.xml");
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->texture, nullptr);

    data.write("other.xml", "<material>\n  <texture file=\"gone.png\"/>\n</material>\n");
    try {
        materials.get("other.xml");
        ADD_FAILURE() << "a material naming a missing image loaded";
    } catch (const std::string& message) {
        EXPECT_EQ(message,
                  "Failed to load other.xml\nFailed to load gone.png\nfile not found: gone.png");
    }
    EXPECT_EQ(materials.get("skin.xml"), material);
    DWORD levels = material->texture->d3dTexture->GetLevelCount();
    EXPECT_GT(levels, 0u);
}

// A PNG of a few dozen bytes whose header claims `width` × `height` RGB pixels and whose data
// ends within the first row.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    auto be32 = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    // CRC-32 of a chunk's type and data, as PNG wants it.
    auto crc = [](const Bytes& bytes) {
        return crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        const Bytes typed = type + data;
        out += typed;
        be32(out, crc(typed));
    };
    Bytes header;
    be32(header, width);
    be32(header, height);
    header += {8, 2, 0, 0, 0}; // 8-bit RGB, deflate, no filter, no interlace
    // A zlib stream of one stored byte (the first row's filter type): enough to start decoding,
    // far from enough for the picture.
    const Bytes rows = {'\x78', '\x01', '\x01', '\x01', '\x00', '\xFE', '\xFF', '\x00'};
    Bytes png = "\x89PNG\r\n\x1A\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", rows);
    chunk(png, "IEND", Bytes());
    return png;
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The decoder must refuse a picture that the device cannot hold, or that the file's bytes cannot
// carry, from its header, before it allocates for it: otherwise a file of 65 bytes makes it
// allocate and zero the whole claimed picture (805 MB for 16384 × 16384, gigabytes for larger
// claims, and the out-of-memory killer beyond the system's memory).
TEST_F(BrokenEngineContent, AnImageHeaderClaimingAHugePictureIsRefusedBeforeItIsAllocated) {
    struct Claim {
        std::uint32_t width;
        std::uint32_t height;
    };
    const Claim claims[] = {{16385, 16385}, {16384, 16384}, {1, 100000}, {100000, 1}};
    const long before = peakResidentKilobytes();
    for (const Claim& claim : claims) {
        SCOPED_TRACE(std::to_string(claim.width) + " x " + std::to_string(claim.height));
        data.write("huge.png", pngClaiming(claim.width, claim.height));
        EXPECT_EQ(messageOfLoad(Proxy::texture, "huge.png"),
                  "Failed to load huge.png\nfailed to load huge.png");
        const long grownKilobytes = peakResidentKilobytes() - before;
        EXPECT_LT(grownKilobytes, 64L * 1024)
            << "peak resident memory grew by " << grownKilobytes << " kB";
    }
}

} // namespace
