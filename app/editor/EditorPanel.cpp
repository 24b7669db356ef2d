// Layout and drawing of the editor's panel.
#include "app/editor/EditorPanel.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Paints the editor as a character grid: a position is a column and a line, turned into pixels
// through the font's width and height. The draw method clears the panel, writes the track titles,
// then maps each visible line to a row around the cursor and hands it to drawRow, and ends with
// the two status lines. Everything is read afresh from the model on each call, and the panel
// itself keeps only the device, the font and its metrics. The rowText method builds the same cells
// as drawRow in plain text, so a change of layout has to be made in both.
constexpr const char* kFaceName = "DejaVu Sans Mono";
constexpr int kMargin = 4;
// Characters: a loop mark, the row number, then one cell per track.
constexpr int kRowNumberWidth = 11;
// Eleven characters hold any signed 32-bit integer, the longest being -2147483648.
constexpr int kValueWidth = 11;
constexpr int kCellWidth = kValueWidth + 2; // value, interpolation mark, gap
// Comes to 13, and a cell is 13 wide too, so track 0 starts at column 13 and track 2 at column 39.
constexpr int kFirstCellColumn = 1 + kRowNumberWidth + 1;
constexpr int kHeaderLines = 1;
constexpr int kStatusLines = 2;
// In pixels, unlike the widths above; being smaller than kMargin, the mark stays clear of the
// text.
constexpr int kLoopMarkWidth = 3;

constexpr D3DCOLOR kBackground = 0xFF101418;
constexpr D3DCOLOR kBeatLine = 0xFF1A2028;
constexpr D3DCOLOR kBarLine = 0xFF26303C;
constexpr D3DCOLOR kCursorLine = 0xFF35451F;
constexpr D3DCOLOR kCursorCell = 0xFF4F6A22;
constexpr D3DCOLOR kSelection = 0xFF2A2F5E;
constexpr D3DCOLOR kLoopMark = 0xFFE08A20;
constexpr D3DCOLOR kKeyText = 0xFFFFFFFF;
constexpr D3DCOLOR kInterpolateText = 0xFF60D0F0;
constexpr D3DCOLOR kDimText = 0xFF6A727C;
constexpr D3DCOLOR kRowText = 0xFF9AA4AE;
constexpr D3DCOLOR kBarRowText = 0xFFE0E6EC;
constexpr D3DCOLOR kHeaderText = 0xFFF0C060;
constexpr D3DCOLOR kEntryText = 0xFFFFE040;
constexpr D3DCOLOR kStatusText = 0xFFE0E6EC;
constexpr D3DCOLOR kMessageText = 0xFFFF9070;

// Rounds down where C++ division rounds towards zero, which rows before 0 need: floorDiv(-1, 8)
// has quotient 0 and remainder -1, so it gives -1. The divisor must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Text that is too long loses its start, not its end: "12345" in width 4 becomes "2345", and "12"
// becomes two spaces and "12".
std::string rightAligned(const std::string& s, std::size_t width) {
    return s.size() >= width ? s.substr(s.size() - width) : std::string(width - s.size(), ' ') + s;
}

// A value between keys: whole numbers as they are, others with one decimal.
std::string formatValue(double value) {
    char buffer[32];
    // An exact 3 prints as "3" but 2.96 as "3.0", so a rounded value can be told from a whole one.
    // Very large numbers are cut to the buffer's size.
    std::snprintf(buffer, sizeof buffer, value == std::trunc(value) ? "%.0f" : "%.1f", value);
    return buffer;
}

// Both ends of the block are inclusive, for rows and for tracks.
bool inBlock(const EditorBlock& block, std::int32_t row, int track) {
    return row >= block.firstRow && row <= block.lastRow && track >= block.firstTrack &&
           track <= block.lastTrack;
}

std::int32_t rowOnLine(std::int32_t cursor, int line) {
    const std::int64_t row = std::int64_t{cursor} + line - EditorPanel::kVisibleRows / 2;
    return row < kSyncLowerSentinelRow || row > kSyncUpperSentinelRow
               ? cursor
               : static_cast<std::int32_t>(row);
}

// Must use the same arithmetic as rowOnLine. Lines it rejects stay plain background, and draw asks
// it first, so the fallback to the cursor's row there is not drawn.
bool rowVisible(std::int32_t cursor, int line) {
    const std::int64_t row = std::int64_t{cursor} + line - EditorPanel::kVisibleRows / 2;
    return row >= kSyncLowerSentinelRow && row <= kSyncUpperSentinelRow;
}

} // namespace

// The device is kept without taking a reference, so it has to outlive the panel.
EditorPanel::EditorPanel(IDirect3DDevice9* device) : device(device) {
    if (FAILED(D3DXCreateFontA(device, kFontHeight, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, kFaceName,
                               &font))) {
        throw std::string("Font not found: ") + kFaceName;
    }
    TEXTMETRICA metrics{};
    // If the metrics can't be read, the sizes set in the class stay in use. The average width
    // serves as the width of every character, which holds only for a fixed-pitch face.
    if (font->GetTextMetricsA(&metrics)) {
        charWidth = metrics.tmAveCharWidth;
        lineHeight = metrics.tmHeight;
    }
}

EditorPanel::~EditorPanel() {
    if (font != nullptr) {
        font->Release();
    }
}

// Clears the colour target only, so depth and stencil keep their contents. Pixels are replaced,
// not blended, and the right and bottom edges are exclusive.
void EditorPanel::fill(int left, int top, int right, int bottom, D3DCOLOR colour) {
    const D3DRECT rect{left, top, right, bottom};
    device->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

// The line counts from the panel's top, header included. The rectangle is exactly as wide as the
// string on the grid, and DrawText clips to it.
void EditorPanel::text(int column, int line, const std::string& s, D3DCOLOR colour) {
    RECT rect{kMargin + column * charWidth, kMargin + line * lineHeight,
              kMargin + (column + static_cast<int>(s.size())) * charWidth,
              kMargin + (line + 1) * lineHeight};
    font->DrawTextA(nullptr, s.c_str(), static_cast<INT>(s.size()), &rect, DT_LEFT | DT_SINGLELINE,
                    colour);
}

std::string EditorPanel::rowText(const EditorModel& model, std::int32_t row) {
    std::string line = " " + rightAligned(std::to_string(row), kRowNumberWidth) + " ";
    for (int t = 0; t < model.trackCount(); ++t) {
        if (const SyncKey* key = model.keyAt(t, row)) {
            // The mark and gap are two characters in either case, which keeps later cells aligned.
            line += rightAligned(std::to_string(key->value), kValueWidth) +
                    (key->interpolate ? "/ " : "  ");
        } else {
            line += rightAligned(formatValue(model.valueAt(t, row)), kValueWidth) + "  ";
        }
    }
    return line;
}

// Bars count from 0 and beats from 1: row 0 reads "bar 0:1", and row -1 falls on the last beat of
// bar -1, thanks to floorDiv.
std::string EditorPanel::statusText(const EditorModel& model, const EditorPanelState& state) {
    const std::int64_t row = model.row();
    char head[96];
    std::snprintf(head, sizeof head, "row %d  %.3f s  bar %lld:%lld  %s", model.row(),
                  static_cast<double>(state.seconds),
                  static_cast<long long>(floorDiv(row, EditorModel::kRowsPerBar)),
                  static_cast<long long>(floorDiv(row - floorDiv(row, EditorModel::kRowsPerBar) *
                                                            EditorModel::kRowsPerBar,
                                                  EditorModel::kRowsPerBeat) +
                                         1),
                  state.playing ? "PLAY" : "PAUSE");
    std::string line = head;
    const auto start = model.loopStart();
    const auto end = model.loopEnd();
    // A bound not yet set shows as "?". With start 64, no end and no active loop the text is "loop
    // 64-? (off)".
    if (start || end) {
        line += "  loop " + (start ? std::to_string(*start) : std::string("?")) + "-" +
                (end ? std::to_string(*end) : std::string("?"));
        if (!model.loop()) {
            line += " (off)";
        }
    }
    line += model.hasUnsavedChanges() ? "  unsaved" : "  saved";
    return line;
}

// Fills come before text, since a fill overwrites whatever is beneath it; among the fills, the
// later ones win over the row's line colour.
void EditorPanel::drawRow(const EditorModel& model, int line, std::int32_t row) {
    const int top = kMargin + line * lineHeight;
    const int bottom = top + lineHeight;
    const int right = kMargin + (kFirstCellColumn + model.trackCount() * kCellWidth) * charWidth;
    const bool cursorRow = row == model.row();
    // A remainder of 0 marks a bar on negative rows too, so no floorDiv is needed here.
    const bool bar = row % EditorModel::kRowsPerBar == 0;
    const bool beat = row % EditorModel::kRowsPerBeat == 0;
    if (cursorRow || bar || beat) {
        fill(0, top, right, bottom, cursorRow ? kCursorLine : bar ? kBarLine : kBeatLine);
    }
    const EditorBlock block = model.block();
    for (int t = 0; t < model.trackCount(); ++t) {
        const int left = kMargin + (kFirstCellColumn + t * kCellWidth) * charWidth;
        // Stops one character short, so neighbouring selected cells stay visibly apart.
        const int cellRight = left + (kCellWidth - 1) * charWidth;
        if (cursorRow && t == model.track()) {
            fill(left, top, cellRight, bottom, kCursorCell);
        } else if (model.hasSelection() && inBlock(block, row, t)) {
            fill(left, top, cellRight, bottom, kSelection);
        }
    }
    const auto loop = model.loop();
    // The range leaves out its end row, but the separate test of loopEnd marks it. The single
    // tests also show a bound that is set before the loop is complete.
    if ((loop && row >= loop->start && row < loop->end) || model.loopStart() == row ||
        model.loopEnd() == row) {
        fill(0, top, kLoopMarkWidth, bottom, kLoopMark);
    }

    text(1, line, rightAligned(std::to_string(row), kRowNumberWidth), bar ? kBarRowText : kRowText);
    for (int t = 0; t < model.trackCount(); ++t) {
        const int column = kFirstCellColumn + t * kCellWidth;
        // The typed text hides the cell's value while it is being entered. A long entry keeps its
        // tail, so the newest characters and the "_" remain visible.
        if (cursorRow && t == model.track() && !model.entry().empty()) {
            text(column, line, rightAligned(model.entry() + "_", kValueWidth), kEntryText);
        } else if (const SyncKey* key = model.keyAt(t, row)) {
            text(column, line, rightAligned(std::to_string(key->value), kValueWidth), kKeyText);
            if (key->interpolate) {
                text(column + kValueWidth, line, "/", kInterpolateText);
            }
        } else {
            text(column, line, rightAligned(formatValue(model.valueAt(t, row)), kValueWidth),
                 kDimText);
        }
    }
}

void EditorPanel::draw(const EditorModel& model, const EditorPanelState& state) {
    const int right =
        kMargin * 2 + (kFirstCellColumn + model.trackCount() * kCellWidth) * charWidth;
    // With the default 7 by 13 character and four tracks the panel is 463 by 437 pixels.
    const int bottom = kMargin * 2 + (kHeaderLines + kVisibleRows + kStatusLines) * lineHeight;
    fill(0, 0, right, bottom, kBackground);

    for (int t = 0; t < model.trackCount(); ++t) {
        const EditorTrack& track = model.tracks()[static_cast<std::size_t>(t)];
        std::string title = track.group + "." + track.name + (model.isUnsaved(t) ? "*" : "");
        // One character wider than a value, so titles end above the interpolation mark. A long
        // title loses the start of its group but keeps the "*".
        text(kFirstCellColumn + t * kCellWidth, 0, rightAligned(title, kValueWidth + 1),
             kHeaderText);
    }
    text(1, 0, rightAligned("row", kRowNumberWidth), kHeaderText);

    for (int line = 0; line < kVisibleRows; ++line) {
        if (rowVisible(model.row(), line)) {
            drawRow(model, kHeaderLines + line, rowOnLine(model.row(), line));
        }
    }
    const int statusLine = kHeaderLines + kVisibleRows;
    text(0, statusLine, statusText(model, state), kStatusText);
    const std::string message =
        model.entry().empty() ? model.status() : "typing " + model.entry() + "  (Enter sets)";
    text(0, statusLine + 1, message, model.entry().empty() ? kMessageText : kEntryText);
}
