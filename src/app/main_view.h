#pragma once

// What the main window shows until the workspace screen exists, drawn by
// the element framework.

#include <memory>

#include "gui/window.h"
#include "runtime/app.h"

class QMainWindow;

namespace app {

struct PlaceholderView {
    gui::Element render(gui::Window& window, runtime::Context<PlaceholderView>& cx);
};

// Puts a framework window showing the placeholder into `main`, owned by it.
void install_main_view(QMainWindow& main, runtime::App& app);

}  // namespace app
