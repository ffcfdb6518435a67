#pragma once

// The panel's views in a window that is never shown: the composer fixture's
// panel with the kit's themes, icons and keys, fake platform services, and a
// data folder of the test's own for pasted pictures.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "agent/panel/tests/composer_fixture.h"
#include "agent/panel_views/composer_view.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "kit/tests/overlay_fixture.h"

namespace agent::panel_views_test {

// Draws what the test gives it, again whenever the panel changes, as the
// panel's own view does.
struct PanelHost {
    static runtime::Entity<PanelHost> create(runtime::App& app, runtime::Entity<ChatPanel> panel,
                                             std::function<gui::Element(gui::Window&)> build) {
        return app.new_entity<PanelHost>([&](runtime::Context<PanelHost>& cx) {
            PanelHost host{std::move(build), {}};
            host.watch = cx.observe(panel, [](PanelHost&, runtime::Context<PanelHost>& hcx) { hcx.notify(); });
            return host;
        });
    }
    std::function<gui::Element(gui::Window&)> build;
    runtime::Subscription watch;
    gui::Element render(gui::Window& window, runtime::Context<PanelHost>&) { return build(window); }
};

class ViewsFixture : public panel_test::ComposerFixture {
public:
    ViewsFixture() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        data_dir = f.temp().mkdir("data-folder");
        ::setenv("QUILLMARCH_DATA_DIR", data_dir.c_str(), 1);
    }
    ~ViewsFixture() { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // The composer in a column that takes drops, as the panel's body places it.
    void open_composer(QSizeF size = {640, 480}) {
        if (!panel) make_panel();
        composer = ComposerView::create(app, panel);
        auto weak = panel.downgrade();
        auto shown = composer;
        host = gui::testing::make_view(app, [weak, shown](gui::Window& window) {
            gui::Element column = gui::div().id("chat-column").flex_col().size_full().justify_end();
            take_drops(column, weak, window.app());
            column.child(composer_area(shown));
            // Under a root of its own, as in the panel: the root takes no drag styles.
            return gui::div().size_full().child(std::move(column));
        });
        w = std::make_unique<gui::testing::TestWindow>(app, host, size);
    }

    // With QM_PANEL_VIEWS_PICTURES naming a folder, writes "<name>-dark.png"
    // and "<name>-light.png" of the window there, for a developer to look at.
    void pictures(const std::string& name) {
        const char* folder = std::getenv("QM_PANEL_VIEWS_PICTURES");
        if (!folder || !*folder || !w) return;
        std::filesystem::create_directories(folder);
        for (bool dark : {true, false}) {
            kit::WindowTheme follow(w->window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w->draw();
            w->screenshot().save(QString::fromStdString(
                (std::filesystem::path(folder) / (name + (dark ? "-dark.png" : "-light.png"))).string()));
        }
    }

    gui::testing::FakeServices services;
    std::filesystem::path data_dir;
    runtime::Entity<ComposerView> composer;
    runtime::Entity<gui::testing::FnView> host;
    std::unique_ptr<gui::testing::TestWindow> w;
};

}  // namespace agent::panel_views_test
