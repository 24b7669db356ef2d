// Starting a program from a test or a measuring command: its arguments, exactly the environment
// given (nothing inherited), standard input from /dev/null and its output in files.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace test_spawn {

// Where a started program's output goes.
struct Output {
    std::string standardOutput = "/dev/null";
    // Empty: standard error joins standard output.
    std::string standardError;
    // Add to the files instead of starting them afresh.
    bool append = false;
};

// This process's environment with the variables of `set` ("NAME=value") set, replacing any of
// that name, and those named in `removed` left out.
std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& removed = {});

// The started program's process id, or -1 when it cannot be started. A name without a slash is
// looked for on PATH. Descriptors the caller holds open are inherited unless marked close-on-exec.
pid_t spawnProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const Output& output);

// The display an X server started with "-displayfd" wrote into the pipe whose read end is given
// (":N"), or empty when it wrote none. Reads until the line ends or the pipe closes, then closes
// the read end.
std::string readDisplay(int readEnd);

} // namespace test_spawn
