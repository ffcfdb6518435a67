#pragma once

// The program's fonts, themes and icons, and a hub over a temporary library
// whose server answers on loopback: what the artifact views' tests start from.

#include <filesystem>
#include <memory>

#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "gui/testing/fake_services.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace artifact_views::tests {

inline std::shared_ptr<artifacts::Servers> start_hub(runtime::TestApp& app, gui::testing::FakeServices& services,
                                                     const std::filesystem::path& library) {
    services.install(app);
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    kit::tests::install_themes(app);
    kit::use_builtin_icons();
    artifacts::ServerSettings settings;
    settings.ports = {0, 0};
    // 127.0.0.2 stands in for this computer's address on the local network.
    settings.network = {127, 0, 0, 2};
    auto servers = std::make_shared<artifacts::Servers>(settings);
    artifacts::Hub::init(library, app, servers);
    app.run_until_idle();
    return servers;
}

}  // namespace artifact_views::tests
