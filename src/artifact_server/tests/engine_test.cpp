// The page kit in the engine the program ships (QtWebEngine), offscreen,
// against the real server: an artifact's own page built of the kit's
// controls, looked at as a user sees it.

#include <gtest/gtest.h>

#include <QApplication>

#include "kit_buttons.h"
#include "served.h"
#include "webview/testing/engine_run.h"

namespace artifacts {
namespace {

TEST(KitEngine, an_artifacts_page_shows_the_kits_buttons_hovered_and_pressed) {
    testing::Served served;
    served.site("index.html", R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Kit</title>
<link rel="stylesheet" href="/_artifact/kit/kit.css">
<style>body { padding: 40px; display: flex; gap: 12px; align-items: flex-start; }</style>
</head><body>
<script type="module">
import { button } from "/_artifact/kit/ui.js";
document.body.append(
  button({ label: "Post", kind: "primary" }),
  button({ icon: "comment", label: "Comment" }),
  button({ icon: "grid", title: "Grid", pressed: false }));
document.documentElement.dataset.ready = "1";
</script>
</body></html>
)");
    webview::testing::EnginePage page("http://" + served.host() + "/", {900, 500});
    ASSERT_EQ(page.value("new Promise(r => { const t = () => document.documentElement.dataset.ready ? r(true) : "
                         "setTimeout(t, 50); t(); })"),
              true);
    testing::expect_kit_buttons(page, "an artifact's page");
}

}  // namespace
}  // namespace artifacts

int main(int argc, char** argv) {
    return webview::testing::run_with_web_engine(argc, argv, [](int count, char** values) {
        ::testing::InitGoogleTest(&count, values);
        return RUN_ALL_TESTS();
    });
}
