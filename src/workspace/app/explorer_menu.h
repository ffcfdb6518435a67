#pragma once

// The file manager's "Open with Quillmarch": a desktop entry among the user's
// applications that offers the program for folders and for every file. The
// file itself is the state: nothing about it is kept in the settings, and
// the switch reads the file again each time it is drawn.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/app.h"

namespace workspace {

// Every type derives from the last two, so file managers list the entry for
// folders and for any file.
inline constexpr std::string_view explorer_menu_types = "inode/directory;text/plain;application/octet-stream;";
// The name the windows carry, so that the desktop matches them to the entry.
inline constexpr std::string_view desktop_file_name = "quillmarch";

// `<data home>/applications/quillmarch.desktop`; none without a data home.
std::optional<std::filesystem::path> explorer_menu_file();
// Whether the entry's file exists.
bool explorer_menu_present();
// Writes the entry (on) or removes it (off, a missing file being no error),
// then has the desktop read its applications again in the background. A
// failure is logged as "changing the file manager menu failed: ".
void set_explorer_menu(bool on, runtime::App& app);

// ----- The pieces, for a data home of the caller's choosing

// One argument of a desktop entry's command as its reader splits it: in
// double quotes, with `"`, `` ` ``, `$` and `\` escaped and `%` doubled.
std::string desktop_exec_argument(std::string_view argument);
// The entry's whole text for the executable and the absolute icon file.
// Refused for a path that is not UTF-8 text, which a desktop entry cannot hold.
[[nodiscard]] base::Result<std::string> desktop_entry_text(const std::filesystem::path& exe,
                                                           const std::filesystem::path& icon);
// Writes the entry and its icon under `data_home`; the answer is the
// applications folder the desktop should read again.
[[nodiscard]] base::Result<std::filesystem::path> write_explorer_menu(const std::filesystem::path& data_home,
                                                                      const std::filesystem::path& exe);
[[nodiscard]] base::Result<std::filesystem::path> remove_explorer_menu(const std::filesystem::path& data_home);

}  // namespace workspace
