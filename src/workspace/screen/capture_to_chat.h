#pragma once

// Screenshots of the result pane's two live surfaces (the built-in
// browser's page, a phone or emulator screen) handed to the screen's chat:
// the window's capture action, the capture itself, and the callback the chat
// panel asks through for "@screenshot" and its add menu.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "agent/panel/composer.h"
#include "gui/window.h"
#include "media/live_tools.h"
#include "runtime/app.h"
#include "workspace/app/screen_requests.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

struct LiveSend;

// The page of a tool that draws a live surface; the browser's and the
// devices' components implement it.
class LiveSurfacePage : public ToolPage {
public:
    // The latest picture the surface drew; none before its first.
    virtual std::optional<QImage> current_frame(const runtime::App& app) const = 0;
    // A device screen counts only while it streams; a page always does.
    virtual bool surface_live(const runtime::App& app) const = 0;
    // The surface's own live tools send the picture with the user's marks.
    virtual void send_marked_screenshot(gui::Window& window, runtime::App& app) = 0;
    // What the surface's live tools send to the chat, heard while the
    // subscription is kept.
    virtual runtime::Subscription subscribe_live_sends(std::function<void(const LiveSend&, runtime::App&)>) {
        return {};
    }
};

// A picture saved for the chat.
struct CaptureAttachment {
    // "browser screenshot" or "device screenshot".
    std::string name;
    std::filesystem::path file;
    std::shared_ptr<const QImage> picture;
};

// Pictures and the note that explains them, from a surface's live tools.
struct LiveSend {
    std::optional<std::string> note;
    std::vector<CaptureAttachment> pictures;
    // A text about the surface, such as an element picked on it.
    std::optional<TextAttachment> text = std::nullopt;
};

// What a surface's live tools ask to send, as the chat takes it.
LiveSend live_send_of(const media::LiveToolsEvent& event);

// Hears a live surface page's sends while the screen lives; other pages
// are passed over.
void wire_live_sends(WorkspaceScreen& screen, const std::shared_ptr<ToolPage>& page, gui::Window& window,
                     runtime::Context<WorkspaceScreen>& cx);

// `workspace::CaptureToChat`: the visible browser or device sends its marked
// screenshot itself; otherwise a capture is written on a worker and then
// attached (a failure is the window's notice), or nothing happens.
void capture_to_chat(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx);
// A live surface's picture as it was when taken, not written yet.
struct LiveShot {
    // "browser" or "device".
    std::string kind;
    std::shared_ptr<const QImage> picture;
};
// The device first when its tool is in front, else the browser first; a
// surface without a picture yet is passed over. None when nothing gave a
// picture. Only takes it: the window's thread never writes it.
std::optional<LiveShot> take_live_shot(const WorkspaceScreen& screen, runtime::App& app);
// Blocking, so on a worker: the picture written into the program's captures.
[[nodiscard]] base::Result<CaptureAttachment> save_live_shot(const LiveShot& shot);
// For the chat panel: the screen's picture now, with the look that writes it
// as a composer attachment; none once the screen is gone.
std::function<std::optional<agent::RequestedLook>(runtime::App&)> screen_capture_callback(
    runtime::WeakEntity<WorkspaceScreen> screen);
// For a chat beside a window of the workspace: the same of that workspace's
// screen in whichever window holds it; none while no window does.
std::function<std::optional<agent::RequestedLook>(runtime::App&)> workspace_capture_callback(std::int64_t workspace_id);
// Unfolds the chat and adds each picture in order.
void attach_captures(WorkspaceScreen& screen, const std::vector<CaptureAttachment>& captures, gui::Window& window,
                     runtime::Context<WorkspaceScreen>& cx);
agent::ComposerAttachment composer_attachment(const CaptureAttachment& capture);

}  // namespace workspace
