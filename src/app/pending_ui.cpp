#include "app/pending_ui.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <fmt/format.h>

#include "app/pending.h"
#include "store/paths.h"

namespace app::pending {

namespace {
QPointer<QMainWindow>& remembered() {
    static QPointer<QMainWindow> window;
    return window;
}
}  // namespace

QMainWindow* main_window() { return remembered().data(); }

base::Result<QMainWindow*> open_workspace_window() {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Quillmarch");
    window->resize(1200, 800);
    window->show();
    return window;
}

void remember_main_window(QMainWindow* window) { remembered() = window; }

base::Result<QMainWindow*> open_or_focus_main_window() {
    if (auto* window = main_window()) {
        window->raise();
        window->activateWindow();
        return window;
    }
    QMainWindow* window = QM_TRY(open_workspace_window());
    remember_main_window(window);
    return window;
}

base::Result<void> open_paths(const std::vector<std::string>& paths) {
    std::string failures;
    for (const auto& path : paths) {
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

}  // namespace app::pending
