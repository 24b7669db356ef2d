// The demo's timeline: what is built after the window (texture and other resource proxies, the
// loading picture, the music, the song's sync timer and tracks, the flash, picture and flicker
// layers), what every frame computes (effect time, sync time, spectrum) and what it draws (the
// picture chosen by the index track with spectrum-driven corners or the scrolling banner, the
// flicker, the fading flash). Everything is destroyed in the reverse order of its creation.
// Touches the device through g_device, the music player, the sync registry and the proxies.
#pragma once

#include "app/FrameLoop.h"
#include "app/ImageLayer.h"
#include "audio/SyncTimerBASS_Stream.h"
#include "content/ContentNames.h"
#include "engine/render/MaterialProxy.h"
#include "engine/render/MeshProxy.h"
#include "engine/resources/TextureProxy.h"
#include "engine/scene/SceneProxy.h"
#include "platform/win32/Win32.h"

#include <array>
#include <memory>

class BassPlayer;
class Sync;
class SyncTrack;

class Timeline : public FrameContent {
public:
    static constexpr int kPictureCount = demo_content::kPictureCount;
    static constexpr int kBannerIndex = demo_content::kBannerIndex;
    static constexpr int kFlickerIndex = demo_content::kFlickerIndex;
    // Stands for "not set yet" in scrollStart and flashStart.
    static constexpr float kUnset = -31337.0f;
    // Effect time runs this much faster than the music's seconds (single precision).
    static constexpr float kEffectTimeScale = 2.1175f;

    // Creates the four resource proxies, the first step of start-up (they cannot fail).
    Timeline();
    // Destroys whatever start-up built, in the reverse order of creation (also after a start-up
    // that threw half-way), the proxies last.
    ~Timeline() override;

    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Builds the demo's objects, shows the loading picture, seeds the random generator with
    // `seed` (the demo passes GetTickCount()) and starts the music. Throws the texts of the
    // loaders it calls; what was built before the failure stays for the destructor.
    void startUp(HWND window, unsigned seed);
    // Effect time, sync time and spectrum for this frame; before BeginScene.
    void update() override;
    // The frame's picture, flicker and flash; between Clear and EndScene.
    void draw() override;

    float getEffectTime() const { return effectTime; }
    float getScrollStart() const { return scrollStart; }
    float getFlashStart() const { return flashStart; }
    int getFlickerPending() const { return flickerPending; }
    BassPlayer* getPlayer() const { return player.get(); }
    ImageLayer* getPictureLayer(int index) const;
    // For the edit mode: the song's sync timer, and the tracks in the order they were asked for
    // (null before start-up got them).
    SyncTimer& getSyncTimer() { return timer; }
    std::array<SyncTrack*, 3> getTracks() const { return {valueTrack, indexTrack, flashTrack}; }

private:
    void drawFlicker();

    // Held by value, as the proxies and the timer are meant to be: the proxies come first and,
    // as members, go last, after the destructor's body has taken down everything built on them.
    engine::SceneProxy sceneProxy;
    engine::MeshProxy meshProxy;
    engine::MaterialProxy materialProxy;
    engine::TextureProxy textureProxy;
    // Reads no stream until start-up gives it the player's.
    SyncTimerBASS_Stream_VORN timer{0};
    std::unique_ptr<ImageLayer> introLayer;
    std::unique_ptr<BassPlayer> player;
    std::unique_ptr<Sync> sync;
    SyncTrack* valueTrack = nullptr;
    SyncTrack* indexTrack = nullptr;
    SyncTrack* flashTrack = nullptr;
    std::unique_ptr<ImageLayer> flashLayer;
    std::array<std::unique_ptr<ImageLayer>, kPictureCount> pictureLayers;
    std::unique_ptr<ImageLayer> flickerLayer1;
    std::unique_ptr<ImageLayer> flickerLayer2;

    float effectTime = 0.0f;
    float scrollStart = kUnset;
    float flashStart = kUnset;
    int flickerPending = 0;
};
