// The editor's key map.
#include "app/editor/EditorInput.h"

#include <cstdint>

namespace {

// Maps virtual-key codes to editor commands through tables tried in a fixed order: Ctrl
// combinations, movement, typed characters, then the remaining single keys. The first match
// decides, and a key found nowhere gives an empty result. Wheel turns are converted separately
// into a signed count of rows.
constexpr int kDigitKeys = 10;

// Virtual-key codes of letters equal their capital ASCII characters, hence the plain character
// cases. Delete means the whole row here, but just the key without Ctrl.
std::optional<EditorAction> controlKey(int virtualKey) {
    switch (virtualKey) {
    case 'Z':
        return EditorAction{EditorCommand::undo};
    case 'Y':
        return EditorAction{EditorCommand::redo};
    case 'C':
        return EditorAction{EditorCommand::copy};
    case 'X':
        return EditorAction{EditorCommand::cut};
    case 'V':
        return EditorAction{EditorCommand::paste};
    case 'S':
        return EditorAction{EditorCommand::save};
    case 'B':
        return EditorAction{EditorCommand::clearLoop};
    case VK_DELETE:
        return EditorAction{EditorCommand::deleteRow};
    default:
        return std::nullopt;
    }
}

// Shift does not choose another command; it travels along as `extend`, so each movement can also
// grow the selection.
std::optional<EditorAction> movementKey(int virtualKey, bool shift) {
    EditorCommand command;
    switch (virtualKey) {
    case VK_UP:
        command = EditorCommand::rowUp;
        break;
    case VK_DOWN:
        command = EditorCommand::rowDown;
        break;
    case VK_PRIOR:
        command = EditorCommand::barUp;
        break;
    case VK_NEXT:
        command = EditorCommand::barDown;
        break;
    case VK_HOME:
        command = EditorCommand::firstRow;
        break;
    case VK_END:
        command = EditorCommand::lastKey;
        break;
    case VK_LEFT:
        command = EditorCommand::trackLeft;
        break;
    case VK_RIGHT:
        command = EditorCommand::trackRight;
        break;
    default:
        return std::nullopt;
    }
    return EditorAction{command, shift};
}

// The digit row's codes are the characters themselves, while the number pad's need moving:
// VK_NUMPAD0 + 7 becomes '0' + 7, which is '7'.
std::optional<char> typedCharacter(int virtualKey) {
    if (virtualKey >= '0' && virtualKey < '0' + kDigitKeys) {
        return static_cast<char>(virtualKey);
    }
    if (virtualKey >= VK_NUMPAD0 && virtualKey < VK_NUMPAD0 + kDigitKeys) {
        return static_cast<char>('0' + (virtualKey - VK_NUMPAD0));
    }
    if (virtualKey == VK_OEM_MINUS || virtualKey == VK_SUBTRACT) {
        return '-';
    }
    return std::nullopt;
}

} // namespace

std::optional<EditorAction> mapEditorKey(int virtualKey, bool control, bool shift) {
    // Returns even when the Ctrl table has no match, so Ctrl with an arrow or a digit neither
    // moves nor types.
    if (control) {
        return controlKey(virtualKey);
    }
    if (auto movement = movementKey(virtualKey, shift)) {
        return movement;
    }
    if (auto character = typedCharacter(virtualKey)) {
        return EditorAction{EditorCommand::typeCharacter, false, *character};
    }
    switch (virtualKey) {
    case VK_SPACE:
        return EditorAction{EditorCommand::playPause};
    case VK_BACK:
        return EditorAction{EditorCommand::eraseCharacter};
    case VK_RETURN:
        return EditorAction{EditorCommand::commitEntry};
    case VK_ESCAPE:
        return EditorAction{EditorCommand::cancelEntryOrQuit};
    case VK_DELETE:
        return EditorAction{EditorCommand::deleteKey};
    case VK_INSERT:
        return EditorAction{EditorCommand::insertRow};
    case 'I':
        return EditorAction{EditorCommand::toggleInterpolation};
    case 'B':
        return EditorAction{EditorCommand::loopStart};
    case 'E':
        return EditorAction{EditorCommand::loopEnd};
    case VK_TAB:
        return EditorAction{EditorCommand::togglePanel};
    case VK_F11:
        return EditorAction{EditorCommand::toggleFullscreen};
    default:
        return std::nullopt;
    }
}

int wheelRows(WPARAM wParam) {
    // The wheel's turn is the signed high word. Narrowing to 16 bits before widening keeps its
    // sign: 0xFF88 is read as -120, not 65416.
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(wParam >> 16));
    // Turning away gives a positive delta but must lower the row, hence the minus: 240 gives -2
    // and -120 gives 1.
    return -delta / WHEEL_DELTA;
}
