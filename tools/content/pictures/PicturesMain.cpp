// grumblefern-pictures OUT_DIR FONT_DIR [NAME...]: draws the demo's pictures into OUT_DIR
// (all of them, or only the named ones), setting text in the DejaVu fonts found in FONT_DIR.
#include "tools/content/pictures/Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Checks the command line against the catalogue, then paints and saves the wanted pictures one by
// one with a single shared Lettering. Names are checked before any painting, so a misspelt one
// ends the run with nothing written. The exit status is 0 on success, 2 for wrong arguments and 1
// when painting or saving throws a standard exception.
int usageError() {
    std::fprintf(stderr, "usage: grumblefern-pictures OUT_DIR FONT_DIR [NAME...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usageError();
    }
    const std::string outDir = argv[1];
    // With exactly two arguments this range is empty, which the loop below takes as a request for
    // every picture.
    const std::vector<std::string> wanted(argv + 3, argv + argc);
    const std::vector<pictures::PictureSpec> catalogue = pictures::demoPictures();
    for (const std::string& name : wanted) {
        if (std::none_of(catalogue.begin(), catalogue.end(),
                         [&](const pictures::PictureSpec& spec) { return spec.file == name; })) {
            std::fprintf(stderr, "grumblefern-pictures: no picture is called %s\n", name.c_str());
            return usageError();
        }
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        pictures::Lettering lettering(argv[2]);
        int written = 0;
        // Walking the catalogue and not the names keeps its order, and a name given twice is drawn
        // once.
        for (const pictures::PictureSpec& spec : catalogue) {
            if (!wanted.empty() &&
                std::find(wanted.begin(), wanted.end(), spec.file) == wanted.end()) {
                continue;
            }
            pictures::savePng(spec.paint(lettering), outDir + "/" + spec.file);
            ++written;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("grumblefern-pictures: %d pictures in %s, %.2f s\n", written, outDir.c_str(),
                    elapsed.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grumblefern-pictures: %s\n", error.what());
        return 1;
    }
}
