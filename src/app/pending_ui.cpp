/*
 * Keeps one main window for the program and answers questions about it. Two function-local statics
 * hold the shared state: a guarded pointer to the window and the hook that furnishes a new one. A
 * new window passes through the hook before it is shown, so the hook must be set before the first
 * open to reach that window. The snapshot is filled from the store's project list, not from the
 * window.
 */
#include "app/pending_ui.h"

#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>

#include <fmt/format.h>

#include "app/pending.h"
#include "store/paths.h"
#include "store/projects.h"

namespace app::pending {

namespace {
// QPointer turns null when the window is destroyed, so after a close main_window() answers null
// instead of a dangling address.
QPointer<QMainWindow>& remembered() {
    static QPointer<QMainWindow> window;
    return window;
}
std::function<void(QMainWindow&)>& setup() {
    static std::function<void(QMainWindow&)> fn;
    return fn;
}
}  // namespace

QMainWindow* main_window() { return remembered().data(); }

base::Result<QMainWindow*> open_workspace_window() {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Quillmarch");
    window->resize(1200, 800);
    // Calling an empty std::function throws, hence the test for a hook that was never set.
    if (setup()) setup()(*window);
    window->show();
    return window;
}

void remember_main_window(QMainWindow* window) { remembered() = window; }

void set_main_window_setup(std::function<void(QMainWindow&)> fn) { setup() = std::move(fn); }

base::Result<QMainWindow*> open_or_focus_main_window() {
    if (auto* window = main_window()) {
        window->raise();
        window->activateWindow();
        return window;
    }
    QMainWindow* window = QM_TRY(open_workspace_window());
    // open_workspace_window() does not remember what it opens; without this step the next call
    // would open a second window.
    remember_main_window(window);
    return window;
}

base::Result<void> open_paths(const std::vector<std::string>& paths) {
    std::string failures;
    for (const auto& path : paths) {
        // A bad path does not stop the loop, so two of them give "a does not exist; b does not
        // exist".
        if (store::normalize_path(path)) continue;
        if (!failures.empty()) failures += "; ";
        failures += fmt::format("{} does not exist", path);
    }
    if (auto* window = main_window()) {
        window->raise();
        window->activateWindow();
    }
    if (!failures.empty()) return base::fail(failures);
    return {};
}

base::Result<WorkspaceSnapshot> snapshot_main_window(const store::StoreHandle& store) {
    WorkspaceSnapshot snapshot;
    auto projects = store::list_projects(store);
    if (!projects) return std::unexpected(std::move(projects).error());
    for (const auto& project : *projects)
        snapshot.projects.push_back({.id = project.id, .name = project.name, .path = store::path_text(project.path)});
    snapshot.view = snapshot.projects.empty() ? "no-workspaces" : "bridge";
    return snapshot;
}

bool ui_is_dark() {
    QColor window = QApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: a #202020 window has 32 and counts as dark, #f0f0f0 has 240
    // and does not.
    return window.lightness() < 128;
}

}  // namespace app::pending
