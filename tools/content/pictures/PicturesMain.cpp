// grumblefern-pictures OUT_DIR FONT_DIR [NAME...]: draws the demo's pictures into OUT_DIR
// (all of them, or only the named ones), setting text in the DejaVu fonts found in FONT_DIR.
#include "tools/content/pictures/Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: grumblefern-pictures OUT_DIR FONT_DIR [NAME...]\n");
        return 2;
    }
    const std::string outDir = argv[1];
    const std::vector<std::string> wanted(argv + 3, argv + argc);
    try {
        const auto start = std::chrono::steady_clock::now();
        pictures::Lettering lettering(argv[2]);
        int written = 0;
        for (const pictures::PictureSpec& spec : pictures::demoPictures()) {
            if (!wanted.empty() &&
                std::find(wanted.begin(), wanted.end(), spec.file) == wanted.end())
                continue;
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
