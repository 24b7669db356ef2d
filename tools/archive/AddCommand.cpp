// grumblefern-archive a: packs files into a new archive in the RAR 2.0 layout.
//   a ARCHIVE FILE... [-p PASSWORD | --password-file FILE] [-s] [-m0..-m5] [-C DIR] [-f]
// It never adds to an archive: an existing archive is replaced only with -f, and an existing
// file that is not an archive never.
// Options may come before or after the file names ("--" ends them); -pPASSWORD works as well.
// --password-file reads the password from the file's first line, so that build scripts need
// not put it on a command line that build logs show. Each file is stored under the path it
// was given (read relative to DIR, or the working folder), with '\' between its folders.
// Files are read and packed one at a time and go straight into the archive being written, so
// packing holds one file and its packed bytes at a time. Exit status 0 on success, 1 when a
// file or the archive fails, 2 for wrong usage. The password is never echoed and its copies
// are cleared after use.
#include "tools/archive/Commands.h"

#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveFormat.h"
#include "tools/archive/Progress.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultLevel = 3;

int addUsage() {
    std::fputs(kAddUsage, stderr);
    return 2;
}

int failWith(const std::string& message) {
    std::fprintf(stderr, "grumblefern-archive: %s\n", message.c_str());
    return 1;
}

// Holds a password and clears it when done.
struct Secret {
    std::string value;
    ~Secret() {
        if (!value.empty()) {
            clearSecret(value.data(), value.size());
        }
    }
};

// The stored name for a path given on the command line: '/' becomes '\', "." parts and
// repeated separators are dropped. Empty when the path is absolute, climbs out with "..",
// or names no file.
std::string storedNameFor(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return {};
    }
    std::string name;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        const std::string part = path.substr(i, slash - i);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            if (!name.empty()) {
                name += '\\';
            }
            name += part;
        } else if (slash == path.size() && !path.empty() && path.back() == '/') {
            return {}; // "dir/": a folder, not a file
        }
        i = slash + 1;
    }
    return name;
}

// The first line of a file (without its line break) as the password; false when unreadable.
bool readPasswordFile(const std::string& path, Secret& password) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        password.value.push_back(static_cast<char>(c));
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (!password.value.empty() && password.value.back() == '\r') {
        password.value.pop_back();
    }
    return !failed;
}

std::string joinPath(const std::string& folder, const std::string& path) {
    if (folder.empty()) {
        return path;
    }
    return folder.back() == '/' ? folder + path : folder + '/' + path;
}

// The size of a regular file; an error text when it is missing or not a regular file.
std::string statInput(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return path + ": not a regular file";
    }
    return {};
}

// Reads a regular file whole, with its time and attributes; an error text on failure.
std::string readInput(const std::string& path, packer::ArchiveInput& in) {
    struct stat st {};
    std::string error = statInput(path, st);
    if (!error.empty()) {
        return error;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    in.data.clear();
    // Room for the whole file at once: growing by doubling would hold up to twice its size.
    in.data.reserve(static_cast<std::size_t>(st.st_size));
    unsigned char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        in.data.insert(in.data.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        return "cannot read " + path;
    }
    std::tm local{};
    const std::time_t mtime = st.st_mtime;
    if (localtime_r(&mtime, &local) != nullptr) {
        in.dosTime = packer::dosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                         local.tm_hour, local.tm_min, local.tm_sec);
    }
    constexpr std::uint32_t kAttributeArchive = 0x20;
    constexpr std::uint32_t kAttributeReadOnly = 0x01;
    in.attributes = kAttributeArchive | ((st.st_mode & S_IWUSR) ? 0u : kAttributeReadOnly);
    return {};
}

// The archive being written: beside its final place until it is complete, then moved there, so
// a failure never leaves a half-written archive or spoils an existing one.
class PartialArchive {
public:
    explicit PartialArchive(std::string path)
        : path_(std::move(path)), partial_(path_ + ".partial") {}
    ~PartialArchive() {
        if (file_ != nullptr) {
            std::fclose(file_);
            std::remove(partial_.c_str());
        }
    }
    PartialArchive(const PartialArchive&) = delete;
    PartialArchive& operator=(const PartialArchive&) = delete;

    std::string open() {
        file_ = std::fopen(partial_.c_str(), "wb");
        return file_ != nullptr ? std::string()
                                : "cannot create " + partial_ + ": " + std::strerror(errno);
    }

    // Fails (throws a standard string) when the bytes cannot be written.
    void write(const std::uint8_t* bytes, std::size_t count) {
        if (std::fwrite(bytes, 1, count, file_) != count) {
            throw "cannot write " + partial_;
        }
    }

    std::string finish() {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            std::remove(partial_.c_str());
            return "cannot write " + partial_;
        }
        if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            std::remove(partial_.c_str());
            return "cannot create " + path_ + ": " + reason;
        }
        return {};
    }

private:
    std::string path_;
    std::string partial_;
    std::FILE* file_ = nullptr;
};

// Packs the files one at a time into the open archive; an error text on failure.
std::string packFiles(PartialArchive& archive, const std::vector<std::string>& files,
                      const std::vector<std::string>& storedNames, const std::string& folder,
                      const packer::PackOptions& options) {
    try {
        packer::ArchiveWriter writer(options,
                                     [&archive](const std::uint8_t* bytes, std::size_t count) {
                                         archive.write(bytes, count);
                                     });
        for (std::size_t i = 0; i < files.size(); ++i) {
            packer::ArchiveInput in;
            in.storedName = storedNames[i];
            const std::string error = readInput(joinPath(folder, files[i]), in);
            if (!error.empty()) {
                return error;
            }
            writer.add(in);
        }
    } catch (const std::string& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return "not enough memory to pack the files";
    }
    return {};
}

// Why the archive's path must not be written, or empty: an existing file that is not an
// archive is never replaced, an existing archive only with -f.
std::string replaceRefusal(const std::string& path, bool force) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return {};
    }
    unsigned char marker[kArchiveMarkerSize] = {};
    const bool isArchive =
        std::fread(marker, 1, sizeof marker, f) == sizeof marker && isArchiveMarker(marker);
    std::fclose(f);
    if (!isArchive) {
        return path + " exists and is not an archive: not replaced";
    }
    if (!force) {
        return path + " exists (give -f to replace it; files are never added to an archive)";
    }
    return {};
}

} // namespace

int runAdd(int argc, char** argv) {
    std::string archive;
    std::vector<std::string> files;
    std::string folder;
    Secret password;
    packer::PackOptions options;
    options.level = kDefaultLevel;
    bool optionsEnded = false;
    bool passwordGiven = false;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            if (isHelp(arg)) {
                std::fputs(kAddUsage, stdout);
                return 0;
            }
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(arg, "-p") == 0) {
                if (i + 1 >= argc) {
                    return addUsage();
                }
                password.value = argv[++i];
                passwordGiven = true;
            } else if (arg[1] == 'p' && arg[2] != '\0') {
                // -pPASSWORD, as RAR itself takes it.
                password.value = arg + 2;
                passwordGiven = true;
            } else if (std::strcmp(arg, "--password-file") == 0) {
                if (i + 1 >= argc) {
                    return addUsage();
                }
                const std::string path = argv[++i];
                password.value.clear();
                if (!readPasswordFile(path, password)) {
                    return failWith("cannot read the password file " + path);
                }
                passwordGiven = true;
            } else if (std::strcmp(arg, "-f") == 0) {
                force = true;
            } else if (std::strcmp(arg, "-s") == 0) {
                options.solid = true;
            } else if (std::strcmp(arg, "-C") == 0) {
                if (i + 1 >= argc) {
                    return addUsage();
                }
                folder = argv[++i];
            } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == '\0') {
                options.level = arg[2] - '0';
            } else {
                std::fprintf(stderr, "grumblefern-archive: unknown option %s\n", arg);
                return addUsage();
            }
        } else if (archive.empty()) {
            archive = arg;
        } else {
            files.push_back(arg);
        }
    }
    if (archive.empty() || files.empty()) {
        return addUsage();
    }
    if (passwordGiven && password.value.empty()) {
        return failWith("empty password (leave out -p for an archive without one)");
    }
    const std::string refusal = replaceRefusal(archive, force);
    if (!refusal.empty()) {
        return failWith(refusal);
    }

    // Every name and file is checked before the archive is begun.
    std::vector<std::string> storedNames;
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        storedNames.push_back(storedNameFor(file));
        if (storedNames.back().empty()) {
            return failWith(file + ": give a relative path to a file, without \"..\"");
        }
        struct stat st {};
        const std::string error = statInput(joinPath(folder, file), st);
        if (!error.empty()) {
            return failWith(error);
        }
        total += static_cast<std::uint64_t>(st.st_size);
    }
    try {
        packer::checkEntryNames(storedNames);
    } catch (const std::string& e) {
        return failWith(e);
    }

    options.password = password.value;
    Progress progress("packing", total);
    options.progress = [&progress](std::uint64_t done) { progress.update(done); };
    PartialArchive out(archive);
    std::string error = out.open();
    if (error.empty()) {
        error = packFiles(out, files, storedNames, folder, options);
    }
    if (!options.password.empty()) {
        clearSecret(options.password.data(), options.password.size());
    }
    if (error.empty()) {
        error = out.finish();
    }
    if (!error.empty()) {
        return failWith(error);
    }
    return 0;
}
