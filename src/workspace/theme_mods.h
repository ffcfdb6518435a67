#pragma once

// Importing a colour theme of the popular editor's format from a file the
// user picks: read away from the UI thread, converted and saved as a user
// theme, chosen, and the outcome told in a notification.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "base/error.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace::theme_mods {

// The file dialog's answer: the picked paths, or none when the user cancelled.
using PickedPaths = std::optional<std::vector<QString>>;

// The appearance settings' "Your own theme" row: design a theme with an
// agent in a chat, import a theme file, open the folder of the user's themes.
gui::Element theme_buttons(gui::Window& window, runtime::App& app);
// Makes the user's themes folder when it is missing and has the file
// manager show it; nothing while the registry has no such folder.
void open_themes_folder(runtime::App& app);

// Opens the file dialog for one file and leaves the import to run on its
// own; its outcome is told in the window that asked, if still open then.
void import_theme(gui::Window& window, runtime::App& app);
// The import after the dialog: waits for its answer and does nothing when
// the user cancelled or picked nothing.
runtime::Task<void> import_theme_file(runtime::App& app, runtime::OneshotReceiver<PickedPaths> answer,
                                      std::weak_ptr<gui::Window*> asked);

// The whole file as UTF-8 text, or the reason it is not.
[[nodiscard]] base::Result<std::string> read_text_file(const std::string& path);

}  // namespace workspace::theme_mods
