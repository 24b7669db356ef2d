// grumblefern-archive x: one entry through the archive reader, streamed to a file as it is
// decoded (or, once checked, to standard output); or every entry into a folder in one pass. A file
// is written beside its final name and moved there only once the entry passed its CRC check, so a
// failed extraction leaves no partial file; an existing file is replaced only with -f. Names from
// the archive are checked before anything is written: no absolute paths, no "..", and no writing
// through symbolic links. Exit status 0 when everything was extracted, 1 when something failed
// (its reason on standard error), 2 for wrong usage. The password is never echoed.
#include "tools/archive/Commands.h"

#include "datafile/ArchiveDirectory.h"
#include "datafile/ArchiveReader.h"
#include "tools/archive/Progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ExtractOptions {
    const char* archive = nullptr;
    const char* name = nullptr;
    const char* password = nullptr;
    const char* outPath = nullptr;
    bool force = false;
};

// Parses the arguments; 0 to go on, else the exit status (usage or help).
int parseArguments(int argc, char** argv, ExtractOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (isHelp(arg)) {
            std::fputs(kExtractUsage, stdout);
            return -1;
        }
        if (std::strcmp(arg, "-p") == 0 && i + 1 < argc) {
            o.password = argv[++i];
        } else if (std::strcmp(arg, "-o") == 0 && i + 1 < argc) {
            o.outPath = argv[++i];
        } else if (std::strcmp(arg, "-f") == 0) {
            o.force = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fputs(kExtractUsage, stderr);
            return 2;
        } else if (o.archive == nullptr) {
            o.archive = arg;
        } else if (o.name == nullptr) {
            o.name = arg;
        } else {
            std::fputs(kExtractUsage, stderr);
            return 2;
        }
    }
    // Every entry needs a folder to go to.
    if (o.archive == nullptr || (o.name == nullptr && o.outPath == nullptr)) {
        std::fputs(kExtractUsage, stderr);
        return 2;
    }
    return 0;
}

// Writes the bytes to an open file as they come, with a progress bar for large entries.
class FileSink final : public EntrySink {
public:
    FileSink(std::FILE* file, std::string shownName, bool showProgress)
        : file_(file), name_(std::move(shownName)), showProgress_(showProgress) {}

    bool begin(std::uint32_t size, std::uint32_t) override {
        progress_ = std::make_unique<Progress>("extracting", showProgress_ ? size : 0);
        return true;
    }
    bool put(const std::uint8_t* bytes, std::size_t count) override {
        if (std::fwrite(bytes, 1, count, file_) != count) {
            reason_ = "cannot write " + name_ + ": " + std::strerror(errno);
            return false;
        }
        written_ += count;
        progress_->update(written_);
        return true;
    }
    const char* failure() const override { return reason_.c_str(); }

    // Flushes what is buffered; false (with the reason) when the file refuses it.
    bool finish() {
        progress_.reset();
        if (std::fflush(file_) != 0) {
            reason_ = "cannot write " + name_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::FILE* file_;
    std::string name_;
    bool showProgress_;
    std::string reason_;
    std::uint64_t written_ = 0;
    std::unique_ptr<Progress> progress_;
};

// A file being written under a temporary name in its folder (`folder`, a descriptor), moved
// to its final name by commit() and removed otherwise.
class PendingFile {
public:
    PendingFile(int folder, std::string finalName) : folder_(folder), final_(std::move(finalName)) {
        const std::string base = final_.substr(final_.find_last_of('/') + 1);
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = final_.substr(0, final_.size() - base.size()) + "." + base + ".partial" +
                    std::to_string(getpid()) + "-" + std::to_string(attempt);
            fd_ = openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0) {
            file_ = fdopen(fd_, "wb");
        }
    }
    ~PendingFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
        if (fd_ >= 0 && !committed_) {
            unlinkat(folder_, temp_.c_str(), 0);
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* file() const { return file_; }

    // Closes the file and moves it to its final name; false with errno set when that fails.
    bool commit() {
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0 || renameat(folder_, temp_.c_str(), folder_, final_.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    int folder_;
    std::string final_;
    std::string temp_;
    int fd_ = -1;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

bool existsAt(int folder, const std::string& name) {
    struct stat st {};
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int failWith(const std::string& message) {
    std::fprintf(stderr, "grumblefern-archive: %s\n", message.c_str());
    return 1;
}

// Standard output cannot take back what it was given, so it gets the entry only once the
// entry passed its CRC check, from memory.
int extractToStandardOutput(const ExtractOptions& o) {
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (extractArchiveEntry(&data, &size, o.name, o.archive, o.password) != 1) {
        return failWith(std::string(o.name) + " in " + o.archive + ": " +
                        archiveReader().failure());
    }
    const bool written = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
    std::free(data);
    return written ? 0 : failWith("cannot write to standard output");
}

int extractToFile(const ExtractOptions& o) {
    const std::string path = o.outPath;
    if (!o.force && existsAt(AT_FDCWD, path)) {
        return failWith(path + " exists (give -f to replace it)");
    }
    PendingFile pending(AT_FDCWD, path);
    if (pending.file() == nullptr) {
        return failWith("cannot create " + path + ": " + std::strerror(errno));
    }
    FileSink sink(pending.file(), path, true);
    if (!archiveReader().extract(sink, o.name, o.archive, o.password)) {
        return failWith(std::string(o.name) + " in " + o.archive + ": " +
                        archiveReader().failure());
    }
    if (!sink.finish()) {
        return failWith(sink.failure());
    }
    if (!pending.commit()) {
        return failWith("cannot create " + path + ": " + std::strerror(errno));
    }
    return 0;
}

// The relative path an archive name is written to under the folder ('\' and '/' both separate
// folders), or empty when the name is absolute, climbs out with "..", or names nothing.
std::string safePathFor(const std::string& stored) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= stored.size(); ++i) {
        const char c = i < stored.size() ? stored[i] : '/';
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part.empty() && i == 0) {
            return {}; // absolute
        }
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    if (parts.empty() || parts[0].find(':') != std::string::npos) {
        return {}; // nothing, or a drive ("C:")
    }
    std::string path;
    for (const std::string& p : parts) {
        path += path.empty() ? p : "/" + p;
    }
    return path;
}

// Every entry into the folder, each in the one pass of the reader.
class FolderWriter final : public EntryVisitor {
public:
    FolderWriter(int folder, bool force, std::uint64_t total)
        : folder_(folder), force_(force), progress_("extracting", total) {}

    EntrySink* open(const std::string& name, const BlockHeader& header) override {
        current_ = name;
        const std::string path = safePathFor(name);
        if (path.empty()) {
            return refuse("not extracted: an absolute path or one with \"..\"");
        }
        const std::size_t slash = path.find_last_of('/');
        parent_ = slash == std::string::npos ? -1 : openFolders(path.substr(0, slash));
        const int at = slash == std::string::npos ? folder_ : parent_;
        if (at < 0) {
            return refuse("not extracted: its folder cannot be made, or is a symbolic link");
        }
        const std::string base = path.substr(slash + 1);
        if (!force_ && existsAt(at, base)) {
            closeParent();
            return refuse("exists (give -f to replace it)");
        }
        pending_ = std::make_unique<PendingFile>(at, base);
        if (pending_->file() == nullptr) {
            const std::string reason = std::strerror(errno);
            pending_.reset();
            closeParent();
            return refuse("cannot create: " + reason);
        }
        sink_ = std::make_unique<FileSink>(pending_->file(), name, false);
        done_ += header.unpackedSize;
        return sink_.get();
    }

    void close(const char* failure) override {
        std::string reason = failure != nullptr ? failure : "";
        if (reason.empty() && !sink_->finish()) {
            reason = sink_->failure();
        }
        if (reason.empty() && !pending_->commit()) {
            reason = std::string("cannot create: ") + std::strerror(errno);
        }
        sink_.reset();
        pending_.reset();
        closeParent();
        if (!reason.empty()) {
            report(reason);
        }
        progress_.update(done_);
    }

    bool allExtracted() const { return failures_ == 0; }

private:
    EntrySink* refuse(const std::string& reason) {
        report(reason);
        return nullptr;
    }

    void report(const std::string& reason) {
        ++failures_;
        std::string shown = current_;
        for (char& c : shown) {
            c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
        std::fprintf(stderr, "grumblefern-archive: %s: %s\n", shown.c_str(), reason.c_str());
    }

    // Opens (making them where missing) the folders of `path` under the folder, never
    // following a symbolic link; -1 when one cannot be made or opened.
    int openFolders(const std::string& path) {
        int at = dup(folder_);
        std::size_t from = 0;
        while (at >= 0 && from <= path.size()) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            const std::string part = path.substr(from, slash - from);
            mkdirat(at, part.c_str(), 0755);
            const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            ::close(at);
            at = next;
            from = slash + 1;
        }
        return at;
    }

    void closeParent() {
        if (parent_ >= 0) {
            ::close(parent_);
            parent_ = -1;
        }
    }

    int folder_;
    bool force_;
    Progress progress_;
    std::uint64_t done_ = 0;
    std::string current_;
    int parent_ = -1;
    std::unique_ptr<PendingFile> pending_;
    std::unique_ptr<FileSink> sink_;
    int failures_ = 0;
};

int extractAll(const ExtractOptions& o) {
    ArchiveListing listing;
    listArchiveEntries(o.archive, listing);
    std::uint64_t total = 0;
    for (const ArchiveEntryInfo& e : listing.entries) {
        total += e.header.unpackedSize;
    }
    mkdir(o.outPath, 0755);
    const int folder = open(o.outPath, O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        return failWith(std::string("cannot open the folder ") + o.outPath + ": " +
                        std::strerror(errno));
    }
    FolderWriter writer(folder, o.force, total);
    const bool walked = archiveReader().extractAll(writer, o.archive, o.password);
    ::close(folder);
    if (!walked) {
        return failWith(std::string(o.archive) + ": " + archiveReader().failure());
    }
    return writer.allExtracted() ? 0 : 1;
}

} // namespace

int runExtract(int argc, char** argv) {
    ExtractOptions o;
    const int status = parseArguments(argc, argv, o);
    if (status != 0) {
        return status < 0 ? 0 : status;
    }
    if (o.name == nullptr) {
        return extractAll(o);
    }
    return o.outPath == nullptr ? extractToStandardOutput(o) : extractToFile(o);
}
