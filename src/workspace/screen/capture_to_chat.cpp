/*
 * Takes pictures from the live browser and device surfaces and brings them to the chat. Taking a
 * picture and writing it are separate steps: the first reads the current frame from the page, the
 * second does the file work and can run on a worker. The capture action does both at once, while
 * the callbacks for the chat panel return a function that writes later, when it is called. Sends
 * that come from a surface's own live tools arrive through a subscription and are converted to the
 * chat's capture type.
 */
#include "workspace/screen/capture_to_chat.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kit/notification.h"
#include "media/captures.h"
#include "store/paths.h"
#include "workspace/app/screen_operations.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

// Gives null both when the tool has no page yet and when its page does not draw a live surface, so
// callers need one check.
std::shared_ptr<LiveSurfacePage> live_page(const WorkspaceScreen& screen, ContextTab tool) {
    auto it = screen.tool_pages.find(tool);
    if (it == screen.tool_pages.end()) return nullptr;
    return std::dynamic_pointer_cast<LiveSurfacePage>(it->second);
}

}  // namespace

agent::ComposerAttachment composer_attachment(const CaptureAttachment& capture) {
    return {.attachment = agent::FileAttachment{.display_name = capture.name, .path = capture.file}, .image = true};
}

namespace {

agent::RequestedLook saving_look(LiveShot shot) {
    // A message composed again on a drive's thread (a file it names lay on a
    // drive inside the workspace) takes the picture written the first time.
    struct Written {
        // Guards the saved result, because the returned function may be called from more than one
        // thread.
        std::mutex mutex;
        std::optional<base::Result<CaptureAttachment>> saved;
    };
    // The written state is shared, so copies of this function also share one file instead of each
    // writing their own.
    return [shot = std::move(shot),
            written = std::make_shared<Written>()]() -> base::Result<std::vector<agent::ComposerAttachment>> {
        // Held during the save as well: a second caller waits and then gets the first result. A
        // failure is kept in the same way and is not tried again.
        const std::scoped_lock lock(written->mutex);
        if (!written->saved) written->saved = save_live_shot(shot);
        const base::Result<CaptureAttachment>& saved = *written->saved;
        if (!saved) return std::unexpected(saved.error());
        return std::vector<agent::ComposerAttachment>{composer_attachment(*saved)};
    };
}

}  // namespace

void capture_to_chat(WorkspaceScreen& screen, gui::Window& window, runtime::Context<WorkspaceScreen>& cx) {
    for (ContextTab tool : {ContextTab::Browser, ContextTab::Devices}) {
        // The tool must be the chosen tab and its page visible. Otherwise the loop falls through
        // to the unmarked capture below, which can also use a surface that is not in front.
        if (screen.context_tab != tool || !screen.visible_pages.contains(tool_page(tool))) continue;
        if (auto page = live_page(screen, tool)) {
            page->send_marked_screenshot(window, cx.app());
            return;
        }
    }
    std::optional<LiveShot> shot = take_live_shot(screen, cx.app());
    if (!shot) {
        // No browser started and no device streaming: nothing to picture.
        kit::notify(window, kit::Notification{.id = "capture-to-chat", .message = std::string(agent::no_screenshot)});
        return;
    }
    cx.spawn([shot = std::move(*shot), win = window.weak_handle()](runtime::WeakEntity<WorkspaceScreen> weak,
                                                                   runtime::App& app) -> runtime::Task<void> {
          // Copying the shot copies only the pointer to the picture, so the worker and this task
          // share the same constant pixels.
          auto saving = app.background().spawn([shot] { return save_live_shot(shot); });
          base::Result<CaptureAttachment> saved = co_await std::move(saving);
          // The window may have closed while the file was being written, so it is looked up again
          // after the wait. In that case the file stays but nothing is attached.
          auto alive = win.lock();
          if (!alive || !*alive) co_return;
          if (!saved) {
              kit::notify(**alive, kit::Notification{.id = "capture-to-chat",
                                                     .message = saved.error().with_causes(),
                                                     .kind = gui::NotificationKind::Error});
              co_return;
          }
          weak.update_if_live(app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
              attach_captures(s, {*saved}, **alive, scx);
          });
      }).detach();
}

// Tries the surfaces in order and stops at the first with a usable picture. With the devices tab
// in front and no device streaming, the browser's picture is taken instead.
std::optional<LiveShot> take_live_shot(const WorkspaceScreen& screen, runtime::App& app) {
    struct Surface {
        ContextTab tool;
        const char* kind;
    };
    std::array<Surface, 2> order{{{ContextTab::Browser, "browser"}, {ContextTab::Devices, "device"}}};
    // Browser first is the default for every other tab; only the devices tab reverses it.
    if (screen.context_tab == ContextTab::Devices) std::swap(order[0], order[1]);
    for (const Surface& surface : order) {
        auto page = live_page(screen, surface.tool);
        // A page that exists but is not live is skipped even if it still holds an old frame.
        if (!page || !page->surface_live(app)) continue;
        std::optional<QImage> picture = page->current_frame(app);
        if (!picture || picture->isNull()) continue;
        // The picture is moved into shared constant storage, so that later steps can pass it
        // between threads without copying pixels.
        return LiveShot{.kind = surface.kind, .picture = std::make_shared<const QImage>(std::move(*picture))};
    }
    return std::nullopt;
}

// The saving layer's error becomes the cause of a message that names the surface, so the notice
// can show both.
base::Result<CaptureAttachment> save_live_shot(const LiveShot& shot) {
    auto saved = media::save_capture(media::frame_of_image(shot.picture), shot.kind);
    if (!saved)
        return base::fail(base::Error(fmt::format("The {} screenshot could not be saved.", shot.kind))
                              .with_cause(std::move(saved.error())));
    return CaptureAttachment{.name = shot.kind + " screenshot", .file = std::move(*saved), .picture = shot.picture};
}

// The picture is taken at the moment the callback is called; only the writing is put off. What the
// chat gets is therefore the surface as it was when asked, even if it changes before the file is
// written.
std::function<std::optional<agent::RequestedLook>(runtime::App&)> screen_capture_callback(
    runtime::WeakEntity<WorkspaceScreen> screen) {
    return [screen = std::move(screen)](runtime::App& app) -> std::optional<agent::RequestedLook> {
        auto alive = screen.upgrade();
        if (!alive) return std::nullopt;
        std::optional<LiveShot> shot = take_live_shot(alive.read(app), app);
        if (!shot) return std::nullopt;
        return saving_look(std::move(*shot));
    };
}

// Looks the workspace up by id on each call, so it follows the screen from one window to another.
// A window whose screen has no picture does not end the search.
std::function<std::optional<agent::RequestedLook>(runtime::App&)> workspace_capture_callback(
    std::int64_t workspace_id) {
    return [workspace_id](runtime::App& app) -> std::optional<agent::RequestedLook> {
        for (const runtime::Entity<Workspace>& root : Windows::workspaces(app)) {
            const auto& screens = root.read(app).screens;
            auto it = screens.find(workspace_id);
            if (it == screens.end()) continue;
            if (std::optional<LiveShot> shot = take_live_shot(it->second.read(app), app))
                return saving_look(std::move(*shot));
        }
        return std::nullopt;
    };
}

// Sends carry a note and pictures, and a chat request carries a text. Any other event gives an
// empty result.
LiveSend live_send_of(const media::LiveToolsEvent& event) {
    LiveSend live;
    if (const auto* send = std::get_if<media::live_tools_event::Send>(&event)) {
        live.note = send->note;
        // These pictures come as files already, so no image is kept in memory and the pointer
        // stays null.
        for (const media::LiveAttachment& a : send->attachments)
            live.pictures.push_back(CaptureAttachment{.name = a.label, .file = a.path, .picture = nullptr});
    } else if (const auto* request = std::get_if<media::live_tools_event::ChatRequest>(&event)) {
        live.text = TextAttachment{.title = request->title, .body = request->text};
    }
    return live;
}

// The subscription is stored with the screen, and its handler holds the screen and window weakly
// so that it does not keep them alive.
void wire_live_sends(WorkspaceScreen& screen, const std::shared_ptr<ToolPage>& page, gui::Window& window,
                     runtime::Context<WorkspaceScreen>& cx) {
    auto live = std::dynamic_pointer_cast<LiveSurfacePage>(page);
    if (!live) return;
    screen.subscriptions.push_back(live->subscribe_live_sends(
        [weak = cx.weak_entity(), win = window.weak_handle()](const LiveSend& send, runtime::App& app) {
            auto alive = win.lock();
            if (!alive || !*alive) return;
            Capture capture{.text = send.text, .files = {}, .note = send.note};
            for (const CaptureAttachment& picture : send.pictures)
                capture.files.push_back(FileAttachment{.name = picture.name, .path = picture.file.string()});
            weak.update_if_live(app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
                send_capture_to_chat(s, capture, **alive, scx);
            });
        }));
}

void attach_captures(WorkspaceScreen& screen, const std::vector<CaptureAttachment>& captures, gui::Window&,
                     runtime::Context<WorkspaceScreen>& cx) {
    // Unfolds and lays out even when there is no chat panel; only the adding depends on one.
    screen.chat_folded = false;
    screen.layout_changed(cx);
    if (screen.chat_panel) {
        screen.chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            for (const CaptureAttachment& capture : captures) panel.add_attachment(composer_attachment(capture), pcx);
        });
    }
    cx.notify();
}

}  // namespace workspace
