// The frame report: the timeline wrapped, each frame's music time written once the next frame
// begins, which the frame loop allows only after presenting it.
#include "app/FrameReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kReportVariable = "GRUMBLEFERN_REPORT_FRAMES";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

class ReportingTimeline final : public FrameContent {
public:
    ReportingTimeline(std::unique_ptr<Timeline> timeline, File file)
        : timeline_(std::move(timeline)), file_(std::move(file)) {}

    ~ReportingTimeline() override {
        // The timeline goes first, as it would without the report.
        timeline_.reset();
    }

    void update() override {
        if (framePending_) {
            std::fprintf(file_.get(), "%.6f\n", static_cast<double>(pendingMusicTime_));
            // Line by line, for a reader that polls the file while the demo runs.
            std::fflush(file_.get());
        }
        timeline_->update();
        pendingMusicTime_ = timeline_->getEffectTime() / Timeline::kEffectTimeScale;
        framePending_ = true;
    }

    void draw() override { timeline_->draw(); }

private:
    std::unique_ptr<Timeline> timeline_;
    File file_;
    bool framePending_ = false;
    float pendingMusicTime_ = 0.0f;
};

} // namespace

std::unique_ptr<FrameContent> withFrameReport(std::unique_ptr<Timeline> timeline) {
    const char* path = std::getenv(kReportVariable);
    if (path == nullptr || path[0] == '\0') {
        return timeline;
    }
    File file(std::fopen(path, "w"));
    if (file == nullptr) {
        throw std::string("cannot write the frame report ") + path;
    }
    return std::make_unique<ReportingTimeline>(std::move(timeline), std::move(file));
}
