// The ./dev script without a command it knows: its usage lines on standard error, nothing else,
// status 2. Nothing is installed or built on that path, so the test runs the real script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DevScript, WithoutAKnownCommandItPrintsOnlyItsUsage) {
    const fs::path folder =
        fs::temp_directory_path() / ("grumblefern-dev-usage-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const char* arguments : {"", "bogus"}) {
        SCOPED_TRACE(std::string("./dev ") + arguments);
        const std::string command = std::string("'") + GRUMBLEFERN_DEV_SCRIPT + "' " + arguments +
                                    " >'" + (folder / "out").string() + "' 2>'" +
                                    (folder / "err").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(readText(folder / "out"), "");

        const std::string usage = readText(folder / "err");
        for (const char* expected : {"./dev demo ", "./dev test ", "./dev build "}) {
            EXPECT_NE(usage.find(expected), std::string::npos) << expected << " in:\n" << usage;
        }
        // Only the words of the usage: no comment marks, no line of the script itself.
        std::istringstream lines(usage);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.find('#'), std::string::npos) << line;
            EXPECT_EQ(line.find("set -"), std::string::npos) << line;
            EXPECT_EQ(line.find("cd "), std::string::npos) << line;
        }
    }
    fs::remove_all(folder);
}

} // namespace
