#pragma once

// Importing a colour theme of the popular editor's format from a file the
// user picks: read away from the UI thread, converted and saved as a user
// theme, chosen, and the outcome told in a notification.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "base/error.h"
#include "runtime/app.h"

namespace workspace::theme_mods {

// The file dialog's answer: the picked paths, or none when the user cancelled.
using PickedPaths = std::optional<std::vector<QString>>;

// Opens the file dialog for one file and leaves the import to run on its own.
void import_theme(runtime::App& app);
// The import after the dialog: waits for its answer and does nothing when
// the user cancelled or picked nothing.
runtime::Task<void> import_theme_file(runtime::App& app, runtime::OneshotReceiver<PickedPaths> answer);

// The whole file as UTF-8 text, or the reason it is not.
[[nodiscard]] base::Result<std::string> read_text_file(const std::string& path);

}  // namespace workspace::theme_mods
