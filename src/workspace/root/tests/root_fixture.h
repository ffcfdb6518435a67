#pragma once

// A program's worth of state for the root view's tests: a store in a
// temporary data folder, the application state, the themes, and workspace
// windows that are never shown.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "store/settings.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"

namespace workspace::testing {

class NoFonts final : public theme::TextSystem {
public:
    base::Result<void> register_fonts(std::span<const theme::FontFile>) override { return {}; }
    std::vector<std::string> family_names() override { return {"DejaVu Sans"}; }
};

class RootTest : public ::testing::Test {
protected:
    RootTest() : RootTest(runtime::TestApp::Options{}) {}
    // With background threads, for what must not wait on the test's thread.
    explicit RootTest(runtime::TestApp::Options options) : app(options) {
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
        // A screen's chat panel reads the login environment; a plain shell
        // prints it at once.
        qm_test::set_env_var("SHELL", "/bin/sh");
        auto opened =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        handle.emplace(std::move(*opened));
        app.set_global(theme::FontSetup{std::make_shared<NoFonts>(), {}});
        theme::Themes::init(app);
        services.install(app);
        AppState::init(app, *handle,
                       AppWindows{.open = [this] { return workspace_windows(app); },
                                  .main = [this]() -> gui::Window* {
                                      auto main = main_window(app);
                                      return main ? main->window : nullptr;
                                  }});
        app.set_global(WindowFrames{
            .open = [this](runtime::App&, const runtime::Entity<Workspace>& root,
                           const gui::WindowOptions&) -> base::Result<gui::Window*> {
                if (refuse_windows) return base::fail("No display.");
                auto window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF(1200, 800));
                gui::Window* raw = &window->window();
                windows.emplace(raw->id(), std::move(window));
                return raw;
            },
            .find = [this](std::uint64_t id) -> gui::Window* {
                auto it = windows.find(id);
                return it == windows.end() ? nullptr : &it->second->window();
            },
            .active = [this]() -> gui::Window* { return active ? this->find(*active) : nullptr; },
            .activate_application = [this] { ++activations; },
        });
    }
    ~RootTest() override {
        windows.clear();
        // A companion window the test opened (a studio, a board) goes with
        // this test's application, not on into the next test's event loop.
        if (QApplication::instance()) {
            // One may own another (a question over its window): each is let go once.
            std::vector<QPointer<QWidget>> tops;
            for (QWidget* top : QApplication::topLevelWidgets()) tops.emplace_back(top);
            for (const QPointer<QWidget>& top : tops) delete top.data();
        }
        app.run_until_idle();
        qm_test::remove_env_var("QUILLMARCH_DATA_DIR");
    }

    const store::StoreHandle& store() const { return *handle; }
    void write(std::string_view key, std::string_view json) {
        {
            auto conn = store().lock_conn();
            ASSERT_TRUE(store::write_setting_row(*conn, key, json));
        }
        store::forget_setting(store(), key);
    }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(store(), key); }

    // A folder under the data folder made a workspace.
    store::Project folder_workspace(std::string_view name) {
        auto folder = data.path() / "folders" / std::string(name);
        std::filesystem::create_directories(folder);
        auto project = store::open_project(store(), folder);
        EXPECT_TRUE(project) << project.error().with_causes();
        return project ? *project : store::Project{};
    }

    gui::Window* find(std::uint64_t id) {
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : &it->second->window();
    }
    gui::testing::TestWindow& test_window(std::uint64_t id) { return *windows.at(id); }
    // What the user's closing does: the window goes, and its root view with it.
    void close(std::uint64_t id) {
        windows.erase(id);
        app.run_until_idle();
    }
    const Workspace& root_of(std::uint64_t id) { return Windows::workspace_of(app, id).read(app); }
    // Puts a view in front of the main window, as a command would.
    void show_front_view_of_main(FrontView view) {
        auto main = main_window(app);
        ASSERT_TRUE(main);
        main->workspace.update(
            app, [&](Workspace& w, runtime::Context<Workspace>& cx) { show_front_view(w, view, *main->window, cx); });
        app.run_until_idle();
    }

    qm_test::TempDir data;
    runtime::TestApp app;
    std::optional<store::StoreHandle> handle;
    gui::testing::FakeServices services;
    std::map<std::uint64_t, std::unique_ptr<gui::testing::TestWindow>> windows;
    std::optional<std::uint64_t> active;
    bool refuse_windows = false;
    int activations = 0;
};

}  // namespace workspace::testing
