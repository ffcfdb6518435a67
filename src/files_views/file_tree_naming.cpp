#include "files_views/file_tree.h"

#include <atomic>
#include <memory>

#include "remote/drive_silence.h"
#include "runtime/channel.h"

namespace workspace::file_tree {

namespace {

// The job's answer, or none when `root` lies on a drive that has
// not answered by its deadline: a dialog that waits on a drive says why
// rather than stay up without a word.
runtime::Task<std::optional<base::Result<fs::path>>> within_drive_deadline(runtime::Task<base::Result<fs::path>> job,
                                                                           const fs::path& root, App& app) {
    if (!remote::drive_of(root)) co_return co_await std::move(job);
    auto channel = runtime::unbounded_channel<std::optional<base::Result<fs::path>>>();
    auto tx = std::move(channel.first);
    auto rx = std::move(channel.second);
    auto answer = app.foreground().spawn(
        [job = std::move(job), tx]() mutable -> runtime::Task<void> { (void)tx.send(co_await std::move(job)); });
    auto silence =
        app.foreground().spawn([limit = remote::drive_silence_at(app, root), tx]() mutable -> runtime::Task<void> {
            co_await std::move(limit);
            (void)tx.send(std::nullopt);
        });
    tx = {};
    std::optional<std::optional<base::Result<fs::path>>> first = co_await rx.recv();
    if (!first) co_return std::nullopt;
    co_return std::move(*first);
}

}  // namespace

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
    // holds no shared worker. The entry's own place decides, so that a drive
    // mounted below a workspace folder on this computer is that drive's.
    auto started = std::make_shared<std::atomic<bool>>(false);
    const fs::path look_here = remote::drive_of(root) ? root : *where;
    auto job = remote::look_at(app, look_here, [ask, where = *where, root, name, started]() -> base::Result<fs::path> {
        started->store(true);
        // The workspace is the agent's to change: the entry is made or
        // renamed from its folder as reached beneath the workspace folder.
        const platform::Root within = QM_TRY(platform::Root::held_folder(root));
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
    std::optional<base::Result<fs::path>> answered = co_await within_drive_deadline(std::move(job), root, app);
    if (!answered) {
        // Dropped here, a look not yet started never runs; one under way
        // may still finish, which the sentence does not hide.
        co_return kit::PromptAnswer{.failure = remote::unanswered_change_words(root, started->load())};
    }
    auto done = std::move(*answered);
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
