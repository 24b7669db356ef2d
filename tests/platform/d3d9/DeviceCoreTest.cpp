// The device core: the Direct3D object, device creation (headless and on a window of the dummy
// video driver), Clear, Present and its pace, lost devices and the colour buffer read-back.
#include "DeviceFixture.h"

#include "platform/d3d9/internal/Presenter.h"
#include "platform/win32/Win32.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

TEST(Direct3DTest, CreatesOnlyForTheSdkVersionItKnows) {
    // D3D_SDK_VERSION is 32 in Direct3D 9, so 31 is the nearest version that must be refused.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9* direct3d = Direct3DCreate9(32);
    ASSERT_NE(direct3d, nullptr);
    // Release returns the references left, so 0 shows that creation handed out exactly one.
    EXPECT_EQ(direct3d->Release(), 0u);
}

TEST(Direct3DTest, ReportsHardwareTransformAndLighting) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DCAPS9 caps{};
    EXPECT_EQ(direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_NE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    // Adapters count from 0 and D3DADAPTER_DEFAULT is 0, so index 1 asks for a second adapter,
    // which must be refused.
    EXPECT_TRUE(FAILED(direct3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps)));
    direct3d->Release();
}

TEST(Direct3DTest, DisplayModeIsTheDesktopInX8R8G8B8) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_TRUE(FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr)));
    direct3d->Release();
}

TEST(Direct3DTest, RejectsBackBuffersItCannotMake) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    struct Case {
        UINT width, height;
    };
    // An empty size, a width that is too large, and a height that would turn into -1 if it were
    // converted to a signed 32-bit integer.
    for (const Case& c : {Case{0, 0}, Case{100000, 480}, Case{640, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = c.width;
        parameters.BackBufferHeight = c.height;
        // A non-null marker that is never dereferenced: it lets the check below prove that a
        // failed CreateDevice writes null to the output pointer, which a null start value could
        // not show.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_TRUE(FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                                  &device)));
        EXPECT_EQ(device, nullptr);
    }
    direct3d->Release();
}

using DeviceCoreTest = DeviceTest;

TEST_F(DeviceCoreTest, ClearFillsTheWholeColourBuffer) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A count of 0 with null rectangles clears the whole target rather than nothing.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0xFFC0C0C0u, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The read-back below follows Present, so the test also relies on the colour buffer keeping
    // its contents across it.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const ColorBuffer frame = readColorBuffer(device);
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    // This must stop the test on a mismatch, because the failure message further down reads pixel
    // 0. Widening one factor first makes the multiplication run in size_t.
    ASSERT_EQ(frame.pixels.size(), std::size_t(kWidth) * kHeight);
    // Mismatches are counted and checked once, so a bad clear gives one failure instead of one for
    // each pixel.
    std::size_t wrong = 0;
    for (std::uint32_t p : frame.pixels) {
        wrong += p != 0xFFC0C0C0u;
    }
    EXPECT_EQ(wrong, 0u) << "first pixel " << hex(frame.pixels[0]);
}

TEST_F(DeviceCoreTest, ReadBackIsACopyOfTheBufferAtThatMoment) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    const ColorBuffer before = readColorBuffer(device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0);
    // The first copy must still hold the old colour after the second Clear, which rules out a view
    // into the live buffer.
    EXPECT_EQ(hex(before.at(5, 5)), hex(0xFF102030u));
    EXPECT_EQ(hex(pixel(5, 5)), hex(0xFF405060u));
    EXPECT_TRUE(readColorBuffer(nullptr).pixels.empty());
}

TEST_F(DeviceCoreTest, ScenesDoNotNest) {
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // The refused second BeginScene must leave the first scene open, otherwise the EndScene after
    // it would fail.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(DeviceCoreTest, DrawingOutsideASceneDrawsNothing) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    setLayerStates();
    // Colour and alpha are taken from the vertex diffuse, so a quad that did get drawn would show
    // up white on the black buffer instead of depending on a texture.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu), D3DERR_INVALIDCALL);
    EXPECT_EQ(hex(pixel(320, 240)), hex(0xFF000000u));
}

TEST_F(DeviceCoreTest, ClearRectanglesAreClippedToTheBuffer) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Right and bottom edges are exclusive. Clipped to 640×480, the first rectangle covers pixels
    // 0 to 9 both ways and the second covers x 630 to 639 and y 470 to 479. The checks below take
    // pixels just inside and just outside: (9, 9) is white and (10, 10) black, (639, 479) is white
    // and (629, 479) black.
    const D3DRECT rects[2] = {{-10, -10, 10, 10}, {630, 470, 700, 900}};
    EXPECT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    EXPECT_EQ(hex(frame.at(0, 0)), hex(0xFFFFFFFFu));
    EXPECT_EQ(hex(frame.at(9, 9)), hex(0xFFFFFFFFu));
    EXPECT_EQ(hex(frame.at(10, 10)), hex(0xFF000000u));
    EXPECT_EQ(hex(frame.at(639, 479)), hex(0xFFFFFFFFu));
    EXPECT_EQ(hex(frame.at(629, 479)), hex(0xFF000000u));
}

TEST_F(DeviceCoreTest, EvictManagedResourcesSucceeds) {
    EXPECT_EQ(device->EvictManagedResources(), D3D_OK);
}

// A device on a real window of the dummy video driver presents through SDL and reports a lost
// device once the window is gone.
class WindowDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "d3d9test";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "d3d9test", "test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr) {
            // Skipping in SetUp keeps the test body from running, but TearDown still runs, with
            // direct3d and device null.
            GTEST_SKIP() << "no window can be made here";
        }
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3d, nullptr);
    }

    // Objects go in the reverse order of their making: the device before the Direct3D object and
    // the window it was created with, and the window class last, because a class cannot be
    // unregistered while a window of it exists. The null checks cover a skipped or failed SetUp
    // and tests that destroy the window themselves.
    void TearDown() override {
        if (device != nullptr) {
            device->Release();
        }
        if (direct3d != nullptr) {
            direct3d->Release();
        }
        if (window != nullptr) {
            DestroyWindow(window);
        }
        UnregisterClassA("d3d9test", GetModuleHandleA(nullptr));
    }

    // The new device is stored in the fixture's member, so TearDown releases it even when an
    // assertion ends the test early. Call it once per test: a second success would overwrite the
    // pointer and leak the first device.
    HRESULT createDevice(BOOL windowed) {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = windowed;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        return direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    }

    HWND window = nullptr;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(WindowDeviceTest, PresentsUntilTheWindowIsDestroyed) {
    ASSERT_EQ(createDevice(FALSE), D3D_OK);
    ASSERT_NE(device, nullptr);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFC0C0C0u, 1.0f, 0);
    device->EndScene();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The last pixel of the 640×480 buffer is read, so a clear that stopped short of the far
    // corner would be noticed.
    EXPECT_EQ(hex(readColorBuffer(device).at(639, 479)), hex(0xFFC0C0C0u));

    DestroyWindow(window);
    // Clearing the member keeps TearDown from destroying the same window again; the device is
    // still released there.
    window = nullptr;
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
}

// The dummy driver's renderer does not wait for a vertical blank and its display reports no
// refresh rate: Present keeps to 60 Hz by itself. Only a lower bound on the time is checked, which
// a busy machine can only make easier to meet.
TEST_F(WindowDeviceTest, PresentsNoFasterThanTheDisplayRefreshes) {
    ASSERT_EQ(createDevice(TRUE), D3D_OK);
    // Thirteen presents contain twelve waits, so the loop must take at least 12 / 60 = 0.2
    // seconds.
    constexpr int kPresents = 13;
    // A steady clock is needed because a system time adjustment during the loop could make the
    // elapsed time wrong.
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kPresents; ++frame) {
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // The first present does not wait; each later one waits for a refresh after the one before.
    EXPECT_GE(elapsed.count(), (kPresents - 1) / 60.0);
}

TEST_F(WindowDeviceTest, UnknownWindowHandleFails) {
    DestroyWindow(window);
    // The handle value is kept after its window is gone, while the member is cleared so that
    // TearDown does not destroy it twice.
    const HWND stale = window;
    window = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.Windowed = TRUE;
    EXPECT_TRUE(
        FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, stale,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device)));
    // SetUp left the member null and the failed call must not leave anything else in it, since
    // TearDown releases any non-null device.
    EXPECT_EQ(device, nullptr);
}

// The 640×480 picture fills the display keeping 4:3, centred, with black bars on the long side.
TEST(PresentationTest, PictureIsScaledToFitKeepingItsAspect) {
    struct Case {
        int outputWidth, outputHeight;
        platform::d3d9::FitRect expected;
        const char* what;
    };
    // The smaller of the two scale factors decides. For 1920×1080 they are 3 and 2.25, so the
    // picture becomes 1440×1080 and the spare 480 columns split into 240 on each side. For
    // 1280×1024 they are 2 and about 2.13, giving 1280×960 with 32 rows above and below. A zero
    // output dimension must give an empty rectangle at the origin.
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}, "same size"},
        {1920, 1080, {240, 0, 1440, 1080}, "wide display: bars left and right"},
        {1280, 1024, {0, 32, 1280, 960}, "tall display: bars above and below"},
        {2560, 1920, {0, 0, 2560, 1920}, "4:3 display"},
        {0, 1080, {0, 0, 0, 0}, "no output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fit = platform::d3d9::fitPicture(640, 480, c.outputWidth, c.outputHeight);
        EXPECT_EQ(fit.x, c.expected.x);
        EXPECT_EQ(fit.y, c.expected.y);
        EXPECT_EQ(fit.width, c.expected.width);
        EXPECT_EQ(fit.height, c.expected.height);
    }
}

// The pacer's interval is that of the display's rate, rounded up so the pace never exceeds it,
// and 60 Hz where the rate is unknown.
TEST(FramePacerTest, IntervalIsTheDisplaysOr60HzWhenUnknown) {
    using std::chrono::nanoseconds;
    struct Case {
        int rate;
        long long nanoseconds;
        const char* what;
    };
    // One second is 1,000,000,000 ns. Divided by 144 it is 6944444.4, which rounds up to 6944445,
    // where rounding to nearest would give 6944444 and run slightly too fast; 75 Hz likewise gives
    // 13333334. Zero and negative rates both fall back to the 60 Hz interval.
    const Case cases[] = {
        {60, 16666667, "60 Hz"},  {144, 6944445, "144 Hz"},   {75, 13333334, "75 Hz"},
        {0, 16666667, "unknown"}, {-1, 16666667, "nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::chrono::duration_cast<nanoseconds>(
                      platform::d3d9::FramePacer::intervalForRate(c.rate))
                      .count(),
                  c.nanoseconds);
    }
}

// Each wait returns no earlier than an interval after the previous one began, also after a frame
// that took longer than the interval: the pacer does not hurry to catch up.
TEST(FramePacerTest, WaitsAnIntervalAfterThePreviousFrame) {
    using Clock = platform::d3d9::FramePacer::Clock;
    constexpr auto kInterval = std::chrono::milliseconds(20);
    platform::d3d9::FramePacer pacer(kInterval);
    // Taken before the first wait, so it is never later than the moment that wait began. Spans
    // measured from it can only come out too long, and a delay by the scheduler cannot make the
    // lower bound fail.
    Clock::time_point beforePrevious = Clock::now();
    pacer.wait();
    for (int frame = 1; frame <= 4; ++frame) {
        if (frame == 2) {
            // The 60 ms sleep makes frame 2 pass easily; frame 3 is the real check. If the first
            // wait began at 0 ms, frame 2 returns at about 80 ms. A pacer on a fixed 20 ms grid
            // would consider frame 3 due at 60 ms and return at once, while this one must hold it
            // until about 100 ms.
            std::this_thread::sleep_for(3 * kInterval); // a slow frame
        }
        // Sampled after the sleep and right before the wait, so the slow frame's own time is not
        // counted towards the next frame's interval.
        const Clock::time_point before = Clock::now();
        pacer.wait();
        EXPECT_GE(Clock::now() - beforePrevious, kInterval) << "frame " << frame;
        // The start of this wait, not its end, becomes the next reference, because the interval is
        // promised from the moment the previous wait began.
        beforePrevious = before;
    }
}

} // namespace
} // namespace d3d9test
