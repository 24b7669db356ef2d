// wsprintfA: the conversions the program formats file names with, and the 1024-byte limit.
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(Wsprintf, FormatsTheConversionsItKnows) {
    // The output is copied into produced, since all the cases share one buffer that the next call
    // overwrites.
    struct Case {
        std::string what;
        std::string expected;
        int written;
        std::string produced;
    };
    char buffer[1024];
    std::vector<Case> cases;
    // The wsprintfA call is itself an argument of add, so it has filled the buffer by the time
    // this body copies it.
    auto add = [&](const char* what, const char* expected, int written) {
        cases.push_back({what, expected, written, buffer});
    };
    add("sync file name", "data\\__data_value_my.sync",
        wsprintfA(buffer, "data\\__data_%s_%s.sync", "value", "my"));
    add("signed", "-42 17 0", wsprintfA(buffer, "%d %i %d", -42, 17, 0));
    // The magnitude 2147483648 does not fit an int, so a formatter that simply negated the value
    // would overflow.
    add("most negative", "-2147483648", wsprintfA(buffer, "%d", static_cast<int>(0x80000000u)));
    add("unsigned and hex", "4294967295 ff FF 0x1f",
        wsprintfA(buffer, "%u %x %X %#x", 0xFFFFFFFFu, 255u, 255u, 31u));
    // The sign counts towards the width and comes before the zeros: -7 in three places is "-07".
    add("width and flags", "[  7][7  ][007][-07]",
        wsprintfA(buffer, "[%3d][%-3d][%03d][%03d]", 7, 7, 7, -7));
    // The precision cuts before the width pads: "abcdef" becomes "ab", then "  ab".
    add("precision of a string", "abc|  ab", wsprintfA(buffer, "%.3s|%4.2s", "abcdef", "abcdef"));
    add("character and percent", "x%y", wsprintfA(buffer, "%c%%%c", 'x', 'y'));
    add("null string", "(null)", wsprintfA(buffer, "%s", static_cast<const char*>(nullptr)));
    // The unknown %q must not use up an argument, or %d would miss the 1.
    add("unknown conversion copied", "%q and 1", wsprintfA(buffer, "%q and %d", 1));
    add("lone percent at the end", "end%", wsprintfA(buffer, "end%"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.produced, c.expected);
        // The count leaves out the terminating zero.
        EXPECT_EQ(c.written, static_cast<int>(c.expected.size()));
    }
}

TEST(Wsprintf, NeverWritesMoreThan1024Bytes) {
    const std::string longName(3000, 'n');
    char buffer[2048];
    // The '#' fill shows any write past the limit: 1023 characters and the terminator take indices
    // 0 to 1023, so index 1024 must keep its mark.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    const int written = wsprintfA(buffer, "data\\__data_%s_%s.sync", longName.c_str(), "g");
    EXPECT_EQ(written, 1023);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#');
    EXPECT_EQ(std::string(buffer, 12), "data\\__data_");

    // A huge width is cut at the limit too.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // This width does not even fit a 32-bit integer, so reading its digits must not overflow
    // either.
    EXPECT_EQ(wsprintfA(buffer, "%99999999999d", 1), 1023);
    EXPECT_EQ(buffer[1024], '#');
}

} // namespace
