// The D3DX font on SDL2_ttf: a face is looked up among the system's TrueType files by name, each
// printable ASCII character is rendered once into a coverage mask of one fixed cell (the font's
// advance by its line height), and DrawTextA blends those masks straight into the device's
// colour buffer. Characters outside printable ASCII draw as '?'.
#include "platform/d3d9/D3DXFont.h"

#include "platform/d3d9/internal/Device.h"
#include "platform/d3d9/internal/Resources.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::d3d9 {
namespace {

// Turns a face name into a font object and draws single lines of text with it in software.
// D3DXCreateFontA picks a file from the table and passes its path to Font::create, which has
// rasterize measure the cell and fill the masks; the TTF handle is then closed, and drawing needs
// only the masks and the device. The cell size is shared by the metrics, the pen advance and the
// mask indexing, so changing it means rendering the masks again.
constexpr char kFirstGlyph = ' ';
constexpr char kLastGlyph = '~';
// Both ends count: ' ' is 32 and '~' is 126, which gives 95 masks. A character's mask index is its
// code minus 32, so 'A' (65) is mask 33.
constexpr std::size_t kGlyphCount = kLastGlyph - kFirstGlyph + 1;
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

struct Face {
    const char* name;
    const char* regularFile;
    const char* boldFile;
};
constexpr Face kFaces[] = {
    {"DejaVu Sans Mono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"},
    {"DejaVu Sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
};

// One character's coverage (0..255) over the whole cell, rows top to bottom.
using Mask = std::vector<std::uint8_t>;

class Font final : public RefCounted<Font, ID3DXFont> {
public:
    // The library is needed only while the glyphs are rendered, and its start is counted: the
    // font leaves it as it found it.
    static Font* create(Device* device, const std::string& path, int height) {
        if (TTF_Init() != 0) {
            return nullptr;
        }
        // Declared before the face is opened, so that its destructor covers each return below and
        // runs after TTF_CloseFont: a face has to be closed while the library is still up.
        const struct LibraryUse {
            ~LibraryUse() { TTF_Quit(); }
        } libraryUse;
        TTF_Font* ttf = TTF_OpenFont(path.c_str(), height);
        if (ttf == nullptr) {
            return nullptr;
        }
        Font* font = new Font(device);
        const bool made = font->rasterize(ttf);
        TTF_CloseFont(ttf);
        if (!made) {
            font->Release();
            return nullptr;
        }
        return font;
    }

    // Fills in these two fields and leaves the rest of the structure untouched. The average width
    // is also the exact advance, as DrawTextA moves by cellWidth for each character.
    BOOL GetTextMetricsA(TEXTMETRICA* metrics) override {
        if (metrics == nullptr) {
            return FALSE;
        }
        metrics->tmHeight = cellHeight;
        metrics->tmAveCharWidth = cellWidth;
        return TRUE;
    }

    // Draws one line from the rectangle's top left corner and returns the cell height, even when
    // clipping leaves nothing visible. Of the format, only DT_NOCLIP is read.
    INT DrawTextA(ID3DXSprite* /*sprite*/, LPCSTR text, INT count, RECT* rect, DWORD format,
                  D3DCOLOR color) override {
        if (text == nullptr || rect == nullptr) {
            return 0;
        }
        const std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
        std::vector<std::uint32_t>& pixels = device->mutableColorBuffer();
        const int width = static_cast<int>(device->width());
        const int height = static_cast<int>(device->height());
        // The clip starts as the whole buffer and can only shrink, so DT_NOCLIP lifts the
        // rectangle's limits but never those of the buffer. blend relies on this to index the
        // pixels without checks of its own.
        int clipLeft = 0;
        int clipTop = 0;
        int clipRight = width;
        int clipBottom = height;
        if ((format & DT_NOCLIP) == 0) {
            clipLeft = std::max(clipLeft, static_cast<int>(rect->left));
            clipTop = std::max(clipTop, static_cast<int>(rect->top));
            clipRight = std::min(clipRight, static_cast<int>(rect->right));
            clipBottom = std::min(clipBottom, static_cast<int>(rect->bottom));
        }
        const Colour ink = Colour::of(color);
        int x = rect->left;
        const int y = rect->top;
        // Stops at the first cell that starts at or past the right edge; cells left of the clip
        // still advance x, and blend finds no columns to draw in them.
        for (std::size_t i = 0; i < length && x < clipRight; ++i, x += cellWidth) {
            const char c = text[i];
            if (c == ' ') {
                continue;
            }
            const bool printable = c >= kFirstGlyph && c <= kLastGlyph;
            const Mask& mask = masks[static_cast<std::size_t>((printable ? c : '?') - kFirstGlyph)];
            blend(mask, x, y, {clipLeft, clipTop, clipRight, clipBottom}, ink, pixels, width);
        }
        return cellHeight;
    }

private:
    struct Colour {
        std::uint32_t r, g, b, a;
        static Colour of(D3DCOLOR c) {
            return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24};
        }
    };
    struct Clip {
        int left, top, right, bottom;
    };

    // The font holds a reference on the device for its whole life, since drawing writes into the
    // device's buffer; the destructor gives it back.
    explicit Font(Device* device) : device(device) { device->AddRef(); }
    friend class RefCounted<Font, ID3DXFont>;
    ~Font() { device->Release(); }

    bool rasterize(TTF_Font* ttf) {
        int advance = 0;
        if (TTF_GlyphMetrics(ttf, 'M', nullptr, nullptr, nullptr, nullptr, &advance) != 0) {
            return false;
        }
        // Every cell is as wide as the advance of 'M', and at least 1 so that the pen moves on. In
        // a proportional face, narrower letters keep this same spacing.
        cellWidth = std::max(advance, 1);
        cellHeight = std::max(TTF_FontLineSkip(ttf), TTF_FontHeight(ttf));
        const SDL_Color white{255, 255, 255, 255};
        for (std::size_t i = 0; i < kGlyphCount; ++i) {
            const auto c = static_cast<Uint16>(kFirstGlyph + static_cast<char>(i));
            Mask& mask = masks[i];
            mask.assign(static_cast<std::size_t>(cellWidth * cellHeight), 0);
            SDL_Surface* rendered = TTF_RenderGlyph_Blended(ttf, c, white);
            if (rendered == nullptr) {
                continue; // a glyph the face lacks stays blank
            }
            // ARGB8888 puts alpha in the top byte of each 32-bit pixel, where the shift by 24
            // below reads it. The text was rendered in white because only this alpha, the
            // coverage, is kept.
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(rendered);
            if (argb == nullptr) {
                return false;
            }
            // A glyph larger than the cell is cut: one 12 pixels wide in a cell of 10 loses its
            // last two columns. A smaller one leaves the zeros from assign around it.
            const int w = std::min(argb->w, cellWidth);
            const int h = std::min(argb->h, cellHeight);
            for (int row = 0; row < h; ++row) {
                const auto* source = reinterpret_cast<const std::uint32_t*>(
                    static_cast<const std::uint8_t*>(argb->pixels) + row * argb->pitch);
                for (int column = 0; column < w; ++column) {
                    mask[static_cast<std::size_t>(row * cellWidth + column)] =
                        static_cast<std::uint8_t>(source[column] >> 24);
                }
            }
            SDL_FreeSurface(argb);
        }
        return true;
    }

    void blend(const Mask& mask, int x, int y, const Clip& clip, const Colour& ink,
               std::vector<std::uint32_t>& pixels, int width) const {
        // Intersects the cell with the clip. With y = -3 and a clip top of 0, drawing starts at
        // buffer row 0 and mask row 3; an empty intersection runs no loop.
        const int top = std::max(y, clip.top);
        const int bottom = std::min(y + cellHeight, clip.bottom);
        const int left = std::max(x, clip.left);
        const int right = std::min(x + cellWidth, clip.right);
        for (int py = top; py < bottom; ++py) {
            const std::uint8_t* coverage = &mask[static_cast<std::size_t>((py - y) * cellWidth)];
            std::uint32_t* row =
                &pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width)];
            for (int px = left; px < right; ++px) {
                // Coverage scaled by the ink's alpha: 128 under an alpha of 128 gives 128 * 128 /
                // 255 = 64.
                const std::uint32_t a = coverage[px - x] * ink.a / 255;
                if (a == 0) {
                    continue;
                }
                const std::uint32_t under = row[px];
                // Adding 127 rounds to nearest: from 0 to 255 at a = 64 gives (255 * 64 + 127) /
                // 255 = 64. At a = 255 the result is exactly the ink.
                const auto mix = [a](std::uint32_t from, std::uint32_t to) {
                    return (from * (255 - a) + to * a + 127) / 255;
                };
                row[px] = 0xFF000000u | mix((under >> 16) & 0xFF, ink.r) << 16 |
                          mix((under >> 8) & 0xFF, ink.g) << 8 | mix(under & 0xFF, ink.b);
            }
        }
    }

    Device* device;
    int cellWidth = 1;
    int cellHeight = 1;
    std::array<Mask, kGlyphCount> masks;
};

} // namespace
} // namespace platform::d3d9

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT /*width*/, UINT weight,
                        UINT /*mipLevels*/, BOOL /*italic*/, DWORD /*charSet*/,
                        DWORD /*outputPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/,
                        LPCSTR faceName, ID3DXFont** font) {
    if (device == nullptr || font == nullptr || faceName == nullptr || height <= 0) {
        return D3DERR_INVALIDCALL;
    }
    *font = nullptr;
    // The name must match an entry exactly, case included. From here on, a failure leaves *font
    // null, and an unknown name gives the same code as a file that cannot be opened or rendered.
    for (const platform::d3d9::Face& face : platform::d3d9::kFaces) {
        if (std::strcmp(face.name, faceName) != 0) {
            continue;
        }
        const std::string path = std::string(platform::d3d9::kFontFolder) +
                                 (weight >= FW_BOLD ? face.boldFile : face.regularFile);
        *font = platform::d3d9::Font::create(platform::d3d9::toDevice(device), path, height);
        return *font != nullptr ? D3D_OK : D3DXERR_FONTNOTFOUND;
    }
    return D3DXERR_FONTNOTFOUND;
}
