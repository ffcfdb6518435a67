#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "browser/hub.h"
#include "browser/settings_text.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace browser {
namespace {

class Hub : public ::testing::Test {
protected:
    void SetUp() override {
        store = store::StoreHandle::open(dir.path() / "quillmarch.db").value();
        BrowserLaunching launching;
        launching.profiles_root = dir.path() / "profiles";
        launching.find_program = [](const store::StoreHandle&) { return std::nullopt; };
        BrowserHub::install(app, *store, std::move(launching));
    }
    void stored(std::string_view key, std::string_view text) {
        ASSERT_TRUE(store::set_setting(*store, key, base::parse_json(text).value()));
    }

    qm_test::TempDir dir;
    runtime::TestApp app;
    std::optional<store::StoreHandle> store;
};

TEST_F(Hub, one_browser_per_workspace_that_starts_with_its_saved_address) {
    stored("browser.7.url", R"(  "http://localhost:3000/a"  )");
    auto first = BrowserHub::browser_for(app, 7);
    EXPECT_EQ(first.read(app).url, "http://localhost:3000/a");
    EXPECT_TRUE(first.read(app).state.is(BrowserState::Kind::NotRunning));
    EXPECT_EQ(first.read(app).viewport, (Viewport{1280, 800, 1.0f}));
    // The saved address is read once, when the browser is made.
    stored("browser.7.url", R"("http://other/")");
    EXPECT_EQ(BrowserHub::browser_for(app, 7), first);
    EXPECT_EQ(BrowserHub::browser_for(app, 7).read(app).url, "http://localhost:3000/a");
    EXPECT_FALSE(BrowserHub::browser_for(app, 8) == first);

    // Letting the browser go takes its profile, the removed workspace's
    // sign-ins, with it.
    const auto profile = dir.path() / "profiles" / "7";
    std::filesystem::create_directories(profile / "Default");
    { std::ofstream(profile / "Default" / "Cookies") << "x"; }
    BrowserHub::close_browser(app, 7);
    EXPECT_FALSE(BrowserHub::find(app, 7).has_value());
    EXPECT_TRUE(app.run_until([&] { return !std::filesystem::exists(profile); }));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "profiles"));
    EXPECT_EQ(BrowserHub::browser_for(app, 7).read(app).url, "http://other/");
}

TEST_F(Hub, saved_strings_must_be_one_json_string) {
    struct Case {
        const char* stored;
        const char* text;
    };
    const Case cases[] = {{R"("about:blank")", "about:blank"},
                          {" \t\"a\\u00e9\"\n", "a\u00e9"},
                          {"http://x/", ""},
                          {"42", ""},
                          {"null", ""},
                          {R"("a" x)", ""}};
    for (const Case& c : cases) {
        store::forget_setting(*store, "k");
        ASSERT_TRUE(store::write_setting_row(*store->lock_conn(), "k", c.stored)) << c.stored;
        EXPECT_EQ(load_setting_string(*store, "k"), c.text) << c.stored;
    }
    EXPECT_EQ(load_setting_string(*store, "absent"), "");
    EXPECT_EQ(url_setting_key(-3), "browser.-3.url");
}

TEST_F(Hub, a_start_without_a_browser_program_says_so) {
    auto browser = BrowserHub::browser_for(app, 1);
    base::Result<CdpConnection> started = app.block_on(Browser::ready(browser.downgrade(), app)).value();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), no_browser_message);
    EXPECT_TRUE(browser.read(app).state.is(BrowserState::Kind::NoBrowser));
}

TEST_F(Hub, the_reveal_hook_is_asked_once_at_a_time_until_it_succeeds) {
    int asked = 0;
    bool answer = false;
    BrowserHub::set_reveal_hook(app, [&](std::int64_t id, runtime::App&) {
        EXPECT_EQ(id, 5);
        ++asked;
        return answer;
    });
    app.update([](runtime::App& app) {
        BrowserHub::reveal_browser(app, 5);
        BrowserHub::reveal_browser(app, 5);
    });
    app.run_until_idle();
    EXPECT_EQ(asked, 1);
    answer = true;
    app.update([](runtime::App& app) { BrowserHub::reveal_browser(app, 5); });
    app.run_until_idle();
    EXPECT_EQ(asked, 2);
    app.update([](runtime::App& app) { BrowserHub::reveal_browser(app, 5); });
    app.run_until_idle();
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace browser
