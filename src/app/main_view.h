#pragma once

// What the main window shows until the workspace screen exists, drawn by
// the element framework.

#include <memory>
#include <vector>

#include "gui/window.h"
#include "runtime/app.h"

class QMainWindow;

namespace app {

struct PlaceholderView {
    gui::Element render(gui::Window& window, runtime::Context<PlaceholderView>& cx);
};

// Puts a framework window showing the placeholder into `main`, owned by it,
// in the theme the user chose.
void install_main_view(QMainWindow& main, runtime::App& app);
// The framework window inside `main`, if it has one.
gui::Window* framework_window(const QMainWindow& main);
// The framework windows of every open main window.
std::vector<gui::Window*> framework_windows();

}  // namespace app
