#pragma once

// What the screen's answers reach of tools that their own components bring:
// the UI-test recording, the pages of the tests and runs tools, the views
// of explanations and the review view of the window.
// Each is an interface or an application global that its component
// implements or installs at start; the wiring test asks each.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/screen/tool_events.h"
#include "workspace/screen/tool_pages.h"

namespace gui {
class Window;
}

namespace workspace {

class WorkspaceScreen;

// The UI-test recording under way, an application global of the tests tool.
struct UiTestRecording {
    std::int64_t project_id = 0;
    // The chat the recording is bound to; none while it is bound to none.
    std::optional<std::int64_t> chat_id;
};
struct UiTestRecordings {
    std::optional<UiTestRecording> current;
};

class TestsPage : public ToolPage {
public:
    // Shows the test being recorded.
    virtual void show_recording(runtime::App& app) = 0;
};

class RunsPage : public ToolPage {
public:
    // The run of the app on a device is told that the app crashed.
    virtual void app_crashed(const AppCrash& crash, runtime::App& app) = 0;
};

// Where the window opens a review that is not this screen's own: the view
// of pull requests and their reviews.
struct ReviewOpener {
    std::function<void(std::int64_t review_id, bool findings, gui::Window& window, runtime::App& app)> open;
};
QM_HOOK(workspace, ReviewOpener);

}  // namespace workspace
