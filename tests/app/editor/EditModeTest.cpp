// The edit mode driven as a person would: key presses and wheel turns go through the window
// stand-in's queue to the subclassed window procedure, the music plays on the driven audio output,
// and frames are rendered on the windowed device of SDL's dummy driver. Saved files are compared
// byte for byte with what grumblefern-sync builds from the same keys written as text.
#include "app/editor/EditMode.h"
#include "audio/BassPlayer.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"
#include "platform/win32/Win32Testing.h"
#include "tests/support/DemoFiles.h"

#include "app/GraphicsWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win32;
using demo_files::SyncKey;
using platform::d3d9::ColorBuffer;

constexpr int kSampleRate = 44100;
// About 6.21 rows a second, so one second of music ends within row 6 and two seconds within row
// 12.
constexpr double kRowsPerSecond = 512.0 / 11.0 / 60.0 * 8.0; // first tempo segment
// A point of the picture right of the panel.
constexpr unsigned kPictureX = 600;
constexpr unsigned kPictureY = 240;

std::string bannerName() {
    return "zw" + std::string(93, 'o') + ".png";
}

// The position in this list is the value that selects the picture in the gak track. The null entry
// is at position 15 and must coincide with Timeline::kBannerIndex, because SetUp() puts
// bannerName() there and turns every other entry into a std::string.
const char* const kPictures[Timeline::kPictureCount] = {
    "title1.png",      "title2.png",      "title3.png",      "plumwhist1.png",
    "plumwhist2.png",  "plumwhist3.png",  "plumwhist4.png",  "plumwhist5.png",
    "plumwhist6a.png", "plumwhist6b.png", "plumwhist7a.png", "plumwhist7b.png",
    "plumwhist7c.png", "plumwhist7d.png", "plumwhist7e.png", nullptr /* the banner */,
    "credits.png",     "paint.png",       "lj.png"};

// Red rises by 10 per index and alone keeps the colours distinct, reaching 188 at index 18, still
// within one byte. Index 2 gives red 0x1C, green 0x30 and blue 0x30.
std::uint32_t pictureColour(int index) {
    return static_cast<std::uint32_t>(0x08 + index * 0x0A) << 16 | 0x3000u |
           static_cast<std::uint32_t>(0x10 + (index % 4) * 0x10);
}

// A file that cannot be opened gives an empty vector, not an error, so a missing file shows up as
// a failed comparison with the expected bytes.
std::vector<unsigned char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets fresh content files, may add tracks with writeTrack(), and then calls start(),
// which loads them. After that it alternates key presses, stretches of music and rendered frames,
// and reads the outcome from the model, the player, the picture or the saved files.
class EditModeRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The final 0 keeps a driver that the environment has already chosen.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform::bass::useDrivenOutput(true);
        music = demo_files::toneOgg(6.0, {{demo_files::binFrequency(12), 0.4f}});
    }
    static void TearDownTestSuite() { platform::bass::useDrivenOutput(false); }

    void SetUp() override {
        w::resetForTesting();
        w::setMessageBoxDialogs(false);
        // The scratch folder has to be in place before the relative data paths are used, here and
        // in the tests.
        scratch.emplace();
        fs::create_directory("data");
        for (int index = 0; index < Timeline::kPictureCount; ++index) {
            const bool banner = index == Timeline::kBannerIndex;
            writeData(
                banner ? bannerName() : kPictures[index],
                demo_files::solidBmp(banner ? 64 : 16, banner ? 3 : 12, pictureColour(index)));
        }
        writeData("intro.png", demo_files::solidBmp(16, 12, 0x123456));
        writeData("white.png", demo_files::solidBmp(4, 4, 0xFFFFFF));
        writeData("id1.png", demo_files::solidBmp(16, 12, 0x00C000));
        writeData("id2.png", demo_files::solidBmp(16, 12, 0x0000C0));
        writeData("plumwhist1.ogg", music);
    }
    void TearDown() override {
        // The edit mode goes first: its destruction writes the tracks back, which needs the data
        // folder, and it was built on the window's handle.
        mode.reset();
        window.reset();
        scratch.reset();
        w::resetForTesting();
    }

    static void writeData(const std::string& name, const std::vector<unsigned char>& bytes) {
        demo_files::writeFile(fs::path("data") / name, bytes);
    }
    // The name gak and the group img give data/__data_gak_img.sync. Call it before start(), since
    // the tracks are read while the edit mode is being set up.
    static void writeTrack(const char* name, const char* group, const std::vector<SyncKey>& keys) {
        writeData(std::string("__data_") + name + "_" + group + ".sync",
                  demo_files::syncFile(keys));
    }

    void start() {
        window.emplace("GRUMBLEFERN", 640, 480, D3DFMT_X8R8G8B8, false);
        // The global device is set before the timeline starts up, because its pictures are loaded
        // for that device; frame() reads back from it too.
        g_device = window->device;
        auto timeline = std::make_unique<Timeline>();
        timeline->startUp(window->window, 1);
        // The timeline now belongs to the edit mode and is reached through mode->getTimeline().
        mode = std::make_unique<EditMode>(window->window, std::move(timeline));
    }

    // Dispatches what is queued, as the frame loop's pump does; true when WM_QUIT was among it.
    static bool pump() {
        bool quit = false;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            // PeekMessageA reports WM_QUIT like any other message, so it has to be looked for
            // here. The flag stays set while the rest of the queue is emptied.
            quit = quit || message.message == WM_QUIT;
        }
        return quit;
    }

    // One key press with the modifiers held, delivered through the window's queue.
    void press(int virtualKey, bool control = false, bool shift = false, int times = 1) {
        for (int i = 0; i < times; ++i) {
            // Modifiers go down before the key, so that they already count as held when the key's
            // own message is handled.
            if (control) {
                w::keyDown(window->window, VK_CONTROL);
            }
            if (shift) {
                w::keyDown(window->window, VK_SHIFT);
            }
            w::keyDown(window->window, virtualKey);
            // The queue is emptied while the key and its modifiers are still down; releasing them
            // first could turn Ctrl+S into a plain S.
            pump();
            w::keyUp(window->window, virtualKey);
            // Both modifiers are released even if they were not pressed, so none carries over into
            // the next press.
            w::keyUp(window->window, VK_SHIFT);
            w::keyUp(window->window, VK_CONTROL);
        }
    }
    void typeValue(const std::string& text) {
        for (const char c : text) {
            // The virtual key codes of the digits equal their character codes, so '5' can be
            // passed as it is, while the minus sign needs its own key code. The text may therefore
            // hold digits and '-' alone.
            press(c == '-' ? VK_OEM_MINUS : c);
        }
        press(VK_RETURN);
    }

    ColorBuffer frame() {
        // Drawing also brings the music and the cursor into step, so tests that check the player's
        // time or the row after a move or a stretch of music render a frame first.
        drawFrame(*mode);
        return platform::d3d9::readColorBuffer(g_device);
    }
    // Plays `seconds` of music on the driven output (the transport decides whether it moves).
    static void play(double seconds) {
        platform::bass::advanceDrivenOutput(
            static_cast<std::uint32_t>(std::llround(seconds * kSampleRate)));
    }
    // Each call renders a new frame. The mask drops the top byte, which carries no colour in the
    // X8R8G8B8 format.
    std::uint32_t shownColour() { return frame().at(kPictureX, kPictureY) & 0x00FFFFFFu; }
    // The reference ends with the edit mode, so it must not be used after mode.reset().
    const EditorModel& model() { return mode->getSession().model(); }

    // What grumblefern-sync build makes of `text`.
    std::vector<unsigned char> toolBuild(const std::string& text, const std::string& name) {
        const fs::path source = scratch->path() / (name + ".txt");
        const fs::path output = scratch->path() / (name + ".built");
        // The temporary stream is closed at the end of this statement, so the tool finds the
        // complete text on disk.
        std::ofstream(source) << text;
        // The quotes keep a path with spaces together as one argument in the shell.
        const std::string command = std::string("'") + GRUMBLEFERN_SYNC_TOOL + "' build '" +
                                    source.string() + "' '" + output.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readAll(output);
    }

    static inline std::vector<unsigned char> music;
    // Members are destroyed in reverse order, so the edit mode would go before the window and the
    // window before the scratch folder, as in TearDown().
    std::optional<demo_files::ScratchFolder> scratch;
    std::optional<GraphicsWindow> window;
    std::unique_ptr<EditMode> mode;
};

TEST_F(EditModeRun, KeyedEditsAreSavedByteForByteAsTheSyncToolBuildsThem) {
    writeTrack("value", "my", {{0, 512, true}, {8, 1024, false}});
    writeTrack("gak", "img", {{16, 3, false}});
    const auto valueFile = readAll("data/__data_value_my.sync");
    start();

    press(VK_RIGHT); // the index track
    typeValue("5");  // row 0
    press(VK_DOWN, false, false, 4);
    typeValue("-12");
    press('I');
    press(VK_DOWN);
    typeValue("7");
    // Delete, two undos and one redo leave the 7 in place at row 5.
    press(VK_DELETE);
    press('Z', true); // the delete undone
    press('Z', true); // the 7 undone
    press('Y', true); // and redone
    EXPECT_EQ(model().keyAt(1, 5)->value, 7);

    // Rows 0 to 4 of the index track copied to row 32 of the flash track.
    press(VK_HOME);
    // The selection covers rows 0 to 4, so the keys 5 and -12 are copied and the 7 at row 5 is
    // not. Pasted at row 32, they land at rows 32 and 36, and the second keeps its flag.
    press(VK_DOWN, false, true, 4);
    press('C', true);
    press(VK_RIGHT);
    press(VK_HOME);
    press(VK_NEXT);
    EXPECT_EQ(model().row(), 32);
    press('V', true);
    // A key above row 0.
    press(VK_HOME);
    press(VK_UP, false, false, 3);
    EXPECT_EQ(model().row(), -3);
    typeValue("9");

    press('S', true);
    EXPECT_EQ(model().status(), "Saved 2 tracks");
    EXPECT_FALSE(model().hasUnsavedChanges());

    // Each line holds row, value and flag. The first and last lines are the sentinels at the
    // smallest and largest 32-bit rows; the key at row 16 comes from the file written before the
    // start.
    const std::string gakText = "-2147483648 0 0\n0 5 0\n4 -12 1\n5 7 0\n16 3 0\n"
                                "2147483647 0 0\n";
    const std::string flashText = "-2147483648 0 0\n-3 9 0\n32 5 0\n36 -12 1\n2147483647 0 0\n";
    EXPECT_EQ(readAll("data/__data_gak_img.sync"), toolBuild(gakText, "gak"));
    EXPECT_EQ(readAll("data/__data_FLASH_b.sync"), toolBuild(flashText, "flash"));
    EXPECT_EQ(readAll("data/__data_value_my.sync"), valueFile) << "an unchanged track is not saved";

    // Leaving edit mode writes every track back, as the demo does, with the same keys.
    mode.reset();
    EXPECT_EQ(readAll("data/__data_gak_img.sync"), toolBuild(gakText, "gak"));
    EXPECT_EQ(readAll("data/__data_FLASH_b.sync"), toolBuild(flashText, "flash"));
}

TEST_F(EditModeRun, UnsavedChangesAreWrittenBackWhenEditModeEnds) {
    start();
    press(VK_RIGHT);
    press(VK_DOWN, false, false, 8);
    // This is the largest value the entry accepts; one more is refused as out of range.
    typeValue("2147483647");
    press('I');
    // Nothing was saved by key, so the file's content comes from the write-back on destruction.
    mode.reset();
    EXPECT_EQ(readAll("data/__data_gak_img.sync"),
              toolBuild("-2147483648 0 0\n8 2147483647 1\n2147483647 0 0\n", "gak"));
}

TEST_F(EditModeRun, ThePictureFollowsEveryChangeAtOnce) {
    writeTrack("gak", "img", {{0, 2, false}});
    start();
    EXPECT_EQ(shownColour(), pictureColour(2));
    press(VK_RIGHT);
    typeValue("7");
    EXPECT_EQ(shownColour(), pictureColour(7)) << "the track's cached pair was refreshed";
    press('Z', true);
    EXPECT_EQ(shownColour(), pictureColour(2));
    press('Y', true);
    EXPECT_EQ(shownColour(), pictureColour(7));
    press(VK_DELETE);
    EXPECT_EQ(shownColour(), pictureColour(0)) << "no key before row 0: the lower bound's 0";

    // Moving the cursor moves the picture: a key further down shows once the cursor gets there.
    press(VK_NEXT);
    typeValue("11");
    press(VK_HOME);
    EXPECT_EQ(shownColour(), pictureColour(0));
    // End goes to row 32, where the one remaining key stands.
    press(VK_END);
    EXPECT_EQ(model().row(), 32);
    EXPECT_EQ(shownColour(), pictureColour(11));
}

TEST_F(EditModeRun, TheMusicFollowsTheCursorAndPlaysPausesAndLoops) {
    writeTrack("gak", "img", {{0, 1, false}, {8, 4, false}});
    start();
    BassPlayer& player = *mode->getTimeline().getPlayer();
    EXPECT_FALSE(mode->getSession().isPlaying()) << "edit mode starts paused";
    // The output device runs on for a second, but the paused music must stay at its start.
    play(1.0);
    frame();
    EXPECT_NEAR(player.getTime(), 0.0, 1e-3) << "paused music does not move";

    press(VK_DOWN, false, false, 16);
    frame();
    // Row 16 lies at about 2.58 seconds, well inside the 6-second tone, so a spectrum can be read
    // there although the music is paused.
    EXPECT_NEAR(player.getTime(), 16 / kRowsPerSecond, 1e-3);
    EXPECT_GT(player.spectrumAt(0.05f), 0.01f) << "the spectrum of the moment the cursor is on";
    w::turnWheel(window->window, 2);
    pump();
    // Two notches of a positive turn move the cursor up two rows, from 16 to 14.
    EXPECT_EQ(model().row(), 14);

    press(VK_HOME);
    press(VK_SPACE);
    EXPECT_TRUE(mode->getSession().isPlaying());
    play(1.0);
    // The colour is checked first because reading it renders the frame that moves the cursor. At 1
    // second the music is at row 6.2, before the key at row 8; at 2 seconds it is at row 12.4,
    // past it.
    EXPECT_EQ(shownColour(), pictureColour(1));
    EXPECT_EQ(model().row(), static_cast<int>(1.0 * kRowsPerSecond)) << "the cursor follows";
    play(1.0);
    EXPECT_EQ(shownColour(), pictureColour(4));
    EXPECT_EQ(model().row(), static_cast<int>(2.0 * kRowsPerSecond));

    // Loop rows 0 to 8 while playing: past row 8 the music goes back to row 0.
    press(VK_SPACE);
    press(VK_HOME);
    press('B');
    press(VK_DOWN, false, false, 8);
    press('E');
    press(VK_HOME);
    press(VK_SPACE);
    play(1.5); // row 11.6
    frame();
    EXPECT_EQ(model().row(), 0) << "jumped back to the loop's start";
    // The music restarts exactly at the loop's first row; the distance it had run past the end is
    // not carried over.
    EXPECT_NEAR(player.getTime(), 0.0, 1e-3);
    play(0.5);
    frame();
    EXPECT_EQ(model().row(), static_cast<int>(0.5 * kRowsPerSecond));

    // Moving while playing seeks the playing music (outside a loop).
    press('B', true);
    press(VK_NEXT);
    play(0.1);
    frame();
    // The music was at 0.5 seconds, or row 3.1. Adding 32 rows and 0.1 seconds gives about 5.76
    // seconds, still inside the piece. The tolerance of 0.03 seconds also covers a seek from the
    // whole row 3, which would land about 0.017 seconds earlier.
    EXPECT_NEAR(player.getTime(), (0.5 * kRowsPerSecond + 32) / kRowsPerSecond + 0.1, 0.03);
}

TEST_F(EditModeRun, BadValuesAreRefusedWithAMessageAndEscapeClearsThenQuits) {
    writeTrack("gak", "img", {{0, 2, false}});
    start();
    press(VK_RIGHT);
    typeValue("2147483648");
    EXPECT_EQ(model().status(), "Out of range: 2147483648 (values are 32-bit signed integers)");
    // The message names the minus sign alone, which shows that the refused number before it was
    // cleared from the entry.
    typeValue("-");
    EXPECT_EQ(model().status(), "Not a number: -");
    typeValue("4-");
    EXPECT_EQ(model().status(), "Not a number: 4-");
    EXPECT_EQ(model().keyAt(1, 0)->value, 2);
    EXPECT_FALSE(model().hasUnsavedChanges());

    press('4');
    press(VK_ESCAPE);
    EXPECT_EQ(model().entry(), "");
    // The key is sent without press(), which would empty the queue itself and discard the result
    // of pump() that reports WM_QUIT.
    w::keyDown(window->window, VK_ESCAPE);
    EXPECT_TRUE(pump()) << "Escape with nothing typed ends the run";
}

TEST_F(EditModeRun, AFailedSaveTellsWhyAndKeepsEveryKey) {
    start();
    press(VK_RIGHT);
    typeValue("6");
    // With the folder renamed, the save has nowhere to create its temporary file. Renaming it back
    // later lets the same unsaved key be saved without typing it again.
    fs::rename("data", "moved");
    press('S', true);
    EXPECT_EQ(model().status(),
              "Save failed: data\\__data_gak_img.sync: cannot create a temporary file in data: No "
              "such file or directory");
    EXPECT_TRUE(model().isUnsaved(1));
    EXPECT_EQ(model().keyAt(1, 0)->value, 6);

    fs::rename("moved", "data");
    press('S', true);
    EXPECT_EQ(model().status(), "Saved 1 track");
    EXPECT_EQ(readAll("data/__data_gak_img.sync"),
              toolBuild("-2147483648 0 0\n0 6 0\n2147483647 0 0\n", "gak"));
}

TEST_F(EditModeRun, AFileThatCouldNotBeReadIsNeverOverwritten) {
    // A folder under the track's file name cannot be read as a file. The folder inside it shows
    // afterwards that the save left everything in place.
    fs::create_directories("data/__data_FLASH_b.sync/held");
    start();
    press(VK_RIGHT, false, false, 2);
    typeValue("1");
    press('S', true);
    EXPECT_EQ(model().status(), "Save failed: data\\__data_FLASH_b.sync: the file could not be "
                                "read, so it is not overwritten");
    EXPECT_TRUE(model().isUnsaved(2));
    EXPECT_TRUE(fs::is_directory("data/__data_FLASH_b.sync/held"));
}

TEST_F(EditModeRun, TabHidesThePanelAndF11FillsTheScreen) {
    writeTrack("gak", "img", {{0, 2, false}});
    start();
    const ColorBuffer withPanel = frame();
    EXPECT_NE(withPanel.at(40, 40) & 0x00FFFFFFu, pictureColour(2)) << "the panel covers the left";
    press(VK_TAB);
    EXPECT_EQ(frame().at(40, 40) & 0x00FFFFFFu, pictureColour(2));
    press(VK_TAB);
    // The second Tab must bring back the same pixel as before, not merely cover the picture again.
    EXPECT_EQ(frame().at(40, 40), withPanel.at(40, 40));

    press(VK_F11);
    EXPECT_TRUE(mode->isFullscreen());
    // WS_POPUP is the top bit of a 32-bit style, so the signed result is cut to a DWORD before the
    // comparison, which avoids sign extension.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window->window, GWL_STYLE)) & WS_POPUP,
              WS_POPUP);
    press(VK_F11);
    EXPECT_FALSE(mode->isFullscreen());
}

} // namespace
