// A private sound server for the tests and the heard-offset command: a user-mode PulseAudio
// daemon, or PipeWire with its PulseAudio server and WirePlumber (on a private D-Bus), each in a
// fresh runtime folder, with a null sink and its monitor and no hardware. It touches only its
// own folder under the system's temporary folder and the processes it starts, which it ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sound_server {

enum class Kind { pulseaudio, pipewire };

// The null sink every server gets; its monitor is kSinkName + ".monitor".
inline constexpr const char* kSinkName = "grumblefern_null";

class SoundServer {
public:
    // The programs `kind` needs that are not installed (empty when all are).
    static std::vector<std::string> missingPrograms(Kind kind);

    // Starts the server and waits until it takes clients and has its null sink as the default
    // sink; throws a std::string saying what went wrong.
    explicit SoundServer(Kind kind);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // The server's address for PULSE_SERVER.
    std::string address() const;
    std::string monitorSource() const;
    const char* name() const;
    // The server's own log files, for a failure's message.
    std::string logs() const;

private:
    void startPulseAudio();
    void stop();
    void startPipeWire();
    pid_t spawn(const std::vector<std::string>& arguments, const std::string& logName);
    void waitFor(const std::filesystem::path& socket, const char* what);
    std::vector<std::string> environment() const;

    Kind kind;
    std::filesystem::path folder;
    std::vector<pid_t> children; // in start order; ended in reverse
};

// Sets PULSE_SERVER and SDL_AUDIODRIVER for one scope, so that the audio stand-in plays on the
// server.
class UsingServer {
public:
    explicit UsingServer(const SoundServer& server);
    ~UsingServer();
    UsingServer(const UsingServer&) = delete;
    UsingServer& operator=(const UsingServer&) = delete;

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved;
};

} // namespace sound_server
