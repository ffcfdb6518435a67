#include "files_views/file_tree.h"

namespace workspace::file_tree {

void FileTree::ask_name(NameAsk ask, gui::Window& window, Cx& cx) {
    std::string folder = target_folder(cx.app());
    std::string entry;
    std::string text;
    if (ask == NameAsk::Rename) {
        auto ids = selected(cx.app());
        if (ids.empty()) return;
        entry = ids.front();
        folder = parent_of(entry);
        auto slash = entry.rfind('/');
        text = slash == std::string::npos ? entry : entry.substr(slash + 1);
    }
    open_name_dialog(cx.weak_entity(), ask, std::move(folder), std::move(entry), std::move(text), window);
}

void FileTree::open_name_dialog(runtime::WeakEntity<FileTree> self, NameAsk ask, std::string folder, std::string entry,
                                std::string text, gui::Window& window) {
    // The folder is named unless it is the only root.
    std::string title;
    switch (ask) {
        case NameAsk::Rename:
            title = fmt::format("Rename {}", text);
            break;
        case NameAsk::NewFile:
            title = folder.empty() ? std::string("New file") : fmt::format("New file in {}", folder);
            break;
        case NameAsk::NewFolder:
            title = folder.empty() ? std::string("New folder") : fmt::format("New folder in {}", folder);
            break;
    }
    kit::prompt(window, kit::Prompt{
                            .id = "file-name-dialog",
                            .title = std::move(title),
                            .text = std::move(text),
                            .confirm_label = ask == NameAsk::Rename    ? "Rename"
                                             : ask == NameAsk::NewFile ? "Create file"
                                                                       : "Create folder",
                            // A new entry may name missing folders on its way; a rename stays in its folder.
                            .check =
                                [ask](const std::string& name, App&) {
                                    return files::check_name(name, ask == NameAsk::Rename ? files::Separators::Refused
                                                                                          : files::Separators::Allowed);
                                },
                            .act = [self, ask, folder = std::move(folder), entry = std::move(entry)](
                                       std::string name, gui::Window&,
                                       App& app) { return run_named(self, ask, folder, entry, std::move(name), app); },
                        });
}

runtime::Task<kit::PromptAnswer> FileTree::run_named(runtime::WeakEntity<FileTree> self, NameAsk ask,
                                                     std::string folder, std::string entry, std::string name,
                                                     App& app) {
    std::optional<fs::path> where;
    fs::path root;
    (void)self.update(app, [&](FileTree& t, Cx&) {
        const std::string& named = ask == NameAsk::Rename ? entry : folder;
        where = t.path_of(named);
        if (auto split = files::split_display_path(t.m_roots, named)) root = split->first->path;
    });
    if (!where) co_return kit::PromptAnswer{};
    // On a drive, on the drive's own thread: a mount that does not answer
    // holds no shared worker.
    auto job = remote::look_at(app, root, [ask, where = *where, root, name]() -> base::Result<fs::path> {
        // The workspace is the agent's to change: the entry is made or
        // renamed from its folder as reached beneath the workspace folder.
        const platform::Root within = QM_TRY(platform::Root::open(platform::NamedFolder{root}));
        switch (ask) {
            case NameAsk::NewFile:
                return files::create_file(within, where, name);
            case NameAsk::NewFolder:
                return files::create_folder(within, where, name);
            case NameAsk::Rename:
                break;
        }
        return files::rename_entry(within, where, name);
    });
    auto done = co_await std::move(job);
    if (!done) co_return kit::PromptAnswer{.failure = done.error().with_causes()};
    kit::PromptAnswer answer;
    (void)self.update(app, [&](FileTree& t, Cx& cx) {
        auto shown = files::display_path(t.m_roots, *done);
        // Open files of a renamed entry follow it.
        if (ask == NameAsk::Rename && t.m_hooks.moved && *done != *where) t.m_hooks.moved({{*where, *done}}, cx.app());
        t.after_operation(folder, shown, cx);
        // The new file opens once the dialog has given the focus back.
        if (ask == NameAsk::NewFile && shown && t.m_open)
            answer.then = [open = t.m_open, file = *shown](gui::Window& w, App& a) { open(file, w, a); };
    });
    co_return answer;
}

}  // namespace workspace::file_tree
