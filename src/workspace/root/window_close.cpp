#include "workspace/root/window_close.h"

#include <set>

#include "agent/panel/chat_panel.h"
#include "files_views/files_page.h"
#include "kit/dialog.h"
#include "workspace/root/listed.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// The windows whose question is open, and those the user let go.
struct WindowCloses {
    std::set<std::uint64_t> asking;
    std::set<std::uint64_t> let_go;
};

WindowCloses& closes(runtime::App& app) {
    if (!app.has_global<WindowCloses>()) app.set_global(WindowCloses{});
    // Plain bookkeeping of the questions: nothing observes it.
    return const_cast<WindowCloses&>(app.global<WindowCloses>());
}

std::string question_text(const HeldAlone& held) {
    std::string text;
    if (!held.files.empty()) {
        text += "The changes to " + listed(held.files) + " could not be kept for the next start (" + held.files_reason +
                ").";
    }
    if (!held.chats.empty()) {
        if (!text.empty()) text += ' ';
        text += (held.chats.size() == 1 ? "The chat " : "The chats ") + listed(held.chats) +
                (held.chats.size() == 1 ? " is" : " are") + " not saved (" + held.chats_reason +
                ") and only this window holds " + (held.chats.size() == 1 ? "it." : "them.");
    }
    return text + " Closing this window loses " + (held.files.size() + held.chats.size() == 1 ? "it" : "them") +
           "; the other windows stay open.";
}

}  // namespace

HeldAlone held_alone(const Workspace& root, const runtime::App& app) {
    HeldAlone held;
    for (const auto& [id, entity] : root.screens) {
        if (!entity) continue;
        const WorkspaceScreen& screen = entity.read(app);
        if (screen.files_panel)
            for (UnkeptFile& file : screen.files_panel->unkept_files(app)) {
                if (held.files.empty()) held.files_reason = std::move(file.reason);
                held.files.push_back(std::move(file.path));
            }
        if (!screen.chat_panel) continue;
        for (const auto& thread : screen.chat_panel.read(app).chats_lost_with_panel(app)) {
            const agent::ChatThread& chat = thread.read(app);
            if (held.chats.empty()) held.chats_reason = chat.unsaved().value_or("the store has not made its row yet");
            held.chats.push_back("\u201c" + chat.title() + "\u201d");
        }
    }
    return held;
}

bool may_close_one_of_several(runtime::App& app, std::uint64_t window_id) {
    if (closes(app).let_go.contains(window_id)) return true;
    gui::Window* window = find_window(app, window_id);
    const runtime::Entity<Workspace> root = Windows::workspace_of(app, window_id);
    if (!window || !root) return true;
    const HeldAlone held = held_alone(root.read(app), app);
    if (held.empty()) return true;
    if (closes(app).asking.contains(window_id)) {
        window->activate();
        return false;
    }
    closes(app).asking.insert(window_id);
    kit::confirm(*window,
                 kit::Confirmation{
                     .id = std::string(close_window_question),
                     .title = "Close without saving?",
                     .message = question_text(held),
                     .confirm_label = "Close",
                     .cancel_label = "Cancel",
                     .danger = true,
                     .on_confirm =
                         [window_id](gui::Window&, runtime::App& a) {
                             closes(a).asking.erase(window_id);
                             closes(a).let_go.insert(window_id);
                             // Closed once the dialog's click is over, by the
                             // same road: should this have become the last
                             // workspace window meanwhile, the quit asks.
                             a.defer([window_id](runtime::App& later) {
                                 if (gui::Window* gone = find_window(later, window_id)) gone->close();
                             });
                         },
                     .on_cancel = [window_id](gui::Window&, runtime::App& a) { closes(a).asking.erase(window_id); },
                 });
    return false;
}

}  // namespace workspace
