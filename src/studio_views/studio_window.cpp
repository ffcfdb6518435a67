/*
 * Opens studio windows and keeps at most one visible window for each path as given. A request
 * first drops the entries whose windows are no longer shown, then either raises the window already
 * open for that path or builds a new one and records it. The list lives in a global of the app,
 * created at first use, and its entries own their windows.
 */
#include "studio_views/studio_window.h"

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QWidget>

#include "kit/appearance.h"
#include "studio_picture/picture_document.h"
#include "studio_views/image_editor.h"

namespace studio {

namespace {

// Members are destroyed in reverse order, so the theme, which is built on the window, goes before
// it, and the root goes last.
struct StudioWindow {
    std::filesystem::path path;
    std::any root;
    std::unique_ptr<gui::Window> window;
    std::unique_ptr<kit::WindowTheme> theme;
};

// The open studio windows; one that the user closed is let go of at the
// next opening.
struct StudioWindows {
    std::vector<std::shared_ptr<StudioWindow>> open;
};

// Qt counts a minimised window as visible, so such a window stays listed and can be raised again.
bool shown(const StudioWindow& w) {
    const QWidget* widget = w.window ? w.window->widget() : nullptr;
    return widget && widget->window()->isVisible();
}

}  // namespace

base::Result<void> show_studio_window(const std::filesystem::path& path, runtime::App& app,
                                      const std::function<OpenedWindow()>& open) {
    if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
        return base::fail("There is no display to open a window on.");
    if (!app.has_global<StudioWindows>()) app.set_global(StudioWindows{});
    std::shared_ptr<StudioWindow> existing;
    // Closed windows are dropped before the search, so a picture whose window was closed gets a
    // new one.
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
    OpenedWindow opened = open();
    // The theme is made while opened.window still holds the window; moving the unique_ptr
    // afterwards leaves the window at the same address.
    auto theme = std::make_unique<kit::WindowTheme>(*opened.window);
    auto entry = std::make_shared<StudioWindow>(
        StudioWindow{path, std::move(opened.root), std::move(opened.window), std::move(theme)});
    app.update_global<StudioWindows>([&](StudioWindows& windows) { windows.open.push_back(std::move(entry)); });
    return {};
}

base::Result<void> open_studio_window(const std::filesystem::path& path, runtime::App& app) {
    if (!is_picture_path(path)) return base::fail("The studio edits pictures only; this file is not one.");
    // Capturing by reference works because show_studio_window calls the function before it
    // returns, if it calls it at all.
    return show_studio_window(path, app, [&] {
        auto document = open_image_document(app, path, std::nullopt);
        auto editor = app.new_entity<ImageEditor>([&](ImageEditor::Cx& cx) { return ImageEditor(document, cx); });
        auto window = gui::Window::open(
            app, editor,
            gui::WindowOptions{.title = QString::fromStdString(path.filename().string()), .size = {1200, 820}});
        return OpenedWindow{std::move(window), editor};
    });
}

}  // namespace studio
