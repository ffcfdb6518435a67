/*
 * Puts the reason a start failed into a small window when nobody would read it on standard error.
 * show_start_failure gathers the seat from the process's surroundings, lets the seat test decide,
 * and then brings up a QApplication and a runtime of its own; Qt allows one application object at
 * a time, so none may exist when it is called. open_start_failure_window does the rest on
 * whichever app it is given, so it also works on one whose fonts are set up already.
 */
#include "app/start_failure.h"

#include <unistd.h>

#include <optional>

#include <QApplication>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "runtime/qt_app.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace app {

namespace {

struct StartFailure {
    std::string words;

    gui::Element render(gui::Window& window, runtime::Context<StartFailure>& cx) {
        runtime::App& app = cx.app();
        return gui::div()
            .id("start-failure")
            .size_full()
            .flex_col()
            .gap(gui::rem(0.75))
            .p(gui::rem(1.25))
            .bg(kit::color(app, "background"))
            .text_color(kit::color(app, "foreground"))
            .child(gui::div().text_lg().child("Quillmarch could not start"))
            .child(gui::div().id("start-failure-words").child(words))
            .child(gui::div().flex_1())
            .child(gui::div().flex_row().justify_end().child(
                kit::button(window, "start-failure-close")
                    .label("Close")
                    .primary()
                    .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.close(); })));
    }
};

}  // namespace

// A display someone looks at: not the windowless platforms tests and
// scripts run on. Started from a terminal, the words are read there.
bool start_failure_seen_only_in_a_window(const StartFailureSeat& seat) {
    if (seat.stderr_is_terminal) return false;
    // Matching the beginning also takes in a platform with options after a colon, such as
    // `offscreen:...`, and the plugin `minimalegl`. An unset platform falls through to the display
    // test.
    if (seat.platform && (seat.platform->starts_with("offscreen") || seat.platform->starts_with("minimal")))
        return false;
    return seat.display_named;
}

std::unique_ptr<gui::Window> open_start_failure_window(runtime::App& app, std::string words) {
    // Nothing of the program's start ran: the window brings its own look.
    if (!app.has_global<theme::FontSetup>()) {
        // The FontSetup global also marks the set-up as done: with it present, a later call skips
        // the whole block and keeps the fonts, icons and theme it finds.
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::use_builtin_icons();
        theme::Themes::init(app);
    }
    auto view =
        app.new_entity<StartFailure>([&](runtime::Context<StartFailure>&) { return StartFailure{std::move(words)}; });
    auto window = std::make_unique<gui::Window>(
        app, gui::AnyView(view),
        gui::WindowOptions{.title = "Quillmarch could not start", .size = {560, 220}, .centered = true});
    window->show();
    return window;
}

void show_start_failure(int argc, char** argv, std::string words) {
    if (!start_failure_seen_only_in_a_window({.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1,
                                              .platform = platform::env_var("QT_QPA_PLATFORM"),
                                              .display_named = platform::env_var("DISPLAY").has_value() ||
                                                               platform::env_var("WAYLAND_DISPLAY").has_value()}))
        return;
    // Destruction runs backwards from here: the window goes first, then the runtime, then the
    // application object, which Qt wants to outlive its windows.
    QApplication application(argc, argv);
    application.setApplicationName("Quillmarch");
    runtime::QtApp app(runtime::QtApp::Options{.background_threads = 1, .clock = {}});
    const std::unique_ptr<gui::Window> window = open_start_failure_window(app, std::move(words));
    (void)application.exec();
}

}  // namespace app
