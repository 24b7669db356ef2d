// The timeline's start-up, frame update, frame drawing and ordered shutdown.
#include "app/Timeline.h"

#include "audio/BassPlayer.h"
#include "content/ContentNames.h"
#include "engine/resources/GlobalDevice.h"
#include "sync/Sync.h"

#include <cstdlib>
#include <string>

namespace {

using demo_content::kPictures;

// Plays pictures to music. startUp shows a loading picture, then loads the music, the sync tracks
// and the layers, and must finish before update or draw, which use these objects without checking
// them. In each frame update takes the time from the player and refreshes tracks and spectrum;
// draw then picks a picture by track, pushes its corners out by the spectrum, and lays a fading
// flash on top. Scrolling and flash follow effectTime and so the music, while the flicker rolls
// its dice once per drawn frame.
SyncTrack& trackOf(Sync& sync, const demo_content::TrackName& track) {
    return sync.getTrack(track.group, track.name);
}

// Clip space runs from -1 to 1, so a layer of this half size fills the screen when its offsets are
// 0.
constexpr float kHalfSize = 1.0f;
constexpr DWORD kTextureStages = 8;
// The value track's keys are in 512ths.
constexpr float kValueScale = 0.001953125f;
// Relative spectrum positions of the corners (bins 12, 214 and 204).
constexpr float kLowPosition = 0.05f;
constexpr float kHighPosition = 0.84f;
constexpr float kUpperMidPosition = 0.8f;
constexpr float kCornerGain = 16.0f;
// The banner slides by its own width every this many units of effect time (towards the left).
constexpr float kScrollDivisor = -50.0f;
// A flicker starts when the product of two random fractions exceeds this.
constexpr double kFlickerThreshold = 0.9;
constexpr int kRandomFraction = 4096;

} // namespace

Timeline::Timeline() = default;

// Layers go before the textures they borrow, the track pointers are cleared before the Sync they
// point into, and Sync goes before the player whose stream its timer was made from. Resetting an
// empty pointer does nothing, so this also works after a startUp that threw half-way.
Timeline::~Timeline() {
    flickerLayer2.reset();
    flickerLayer1.reset();
    for (int index = kPictureCount - 1; index >= 0; --index) {
        pictureLayers[static_cast<std::size_t>(index)].reset();
    }
    flashLayer.reset();
    valueTrack = indexTrack = flashTrack = nullptr;
    sync.reset(); // writes the tracks' files back
    player.reset();
    introLayer.reset();
    // The texture, material, mesh and scene proxies follow as members, in that order.
}

void Timeline::startUp(HWND window, unsigned seed) {
    // The loading picture, shown once without clearing while everything else loads.
    introLayer =
        std::make_unique<ImageLayer>(textureProxy.get(demo_content::kIntroPicture), kHalfSize);
    g_device->BeginScene();
    introLayer->draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);

    // ImageLayer sets the address modes but not the filters, so setting these once is enough for
    // its draws.
    for (DWORD stage = 0; stage < kTextureStages; ++stage) {
        g_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        g_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        g_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }

    player = std::make_unique<BassPlayer>(window);
    player->load(demo_content::kMusic, 0.0);
    // Each step needs the one before: the timer takes the player's stream, and Sync takes the
    // timer's address, so the timer member must stay in place as long as sync lives.
    timer = SyncTimerBASS_Stream_VORN(player->stream);
    sync = std::make_unique<Sync>(demo_content::kSyncFilePattern, &timer);
    valueTrack = &trackOf(*sync, demo_content::kValueTrack);
    indexTrack = &trackOf(*sync, demo_content::kIndexTrack);
    flashTrack = &trackOf(*sync, demo_content::kFlashTrack);

    flashLayer =
        std::make_unique<ImageLayer>(textureProxy.get(demo_content::kFlashPicture), kHalfSize);
    for (int index = 0; index < kPictureCount; ++index) {
        pictureLayers[static_cast<std::size_t>(index)] = std::make_unique<ImageLayer>(
            textureProxy.get(kPictures[static_cast<std::size_t>(index)]), kHalfSize);
    }
    flickerLayer1 =
        std::make_unique<ImageLayer>(textureProxy.get(demo_content::kFlickerPicture1), kHalfSize);
    flickerLayer2 =
        std::make_unique<ImageLayer>(textureProxy.get(demo_content::kFlickerPicture2), kHalfSize);

    std::srand(seed);

    scrollStart = kUnset;
    // Playback starts last, so that loading uses up none of the music.
    player->play();
}

void Timeline::update() {
    const float seconds = player->getTime();
    effectTime = seconds * kEffectTimeScale;
    sync->update();
    player->updateSpectrum();
}

void Timeline::draw() {
    int index = indexTrack->getInt();
    if (index > kFlickerIndex) {
        // The clamped index goes straight into pictureLayers, so kFlickerIndex must stay below
        // kPictureCount.
        index = kFlickerIndex;
    }
    // Below the table there is no picture; the first one stands in rather than reading outside it.
    if (index < 0) {
        index = 0;
    }
    // A key of 512 gives scale 1; a spectrum value of 0.02 then pushes its corner out by 16 · 0.02
    // = 0.32. The low position drives both bottom corners, the other two one top corner each.
    const float scale = valueTrack->getFloat() * kValueScale;
    const float a = player->spectrumAt(kLowPosition) * scale;
    const float b = player->spectrumAt(kHighPosition) * scale;
    const float c = player->spectrumAt(kUpperMidPosition) * scale;

    ImageLayer& picture = *pictureLayers[static_cast<std::size_t>(index)];
    picture.cornerOffsets[0] = kCornerGain * a;
    picture.cornerOffsets[1] = kCornerGain * c;
    picture.cornerOffsets[2] = kCornerGain * b;
    picture.cornerOffsets[3] = kCornerGain * a;

    if (index == kBannerIndex) {
        // The start is taken when the banner first appears and then kept, so a later return
        // continues the same slide. First shown at 100, the banner at 125 has scroll 25 / -50 =
        // -0.5, which centres it.
        if (scrollStart == kUnset) {
            scrollStart = effectTime;
        }
        const float scroll = (effectTime - scrollStart) / kScrollDivisor;
        picture.drawScrolling(scroll);
    } else {
        picture.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
        if (index == kFlickerIndex) {
            drawFlicker();
        }
    }

    if (flashTrack->isTriggered()) {
        flashStart = effectTime;
    }
    float opacity = 0.0f;
    // In the frame of the trigger both times are equal and the opacity is still 0. A quarter unit
    // later it is 0.75, and from one unit on it is 0 again. The additive blend makes opacity 0
    // invisible, so the layer can be drawn every frame.
    if (flashStart < effectTime) {
        const float d = effectTime - flashStart;
        opacity = d <= 1.0f ? 1.0f - d : 0.0f;
    }
    flashLayer->draw(D3DBLEND_SRCALPHA, D3DBLEND_ONE, opacity, 0.0f);
}

void Timeline::drawFlicker() {
    // A flicker lasts two calls: the second layer when the dice hit, the first layer on the next
    // call, which rolls no dice. Both are opaque and cover the picture.
    if (flickerPending == 1) {
        flickerLayer1->draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
        flickerPending = 0;
        return;
    }
    const double x = static_cast<double>(std::rand() % kRandomFraction) / kRandomFraction;
    const double y = static_cast<double>(std::rand() % kRandomFraction) / kRandomFraction;
    // Both fractions must exceed 0.9 for this: 0.95 · 0.96 = 0.912 hits, 0.9 · 0.99 = 0.891 does
    // not. With evenly spread numbers that is about one roll in two hundred.
    if (x * y > kFlickerThreshold) {
        flickerLayer2->draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
        flickerPending = 1;
    }
}

// Null for an index outside the table or a layer startUp has not made yet. The timeline keeps
// ownership.
ImageLayer* Timeline::getPictureLayer(int index) const {
    if (index < 0 || index >= kPictureCount) {
        return nullptr;
    }
    return pictureLayers[static_cast<std::size_t>(index)].get();
}
