// The Direct3D object: the adapter's display mode (the SDL desktop mode), its capabilities and
// device creation. A null focus window gives a headless device that renders without SDL.
#include "platform/d3d9/D3D9.h"

#include "platform/d3d9/internal/Device.h"
#include "platform/d3d9/internal/Presenter.h"
#include "platform/d3d9/internal/Resources.h"
#include "platform/win32/Win32Internal.h"

#include <SDL.h>

#include <new>

namespace platform::d3d9 {

namespace {

// Answers display and capability queries for a single adapter and turns presentation parameters
// into a device. CreateDevice fills the caller's unset parameters in place, builds a presenter
// when there is a window, and hands both to Device::create. The queries are not a precondition for
// creating a device. The only state kept between calls is whether this object started SDL's video
// subsystem, which the destructor then stops.
class Direct3D final : public RefCounted<Direct3D, IDirect3D9> {
public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != D3DADAPTER_DEFAULT || mode == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        // Video starts on the first mode query, not on construction, so a headless user need not
        // start it here. A failed start leaves the flag false and the next call tries again.
        if (!videoStarted_) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                return D3DERR_NOTAVAILABLE;
            }
            videoStarted_ = true;
        }
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
            return D3DERR_NOTAVAILABLE;
        }
        mode->Width = static_cast<UINT>(desktop.w);
        mode->Height = static_cast<UINT>(desktop.h);
        mode->RefreshRate = desktop.refresh_rate > 0 ? static_cast<UINT>(desktop.refresh_rate) : 0;
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || caps == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->AdapterOrdinal = adapter;
        caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD /*behaviorFlags*/,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        // Checked apart from the other arguments because the next step writes through it; every
        // later failure then leaves the caller with a null device.
        if (device == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *device = nullptr;
        if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || parameters == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        HWND window =
            parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
        std::unique_ptr<Presenter> presenter;
        if (window != nullptr) {
            if (platform::win32::sdlWindowFromHandle(window) == nullptr) {
                return D3DERR_INVALIDCALL;
            }
            // Comes before the size query below, so unset dimensions are read after fullscreen was
            // requested.
            if (!parameters->Windowed) {
                platform::win32::setWindowFullscreen(window, true);
            }
            // Each zero dimension is filled on its own: 0 by 480 in an 800 by 600 window becomes
            // 800 by 480. Without a window, zeros go on to Device::create unchanged.
            if (parameters->BackBufferWidth == 0 || parameters->BackBufferHeight == 0) {
                int w = 0;
                int h = 0;
                SDL_GetWindowSize(platform::win32::sdlWindowFromHandle(window), &w, &h);
                if (parameters->BackBufferWidth == 0 && w > 0) {
                    parameters->BackBufferWidth = static_cast<UINT>(w);
                }
                if (parameters->BackBufferHeight == 0 && h > 0) {
                    parameters->BackBufferHeight = static_cast<UINT>(h);
                }
            }
        }
        if (parameters->BackBufferFormat == D3DFMT_UNKNOWN) {
            parameters->BackBufferFormat = D3DFMT_X8R8G8B8;
        }
        if (parameters->BackBufferCount == 0) {
            parameters->BackBufferCount = 1;
        }
        // Waits until the dimensions are settled, since the presenter is created with them.
        if (window != nullptr) {
            presenter = Presenter::create(window, parameters->BackBufferWidth,
                                          parameters->BackBufferHeight);
            if (presenter == nullptr) {
                return D3DERR_NOTAVAILABLE;
            }
        }
        Device* created = Device::create(*parameters, std::move(presenter));
        if (created == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *device = created;
        return D3D_OK;
    }

private:
    friend class RefCounted<Direct3D, IDirect3D9>;
    ~Direct3D() {
        // SDL counts subsystem starts, so this gives back just the one this object made.
        if (videoStarted_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    bool videoStarted_ = false;
};

} // namespace

} // namespace platform::d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    // Running out of memory yields null, the same answer as a version mismatch.
    return new (std::nothrow) platform::d3d9::Direct3D();
}
