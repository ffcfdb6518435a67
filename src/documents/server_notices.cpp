/*
 * Passes the life of open documents on to the language server manager of their project folder, and
 * along with it the changes seen on disk. servers_for_root is the way in: it finds the manager,
 * makes sure the folder is watched once, and wraps the manager in a ServerNotices. Each such
 * object remembers the paths it opened, so that its destruction closes whatever is still open. The
 * disk watching hangs on the app instead and goes on without any of these objects.
 */
#include "documents/server_notices.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/project_watcher.h"
#include "lsp/service.h"

namespace documents {

namespace {

// The disk's news for each folder whose documents have servers, kept for the
// program's life: what git, terminals and agents change there reaches the
// servers as it reaches the files panel.
struct DiskFollowers {
    // Watcher and subscription are kept together, so the entry holds both ends of the news for its
    // folder.
    struct Follow {
        runtime::Entity<files::ProjectWatcher> watcher;
        runtime::Subscription subscription;
    };
    // Held by shared pointer, so copies of the global struct refer to one map.
    std::shared_ptr<std::map<std::filesystem::path, Follow>> by_root =
        std::make_shared<std::map<std::filesystem::path, Follow>>();
};

void follow_disk(runtime::App& app, const std::filesystem::path& root,
                 const runtime::Entity<lsp::LspManager>& manager) {
    if (!app.has_global<DiskFollowers>()) app.set_global(DiskFollowers{});
    auto& by_root = *app.global<DiskFollowers>().by_root;
    // One follow for each root: a second call changes nothing, or the servers would hear of every
    // change twice.
    if (by_root.contains(root)) return;
    auto watcher = files::ProjectWatcher::shared(root, app);
    // The entry stays in the map, so the callback holds the manager weakly and does not keep it
    // alive.
    auto subscription = app.subscribe<files::FilesChanged>(
        watcher, [&app, weak = manager.downgrade()](const files::FilesChanged& changed) {
            // A rescan names only the root: nothing a server could read again.
            if (changed.rescan) return;
            std::unordered_set<std::string> created, deleted;
            for (const auto& path : changed.created) created.insert(path.string());
            for (const auto& path : changed.deleted) deleted.insert(path.string());
            std::vector<lsp::WatchedFile> files;
            files.reserve(changed.paths.size());
            // Only the paths in this list are sent; the created and deleted sets merely label
            // them. Deleted is tested last and wins, so a path in both sets goes out as Deleted,
            // and one in neither as Changed.
            for (const auto& path : changed.paths) {
                auto type = lsp::WatchedFile::Type::Changed;
                if (created.contains(path.string())) type = lsp::WatchedFile::Type::Created;
                if (deleted.contains(path.string())) type = lsp::WatchedFile::Type::Deleted;
                files.push_back(lsp::WatchedFile{.path = path, .type = type});
            }
            (void)weak.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.files_changed(cx, files); });
        });
    by_root.emplace(root, DiskFollowers::Follow{std::move(watcher), std::move(subscription)});
}

}  // namespace

ServerNotices::ServerNotices(runtime::App& app, runtime::Entity<lsp::LspManager> manager)
    : m_app(app), m_manager(std::move(manager)) {}

ServerNotices::~ServerNotices() {
    // Told on a later turn: the document may be going away in the middle of
    // an update that the manager's own work must not run inside.
    if (m_opened.empty()) return;
    // The posted work takes the paths and a weak manager along and touches nothing of this object,
    // which is gone by the time it runs.
    m_app.foreground().post([app = &m_app, manager = m_manager.downgrade(), paths = std::move(m_opened)] {
        (void)manager.update(*app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
            for (const auto& path : paths) m.did_close(cx, path);
        });
    });
}

// Answered by the manager, not from m_opened, which knows only what went through this object.
bool ServerNotices::is_open(const std::filesystem::path& path) const { return m_manager.read(m_app).is_open(path); }

void ServerNotices::did_open(const std::filesystem::path& path, std::string_view text) {
    // Remembered for the destructor, which closes what did_close has not taken out again.
    m_opened.insert(path);
    m_manager.update(m_app,
                     [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_open(cx, path, std::string(text)); });
}

void ServerNotices::did_change(const std::filesystem::path& path, std::string_view text) {
    m_manager.update(m_app,
                     [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_change(cx, path, std::string(text)); });
}

void ServerNotices::did_save(const std::filesystem::path& path) {
    m_manager.update(m_app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_save(cx, path); });
}

void ServerNotices::did_close(const std::filesystem::path& path) {
    // Taken out first, so the destructor does not close the path a second time.
    m_opened.erase(path);
    m_manager.update(m_app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_close(cx, path); });
}

void ServerNotices::files_changed(const std::vector<std::filesystem::path>& paths) {
    m_manager.update(m_app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.files_changed(cx, paths); });
}

std::shared_ptr<LanguageServers> servers_for_root(runtime::App& app, const std::filesystem::path& root) {
    auto manager = lsp::LanguageServers::for_root(app, root);
    // Without a manager for the root there is nobody to tell, so no watching starts and the caller
    // gets null.
    if (!manager) return nullptr;
    follow_disk(app, root, *manager);
    return std::make_shared<ServerNotices>(app, std::move(*manager));
}

}  // namespace documents
