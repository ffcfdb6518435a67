/*
 * Hands requests from the rest of the program to the quick chat through the application's
 * QuickChatRecord, which each function looks up anew. Where a view is needed and none was made
 * yet, the call ends without opening a chat or adding items. Work on the chat goes on to
 * panel_requests with a weak handle of the panel, while in_front and other_window_activated read
 * and clear the last_active mark that the window code sets.
 */
#include "workspace/screen/quick_chat/quick_chat_requests.h"

#include <fmt/format.h>

#include "store/writer_lane.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/records.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"

namespace workspace::quick_chat {

panel_requests::Panel chat_panel(const runtime::App& app) {
    const auto* record = app.try_global<QuickChatRecord>();
    if (!record || !record->view) return {};
    const auto& panel = record->view.read(app).chat_panel;
    return panel ? panel.downgrade() : panel_requests::Panel{};
}

void open_stored_chat(runtime::App& app, store::Session row) {
    const auto* record = app.try_global<QuickChatRecord>();
    if (!record || !record->view) return;
    auto view = record->view;
    view.update(app, [&](QuickChatWindow& v, QuickChatWindow::Cx& cx) {
        if (!v.chat_panel || row.project_id != v.workspace_id) return;
        // Read before the row is moved into the request, as the setting needs the id afterwards.
        const std::int64_t id = row.id;
        panel_requests::open_stored_chat(v.chat_panel.downgrade(), std::move(row), app);
        // A refused write only loses which chat the next start shows.
        keep_setting_id(app, v.store, quick_chat_session_key, id);
        cx.notify();
    });
}

bool in_front(const runtime::App& app) {
    const auto* record = app.try_global<QuickChatRecord>();
    // quick_chat_shown is false without a record, so the pointer is followed only once it is known
    // to be set.
    return quick_chat_shown(app) && record->window && (record->window->is_active() || record->last_active);
}

void other_window_activated(runtime::App& app) {
    if (!app.has_global<QuickChatRecord>() || !app.global<QuickChatRecord>().last_active) return;
    app.update_global<QuickChatRecord>([](QuickChatRecord& r) { r.last_active = false; });
}

base::Result<std::string> take_browser_items(runtime::App& app, std::vector<agent::ComposerAttachment> items,
                                             bool bring_forward) {
    const auto* record = app.try_global<QuickChatRecord>();
    if (!record || !record->view) return base::fail("window not found");
    // The handle is copied because open_quick_chat takes the record out and sets it again, after
    // which the pointer above must not be used.
    auto view = record->view;
    // Forward first, as the user sees it come: showing it focuses its composer.
    if (bring_forward) QM_TRY(open_quick_chat(app));
    std::string name;
    view.update(app, [&](QuickChatWindow& v, QuickChatWindow::Cx& cx) {
        if (!v.chat_panel) return;
        name = v.chat_panel.read(app).workspace().name;
        panel_requests::add_attachments(v.chat_panel.downgrade(), std::move(items), app);
        cx.notify();
    });
    return fmt::format("the chat in \u201c{}\u201d", name);
}

}  // namespace workspace::quick_chat
