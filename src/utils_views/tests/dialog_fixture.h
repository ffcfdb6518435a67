#pragma once

// What the utilities dialog's tests stand on: fake services, the built-in
// icons and themes, a store in a temporary folder and a window to open the
// dialog in.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "store/handle.h"
#include "test_support/temp_dir.h"

namespace utils::testing {

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture() {
        services.install(app);
        kit::use_builtin_icons();
        kit::tests::install_themes(app);
        auto opened =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        store.emplace(std::move(*opened));
        root = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
        w = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF{1280, 800});
    }

    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir data;
    std::optional<store::StoreHandle> store;
    runtime::Entity<gui::testing::FnView> root;
    std::unique_ptr<gui::testing::TestWindow> w;
};

}  // namespace utils::testing
