/*
 * Takes a theme from a file on disk to the theme in use. A button click reaches import_theme,
 * whose dialog callback sends the picked paths through a one-shot channel; the coroutine
 * import_theme_file waits at the other end, has the file read on a background task, then converts,
 * saves and chooses the theme in that order. The first step to fail ends the run with a warning.
 * The window that asked is held only weakly, so a running import does not keep it open.
 */
#include "workspace/theme_mods.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "kit/button.h"
#include "platform/make_folders.h"
#include "platform/read_file.h"
#include "theme/themes.h"
#include "workspace/app/notices.h"
#include "workspace/app_state.h"
#include "workspace/error.h"
#include "workspace/root/actions.h"

namespace workspace::theme_mods {

namespace {

// The warnings and the success are both built here, so all outcomes of an import carry the same
// id.
gui::Notification notice(gui::NotificationKind kind, std::string text) {
    gui::Notification n;
    n.id = "theme-import";
    n.text = std::move(text);
    n.kind = kind;
    return n;
}

// Serves the steps up to and including the save, after which nothing has been imported. A failure
// later than that needs other words, because the theme is then already stored.
void refuse(const std::weak_ptr<gui::Window*>& asked, const base::Error& error) {
    show_notice_in(asked,
                   notice(gui::NotificationKind::Warning, "That theme could not be imported: " + error.with_causes()));
}

}  // namespace

// Runs on a background task during an import, so it works from its path alone and hands everything
// back in the result, touching neither the app nor a window.
base::Result<std::string> read_text_file(const std::string& path) {
    // A theme the user picks is some kilobytes; a pipe or a giant file at
    // the name is refused with a sentence.
    auto read = platform::read_named_file(path, 16 * 1024 * 1024);
    // Only the message of the platform's error is carried over; the kind becomes File, the same as
    // for bad text below.
    if (!read) return base::fail(base::Error(WorkspaceErrorKind::File, read.error().message()));
    std::string text = std::move(*read);
    // The converter is given text, so other encodings stop here. A UTF-16 file with a byte order
    // mark is refused at once, as the byte 0xFF never occurs in UTF-8.
    if (!base::is_valid_utf8(text))
        return base::fail(base::Error(WorkspaceErrorKind::File, "stream did not contain valid UTF-8"));
    return text;
}

gui::Element theme_buttons(gui::Window& window, runtime::App&) {
    return gui::div()
        .id("theme-buttons")
        .flex_row()
        .flex_wrap()
        .gap(gui::rem(0.5))
        .child(kit::button(window, "design-theme")
                   .label("Design with an agent")
                   .icon("icons/palette.svg")
                   .small()
                   // The same as the window's command: a chat of the workspace in front.
                   .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App&) {
                       window.dispatch_action(DesignTheme{});
                   }))
        .child(kit::button(window, "import-theme")
                   .label("Import")
                   .icon("icons/arrow-down.svg")
                   .tooltip("Import a VS Code color theme (.json)")
                   .small()
                   .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                       import_theme(window, app);
                   }))
        .child(kit::button(window, "theme-folder")
                   .label("Open themes folder")
                   .icon("icons/folder-open.svg")
                   .tooltip("Open the folder of your themes (JSON files)")
                   .small()
                   .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) { open_themes_folder(app); }));
}

void open_themes_folder(runtime::App& app) {
    const auto& folder = theme::Themes::global(app).themes_dir;
    if (!folder) return;
    // A folder that cannot be made is the file manager's to say it is missing.
    (void)platform::make_folders(*folder);
    (void)gui::services(app).desktop->open_url(QUrl::fromLocalFile(QString::fromStdString(folder->string())));
}

void import_theme(gui::Window& window, runtime::App& app) {
    auto [sender, receiver] = runtime::oneshot_channel<PickedPaths>();
    // Shared ownership makes the callback copyable while there is still only one sender. Once this
    // function returns, the callback's copies are what keep the sender alive.
    auto shared_sender = std::make_shared<runtime::OneshotSender<PickedPaths>>(std::move(sender));
    gui::PathPromptOptions options;
    options.files = true;
    options.folders = false;
    options.multiple = false;
    options.confirm_label = "Import";
    gui::services(app).paths->prompt(options,
                                     [shared_sender](PickedPaths paths) { shared_sender->send(std::move(paths)); });
    // The dialog may stay open longer than the window, hence the weak handle. Detaching lets the
    // import run on without anyone holding its task.
    app.spawn(import_theme_file(app, std::move(receiver), window.weak_handle())).detach();
}

// The receiver and the window handle come by value because the coroutine's frame must own them
// across each co_await. The app is only a reference and has to outlive the task.
runtime::Task<void> import_theme_file(runtime::App& app, runtime::OneshotReceiver<PickedPaths> answer,
                                      std::weak_ptr<gui::Window*> asked) {
    std::optional<PickedPaths> picked = co_await answer.recv();
    // The outer optional belongs to the channel, the inner one to the dialog. The order of the
    // tests matters, since each one makes the next dereference valid.
    if (!picked || !*picked || (*picked)->empty()) co_return;
    std::string path = (*picked)->front().toStdString();
    // The job captures its own copy of the path, so it does not reach into this frame from another
    // thread.
    auto job = app.background().spawn([path] { return read_text_file(path); });
    base::Result<std::string> text = co_await std::move(job);
    if (!text) {
        refuse(asked, text.error());
        co_return;
    }
    auto converted = theme::Themes::import_vscode(app, *text, std::nullopt);
    if (!converted) {
        refuse(asked, converted.error());
        co_return;
    }
    // Moves both parts out of the converted theme, which must not be read after this line.
    auto saved = theme::Themes::save_user_theme(app, std::move(converted->entry), std::move(converted->terminal));
    if (!saved) {
        refuse(asked, saved.error());
        co_return;
    }
    // The name is taken from the saved theme, as the converted one has been moved from. It is a
    // copy because it is used again after the next co_await, in either message.
    std::string name = (*saved)->name;
    auto choosing = AppState::choose_theme(app, Appearance::named(name));
    // The theme is already stored at this point. A failure here does not undo the save, so the
    // notice says that the import worked and only the choosing did not.
    if (base::Result<void> chosen = co_await std::move(choosing); !chosen) {
        show_notice_in(asked, notice(gui::NotificationKind::Warning,
                                     "Imported \u201c" + name + "\u201d, but it could not be made the theme in use: " +
                                         chosen.error().with_causes()));
        co_return;
    }
    show_notice_in(asked, notice(gui::NotificationKind::Success, "Imported \u201c" + name + "\u201d."));
}

}  // namespace workspace::theme_mods
