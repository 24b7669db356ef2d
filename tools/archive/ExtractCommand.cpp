// grumblefern-archive x: one entry through the archive reader, to a file or standard output.
// Exit status 0 when found, 1 when not, 2 for wrong usage. The password is never echoed.
#include "tools/archive/Commands.h"

#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int extractUsage() {
    std::fputs("usage: grumblefern-archive x ARCHIVE NAME [-p PASSWORD] [-o FILE]\n", stderr);
    return 2;
}

bool writeAll(std::FILE* out, const unsigned char* data, std::uint32_t size) {
    return (size == 0 || std::fwrite(data, 1, size, out) == size) && std::fflush(out) == 0;
}

} // namespace

int runExtract(int argc, char** argv) {
    const char* archive = nullptr;
    const char* name = nullptr;
    const char* password = nullptr;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            password = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return extractUsage();
        } else if (archive == nullptr) {
            archive = argv[i];
        } else if (name == nullptr) {
            name = argv[i];
        } else {
            return extractUsage();
        }
    }
    if (archive == nullptr || name == nullptr) {
        return extractUsage();
    }

    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    const int found = extractArchiveEntry(&data, &size, name, archive, password);
    if (found != 1) {
        std::fprintf(stderr, "grumblefern-archive: %s: not found in %s (%s)\n", name, archive,
                     archiveReader().failure());
        return 1;
    }

    int status = 0;
    if (outPath == nullptr) {
        if (!writeAll(stdout, data, size)) {
            std::fputs("grumblefern-archive: cannot write to standard output\n", stderr);
            status = 2;
        }
    } else {
        std::FILE* out = std::fopen(outPath, "wb");
        if (out == nullptr || !writeAll(out, data, size)) {
            std::fprintf(stderr, "grumblefern-archive: cannot write %s\n", outPath);
            status = 2;
        }
        if (out != nullptr && std::fclose(out) != 0) {
            status = 2;
        }
    }
    std::free(data);
    return status;
}
