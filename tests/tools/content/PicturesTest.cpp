// The picture generator: the catalogue names exactly the files the demo loads, PNGs round-trip,
// lettering sets real text, and the generated pictures have the demo's sizes and are not blank.
#include "content/ContentNames.h"
#include "tools/content/pictures/Backgrounds.h"
#include "tools/content/pictures/Catalogue.h"
#include "tools/content/pictures/Lettering.h"

#include <SDL.h>
#include <SDL_image.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace pictures;

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Checks the generator partly through PNG files and partly in memory. A picture on disk is decoded
// by loadRgb into 24-bit RGB and read with pixelAt, so the expected colours don't depend on the
// pixel format the file was stored in. The lettering and background tests look at float values
// without touching a PNG. PngFile gives a test a temporary path and deletes it afterwards, while
// GeneratedPictures reads the staging folder and skips when the flash picture is absent.
SurfacePtr loadRgb(const std::string& path) {
    SurfacePtr loaded(IMG_Load(path.c_str()), &SDL_FreeSurface);
    if (!loaded) {
        return SurfacePtr(nullptr, &SDL_FreeSurface);
    }
    // The conversion makes a second surface with its own owner; the decoded one is freed on
    // return. RGB24 puts red, green and blue in that byte order in memory.
    return SurfacePtr(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGB24, 0),
                      &SDL_FreeSurface);
}

// Rows are pitch bytes apart, which may exceed 3 * width because of padding: a 7-pixel row has 21
// bytes of colour. The surface must be RGB24 and x and y inside it, as nothing is checked here.
const Uint8* pixelAt(const SDL_Surface& surface, int x, int y) {
    return static_cast<const Uint8*>(surface.pixels) + y * surface.pitch + 3 * x;
}

TEST(Catalogue, NamesEveryPictureTheDemoLoadsInIndexOrder) {
    std::vector<std::string> names;
    for (const PictureSpec& spec : demoPictures()) {
        names.push_back(spec.file);
    }
    EXPECT_EQ(names, std::vector<std::string>(demo_content::kAllPictures.begin(),
                                              demo_content::kAllPictures.end()));
}

class PngFile : public ::testing::Test {
protected:
    // remove() returns false for a file that doesn't exist, so a test that never writes path_
    // still tears down without an error.
    void TearDown() override { std::filesystem::remove(path_); }
    // The process id keeps test processes running side by side from overwriting each other's file.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("grumblefern-picture-test-" + std::to_string(::getpid()) + ".png"))
                            .string();
};

TEST_F(PngFile, SavedCanvasReadsBackWithItsColours) {
    Canvas canvas(7, 5, {1.0f, 1.0f, 1.0f});
    canvas.at(2, 3) = {1.0f, 0.5f, 0.0f};
    canvas.at(6, 4) = {-1.0f, 2.0f, 0.2f}; // out of range: clamped
    savePng(canvas, path_);
    const SurfacePtr image = loadRgb(path_);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->w, 7);
    EXPECT_EQ(image->h, 5);
    struct Case {
        int x, y;
        Uint8 r, g, b;
    };
    // Channels are scaled by 255 and rounded: 0.5 gives 127.5 and so 128, where truncation would
    // give 127; 0.2 gives 51. The clamped pixel ends at 0 and 255.
    for (const Case& c :
         {Case{0, 0, 255, 255, 255}, Case{2, 3, 255, 128, 0}, Case{6, 4, 0, 255, 51}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const Uint8* p = pixelAt(*image, c.x, c.y);
        EXPECT_EQ(p[0], c.r);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.b);
    }
}

TEST_F(PngFile, UnwritablePathIsReported) {
    EXPECT_THROW(savePng(Canvas(2, 2), "/nonexistent-folder/x.png"), std::runtime_error);
}

TEST(Lettering, SetsALineOfTextAsCoverage) {
    Lettering lettering(GRUMBLEFERN_FONT_DIR);
    const TextMask mask = lettering.render({"DejaVuSans-Bold.ttf", 40}, "GRUMBLEFERN");
    EXPECT_GT(mask.width, 5 * mask.height);
    float inked = 0.0f;
    for (float coverage : mask.coverage) {
        ASSERT_GE(coverage, 0.0f);
        ASSERT_LE(coverage, 1.0f);
        inked += coverage;
    }
    // The mean coverage: an empty mask would give 0 and a solid box 1, so the bounds below rule
    // out both.
    const float share = inked / static_cast<float>(mask.coverage.size());
    EXPECT_GT(share, 0.1f);
    EXPECT_LT(share, 0.7f);
}

TEST(Lettering, MissingFontIsReportedWithItsPath) {
    // Constructed outside the try block, so the constructor must accept a missing folder; the
    // error is expected from render().
    Lettering lettering("/nonexistent-fonts");
    try {
        lettering.render({"DejaVuSans.ttf", 12}, "x");
        FAIL() << "no error for a missing font";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-fonts/DejaVuSans.ttf"),
                  std::string::npos);
    }
}

TEST(Backgrounds, GlitchedFramesAreRepeatableAndDifferFromTheSource) {
    const Canvas source = plasma(64, 48, 0.3f);
    const Canvas first = glitched(source, 2), again = glitched(source, 2),
                 other = glitched(source, 1);
    int changed = 0, differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(first.at(x, y).r, again.at(x, y).r);
            changed += first.at(x, y).g != source.at(x, y).g;
            differing += first.at(x, y).g != other.at(x, y).g;
        }
    }
    // Integer division makes the bound 307 of 3072 pixels, for the change from the source and for
    // the change between the two glitch arguments.
    EXPECT_GT(changed, 64 * 48 / 10);
    EXPECT_GT(differing, 64 * 48 / 10);
}

// Checks of the pictures the build generated, when it did.
class GeneratedPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // This one file stands for the whole set: once it exists, any other missing picture is a
        // failure and not a skip.
        if (!std::filesystem::exists(dir_ + "/" + demo_content::kFlashPicture)) {
            GTEST_SKIP() << "no generated pictures in " << dir_;
        }
    }
    std::string dir_ = GRUMBLEFERN_CONTENT_STAGING_DIR;
};

TEST_F(GeneratedPictures, HaveTheDemoSizesAndAreNotBlank) {
    for (const PictureSpec& spec : demoPictures()) {
        SCOPED_TRACE(spec.file);
        const SurfacePtr image = loadRgb(dir_ + "/" + spec.file);
        ASSERT_NE(image, nullptr) << IMG_GetError();
        const bool banner = spec.file == demo_content::kBannerPicture;
        EXPECT_EQ(image->w, banner ? 10240 : 640);
        EXPECT_EQ(image->h, 480);
        // The flash picture is a single colour, so it would fail the shade count; WhiteIsPureWhite
        // checks it instead.
        if (spec.file == demo_content::kFlashPicture) {
            continue;
        }
        std::set<int> shades;
        // Every seventh pixel each way gives 92 × 69 = 6348 samples for a 640 × 480 picture,
        // plenty to find 200 shades.
        for (int y = 0; y < image->h; y += 7) {
            for (int x = 0; x < image->w; x += 7) {
                const Uint8* p = pixelAt(*image, x, y);
                shades.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        }
        EXPECT_GT(shades.size(), 200u);
    }
}

TEST_F(GeneratedPictures, WhiteIsPureWhite) {
    const SurfacePtr image = loadRgb(dir_ + "/" + demo_content::kFlashPicture);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < image->h; ++y) {
        for (int x = 0; x < image->w; ++x) {
            const Uint8* p = pixelAt(*image, x, y);
            // The bitwise AND is 255 only when all three channels are; a single 254 would make it
            // 254.
            ASSERT_EQ(p[0] & p[1] & p[2], 255) << x << "," << y;
        }
    }
}

} // namespace
