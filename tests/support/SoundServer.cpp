// Starting and ending the private sound servers.
#include "tests/support/SoundServer.h"

#include "tests/support/Spawn.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sound_server {

namespace fs = std::filesystem;

namespace {

// Limits each wait separately, not the whole start. PipeWire goes through several waits in a row,
// so its start may take longer than this in total.
constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr auto kPoll = std::chrono::milliseconds(50);

// Must stay in step with the programs the two start methods spawn, since missingPrograms checks
// exactly these names.
std::vector<std::string> programsOf(Kind kind) {
    if (kind == Kind::pulseaudio) {
        return {"pulseaudio"};
    }
    return {"pipewire", "pipewire-pulse", "wireplumber", "dbus-daemon"};
}

// Falls back to the same folders as environment() when PATH is unset, so the search here matches
// the PATH given to the servers. Empty entries are skipped.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

fs::path freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "grumblefern-sound-XXXXXX").string();
    // mkdtemp replaces the six X's inside the string itself, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::string("cannot make a folder for the sound server");
    }
    return pattern;
}

// One libpulse request, waited for on a plain main loop.
class PulseRequests {
public:
    explicit PulseRequests(const std::string& address) {
        loop = pa_mainloop_new();
        context = pa_context_new(pa_mainloop_get_api(loop), "grumblefern-test-setup");
        // NOAUTOSPAWN keeps libpulse from starting a server of its own when the private one does
        // not answer.
        if (pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            throw "cannot reach the sound server: " + error();
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        // Connecting only begins above; the state advances while the main loop is iterated. A
        // failed or terminated context is no longer "good" and ends the wait early.
        while (pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                std::chrono::steady_clock::now() > deadline) {
                throw "cannot reach the sound server: " + error();
            }
            pa_mainloop_iterate(loop, 1, nullptr);
        }
    }
    // The context works through the loop's API, so it has to be let go before the loop is freed.
    ~PulseRequests() {
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    }
    // The class owns raw libpulse handles; a copy would release them a second time.
    PulseRequests(const PulseRequests&) = delete;
    PulseRequests& operator=(const PulseRequests&) = delete;

    void loadModule(const char* name, const std::string& arguments) {
        // Cleared before each request because the object is reused, and a flag left from the
        // previous one would end the wait at once. The callback runs only inside
        // pa_mainloop_iterate, so it cannot come too early.
        done = false;
        finish(pa_context_load_module(context, name, arguments.c_str(), onIndex, this),
               std::string("cannot load ") + name);
    }
    void setDefaultSink(const char* sink) {
        done = false;
        finish(pa_context_set_default_sink(context, sink, onSuccess, this),
               "cannot choose the default sink");
    }

private:
    // Loading a module answers with its index, and the invalid index is how a failure is reported.
    static void onIndex(pa_context* /*context*/, std::uint32_t index, void* user) {
        auto* self = static_cast<PulseRequests*>(user);
        self->done = true;
        self->succeeded = index != PA_INVALID_INDEX;
    }
    static void onSuccess(pa_context* /*context*/, int success, void* user) {
        auto* self = static_cast<PulseRequests*>(user);
        self->done = true;
        self->succeeded = success != 0;
    }
    // Iterates the loop until the callback has set done. An operation that stops running without
    // its callback, as when the connection drops, also ends the loop and then counts as a failure.
    void finish(pa_operation* operation, const std::string& what) {
        if (operation == nullptr) {
            throw what + ": " + error();
        }
        while (!done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
        // Released before the check so that the throw below does not leak it.
        pa_operation_unref(operation);
        if (!done || !succeeded) {
            throw what + ": " + error();
        }
    }
    std::string error() const { return pa_strerror(pa_context_errno(context)); }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool done = false;
    // Means something only once done is true.
    bool succeeded = false;
};

} // namespace

// An empty answer means every program needed for this kind was found; otherwise the names come in
// the order of programsOf.
std::vector<std::string> SoundServer::missingPrograms(Kind kind) {
    std::vector<std::string> missing;
    for (const std::string& program : programsOf(kind)) {
        if (!onPath(program)) {
            missing.push_back(program);
        }
    }
    return missing;
}

SoundServer::SoundServer(Kind k) : kind(k), folder(freshFolder()) {
    try {
        fs::create_directories(folder / "pulse");
        if (kind == Kind::pulseaudio) {
            startPulseAudio();
        } else {
            startPipeWire();
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the children already started and
        // the folder must be cleared up here.
        stop();
        throw;
    }
}

SoundServer::~SoundServer() {
    stop();
}

// Ends the children in reverse order of starting, so that a program goes before those it depends
// on. Waiting for each one means none is still writing when the folder is deleted.
void SoundServer::stop() {
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        kill(*child, SIGTERM);
        int status = 0;
        waitpid(*child, &status, 0);
    }
    children.clear();
    // The overload with an error code does not throw on a failed removal, which matters because
    // the destructor calls this.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Both kinds put their socket at this same path, so clients need not know which server runs.
std::string SoundServer::address() const {
    return "unix:" + (folder / "pulse" / "native").string();
}

// PulseAudio's naming rule for the source that carries what a sink plays; PipeWire's Pulse server
// follows it too.
std::string SoundServer::monitorSource() const {
    return std::string(kSinkName) + ".monitor";
}

const char* SoundServer::name() const {
    return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire";
}

// Reads from the private folder, so it has to be called before stop() deletes that. The errors
// thrown by waitFor include this text for that reason.
std::string SoundServer::logs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".log") {
            std::ifstream in(entry.path());
            text += "--- " + entry.path().filename().string() + "\n" +
                    std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return text;
}

// --daemonize=no keeps the server as our direct child, so the stored process id is the one to
// signal and wait for. The idle time of -1 stops it from exiting while no client is connected.
void SoundServer::startPulseAudio() {
    // No configuration script (-n): only the modules named here, so nothing looks for hardware.
    spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
           "--log-target=stderr", "-L",
           "module-native-protocol-unix auth-anonymous=1 socket=" +
               (folder / "pulse" / "native").string(),
           "-L", std::string("module-null-sink rate=44100 sink_name=") + kSinkName},
          "pulseaudio");
    waitFor(folder / "pulse" / "native", "pulseaudio");
    // A temporary connection: it closes again at the end of this statement.
    PulseRequests(address()).setDefaultSink(kSinkName);
}

// Each step waits for the socket the next one needs: the bus and PipeWire's own socket must exist
// before WirePlumber and the Pulse server start.
void SoundServer::startPipeWire() {
    // WirePlumber links streams to sinks and wants a session bus: a private one.
    spawn({"dbus-daemon", "--session", "--nofork",
           "--address=unix:path=" + (folder / "bus").string()},
          "dbus");
    waitFor(folder / "bus", "dbus-daemon");
    spawn({"pipewire"}, "pipewire");
    waitFor(folder / "pipewire-0", "pipewire");
    // Not waited for by a socket; the retry loop at the end covers the time it needs.
    spawn({"wireplumber"}, "wireplumber");
    spawn({"pipewire-pulse"}, "pipewire-pulse");
    waitFor(folder / "pulse" / "native", "pipewire-pulse");
    PulseRequests requests(address());
    requests.loadModule("module-null-sink",
                        std::string("rate=44100 channels=2 sink_name=") + kSinkName);
    // WirePlumber may still be settling the graph: ask until the sink is taken as the default.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (true) {
        try {
            // A refusal arrives as a std::string thrown by finish. It is swallowed and retried
            // every 50 ms until the deadline, after which the last error goes on to the caller.
            requests.setDefaultSink(kSinkName);
            return;
        } catch (const std::string&) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
}

// Points home, configuration, state and runtime folders into the private folder, which keeps the
// user's own settings and running server out of it. The runtime folder also decides where the
// sockets appear, and waitFor looks for them there.
std::vector<std::string> SoundServer::environment() const {
    std::vector<std::string> variables;
    const char* path = std::getenv("PATH");
    variables.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
    variables.push_back("HOME=" + folder.string());
    variables.push_back("XDG_RUNTIME_DIR=" + folder.string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    variables.push_back("XDG_STATE_HOME=" + (folder / "state").string());
    variables.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    // The same address that startPipeWire gives to dbus-daemon; with PulseAudio no bus is started
    // behind it.
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "bus").string());
    return variables;
}

pid_t SoundServer::spawn(const std::vector<std::string>& arguments, const std::string& logName) {
    test_spawn::Output output;
    output.standardOutput = (folder / (logName + ".log")).string();
    output.append = true;
    const pid_t child = test_spawn::spawnProgram(arguments, environment(), output);
    // A negative id must never reach children: stop() would pass it to kill, where -1 addresses
    // every process we may signal.
    if (child < 0) {
        throw "cannot start " + arguments[0];
    }
    children.push_back(child);
    return child;
}

// Watches only the child spawned last, so it must be called right after the spawn of the program
// that creates the socket.
void SoundServer::waitFor(const fs::path& socket, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!fs::exists(socket)) {
        int status = 0;
        // With WNOHANG the answer is 0 while the child still runs, and its id once it has ended.
        if (waitpid(children.back(), &status, WNOHANG) == children.back()) {
            // The child has just been reaped, so its id may be reused; taking it off the list
            // keeps stop() from signalling a stranger.
            children.pop_back();
            throw std::string(what) + " ended at start-up:\n" + logs();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::string(what) + " did not start:\n" + logs();
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// Changes the environment of the whole process, so it has to exist before the audio under test is
// opened.
UsingServer::UsingServer(const SoundServer& server) {
    const std::pair<const char*, std::string> wanted[] = {{"PULSE_SERVER", server.address()},
                                                          {"SDL_AUDIODRIVER", "pulseaudio"}};
    for (const auto& [name, value] : wanted) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // from getenv.
        saved.push_back({name, old != nullptr, old != nullptr ? old : ""});
        setenv(name, value.c_str(), 1);
    }
}

UsingServer::~UsingServer() {
    for (const Saved& variable : saved) {
        if (variable.had) {
            setenv(variable.name, variable.value.c_str(), 1);
        } else {
            // A variable that did not exist is removed, not left empty, because a program can tell
            // the two apart.
            unsetenv(variable.name);
        }
    }
}

} // namespace sound_server
