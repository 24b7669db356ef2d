// The editor's keys: turns a key pressed in the window (its Win32 virtual-key code and whether
// Ctrl and Shift are held) and turns of the mouse wheel into editor commands. Pure mapping, no
// state; the edit mode's window procedure feeds it.
#pragma once

#include "platform/win32/Win32.h"

#include <optional>

enum class EditorCommand {
    playPause,
    rowUp,
    rowDown,
    barUp,
    barDown,
    firstRow,
    lastKey,
    trackLeft,
    trackRight,
    typeCharacter,
    eraseCharacter,
    commitEntry,
    cancelEntryOrQuit,
    deleteKey,
    toggleInterpolation,
    insertRow,
    deleteRow,
    copy,
    cut,
    paste,
    undo,
    redo,
    save,
    loopStart,
    loopEnd,
    clearLoop,
    togglePanel,
    toggleFullscreen,
};

struct EditorAction {
    EditorCommand command;
    bool extend = false; // Shift with a movement: grow the block selection
    char character = 0;  // for typeCharacter
};

// The action of a key, or nothing for keys the editor leaves alone.
std::optional<EditorAction> mapEditorKey(int virtualKey, bool control, bool shift);

// Rows to move for a WM_MOUSEWHEEL's wParam: one row per notch, turning away scrolls up.
int wheelRows(WPARAM wParam);
