// The demo as its own choreography editor (`grumblefern --edit`): the timeline runs as always,
// paused on row 0, in a resizable window of twice the picture's size; the editor's keys reach it
// through the window's procedure (the window is subclassed while the edit mode lives), and the
// panel is drawn over the picture after the timeline's drawing. Touches the window through
// Win32, the device through g_device, and the timeline's timer and tracks.
#pragma once

#include "app/FrameLoop.h"
#include "app/Timeline.h"
#include "app/editor/EditorPanel.h"
#include "app/editor/EditorSession.h"

#include <memory>

class EditMode : public FrameContent {
public:
    static constexpr int kWindowScale = 2;

    // Takes over a started timeline and the window it draws into.
    EditMode(HWND window, std::unique_ptr<Timeline> timeline);
    // Gives the window its own procedure back; the timeline then goes, writing its tracks back.
    ~EditMode() override;
    EditMode(const EditMode&) = delete;
    EditMode& operator=(const EditMode&) = delete;

    void update() override;
    void draw() override;

    EditorSession& getSession() { return *session; }
    Timeline& getTimeline() { return *timeline; }
    bool isFullscreen() const { return fullscreen; }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void onKey(int virtualKey);
    void onWheel(WPARAM wParam);
    void toggleFullscreen();

    HWND window;
    std::unique_ptr<Timeline> timeline;
    std::unique_ptr<EditorSession> session;
    std::unique_ptr<EditorPanel> panel;
    WNDPROC previousProcedure = nullptr;
    bool fullscreen = false;
};

// The body of the program with --edit: the edit mode in the frame loop, ended by closing the
// window or Escape with nothing typed. Returns as runProgram does.
int runEditProgram();
