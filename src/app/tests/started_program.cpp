/*
 * Runs the program's start routine inside a test, over temporary data and runtime folders named in
 * environment variables. The seed gets the freshly opened store before the program exists, and the
 * check gets the running app once the main window has drawn a frame. Both start_and_check
 * overloads go through start_over, one with a writable database, the other with an empty command
 * line. At the end the windows are taken down while the app still lives, and then the variables
 * are unset.
 */
#include "app/tests/started_program.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/start.h"
#include "runtime/qt_app.h"
#include "test_support/temp_dir.h"
#include "workspace/root/windows.h"

namespace app::testing {

namespace {

// The file's immutable mark set or cleared; whether that went.
bool mark_immutable(const std::filesystem::path& file, bool immutable) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // One bit is changed in the flags just read, so the file's other attributes are written
        // back as they were.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

void start_over(const std::function<void(const store::StoreHandle&)>& seed,
                const std::function<void(runtime::App&)>& check, std::vector<std::string> paths, DatabaseFile file) {
    qm_test::TempDir data;
    qm_test::TempDir runtime_dir;
    ::chmod(runtime_dir.path().c_str(), 0700);
    ::setenv("QUILLMARCH_DATA_DIR", data.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
    // The first start's tour would stand over every window; a check that
    // wants it unsets this in its seed.
    ::setenv("QUILLMARCH_NO_TOUR", "1", 1);
    const std::filesystem::path database = data.path() / "quillmarch.db";
    auto opened = store::StoreHandle::open(database);
    ASSERT_TRUE(opened) << opened.error().with_causes();
    std::optional<store::StoreHandle> store(std::move(*opened));
    seed(*store);
    // Cleared however the check ends, so that the folder can go.
    struct Writable {
        // Declared after the temporary folder, so it is destroyed before it and the mark is off
        // when the folder is removed. An empty path means that nothing was marked.
        std::filesystem::path file;
        ~Writable() {
            if (!file.empty()) (void)mark_immutable(file, false);
        }
    } writable;
    if (file == DatabaseFile::ReadOnly) {
        // The seeding handle goes first, so that the handle the program gets is one opened after
        // the mark was set.
        store.reset();
        if (!mark_immutable(database, true)) GTEST_SKIP() << "this file system cannot make the database read-only";
        writable.file = database;
        auto reopened = store::StoreHandle::open(database);
        ASSERT_TRUE(reopened) << "a database the program may only read opens all the same: "
                              << reopened.error().with_causes();
        store.emplace(std::move(*reopened));
        // The mark can be accepted and the store still open for writing; the check would then be
        // asked about the wrong state, so it is skipped.
        if (!store->read_only()) GTEST_SKIP() << "the database opened for writing despite its immutable mark";
    }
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

        // The frames are gathered before the first is deleted, since deleting changes the list of
        // top-level widgets. A frame that goes together with another leaves a null pointer here,
        // and deleting null does nothing.
        std::vector<QPointer<QMainWindow>> frames;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<QMainWindow*>(widget)) frames.emplace_back(frame);
        for (auto& frame : frames) delete frame.data();
        // The windows of their own (a file, a picture) go with their closing.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) widget->close();
        // No event loop runs at this point, so what was handed to deleteLater is deleted by this
        // call, while the app is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ::unsetenv("QUILLMARCH_DATA_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("QUILLMARCH_NO_TOUR");
}

}  // namespace

void start_and_check(const std::function<void(const store::StoreHandle&)>& seed,
                     const std::function<void(runtime::App&)>& check, std::vector<std::string> paths) {
    start_over(seed, check, std::move(paths), DatabaseFile::Writable);
}

void start_and_check(const std::function<void(const store::StoreHandle&)>& seed,
                     const std::function<void(runtime::App&)>& check, DatabaseFile file) {
    start_over(seed, check, {}, file);
}

}  // namespace app::testing
