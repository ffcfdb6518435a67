#pragma once

// The lone-file and studio windows' tests: the root view's program state,
// and the user's closing of a real window, which Qt lets go of once its loop
// runs.

#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "gui/window.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace::testing {

class CompanionWindowsTest : public RootTest {
protected:
    void settle() {
        app.run_until_idle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.run_until_idle();
    }
    // What the title bar's close button does.
    void close_by_hand(gui::Window& window) {
        window.widget()->window()->close();
        settle();
    }
    // A picture of the window for a person to look at, when QM_SCREEN_SHOTS
    // names a folder.
    static void picture_for_a_person(gui::Window& window, const std::string& name) {
        const char* out = std::getenv("QM_SCREEN_SHOTS");
        if (!out) return;
        window.draw_frame();
        window.widget()->window()->grab().save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
    }
};

}  // namespace workspace::testing
