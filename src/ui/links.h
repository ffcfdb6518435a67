#pragma once

// What the program hands to the desktop: links clicked in text from agents
// or documents, files offered to their default application, and paths shown
// in the file manager.

#include <filesystem>
#include <string_view>

namespace runtime {
class App;
}

namespace ui {

// Whether a link may be given to the system to open: only the schemes http,
// https and mailto, in any letter case.
bool is_web_link(std::string_view link);
// Whether a file may be offered to its default application: not when its
// extension is a kind that runs code, installs something or changes the
// system when opened. Reads no file.
bool safe_to_open(const std::filesystem::path& path);
// The path as this system writes it: the separators of the native form,
// characters that do not decode replaced.
std::filesystem::path native_path(const std::filesystem::path& path);
// Shows the path selected in the file manager (or opens its folder). Whether
// it exists is the file manager's business.
void reveal_path(runtime::App& app, const std::filesystem::path& path);

}  // namespace ui
