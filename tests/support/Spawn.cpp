// Starting a program through posix_spawnp with its own environment and output files.
#include "tests/support/Spawn.h"

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Prepares an environment, starts a program with its output redirected, and reads back an X
// server's display number. A caller builds the variable list with environmentWith and hands it to
// spawnProgram, which turns it and the arguments into pointer arrays and lists the redirections as
// file actions for the child to carry out before the program runs. readDisplay stands apart and
// blocks on a pipe the caller has set up.
extern char** environ;

namespace test_spawn {

namespace {

// The pointers posix_spawn wants, into strings that outlive the call.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    // These point into the caller's strings, so that vector must stay unchanged while they are in
    // use. The closing null is the only end mark posix_spawnp gets.
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// An entry without '=' is its own name, because substr then takes the whole string.
std::string nameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& removed) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = nameOf(variable);
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& given) {
            return nameOf(given) == name;
        });
        if (!replaced && std::find(removed.begin(), removed.end(), name) == removed.end()) {
            result.push_back(variable);
        }
    }
    // Appended last and unfiltered, so a name in both `set` and `removed` ends up set.
    result.insert(result.end(), set.begin(), set.end());
    return result;
}

pid_t spawnProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const Output& output) {
    if (arguments.empty()) {
        return -1;
    }
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    const int flags = O_WRONLY | O_CREAT | (output.append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.standardOutput.c_str(), flags,
                                     0644);
    // File actions run in the order added: descriptor 1 must already be the output file when it is
    // copied to 2.
    if (output.standardError.empty()) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.standardError.c_str(),
                                         flags, 0644);
    }
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::string readDisplay(int readEnd) {
    std::string number;
    char c = 0;
    while (read(readEnd, &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    close(readEnd);
    return number.empty() ? std::string() : ":" + number;
}

} // namespace test_spawn
