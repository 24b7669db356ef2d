// startup_timer: how long people wait for the demo. Runs a program several times, each time from
// exec to its first presented picture (the loading picture) and to its second (the first frame
// of the demo), as the program reports them through GRUMBLEFERN_REPORT_START on the monotonic
// clock read here just before the exec, with the CPU time the program had used by then (on a
// busy machine the wait says as much about the other processes); then ends it with SIGTERM.
// Prints every run and the medians. Meant for the real executable in an X server
// (bench/app/startup-under-x.sh).
//
// Usage: startup_timer <runs> <program> [arguments...]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGiveUpSeconds = 60.0;

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Reported {
    double monotonic, cpu;
};

std::vector<Reported> reportedTimes(const std::string& report) {
    std::ifstream file(report);
    std::vector<Reported> times;
    Reported time{};
    while (file >> time.monotonic >> time.cpu) {
        times.push_back(time);
    }
    return times;
}

struct Run {
    double loading, firstFrame, loadingCpu, firstFrameCpu;
};

// One run: false when the program ended or timed out before presenting twice.
bool timeOneRun(char** command, const std::string& report, Run& run) {
    std::remove(report.c_str());
    const double start = monotonicSeconds();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        setenv("GRUMBLEFERN_REPORT_START", report.c_str(), 1);
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    std::vector<Reported> times;
    int status = 0;
    bool ended = false;
    while (times.size() < 2 && monotonicSeconds() - start < kGiveUpSeconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        times = reportedTimes(report);
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        kill(child, SIGTERM);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (times.size() < 2) {
        std::fprintf(stderr, "the program presented %zu pictures, not 2\n", times.size());
        return false;
    }
    run = {times[0].monotonic - start, times[1].monotonic - start, times[0].cpu, times[1].cpu};
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: %s <runs> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    char folder[] = "/tmp/grumblefern-startup-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string report = std::string(folder) + "/report";
    std::vector<double> loading;
    std::vector<double> firstFrame;
    std::vector<double> loadingCpu;
    std::vector<double> firstFrameCpu;
    int status = 0;
    for (int index = 1; index <= runs; ++index) {
        Run run{};
        if (!timeOneRun(argv + 2, report, run)) {
            status = 1;
            break;
        }
        std::printf("run %d: loading picture %.0f ms (CPU %.0f ms), first demo frame %.0f ms (CPU "
                    "%.0f ms)\n",
                    index, run.loading * 1000.0, run.loadingCpu * 1000.0, run.firstFrame * 1000.0,
                    run.firstFrameCpu * 1000.0);
        loading.push_back(run.loading);
        firstFrame.push_back(run.firstFrame);
        loadingCpu.push_back(run.loadingCpu);
        firstFrameCpu.push_back(run.firstFrameCpu);
    }
    std::remove(report.c_str());
    rmdir(folder);
    if (!loading.empty()) {
        std::printf("median of %zu: loading picture %.0f ms (CPU %.0f ms), first demo frame %.0f "
                    "ms (CPU %.0f ms)\n",
                    loading.size(), median(loading) * 1000.0, median(loadingCpu) * 1000.0,
                    median(firstFrame) * 1000.0, median(firstFrameCpu) * 1000.0);
    }
    return status;
}
