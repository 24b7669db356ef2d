// grumblefern-archive: extracts, lists and writes the content archive.
// Dispatches to one sub-command per file. --help prints the usage to standard output and exits
// 0; wrong usage prints it to standard error and exits 2.
#include "tools/archive/Commands.h"

#include <cstdio>
#include <cstring>

namespace {

int usage(std::FILE* out, int status) {
    std::fputs(kExtractUsage, out);
    std::fputs(kListUsage, out);
    std::fputs(kAddUsage, out);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage(stderr, 2);
    }
    const char* command = argv[1];
    if (isHelp(command)) {
        return usage(stdout, 0);
    }
    if (std::strcmp(command, "x") == 0) {
        return runExtract(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "l") == 0) {
        return runList(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "a") == 0) {
        return runAdd(argc - 1, argv + 1);
    }
    return usage(stderr, 2);
}
