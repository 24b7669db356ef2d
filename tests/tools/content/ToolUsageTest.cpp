// The content tools' command lines: a wrong one prints the usage and ends with status 2 before
// anything is read or written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the content tools as child processes and checks their answer to a wrong command line.
// runTool starts a tool through the shell with standard error sent to a temporary file, then
// returns the exit status and that text as a ToolRun. The test walks a table of commands and
// expects status 2, a message with the right beginning and no folder made.
struct ToolRun {
    int status = -1;
    std::string errors;
};

// Runs the tool with the arguments (already quoted for the shell) and keeps its standard error.
ToolRun runTool(const char* tool, const std::string& arguments) {
    const fs::path errors =
        fs::temp_directory_path() / ("grumblefern-tool-usage-" + std::to_string(::getpid()));
    const std::string command =
        std::string("'") + tool + "' " + arguments + " >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    // The status is -1 when a signal ended the shell, since there is no exit code then. The whole
    // file is read here, before it is removed below.
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    fs::remove(errors);
    return run;
}

TEST(ContentToolUsage, WrongCommandLinesEndWithStatusTwo) {
    struct Case {
        const char* tool;
        std::string arguments;
        const char* errorsStart;
    };
    const std::string nowhere =
        "'" + (fs::temp_directory_path() / "grumblefern-nowhere").string() + "'";
    const Case cases[] = {
        {GRUMBLEFERN_PICTURES_TOOL, "", "usage: grumblefern-pictures "},
        {GRUMBLEFERN_PICTURES_TOOL, nowhere, "usage: grumblefern-pictures "},
        {GRUMBLEFERN_PICTURES_TOOL, nowhere + " " + nowhere + " title1.png bogus.png",
         "grumblefern-pictures: no picture is called bogus.png\nusage: grumblefern-pictures "},
        {GRUMBLEFERN_MUSIC_TOOL, "", "usage: grumblefern-music "},
        {GRUMBLEFERN_MUSIC_TOOL, "a.ogg b.ogg", "usage: grumblefern-music "},
        {GRUMBLEFERN_SPECTRUM_TOOL, "", "usage: grumblefern-spectrum "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 2);
        // rfind with start position 0 can match at the very beginning only, so this is a prefix
        // test.
        EXPECT_EQ(run.errors.rfind(c.errorsStart, 0), 0u) << run.errors;
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "grumblefern-nowhere"));
    }
}

} // namespace
