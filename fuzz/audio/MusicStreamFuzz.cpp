// Music stream creation from untrusted bytes: the bytes become the music file that
// BassPlayer::load reads, then the stream plays a little on the driven output while the frame's
// time and spectrum are read. Any outcome but a thrown string or a quiet stream is a fault.
#include "audio/BassPlayer.h"
#include "content/ContentNames.h"
#include "platform/bass/BassDriven.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Frames played per input: enough to cross a few Ogg pages, small enough to stay fast.
constexpr std::uint32_t kFramesPerStep = 4096;
constexpr int kSteps = 6;

// The folder the input is written to, made on the first input and removed when the run ends.
class MusicFolder {
public:
    MusicFolder()
        : path(std::filesystem::temp_directory_path() /
               ("grumblefern-music-fuzz-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
        dataFileSettings().archiveName = (path / "no-such-archive").string();
        dataFileSettings().looseFilePattern = (path / "%s").string();
        platform::bass::useDrivenOutput(true);
    }
    ~MusicFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    MusicFolder(const MusicFolder&) = delete;
    MusicFolder& operator=(const MusicFolder&) = delete;

    const std::filesystem::path path;
};

const std::filesystem::path& musicFolder() {
    static const MusicFolder folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = musicFolder() / demo_content::kMusic;
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
        std::fclose(out);
        if (!written) {
            return 0;
        }
    } else {
        return 0;
    }
    try {
        BassPlayer player(nullptr);
        player.load(demo_content::kMusic, 0.5);
        player.play();
        for (int step = 0; step < kSteps; ++step) {
            platform::bass::advanceDrivenOutput(kFramesPerStep);
            volatile float time = player.getTime();
            (void)time;
            player.updateSpectrum();
            volatile float value = player.spectrumAt(0.05f);
            (void)value;
        }
    } catch (const std::string&) {
    }
    return 0;
}
