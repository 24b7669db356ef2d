// The editor's key map and wheel: which key with which modifiers gives which command.
#include "app/editor/EditorInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row of the table is one key press with the whole action it must give: command, extend flag
// and typed character. Shift sets the extend flag on the movement keys tried with it (Down, Next,
// Left), but Shift with 9 still types a plain '9' and extends nothing.
TEST(EditorInputTest, KeysGiveTheirCommands) {
    struct Case {
        int key;
        bool control;
        bool shift;
        EditorCommand command;
        bool extend;
        char character;
    };
    using C = EditorCommand;
    // Ctrl is part of the match: B alone sets the loop start and Ctrl+B clears the loop, while
    // Delete goes from one key to the whole row. The character is 0 unless the command is
    // typeCharacter, and both minus keys give the same '-'.
    const std::vector<Case> cases = {
        {VK_SPACE, false, false, C::playPause, false, 0},
        {VK_UP, false, false, C::rowUp, false, 0},
        {VK_DOWN, false, true, C::rowDown, true, 0},
        {VK_PRIOR, false, false, C::barUp, false, 0},
        {VK_NEXT, false, true, C::barDown, true, 0},
        {VK_HOME, false, false, C::firstRow, false, 0},
        {VK_END, false, false, C::lastKey, false, 0},
        {VK_LEFT, false, true, C::trackLeft, true, 0},
        {VK_RIGHT, false, false, C::trackRight, false, 0},
        {'0', false, false, C::typeCharacter, false, '0'},
        {'9', false, true, C::typeCharacter, false, '9'},
        {VK_NUMPAD0 + 7, false, false, C::typeCharacter, false, '7'},
        {VK_OEM_MINUS, false, false, C::typeCharacter, false, '-'},
        {VK_SUBTRACT, false, false, C::typeCharacter, false, '-'},
        {VK_BACK, false, false, C::eraseCharacter, false, 0},
        {VK_RETURN, false, false, C::commitEntry, false, 0},
        {VK_ESCAPE, false, false, C::cancelEntryOrQuit, false, 0},
        {VK_DELETE, false, false, C::deleteKey, false, 0},
        {VK_DELETE, true, false, C::deleteRow, false, 0},
        {VK_INSERT, false, false, C::insertRow, false, 0},
        {'I', false, false, C::toggleInterpolation, false, 0},
        {'B', false, false, C::loopStart, false, 0},
        {'E', false, false, C::loopEnd, false, 0},
        {'B', true, false, C::clearLoop, false, 0},
        {'Z', true, false, C::undo, false, 0},
        {'Y', true, false, C::redo, false, 0},
        {'C', true, false, C::copy, false, 0},
        {'X', true, false, C::cut, false, 0},
        {'V', true, false, C::paste, false, 0},
        {'S', true, false, C::save, false, 0},
        {VK_TAB, false, false, C::togglePanel, false, 0},
        {VK_F11, false, false, C::toggleFullscreen, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + (c.control ? " with Ctrl" : "") +
                     (c.shift ? " with Shift" : ""));
        const auto action = mapEditorKey(c.key, c.control, c.shift);
        // An assertion that ends the test here, because the lines below dereference the optional;
        // the remaining cases are then not run.
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(action->command, c.command);
        EXPECT_EQ(action->extend, c.extend);
        EXPECT_EQ(action->character, c.character);
    }
}

TEST(EditorInputTest, OtherKeysAndControlWithDigitsDoNothing) {
    // Ctrl must not fall back to the plain meaning: 5, Space and Up each have a command without it
    // and none with it.
    for (const auto& [key, control] : std::vector<std::pair<int, bool>>{
             {'Q', false}, {'5', true}, {VK_SPACE, true}, {VK_UP, true}, {VK_F11 + 1, false}}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(mapEditorKey(key, control, false).has_value());
    }
}

TEST(EditorInputTest, TheWheelScrollsARowPerNotch) {
    // Packs the wheel delta as a signed 16-bit value in the high word, low word zero. For -3
    // notches, -360 becomes 0xFE98 and the result 0xFE980000; going through the unsigned type
    // keeps the sign from spreading into higher bits.
    const auto wheel = [](int notches) {
        return static_cast<WPARAM>(
                   static_cast<std::uint16_t>(static_cast<std::int16_t>(notches * WHEEL_DELTA)))
               << 16;
    };
    // The sign flips between wheel and rows: a positive delta gives a negative row step.
    EXPECT_EQ(wheelRows(wheel(1)), -1) << "away from the user: up";
    EXPECT_EQ(wheelRows(wheel(-3)), 3);
    EXPECT_EQ(wheelRows(wheel(0)), 0);
}

} // namespace
