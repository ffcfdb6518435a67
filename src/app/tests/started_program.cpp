#include "app/tests/started_program.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "app/start.h"
#include "runtime/qt_app.h"
#include "test_support/temp_dir.h"
#include "workspace/root/windows.h"

namespace app::testing {

void start_and_check(const std::function<void(const store::StoreHandle&)>& seed,
                     const std::function<void(runtime::App&)>& check, std::vector<std::string> paths) {
    qm_test::TempDir data;
    qm_test::TempDir runtime_dir;
    ::chmod(runtime_dir.path().c_str(), 0700);
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    // The first start's tour would stand over every window; a check that
    // wants it unsets this in its seed.
    ::setenv("QUILLMARCH_NO_TOUR", "1", 1);
    auto store = store::StoreHandle::open(data.path() / "quillmarch.db");
    ASSERT_TRUE(store) << store.error().with_causes();
    seed(*store);
    {
        runtime::QtApp app;
        run_app(StartArgs{.paths = std::move(paths),
                          .store = *store,
                          .open_urls = {},
                          .quick_chat = false,
                          .store_kept_chats = true},
                app, *qobject_cast<QApplication*>(QApplication::instance()));
        ASSERT_TRUE(workspace::main_window(app));
        workspace::main_window(app)->window->draw_frame();
        check(app);

        std::vector<QPointer<QMainWindow>> frames;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<QMainWindow*>(widget)) frames.emplace_back(frame);
        for (auto& frame : frames) delete frame.data();
        // The windows of their own (a file, a picture) go with their closing.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ::unsetenv("QUILLMARCH_DATA_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("QUILLMARCH_NO_TOUR");
}

}  // namespace app::testing
