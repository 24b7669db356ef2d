// The frame report a test may ask the demo for: when GRUMBLEFERN_REPORT_FRAMES names a file, the
// demo writes to it the music time of every frame it presented, one line each, as soon as the
// frame is on the screen. A test can then tell which music times a screenshot may show without
// trusting its own clock, which on a busy machine is not the music's. Without the variable the
// demo runs exactly as it always does. Touches the timeline (reads its time) and that one file.
#pragma once

#include "app/Timeline.h"

#include <memory>

// The timeline itself when no report is asked for; otherwise content that owns the timeline,
// runs it unchanged and reports its frames. Throws "cannot write the frame report <file>" when
// the file cannot be created.
std::unique_ptr<FrameContent> withFrameReport(std::unique_ptr<Timeline> timeline);
