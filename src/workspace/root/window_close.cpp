/*
 * Decides whether one window may close while the program goes on, by gathering what only that
 * window holds and asking in the window itself when there is something. Both public checks end in
 * one dialog step that answers false at first; the dialog's Close button then starts the closing
 * again. Records in one app global, keyed by window id, carry state between those attempts: a
 * question is pending, the loss was accepted, and what work the window noted as its own. The
 * accepted mark is what lets the second attempt through without asking again.
 */
#include "workspace/root/window_close.h"

#include <algorithm>
#include <map>
#include <set>

#include "agent/panel/chat_panel.h"
#include "agent/panel/window_chats.h"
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
    // An id stays here while its dialog is up or while the wait for the window's own work runs. A
    // further close attempt with something to lose then brings the window forward instead of
    // asking twice.
    std::set<std::uint64_t> asking;
    // Both checks look here before gathering anything, so a window whose loss was accepted passes
    // at once.
    std::set<std::uint64_t> let_go;
    std::map<std::uint64_t, OwnWork> own;
};

WindowCloses& closes(runtime::App& app) {
    if (!app.has_global<WindowCloses>()) app.set_global(WindowCloses{});
    // Plain bookkeeping of the questions: nothing observes it.
    return const_cast<WindowCloses&>(app.global<WindowCloses>());
}

// Only the first file's and the first chat's reason is given, however many are listed. The files'
// reason ends its sentence, so it brings its own full stop; the chats' reason stands in brackets
// and needs none.
std::string question_text(const HeldAlone& held) {
    std::string text;
    if (!held.files.empty()) {
        text += "The changes to " + listed(held.files) + " could not be kept for the next start: " + held.files_reason;
    }
    if (!held.chats.empty()) {
        if (!text.empty()) text += ' ';
        text += (held.chats.size() == 1 ? "The chat " : "The chats ") + listed(held.chats) +
                (held.chats.size() == 1 ? " is" : " are") + " not saved (" + held.chats_reason +
                ") and only this window holds " + (held.chats.size() == 1 ? "it." : "them.");
    }
    // The leading space needs no test: the question is not asked for own work alone, so a file or
    // chat sentence already stands before it.
    if (held.own) text += ' ' + *held.own;
    // Own work counts as one item whatever it covers: one chat alone gives 1 and "it", the same
    // chat beside an unexported edit gives 2 and "them".
    const std::size_t lost = held.files.size() + held.chats.size() + (held.own ? 1 : 0);
    return text + " Closing this window loses " + (lost == 1 ? "it" : "them") + "; the other windows stay open.";
}

}  // namespace

HeldAlone held_alone(const runtime::App& app, std::uint64_t window_id, const Workspace* root) {
    HeldAlone held;
    std::vector<runtime::Entity<agent::ChatThread>> lost;
    // The same thread can be reached through a screen's panel and again through the window's
    // chats; comparing entity ids keeps it from being named and counted twice.
    const auto add = [&](const runtime::Entity<agent::ChatThread>& thread) {
        if (std::ranges::any_of(lost, [&](const auto& seen) { return seen.entity_id() == thread.entity_id(); })) return;
        lost.push_back(thread);
        const agent::ChatThread& chat = thread.read(app);
        // Has to run before the push below, since an empty list is what marks the first chat. A
        // chat that reports no reason of its own is explained by its missing row.
        if (held.chats.empty()) held.chats_reason = chat.unsaved().value_or("the store has not made its row yet");
        held.chats.push_back("\u201c" + chat.title() + "\u201d");
    };
    if (root)
        for (const auto& [id, entity] : root->screens) {
            if (!entity) continue;
            const WorkspaceScreen& screen = entity.read(app);
            if (screen.files_panel)
                for (UnkeptFile& file : screen.files_panel->unkept_files(app)) {
                    if (held.files.empty()) held.files_reason = std::move(file.reason);
                    held.files.push_back(std::move(file.path));
                }
            // A screen's panel counts though the window never drew it.
            if (screen.chat_panel)
                for (const auto& thread : screen.chat_panel.read(app).chats_lost_with_panel(app)) add(thread);
        }
    // Runs with or without a root, so a companion window is judged by these chats alone and its
    // file list stays empty.
    for (const auto& thread : agent::chats_lost_with_window(app, window_id)) add(thread);
    return held;
}

namespace {

bool may_close_losing(runtime::App& app, std::uint64_t window_id, gui::Window& window, const HeldAlone& held,
                      std::function<gui::Window*(std::uint64_t)> find) {
    // Own work does not count as held here, so a window with nothing but own work passes.
    if (held.empty()) return true;
    if (closes(app).asking.contains(window_id)) {
        window.activate();
        return false;
    }
    // Marked before the dialog goes up, and cleared by either button, so a cancelled question can
    // be asked again.
    closes(app).asking.insert(window_id);
    kit::confirm(window,
                 kit::Confirmation{
                     .id = std::string(close_window_question),
                     .title = "Close without saving?",
                     .message = question_text(held),
                     .confirm_label = "Close",
                     .cancel_label = "Cancel",
                     .danger = true,
                     .on_confirm =
                         [window_id, find, own = held.own.has_value()](gui::Window&, runtime::App& a) {
                             closes(a).asking.erase(window_id);
                             // Has to be set before the deferred close, which runs the close check
                             // again and would otherwise put up the same question.
                             closes(a).let_go.insert(window_id);
                             if (own)
                                 if (auto found = closes(a).own.find(window_id); found != closes(a).own.end())
                                     found->second.let_go(a);
                             // Closed once the dialog's click is over, by the
                             // same road: should this have become the last
                             // workspace window meanwhile, the quit asks.
                             a.defer([window_id, find](runtime::App&) {
                                 // Looked up again by id, because the window may have gone between
                                 // the click and this deferred step.
                                 if (gui::Window* gone = find(window_id)) gone->close();
                             });
                         },
                     .on_cancel = [window_id](gui::Window&, runtime::App& a) { closes(a).asking.erase(window_id); },
                     .default_button = kit::Confirmation::Default::Cancel});
    return false;
}

}  // namespace

bool may_close_one_of_several(runtime::App& app, std::uint64_t window_id) {
    if (closes(app).let_go.contains(window_id)) return true;
    gui::Window* window = find_window(app, window_id);
    const runtime::Entity<Workspace> root = Windows::workspace_of(app, window_id);
    // With the window or its workspace already gone there is nowhere to ask, so the close is not
    // held up.
    if (!window || !root) return true;
    // The dialog keeps this lookup after the call returns, and it holds the app by reference, so
    // the app must outlive the question.
    return may_close_losing(app, window_id, *window, held_alone(app, window_id, &root.read(app)),
                            [&app](std::uint64_t id) { return find_window(app, id); });
}

namespace {

// The chats' question, naming the window's own work beside them.
bool ask_with_own_work(runtime::App& app, std::uint64_t window_id, gui::Window& window, HeldAlone held,
                       std::function<gui::Window*(std::uint64_t)> find) {
    // Asked for at this moment rather than when the work was noted, so the sentence matches what
    // is unsaved now.
    if (auto found = closes(app).own.find(window_id); found != closes(app).own.end() && found->second.lost)
        held.own = found->second.lost(app);
    return may_close_losing(app, window_id, window, held, std::move(find));
}

// The window's own work answered: the question is asked with what is
// lost now, which the wait may have changed.
void ask_once_learned(runtime::App& app, std::uint64_t window_id, std::function<gui::Window*(std::uint64_t)> find) {
    // The waiting mark must go first: with it still set, the question below would only activate
    // the window and never appear.
    closes(app).asking.erase(window_id);
    gui::Window* window = find(window_id);
    if (!window) return;
    HeldAlone held = held_alone(app, window_id);
    // The chats were stored meanwhile: the close goes on, and the
    // window's own rule asks alone.
    if (held.chats.empty())
        return app.defer([window_id, find](runtime::App&) {
            // No accepted mark is set on this road; the repeated check passes because it finds no
            // chats.
            if (gui::Window* still = find(window_id)) still->close();
        });
    (void)ask_with_own_work(app, window_id, *window, std::move(held), std::move(find));
}

}  // namespace

bool may_close_carrying_chats(runtime::App& app, std::uint64_t window_id,
                              std::function<gui::Window*(std::uint64_t)> find) {
    if (app.is_quitting() || closes(app).let_go.contains(window_id)) return true;
    gui::Window* window = find(window_id);
    if (!window) return true;
    HeldAlone held = held_alone(app, window_id);
    // With no chat the window's own rule asks alone.
    if (held.chats.empty()) return true;
    if (closes(app).asking.contains(window_id)) {
        window->activate();
        return false;
    }
    // Asking before the window's own work is known would ask twice: the
    // question waits for its answer.
    if (auto found = closes(app).own.find(window_id); found != closes(app).own.end() && found->second.learn) {
        // Set before the learning starts, so that closing again during the wait does not start it
        // a second time.
        closes(app).asking.insert(window_id);
        // True means the answer is already in and this call goes on to ask; false leaves the
        // asking to the callback.
        const bool known =
            found->second.learn(app, [window_id, find](runtime::App& a) { ask_once_learned(a, window_id, find); });
        if (!known) return false;
        // Dropped so that the dialog step can set the mark itself; left in place, it would be
        // taken for an open question.
        closes(app).asking.erase(window_id);
    }
    return ask_with_own_work(app, window_id, *window, std::move(held), std::move(find));
}

// A later note for the same window replaces the earlier one.
void note_window_own_work(runtime::App& app, std::uint64_t window_id, OwnWork work) {
    closes(app).own.insert_or_assign(window_id, std::move(work));
}

}  // namespace workspace
