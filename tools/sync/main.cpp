// grumblefern-sync: builds sync data files from the text form of keys and prints them back.
// The text form (README.md): one key per line, "row value interpolate" with interpolate 0 or 1,
// '#' starts a comment, blank lines are ignored, keys in any order, one key per row.
#include "sync/SyncFile.h"
#include "tools/sync/SyncText.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Turns a command line into one of two conversions and an exit status: 0 for success, 1 when
// reading, parsing or writing fails, 2 for a command line it does not understand. Building goes
// from text through a SyncKeyMap to a sync file, and dumping goes the other way through the same
// kind of map. Errors and notes go to stderr, which leaves stdout for the requested text alone.
constexpr const char* kTool = "grumblefern-sync";

const char* const kUsage =
    "usage: grumblefern-sync build TEXT OUT.sync\n"
    "       grumblefern-sync dump FILE.sync\n"
    "\n"
    "Sync data files hold a track's keys as headerless 12-byte little-endian records:\n"
    "row (int32), value (int32), interpolate flag (1 byte), 3 bytes of zero padding.\n"
    "\n"
    "build  reads keys as text and writes them to OUT.sync sorted by row. A malformed\n"
    "       line fails with TEXT:LINE and writes nothing.\n"
    "dump   prints a file's keys as text, in row order, as the demo reads them.\n"
    "\n"
    "Text form, one key per line:\n"
    "    row value interpolate\n"
    "  row, value    decimal signed 32-bit integers\n"
    "  interpolate   1 = slide linearly to the next key's value, 0 = hold until the next key\n"
    "  '#' starts a comment to the end of the line; blank lines are ignored;\n"
    "  keys may come in any order; two keys on one row are an error.\n"
    "Example:\n"
    "    # row value interpolate\n"
    "    0    512   1\n"
    "    128  1024  0\n";

int usageError() {
    std::cerr << kUsage;
    return 2;
}

// The output is not touched until the whole text has parsed, so a bad line leaves an earlier
// OUT.sync as it was.
int build(const std::string& textName, const std::string& outName) {
    std::ifstream in(textName, std::ios::binary);
    if (!in) {
        std::cerr << kTool << ": " << textName << ": cannot open\n";
        return 1;
    }
    std::ostringstream contents;
    // An empty file inserts no characters, which sets failbit on contents but not on in, so it
    // reaches the parser as an empty string.
    contents << in.rdbuf();
    if (in.bad()) {
        std::cerr << kTool << ": " << textName << ": read error\n";
        return 1;
    }
    SyncKeyMap keys;
    SyncTextError error;
    if (!parseSyncText(contents.str(), keys, error)) {
        std::cerr << kTool << ": " << textName << ':' << error.line << ": " << error.reason << '\n';
        return 1;
    }
    if (const SyncWriteResult written = writeSyncFile(outName, keys); !written) {
        std::cerr << kTool << ": " << outName << ": cannot write: " << written.failure << '\n';
        return 1;
    }
    return 0;
}

int dump(const std::string& fileName) {
    SyncKeyMap keys;
    const SyncFileReport report = readSyncFile(fileName, keys);
    if (report.status == SyncFileStatus::missing) {
        std::cerr << kTool << ": " << fileName << ": no such file\n";
        return 1;
    }
    if (report.status == SyncFileStatus::failed) {
        std::cerr << kTool << ": " << fileName << ": cannot read\n";
        return 1;
    }
    // Ignored data is reported but does not change the exit status: a 30-byte file gives two
    // 12-byte records and a note about 6 trailing bytes.
    if (report.duplicateRecords != 0) {
        std::cerr << kTool << ": " << fileName << ": note: " << report.duplicateRecords
                  << " record(s) on rows that already had a key were ignored\n";
    }
    if (report.trailingBytes != 0) {
        std::cerr << kTool << ": " << fileName << ": note: " << report.trailingBytes
                  << " trailing byte(s) of a partial record were ignored\n";
    }
    std::cout << formatSyncText(keys);
    // Buffered output can fail as late as the flush, on a full disk for instance, so the stream is
    // tested only after it.
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    // argc counts the program name and the command too, so two file names make 4; any other count
    // falls through to the usage text.
    if (command == "build" && argc == 4) {
        return build(argv[2], argv[3]);
    }
    if (command == "dump" && argc == 3) {
        return dump(argv[2]);
    }
    return usageError();
}
