// The editor's panel, drawn over the left of the picture through the device: a column per track
// headed by group and name, about 30 rows centred on the cursor with beat and bar lines, each
// key's value and interpolation, the track's value between keys (dimmed), the block selection
// and loop range, and a status line. Text goes through the D3DX font (DejaVu Sans Mono),
// backgrounds through Clear with rectangles, so the panel costs no pipeline state.
#pragma once

#include "app/editor/EditorModel.h"
#include "platform/d3d9/D3DXFont.h"

#include <string>

struct EditorPanelState {
    bool playing = false;
    float seconds = 0.0f; // the music's time
};

class EditorPanel {
public:
    static constexpr int kVisibleRows = 30;
    static constexpr INT kFontHeight = 11;

    // Throws "Font not found: DejaVu Sans Mono" when the face is not installed.
    explicit EditorPanel(IDirect3DDevice9* device);
    ~EditorPanel();
    EditorPanel(const EditorPanel&) = delete;
    EditorPanel& operator=(const EditorPanel&) = delete;

    // Between BeginScene and EndScene, after the picture.
    void draw(const EditorModel& model, const EditorPanelState& state);

    // The text of one row of the panel (row number, then each track's cell), for tests.
    static std::string rowText(const EditorModel& model, std::int32_t row);
    static std::string statusText(const EditorModel& model, const EditorPanelState& state);

private:
    void fill(int left, int top, int right, int bottom, D3DCOLOR colour);
    void text(int column, int line, const std::string& s, D3DCOLOR colour);
    void drawRow(const EditorModel& model, int line, std::int32_t row);

    IDirect3DDevice9* device;
    ID3DXFont* font = nullptr;
    int charWidth = 7;
    int lineHeight = 13;
};
