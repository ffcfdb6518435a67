// Opens one floating window on the X server of DISPLAY and prints what the
// server says of it (xprop, then xwininfo), for the floating window test,
// which cannot open a window of that platform in its own process.

#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "gui/window.h"
#include "runtime/qt_app.h"
#include "test_support/command_line.h"

namespace {

struct Plain {
    gui::Element render(gui::Window&, runtime::Context<Plain>&) { return gui::div().size_full(); }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    runtime::QtApp app;
    auto window = std::make_unique<gui::Window>(app, gui::AnyView(app.new_entity<Plain>()),
                                                gui::WindowOptions{.title = QStringLiteral("Floating"),
                                                                   .size = {64, 72},
                                                                   .min_size = {0, 0},
                                                                   .centered = false,
                                                                   .rem_size = 16.0f,
                                                                   .headless = false,
                                                                   .embedded = false,
                                                                   .floating = QPointF(100, 200)});
    window->show();
    QTimer::singleShot(500, &application, [&] {
        const std::string id = std::to_string(window->widget()->winId());
        std::fputs(qm_test::shell_output("xprop -id " + id).c_str(), stdout);
        std::fputs(qm_test::shell_output("xwininfo -id " + id).c_str(), stdout);
        std::fputs(application.focusWindow() ? "focused\n" : "not focused\n", stdout);
        std::fflush(stdout);
        application.quit();
    });
    const int code = QApplication::exec();
    window.reset();
    return code;
}
