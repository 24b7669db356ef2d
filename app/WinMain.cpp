// WinMain: the run of the demo, its window first, then the timeline and its frames until Escape.
#include "app/WinMain.h"

#include "app/FrameLoop.h"
#include "app/FrameReport.h"
#include "app/Timeline.h"

int WinMain(HINSTANCE /*instance*/, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
            int /*showCommand*/) {
    return runProgram([](HWND window) -> std::unique_ptr<FrameContent> {
        // A start-up that throws leaves the half-built timeline to this pointer, which takes it
        // down in reverse order before the error reaches the handler.
        auto timeline = std::make_unique<Timeline>();
        timeline->startUp(window, GetTickCount());
        return withFrameReport(std::move(timeline));
    });
}
