#include "studio_views/studio_window.h"

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QWidget>

#include "gui/window.h"
#include "kit/appearance.h"
#include "studio_picture/picture_document.h"
#include "studio_views/image_editor.h"

namespace studio {

namespace {

struct StudioWindow {
    std::filesystem::path path;
    runtime::Entity<ImageEditor> editor;
    std::unique_ptr<gui::Window> window;
    std::unique_ptr<kit::WindowTheme> theme;
};

// The open studio windows; one that the user closed is let go of at the
// next opening.
struct StudioWindows {
    std::vector<std::shared_ptr<StudioWindow>> open;
};

bool shown(const StudioWindow& w) {
    const QWidget* widget = w.window ? w.window->widget() : nullptr;
    return widget && widget->window()->isVisible();
}

}  // namespace

base::Result<void> open_studio_window(const std::filesystem::path& path, runtime::App& app) {
    if (!is_picture_path(path)) return base::fail("The studio edits pictures only; this file is not one.");
    if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
        return base::fail("There is no display to open a window on.");
    if (!app.has_global<StudioWindows>()) app.set_global(StudioWindows{});
    std::shared_ptr<StudioWindow> existing;
    app.update_global<StudioWindows>([&](StudioWindows& windows) {
        std::erase_if(windows.open, [](const auto& w) { return !shown(*w); });
        for (const auto& w : windows.open)
            if (w->path == path) existing = w;
    });
    if (existing) {
        existing->window->show();
        if (QWidget* widget = existing->window->widget()) widget->window()->raise();
        return {};
    }
    auto document = open_image_document(app, path, std::nullopt);
    auto editor = app.new_entity<ImageEditor>([&](ImageEditor::Cx& cx) { return ImageEditor(document, cx); });
    auto window = gui::Window::open(
        app, editor,
        gui::WindowOptions{.title = QString::fromStdString(path.filename().string()), .size = {1200, 820}});
    auto theme = std::make_unique<kit::WindowTheme>(*window);
    auto entry = std::make_shared<StudioWindow>(StudioWindow{path, editor, std::move(window), std::move(theme)});
    app.update_global<StudioWindows>([&](StudioWindows& windows) { windows.open.push_back(std::move(entry)); });
    return {};
}

}  // namespace studio
