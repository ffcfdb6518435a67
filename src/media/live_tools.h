#pragma once

// The live tools bar over a captured surface: pick, mark (with the kind of
// mark), undo, clear, a screenshot to the chat and a screen recording sent
// as a few frames. It holds no picture; the surface holds the marks and the
// tool, and the bar reads them at every draw. What it sends reaches its host
// as one event, which the host puts into the agent's chat.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "media/frame.h"
#include "media/marks.h"
#include "media/recorder.h"
#include "media/surface_view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace media {

struct LiveAttachment {
    // "browser screenshot", "device recording 1/3".
    std::string label;
    std::filesystem::path path;
    friend bool operator==(const LiveAttachment&, const LiveAttachment&) = default;
};

namespace live_tools_event {
// Files and an optional note for the agent's chat.
struct Send {
    std::optional<std::string> note;
    std::vector<LiveAttachment> attachments;
};
// A text for the chat that other views of the device side send with the
// same event; the bar never sends it.
struct ChatRequest {
    std::string title;
    std::string text;
};
}  // namespace live_tools_event
using LiveToolsEvent = std::variant<live_tools_event::Send, live_tools_event::ChatRequest>;

namespace live_tools {

inline constexpr std::string_view marks_note =
    "The red marks on the screenshot are mine: boxes, arrows and numbered pins point at what I mean.";
inline constexpr std::string_view nothing_recorded = "Nothing was recorded.";
inline constexpr std::string_view capture_key = "secondary-shift-s";

// ASCII letters lower-cased and digits kept, everything else "-", then the
// hyphens at both ends trimmed.
std::string file_slug(std::string_view text);
// "1:15" for 75 seconds.
std::string running_time(std::chrono::nanoseconds elapsed);

struct ScreenshotJob {
    SurfaceFrame frame;
    std::vector<LiveMark> marks;
    std::string prefix;
    std::string label;
};
struct RecordingJob {
    std::unique_ptr<Recorder> recorder;
    std::string label;
    std::string prefix;
};
// No attachments means nothing was recorded.
using JobResult = base::Result<live_tools_event::Send>;

// Both run on the background executor.
JobResult screenshot_job(const ScreenshotJob& job);
JobResult recording_job(RecordingJob job);

}  // namespace live_tools

class LiveTools {
public:
    using Cx = runtime::Context<LiveTools>;

    LiveTools(std::string label, runtime::Entity<SurfaceView> surface, bool can_pick);

    std::string label;
    std::unique_ptr<Recorder> recording;
    runtime::Task<void> tick;
    runtime::Entity<SurfaceView> surface;
    bool can_pick = false;
    bool busy = false;
    bool compact = false;
    LiveMarkKind mark_kind = LiveMarkKind::Box;

    // The bar's width in pixels, full or compact.
    float width(bool compact_bar, const runtime::App& app) const;
    // Every picture the host gives the surface; kept only while recording.
    void push_frame(const SurfaceFrame& frame);
    void send_screenshot(Cx& cx);
    void toggle_recording(Cx& cx);
    void choose_kind(LiveMarkKind kind, Cx& cx);
    void deliver(live_tools::JobResult result, Cx& cx);

    // Appends the bar's entries to a host's popup menu.
    static kit::PopupMenu tools_menu(const runtime::Entity<LiveTools>& bar, kit::PopupMenu menu,
                                     const runtime::App& app);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void notice(const std::string& text);

    // Where failures are shown: the window that drew the bar last.
    std::weak_ptr<gui::Window*> m_window;
};

}  // namespace media
