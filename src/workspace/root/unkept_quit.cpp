#include "workspace/root/unkept_quit.h"

#include <string>
#include <vector>

#include "documents/file_view/file_view.h"
#include "kit/dialog.h"
#include "workspace/app/app_actions.h"
#include "workspace/root/listed.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// One question at a time; a quit asked for again while it is open waits
// for its answer.
struct UnkeptQuitQuestion {
    bool asking = false;
};

constexpr std::string_view question_id = "quit-unkept";

}  // namespace

bool may_quit_losing_unkept(runtime::App& app) {
    const std::vector<runtime::Entity<documents::FileView>> unkept = documents::unkept_documents(app);
    if (unkept.empty() || was_answered(app, question_id)) return true;
    // With no window to ask in there is nobody to answer: the quit goes on.
    const std::optional<OpenWindow> main = main_window(app);
    if (!main || !main->window) return true;
    if (!app.has_global<UnkeptQuitQuestion>()) app.set_global(UnkeptQuitQuestion{});
    if (app.global<UnkeptQuitQuestion>().asking) {
        main->window->activate();
        return false;
    }
    std::vector<std::string> names;
    std::string reason;
    for (const auto& view : unkept) {
        const documents::FileView& v = view.read(app);
        names.push_back(v.identifying_path());
        if (reason.empty() && v.unkept_reason()) reason = *v.unkept_reason();
    }
    app.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = true; });
    const auto answered = [](runtime::App& a) {
        a.update_global<UnkeptQuitQuestion>([](UnkeptQuitQuestion& q) { q.asking = false; });
    };
    kit::confirm(*main->window,
                 kit::Confirmation{
                     .id = std::string(question_id),
                     .title = "Quit without saving?",
                     .message = "The unsaved changes to " + listed(names) +
                                " could not be kept for the next start, so quitting loses them. " + reason,
                     .confirm_label = "Quit",
                     .cancel_label = "Cancel",
                     .danger = true,
                     .on_confirm =
                         [answered](gui::Window&, runtime::App& a) {
                             answered(a);
                             // The questions after this one, and the pages' settling, still come.
                             quit_answered(a, question_id);
                         },
                     .on_cancel =
                         [answered](gui::Window&, runtime::App& a) {
                             answered(a);
                             quit_cancelled(a);
                         },
                 });
    return false;
}

void install_unkept_quit_question(runtime::App& app) {
    std::function<bool(runtime::App&)> before;
    if (const auto* check = app.try_global<QuitCheck>()) before = check->may_quit;
    app.set_global(QuitCheck{.may_quit = [before](runtime::App& a) {
        if (before && !before(a)) return false;
        return may_quit_losing_unkept(a);
    }});
}

}  // namespace workspace
