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

}  // namespace

bool may_quit_losing_chat_input(runtime::App& app, std::function<bool(runtime::App&)> then) {
    const std::vector<std::string> chats = agent::chats_losing_input_at_quit(app);
    if (chats.empty()) return true;
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!app.has_global<ChatQuitQuestion>()) app.set_global(ChatQuitQuestion{});
    if (app.global<ChatQuitQuestion>().asking) {
        main->window->activate();
        return false;
    }
    app.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = true; });
    const auto answered = [](runtime::App& a) {
        a.update_global<ChatQuitQuestion>([](ChatQuitQuestion& q) { q.asking = false; });
    };
    const std::string whose =
        chats.size() == 1 ? "The chat " + chats.front() + " holds" : "The chats " + named_chats(chats) + " hold";
    kit::confirm(
        *main->window,
        kit::Confirmation{
            .id = "quit-chats",
            .title = "Quit without sending?",
            .message = whose +
                       " messages not sent yet: waiting for the agent's turn to end, or still in the "
                       "composer while the agent works. Quitting sends none of them; they are back in each chat's "
                       "composer at the next start.",
            .confirm_label = "Quit",
            .cancel_label = "Cancel",
            .danger = true,
            .on_confirm =
                [answered, then = std::move(then)](gui::Window&, runtime::App& a) {
                    answered(a);
                    // The questions after this one are still asked.
                    if (!then || then(a)) quit_unasked(a);
                },
            .on_cancel = [answered](gui::Window&, runtime::App& a) { answered(a); },
        });
    return false;
}

void install_chat_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> after;
    if (const auto* check = app.try_global<QuitCheck>()) after = check->may_quit;
    app.set_global(QuitCheck{.may_quit = [after](runtime::App& a) {
        if (!may_quit_losing_chat_input(a, after)) return false;
        return !after || after(a);
    }});
}

}  // namespace workspace
