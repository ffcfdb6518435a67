#include "workspace/root/chat_quit.h"

#include <string>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "kit/dialog.h"
#include "workspace/app/app_actions.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// One question at a time; a quit asked for again while it is open waits
// for its answer.
struct ChatQuitQuestion {
    bool asking = false;
};

std::string named_chats(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// Marks a question open; false, with the window brought up, while one is.
bool begin_question(gui::Window& window, runtime::App& app) {
    if (!app.has_global<ChatQuitQuestion>()) app.set_global(ChatQuitQuestion{});
    if (app.global<ChatQuitQuestion>().asking) {
        window.activate();
        return false;
    }
    app.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = true; });
    return true;
}

void answered(runtime::App& app) {
    app.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = false; });
}

}  // namespace

namespace {

// Asks in the main window whether to quit anyway; a "Quit" goes on with the
// questions after this one, then ends through the quit road. False while
// the question is open (or another one is): the quit waits for its answer.
bool ask_before_quitting(runtime::App& app, std::string id, std::string title, std::string message,
                         std::function<bool(runtime::App&)> then) {
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!begin_question(*main->window, app)) return false;
    kit::confirm(*main->window, kit::Confirmation{
                                    .id = std::move(id),
                                    .title = std::move(title),
                                    .message = std::move(message),
                                    .confirm_label = "Quit",
                                    .cancel_label = "Cancel",
                                    .danger = true,
                                    .on_confirm =
                                        [then = std::move(then)](gui::Window&, runtime::App& a) {
                                            answered(a);
                                            // The questions after this one are still asked.
                                            if (!then || then(a)) quit_unasked(a);
                                        },
                                    .on_cancel = [](gui::Window&, runtime::App& a) { answered(a); },
                                });
    return false;
}

}  // namespace

bool may_quit_losing_chat_input(runtime::App& app, std::function<bool(runtime::App&)> then) {
    const std::vector<std::string> chats = agent::chats_losing_input_at_quit(app);
    if (chats.empty()) return true;
    const std::string whose =
        chats.size() == 1 ? "The chat " + chats.front() + " holds" : "The chats " + named_chats(chats) + " hold";
    return ask_before_quitting(app, "quit-chats", "Quit without sending?",
                               whose +
                                   " messages not sent yet: waiting for the agent's turn to end, or still in the "
                                   "composer while the agent works. Quitting sends none of them; they are back in "
                                   "each chat's composer at the next start.",
                               std::move(then));
}

bool may_quit_losing_unsaved_chats(runtime::App& app, std::function<bool(runtime::App&)> then) {
    const agent::UnsavedChats unsaved = agent::chats_not_saved_at_quit(app);
    if (unsaved.titles.empty()) return true;
    const std::string whose =
        unsaved.titles.size() == 1 ? "The chat " + unsaved.titles.front() : "The chats " + named_chats(unsaved.titles);
    const std::string why = unsaved.reason.empty() ? std::string("the store has not taken it yet") : unsaved.reason;
    return ask_before_quitting(
        app, "quit-unsaved-chats", "Quit without saving?",
        whose + " could not be saved (" + why +
            "). It is tried again every few seconds; quitting now keeps what was said since in a file "
            "beside the database, which the next start stores.",
        std::move(then));
}

void install_chat_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> after;
    if (const auto* check = app.try_global<QuitCheck>()) after = check->may_quit;
    // Unsaved chats are asked about after the unsent words, then the rest.
    std::function<bool(runtime::App&)> unsaved_then = [after](runtime::App& a) {
        if (!may_quit_losing_unsaved_chats(a, after)) return false;
        return !after || after(a);
    };
    app.set_global(QuitCheck{.may_quit = [unsaved_then](runtime::App& a) {
        if (!may_quit_losing_chat_input(a, unsaved_then)) return false;
        return unsaved_then(a);
    }});
}

}  // namespace workspace
