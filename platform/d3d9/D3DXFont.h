// The D3DX text operations the demo's edit mode uses: a font made for a device, drawing one line
// of text in a colour into a rectangle of the back buffer. The stand-in rasterizes with SDL2_ttf
// from the system's TrueType files; none of that shows through this header.
#pragma once

#include "platform/d3d9/D3D9.h"

struct ID3DXSprite;

// Formats of DrawTextA (only what is used: left-aligned single lines, clipped to the rectangle
// unless DT_NOCLIP).
constexpr DWORD DT_LEFT = 0x0000;
constexpr DWORD DT_SINGLELINE = 0x0020;
constexpr DWORD DT_NOCLIP = 0x0100;

constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr HRESULT D3DXERR_FONTNOTFOUND = static_cast<HRESULT>(0x88760B5Au);

// What the edit mode reads of a font's measures (a monospaced face has one advance).
struct TEXTMETRICA {
    LONG tmHeight;       // pixels from one line to the next
    LONG tmAveCharWidth; // advance of a character
};

class ID3DXFont : public IDirect3DResource9 {
public:
    virtual BOOL GetTextMetricsA(TEXTMETRICA* metrics) = 0;
    // Draws `count` characters of `text` (all of it when count is -1) from the rectangle's
    // top-left corner, blending the glyphs over the back buffer in `color` (its alpha scales
    // them). Returns the height of the line drawn, 0 when nothing could be drawn.
    virtual INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR color) = 0;

protected:
    ~ID3DXFont() = default;
};

// A font of `height` pixels per line by face name ("DejaVu Sans Mono", bold from FW_BOLD); the
// other arguments are accepted and ignored. D3DXERR_FONTNOTFOUND when the face is not installed.
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font);
