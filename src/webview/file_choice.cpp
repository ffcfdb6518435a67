#include "webview/file_choice.h"

#include <filesystem>

namespace webview {

gui::PathPromptOptions prompt_for(const web_engine::FileChoice& choice) {
    using Kind = web_engine::FileChoice::Kind;
    gui::PathPromptOptions options;
    options.files = choice.kind != Kind::Folder;
    options.folders = choice.kind == Kind::Folder;
    options.multiple = choice.kind == Kind::Files;
    options.name_patterns = choice.patterns;
    const QString previous = choice.previous.isEmpty() ? QString() : choice.previous.first();
    // Only the path's text is read: the picker looks at its start folder
    // where a drive cannot hold the window.
    const std::filesystem::path path = previous.toStdString();
    if (path.is_absolute() && path.has_parent_path())
        options.start_folder = QString::fromStdString(path.parent_path().string());
    if (choice.kind == Kind::Save) {
        const QString name = QString::fromStdString(path.filename().string());
        options.save_name = name.isEmpty() ? QStringLiteral("download") : name;
    }
    return options;
}

}  // namespace webview
