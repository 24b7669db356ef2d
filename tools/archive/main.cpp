// grumblefern-archive: extracts, lists and writes the content archive.
// Dispatches to one sub-command per file.
#include "tools/archive/Commands.h"

#include <cstdio>
#include <cstring>

namespace {

int usage() {
    std::fputs(
        "usage: grumblefern-archive x ARCHIVE NAME [-p PASSWORD] [-o FILE]\n"
        "       grumblefern-archive l ARCHIVE\n"
        "       grumblefern-archive a ARCHIVE FILE... [-p PASSWORD] [-s] [-m0..-m5] [-C DIR]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const char* command = argv[1];
    if (std::strcmp(command, "x") == 0) {
        return runExtract(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "l") == 0) {
        return runList(argc - 1, argv + 1);
    }
    if (std::strcmp(command, "a") == 0) {
        return runAdd(argc - 1, argv + 1);
    }
    return usage();
}
