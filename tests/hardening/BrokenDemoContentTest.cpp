// The real executable, run headless (SDL's dummy video and audio drivers) in a scratch folder of
// small content, with one of its own files damaged in turn: an image, the music, a sync file and
// the archive "quillmoss", each replaced by an empty file, a truncated copy, random bytes and a
// file of another format. A damaged image or music file must end start-up with its message on
// standard error and status 1; a damaged sync file or archive reads as absent, so the demo runs
// and ends with status 0 when asked to (SIGTERM, which the window layer turns into WM_CLOSE).
// Whatever happens, every sync file afterwards holds whole records - the keys read, sorted, with
// the sentinels - or is as it was; the archive is never changed.
#include "tests/support/DemoFiles.h"
#include "tests/support/Spawn.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

// Generous: the sanitizer build on a busy machine starts slowly.
constexpr auto kStartLimit = 90s;
constexpr auto kEndLimit = 60s;
constexpr auto kRunningTime = 1500ms;

// Every picture but the banner, which is drawn wider.
const std::vector<std::string> kPictures = [] {
    std::vector<std::string> names;
    for (const std::string name : demo_content::kAllPictures) {
        if (name != demo_content::kBannerPicture) {
            names.push_back(name);
        }
    }
    return names;
}();
const std::string kBanner = demo_content::kBannerPicture;
const char* const kMusic = demo_content::kMusic;
const std::string kValueFile = demo_files::syncFileName(demo_content::kValueTrack);
const std::string kIndexFile = demo_files::syncFileName(demo_content::kIndexTrack);
const std::string kSyncFiles[] = {kValueFile, kIndexFile,
                                  demo_files::syncFileName(demo_content::kFlashTrack)};

Bytes randomBytes(std::size_t count) {
    std::mt19937 generator(1215u); // fixed seed: the same bytes on every run
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<unsigned char>(generator() & 0xFF));
    }
    return bytes;
}

Bytes prefix(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

Bytes picture() {
    return demo_files::solidBmp(16, 12, 0x336699);
}

Bytes music() {
    return demo_files::toneOgg(2.0, {{demo_files::binFrequency(12), 0.3f}});
}

// Keys that move through several pictures, scales and flashes within the first seconds.
Bytes syncKeys(const std::string& file) {
    if (file == kValueFile) {
        return demo_files::syncFile({{0, 256, true}, {16, -512, false}});
    }
    if (file == kIndexFile) {
        return demo_files::syncFile({{8, 15, false}, {0, 3, false}, {24, 18, false}});
    }
    return demo_files::syncFile({{4, 1, false}, {12, 1, false}, {12, 7, true}});
}

// What the sync layer must write back for a file that read as `bytes`: every whole record (the
// first of a row wins), sorted by row, with the sentinels added where missing.
Bytes writtenBack(const Bytes& bytes) {
    auto word = [&](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                         static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    std::map<std::int32_t, demo_files::SyncKey> keys;
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12) {
        keys.emplace(word(at), demo_files::SyncKey{word(at), word(at + 4), bytes[at + 8] != 0});
    }
    keys.emplace(INT32_MIN, demo_files::SyncKey{INT32_MIN, 0, false});
    keys.emplace(INT32_MAX, demo_files::SyncKey{INT32_MAX, 0, false});
    std::vector<demo_files::SyncKey> sorted;
    for (const auto& [row, key] : keys) {
        sorted.push_back(key);
    }
    return demo_files::syncFile(sorted);
}

// The demo's archive: every picture and the music, compressed and encrypted under the data
// file layer's password.
Bytes archiveOfContent() {
    std::vector<packer::ArchiveInput> inputs;
    for (const std::string& name : kPictures) {
        inputs.push_back({name, picture()});
    }
    inputs.push_back({kBanner, demo_files::solidBmp(64, 3, 0x808080)});
    inputs.push_back({kMusic, music()});
    packer::PackOptions options;
    options.level = 3;
    options.password = "Rb7u";
    return packer::buildArchive(inputs, options);
}

std::string textOf(const fs::path& path) {
    const Bytes bytes = demo_files::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The demo as a child process in the current folder; killed on destruction if it still runs.
class Demo {
public:
    explicit Demo(const fs::path& errors) {
        test_spawn::Output output;
        output.standardError = errors.string();
        pid = test_spawn::spawnProgram(
            {GRUMBLEFERN_EXECUTABLE},
            test_spawn::environmentWith({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                                        {"DISPLAY", "WAYLAND_DISPLAY"}),
            output);
    }
    ~Demo() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    bool started() const { return pid > 0; }

    // The exit status once the process ended within the time (-1 for a signal); nullopt while
    // it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status) {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return status;
    }

    // True once the process runs its audio output beside the main thread: by then the window
    // and its event handling exist, so a SIGTERM reaches the demo as a request to close.
    bool waitUntilPlaying(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !waitFor(0ms)) {
            std::ifstream statusFile("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(statusFile, line)) {
                if (line.rfind("Threads:", 0) == 0 && std::stoi(line.substr(8)) >= 2) {
                    return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void terminate() { kill(pid, SIGTERM); }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// A scratch folder holding sound content: the pictures, the music and the sync files loose in
// data/, no archive.
class BrokenDemoContent : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(data);
        for (const std::string& name : kPictures) {
            demo_files::writeFile(data / name, picture());
        }
        demo_files::writeFile(data / kBanner, demo_files::solidBmp(64, 3, 0x808080));
        demo_files::writeFile(data / kMusic, music());
        for (const std::string& name : kSyncFiles) {
            demo_files::writeFile(data / name, syncKeys(name));
        }
    }

    // Every sync file is either as it was before the run or holds what the run must write back.
    void expectSyncFilesWhole(const std::map<std::string, Bytes>& before, bool written) {
        for (const auto& [name, bytes] : before) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::is_regular_file(data / name));
            EXPECT_EQ(demo_files::readFile(data / name), written ? writtenBack(bytes) : bytes);
        }
        for (const auto& entry : fs::directory_iterator(data)) {
            EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file is left behind";
        }
    }

    std::map<std::string, Bytes> syncFilesNow() const {
        std::map<std::string, Bytes> files;
        for (const std::string& name : kSyncFiles) {
            if (fs::is_regular_file(data / name)) {
                files[name] = demo_files::readFile(data / name);
            }
        }
        return files;
    }

    // Runs the demo and gives its status and its standard error. A run that should fail is left
    // to end by itself; one that should run is asked to close once it has played for a while.
    std::pair<std::optional<int>, std::string> run(bool shouldRun = true) {
        const fs::path errors = scratch.path() / "stderr.txt";
        Demo demo(errors);
        EXPECT_TRUE(demo.started());
        if (shouldRun && demo.waitUntilPlaying(kStartLimit) && !demo.waitFor(kRunningTime)) {
            demo.terminate();
        }
        const auto status = demo.waitFor(shouldRun ? kEndLimit : kStartLimit + kEndLimit);
        return {status, textOf(errors)};
    }

    // The demo runs until it is asked to close, ends with status 0 and nothing on standard error,
    // and writes every sync file back whole.
    void expectCleanRun() {
        const auto before = syncFilesNow();
        const auto [status, errors] = run();
        ASSERT_TRUE(status.has_value()) << "the demo did not end";
        EXPECT_EQ(*status, 0) << errors;
        EXPECT_EQ(errors, "");
        expectSyncFilesWhole(before, true);
    }

    demo_files::ScratchFolder scratch;
    fs::path data = scratch.path() / "data";
};

struct Damage {
    const char* what;
    std::function<Bytes(const Bytes& good)> bytes;
};

const Damage kDamages[] = {
    {"empty", [](const Bytes&) { return Bytes(); }},
    {"truncated", [](const Bytes& good) { return prefix(good, good.size() / 2); }},
    {"random bytes", [](const Bytes&) { return randomBytes(4000); }},
};

TEST_F(BrokenDemoContent, SoundContentRunsAndWritesItsSyncFilesBack) {
    expectCleanRun();
}

struct FailingCase {
    const char* what;
    const char* file;
    std::function<Bytes()> bytes;
    const char* message; // what standard error must hold, the whole text
    bool syncWritten;    // the sync registry existed before the failure
};

TEST_F(BrokenDemoContent, ADamagedImageOrMusicEndsStartUpWithItsMessage) {
    const std::string imageMessage = "Failed to load id2.png\nfailed to load id2.png\n";
    const std::string formatMessage =
        "Failed to load plumwhist1.ogg\nThe file's format is not recognised/supported.\n";
    const FailingCase cases[] = {
        {"empty image", "id2.png", [] { return Bytes(); }, imageMessage.c_str(), true},
        {"truncated image", "id2.png", [] { return prefix(picture(), picture().size() / 2); },
         imageMessage.c_str(), true},
        {"random bytes as image", "id2.png", [] { return randomBytes(4000); }, imageMessage.c_str(),
         true},
        {"Ogg as image", "id2.png", music, imageMessage.c_str(), true},
        {"empty music", kMusic, [] { return Bytes(); },
         "Failed to load plumwhist1.ogg\nZero-length music file. File is proabelby corrupted.\n",
         false},
        {"music truncated in its headers", kMusic, [] { return prefix(music(), 100); },
         formatMessage.c_str(), false},
        {"random bytes as music", kMusic, [] { return randomBytes(4000); }, formatMessage.c_str(),
         false},
        {"image as music", kMusic, picture, formatMessage.c_str(), false},
    };
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        demo_files::writeFile(data / c.file, c.bytes());
        const auto before = syncFilesNow();
        const auto [status, errors] = run(false);
        ASSERT_TRUE(status.has_value()) << "the demo did not end";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(errors, c.message);
        expectSyncFilesWhole(before, c.syncWritten);
    }
}

// Music cut off within its sound: the stream opens and simply ends early, which the demo
// outlives like the regular end of the music.
TEST_F(BrokenDemoContent, MusicTruncatedInItsSoundPlaysAsFarAsItGoes) {
    const Bytes good = music();
    demo_files::writeFile(data / kMusic, prefix(good, good.size() * 3 / 4));
    expectCleanRun();
}

TEST_F(BrokenDemoContent, DamagedSyncFilesReadAsTheirWholeRecords) {
    std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
    damages.push_back({"image as sync file", [](const Bytes&) { return picture(); }});
    // A file of one record that starts with the upper sentinel's row: no second one is added.
    damages.push_back({"upper sentinel only", [](const Bytes&) {
                           return demo_files::syncFile({{INT32_MAX, 9, true}});
                       }});
    for (const std::string& file : kSyncFiles) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(file) + ": " + damage.what);
            SetUp();
            demo_files::writeFile(data / file, damage.bytes(syncKeys(file)));
            expectCleanRun();
        }
    }
}

// A folder where a sync file should be cannot be read: the demo runs with the track at 0 and
// leaves the folder as it was.
TEST_F(BrokenDemoContent, AnUnreadableSyncFileIsLeftAlone) {
    fs::remove(data / kIndexFile);
    fs::create_directory(data / kIndexFile);
    demo_files::writeFile(data / kIndexFile / "inside", {1, 2, 3});
    expectCleanRun();
    EXPECT_TRUE(fs::is_directory(data / kIndexFile));
    EXPECT_EQ(demo_files::readFile(data / kIndexFile / "inside"), (Bytes{1, 2, 3}));
}

// The archive alone carries the pictures and the music: the demo runs from it.
TEST_F(BrokenDemoContent, RunsFromTheArchiveAlone) {
    for (const std::string& name : kPictures) {
        fs::remove(data / name);
    }
    fs::remove(data / kBanner);
    fs::remove(data / kMusic);
    const Bytes archive = archiveOfContent();
    demo_files::writeFile(scratch.path() / "quillmoss", archive);
    expectCleanRun();
    EXPECT_EQ(demo_files::readFile(scratch.path() / "quillmoss"), archive);
}

// A damaged archive reads as absent (or, cut short, as the entries it still holds whole): the
// loose files serve the rest and the demo runs; the archive stays as it was.
TEST_F(BrokenDemoContent, ADamagedArchiveFallsBackToTheLooseFiles) {
    std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
    damages.push_back({"music as archive", [](const Bytes&) { return music(); }});
    // The marker and the main header, then nothing.
    damages.push_back({"headers only", [](const Bytes& good) { return prefix(good, 20); }});
    const Bytes archive = archiveOfContent();
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        SetUp();
        const Bytes damaged = damage.bytes(archive);
        demo_files::writeFile(scratch.path() / "quillmoss", damaged);
        expectCleanRun();
        EXPECT_EQ(demo_files::readFile(scratch.path() / "quillmoss"), damaged);
    }
}

} // namespace
