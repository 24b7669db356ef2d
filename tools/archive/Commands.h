// The sub-commands of grumblefern-archive. Each takes the arguments after its own name
// (argv[0] is the sub-command) and returns the process exit status: 0 done, 1 failed (with its
// reason on standard error), 2 wrong usage. Each prints its usage for --help.
#pragma once

#include <cstring>

inline constexpr const char* kExtractUsage =
    "usage: grumblefern-archive x ARCHIVE NAME [-p PASSWORD] [-o FILE] [-f]\n"
    "       grumblefern-archive x ARCHIVE [-p PASSWORD] -o DIR [-f]\n";
inline constexpr const char* kListUsage = "usage: grumblefern-archive l ARCHIVE\n";
inline constexpr const char* kAddUsage =
    "usage: grumblefern-archive a ARCHIVE FILE... [-p PASSWORD | --password-file FILE] [-s]\n"
    "                             [-m0..-m5] [-C DIR] [-f]\n";

inline bool isHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// x ARCHIVE NAME [-p PASSWORD] [-o FILE] [-f]: one entry, to the file or to standard output.
// x ARCHIVE [-p PASSWORD] -o DIR [-f]: every entry, into the folder, in one pass.
int runExtract(int argc, char** argv);

// l ARCHIVE: the entries' names, sizes, methods, versions and flags.
int runList(int argc, char** argv);

// a ARCHIVE FILE... [options]: writes an archive (present when the packer is built in).
int runAdd(int argc, char** argv);
