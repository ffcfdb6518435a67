#include "workspace/theme_mods.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "gui/services.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/error.h"

namespace workspace::theme_mods {

namespace {

gui::Notification notice(gui::NotificationKind kind, std::string text) {
    gui::Notification n;
    n.id = "theme-import";
    n.text = std::move(text);
    n.kind = kind;
    return n;
}

void refuse(runtime::App& app, const base::Error& error) {
    AppState::show_notification(
        app, notice(gui::NotificationKind::Warning, "That theme could not be imported: " + error.with_causes()));
}

}  // namespace

base::Result<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail(base::Error(WorkspaceErrorKind::File, std::strerror(errno)));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return base::fail(base::Error(WorkspaceErrorKind::File, std::strerror(errno)));
    std::string text = std::move(bytes).str();
    if (!base::is_valid_utf8(text))
        return base::fail(base::Error(WorkspaceErrorKind::File, "stream did not contain valid UTF-8"));
    return text;
}

void import_theme(runtime::App& app) {
    auto [sender, receiver] = runtime::oneshot_channel<PickedPaths>();
    auto shared_sender = std::make_shared<runtime::OneshotSender<PickedPaths>>(std::move(sender));
    gui::PathPromptOptions options;
    options.files = true;
    options.folders = false;
    options.multiple = false;
    options.confirm_label = "Import";
    gui::services(app).paths->prompt(options,
                                     [shared_sender](PickedPaths paths) { shared_sender->send(std::move(paths)); });
    app.spawn(import_theme_file(app, std::move(receiver))).detach();
}

runtime::Task<void> import_theme_file(runtime::App& app, runtime::OneshotReceiver<PickedPaths> answer) {
    std::optional<PickedPaths> picked = co_await answer.recv();
    if (!picked || !*picked || (*picked)->empty()) co_return;
    std::string path = (*picked)->front().toStdString();
    auto job = app.background().spawn([path] { return read_text_file(path); });
    base::Result<std::string> text = co_await std::move(job);
    if (!text) {
        refuse(app, text.error());
        co_return;
    }
    auto converted = theme::Themes::import_vscode(app, *text, std::nullopt);
    if (!converted) {
        refuse(app, converted.error());
        co_return;
    }
    auto saved = theme::Themes::save_user_theme(app, std::move(converted->entry), std::move(converted->terminal));
    if (!saved) {
        refuse(app, saved.error());
        co_return;
    }
    std::string name = (*saved)->name;
    AppState::save_theme_choice(app, Appearance::named(name));
    AppState::show_notification(app, notice(gui::NotificationKind::Success, "Imported \u201c" + name + "\u201d."));
}

}  // namespace workspace::theme_mods
