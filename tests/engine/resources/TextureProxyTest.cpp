// Textures through the texture proxy on a headless software device: the loader's messages,
// one decode shared by name, and the device texture released exactly once.
#include "engine/resources/TextureProxy.h"
#include "tests/datafile/TestArchive.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/engine/support/Images.h"
#include "tests/support/HeadlessDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using enginetest::DataFolder;
using enginetest::HeadlessDevice;
using enginetest::makeBmp;

// GoogleTest builds a new fixture object for each test, so a device and a data folder made here
// are not carried over from one test to the next.
class TextureProxyTest : public ::testing::Test {
protected:
    HeadlessDevice device;
    DataFolder data;
};

TEST_F(TextureProxyTest, FailuresGiveTwoLineMessages) {
    struct Case {
        const char* what;
        const char* bytes; // null: no file
        const char* expected;
        bool damagedInArchive = false; // the archive holds pic.png with a wrong CRC
    };
    // In these messages the first line names the requested file and the second gives the cause. An
    // absent file and an undecodable one differ in the second line, and a damaged archive entry
    // adds its reason in brackets.
    const Case cases[] = {
        {"missing image", nullptr, "Failed to load pic.png\nfile not found: pic.png"},
        {"not an image", "this is plain text, not a picture",
         "Failed to load pic.png\nfailed to load pic.png"},
        {"empty file", "", "Failed to load pic.png\nfailed to load pic.png"},
        {"a cut-off image", "BM\x36\x00\x00", "Failed to load pic.png\nfailed to load pic.png"},
        {"damaged in the archive, no loose file", nullptr,
         "Failed to load pic.png\nfile not found: pic.png (in the archive: CRC mismatch)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolder folder;
        // An empty string is not null, so "empty file" writes a file of zero bytes while "missing
        // image" writes none. The pointer carries no length, so the content ends at the first zero
        // byte: the cut-off image is the three bytes "BM6".
        if (c.bytes != nullptr) {
            folder.write("pic.png", c.bytes);
        }
        if (c.damagedInArchive) {
            testing_archive::Entry entry;
            entry.name = "pic.png";
            entry.content = testing_archive::bytesOf("picture");
            entry.packed = entry.content;
            entry.crcOverride = 0x12345678;
            folder.write("content.rar", testing_archive::Archive().file(entry).bytes());
            // The archive path is the loose-file pattern with "%s" (two characters) replaced,
            // which puts content.rar where loose files are looked for. The pattern must contain
            // "%s", since replace throws when find returns npos.
            std::string archive = dataFileSettings().looseFilePattern;
            archive.replace(archive.find("%s"), 2, "content.rar");
            dataFileSettings().archiveName = archive;
        }
        engine::TextureProxy proxy;
        try {
            proxy.get("pic.png");
            ADD_FAILURE() << "no exception";
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.expected);
        }
    }
}

TEST_F(TextureProxyTest, DecodesTheImageAtItsOwnSize) {
    // Width and height differ and neither is a power of two, so swapped sides or a size rounded up
    // to 8 by 4 would show.
    data.write("wide.bmp", makeBmp(5, 3, 255, 0, 0));
    engine::TextureProxy proxy;
    engine::Texture* texture = proxy.get("wide.bmp");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->d3dTexture, nullptr);
    D3DSURFACE_DESC description{};
    ASSERT_EQ(texture->d3dTexture->GetLevelDesc(0, &description), D3D_OK);
    EXPECT_EQ(description.Width, 5u);
    EXPECT_EQ(description.Height, 3u);
}

TEST_F(TextureProxyTest, TwoProxiesShareOneDecodeAndTheLastReleasesItOnce) {
    data.write("shared.bmp", makeBmp(4, 4, 0, 255, 0));
    auto first = std::make_unique<engine::TextureProxy>();
    auto second = std::make_unique<engine::TextureProxy>();
    engine::Texture* a = first->get("shared.bmp");
    engine::Texture* b = second->get("shared.bmp");
    engine::Texture* c = first->get("shared.bmp");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);

    // Our own reference lets the texture outlive the proxies, so its count can be read.
    IDirect3DTexture9* d3dTexture = a->d3dTexture;
    // AddRef returns the new count: one for the Texture plus one for this test makes 2.
    EXPECT_EQ(d3dTexture->AddRef(), 2u) << "one decode, one reference held by the Texture";

    // The file is gone now: a further get must not need it.
    data.write("shared.bmp", "");
    first.reset();
    EXPECT_EQ(second->get("shared.bmp"), b);
    // The count is now the Texture's one plus two of ours. The Release below gives back the extra
    // one.
    EXPECT_EQ(d3dTexture->AddRef(), 3u) << "still held by the Texture";
    EXPECT_EQ(d3dTexture->Release(), 2u);

    second.reset();
    // Destroying the last proxy takes the count from 2 to 1, and our own Release takes it to 0. A
    // Texture that kept its reference would leave 1 here.
    EXPECT_EQ(d3dTexture->Release(), 0u) << "the Texture released its reference exactly once";
}

TEST_F(TextureProxyTest, DestroyedTextureLoadsAgainFromTheFile) {
    // The first image is 2 pixels wide and its replacement 8. The inner scope destroys the sole
    // proxy between the two writes, so a width of 2 at the end would mean the old texture had
    // outlived it.
    data.write("again.bmp", makeBmp(2, 2, 0, 0, 255));
    {
        engine::TextureProxy proxy;
        proxy.get("again.bmp");
    }
    data.write("again.bmp", makeBmp(8, 2, 0, 0, 255));
    engine::TextureProxy proxy;
    engine::Texture* texture = proxy.get("again.bmp");
    D3DSURFACE_DESC description{};
    ASSERT_EQ(texture->d3dTexture->GetLevelDesc(0, &description), D3D_OK);
    EXPECT_EQ(description.Width, 8u);
}

} // namespace
