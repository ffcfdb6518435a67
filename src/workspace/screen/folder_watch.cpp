#include "workspace/screen/folder_watch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QString>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/text.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// The first line of a small file git keeps ("gitdir: …", "commondir").
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return std::string(base::trim_unicode_space(line));
}

// The git folder of the repository that holds `folder`: ".git" itself, or
// where a ".git" file of a linked worktree or submodule points.
std::optional<fs::path> git_folder_of(const fs::path& folder) {
    std::error_code ec;
    for (fs::path current = folder;;) {
        const fs::path dot_git = current / ".git";
        if (fs::is_directory(dot_git, ec)) return dot_git;
        if (fs::is_regular_file(dot_git, ec)) {
            auto line = first_line(dot_git);
            if (!line || !line->starts_with("gitdir:")) return std::nullopt;
            fs::path target(std::string(base::trim_unicode_space(std::string_view(*line).substr(7))));
            return target.is_absolute() ? target : (current / target).lexically_normal();
        }
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) return std::nullopt;
        current = std::move(parent);
    }
}

QString qt_path(const fs::path& path) { return QFile::decodeName(QByteArray(path.c_str())); }
fs::path std_path(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

}  // namespace

HeadWatchPaths head_watch_paths(const fs::path& folder) {
    HeadWatchPaths paths;
    auto git = git_folder_of(folder);
    if (!git) return paths;
    fs::path common = *git;
    if (auto line = first_line(*git / "commondir")) {
        fs::path named(*line);
        common = (named.is_absolute() ? named : *git / named).lexically_normal();
    }
    paths.files.push_back(*git / "HEAD");
    paths.folders.push_back(*git);
    if (common != *git) {
        paths.files.push_back(common / "packed-refs");
        paths.folders.push_back(common);
    } else {
        paths.files.push_back(*git / "packed-refs");
    }
    paths.folders.push_back(common / "refs" / "heads");
    return paths;
}

FolderWatch::FolderWatch(runtime::App& app, runtime::WeakEntity<FolderModel> model, const fs::path& folder)
    : m_app(app), m_model(std::move(model)), m_paths(head_watch_paths(folder)) {
    if (m_paths.files.empty() || !QCoreApplication::instance()) return;
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, [this](const QString&) { changed(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, [this](const QString&) { changed(); });
    arm();
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::arm() {
    if (!m_watcher) return;
    const QStringList files = m_watcher->files();
    const QStringList folders = m_watcher->directories();
    std::error_code ec;
    for (const fs::path& file : m_paths.files)
        if (!files.contains(qt_path(file)) && fs::exists(file, ec)) m_watcher->addPath(qt_path(file));
    for (const fs::path& dir : m_paths.folders)
        if (!folders.contains(qt_path(dir)) && fs::is_directory(dir, ec)) m_watcher->addPath(qt_path(dir));
}

void FolderWatch::changed() {
    // A file that git renamed a new one over has left the watch.
    arm();
    (void)m_model.update(m_app, [](FolderModel&, runtime::Context<FolderModel>& cx) { cx.emit(FolderChanged{}); });
}

std::vector<fs::path> FolderWatch::watched() const {
    std::vector<fs::path> out;
    if (!m_watcher) return out;
    for (const QString& p : m_watcher->files()) out.push_back(std_path(p));
    for (const QString& p : m_watcher->directories()) out.push_back(std_path(p));
    return out;
}

}  // namespace workspace
