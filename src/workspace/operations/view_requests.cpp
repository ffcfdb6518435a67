/*
 * Carries requests into a workspace window. The rail handlers dispatch an action on their own
 * window, while the others run a callback on the root view through update_in_window. A quick chat
 * request goes to the main window, where a workspace is chosen before the chat opens.
 */
#include "workspace/operations/view_requests.h"

#include "base/log.h"
#include "workspace/operations/list_operations.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace {

void rail_show_utilities(const gui::ClickEvent&, gui::Window& window, runtime::App&) {
    window.dispatch_action(ShowUtilities{});
}

void rail_open_settings(const gui::ClickEvent&, gui::Window& window, runtime::App&) {
    window.dispatch_action(OpenSettings{});
}

base::Result<void> Workspace::take_quick_chat_request(const QuickChatRequest& request, gui::Window& window,
                                                      runtime::Context<Workspace>& cx) {
    if (front.kind != FrontView::Kind::Workspace) show_front_view(*this, FrontView::workspace(), window, cx);
    // The requested workspace wins, then the current one, each only while listed, and last the one
    // from ensure_chats_workspace. With request 7 unlisted and current 3 listed, the chat opens in
    // 3.
    std::optional<std::int64_t> id;
    if (request.workspace_id && is_listed(*request.workspace_id))
        id = request.workspace_id;
    else if (current && is_listed(*current))
        id = current;
    if (!id) id = ensure_chats_workspace(*this, cx);
    if (!id) return base::fail(std::string(quick_chat_unusable));
    open_chat_of_workspace(*id, request.chat_id, window, cx);
    return {};
}

std::optional<base::Result<void>> open_from_quick_chat(bool bring_forward, const QuickChatRequest& request,
                                                       runtime::App& app) {
    auto main = main_window(app);
    if (!main) return std::nullopt;
    if (bring_forward) {
        if (const auto* frames = app.try_global<WindowFrames>(); frames && frames->activate_application)
            frames->activate_application();
        main->window->activate();
    }
    // Stays empty when the callback does not run, so the caller sees the same none as without a
    // main window.
    std::optional<base::Result<void>> answer;
    (void)update_in_window(app, main->window->id(),
                           [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
                               answer = w.take_quick_chat_request(request, window, cx);
                           });
    return answer;
}

void open_chat_search_hit(const ChatSearchHit& hit, std::uint64_t window_id, runtime::App& app) {
    auto show = [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
        w.open_chat_of_workspace(hit.workspace_id, hit.chat_id, window, cx, hit.message_id);
    };
    // Success here must end the function, or the hit would open a second time in the main window.
    if (update_in_window(app, window_id, show)) return;
    auto main = main_window(app);
    if (!main || !update_in_window(app, main->window->id(), show)) QM_DEBUG("window not found");
}

void open_hit_in_window(const ChatSearchHit& hit, std::uint64_t window_id, runtime::App& app) {
    // Captures copies, since the caller's hit may be gone when the deferred call runs.
    app.defer([hit, window_id](runtime::App& app) { open_chat_search_hit(hit, window_id, app); });
}

}  // namespace workspace
