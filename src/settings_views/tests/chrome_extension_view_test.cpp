/*
 * Tests the Chrome extension page through the real settings dialog, in a test window over a
 * temporary folder. The base fixture points the environment at that folder, installs the page and
 * opens the dialog on it. A second fixture adds the running link and two saved workflows, then
 * opens the dialog again so that the page is made with them in place. The tests click elements by
 * id and read texts from the drawn frame, and check files, clipboard and store beside them. The
 * drawings and the address and date helpers are tested without the dialog.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "chrome_link/chrome_registration.h"
#include "chrome_link/workflows.h"
#include "gui/keys/keymap.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "settings_views/chrome_extension_view.h"
#include "settings_views/settings_dialog.h"
#include "test_support/refused_settings.h"
#include "test_support/temp_dir.h"
#include "workspace/app/tests/app_fixture.h"

namespace settings_views {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test.
struct Variable {
    Variable(const char* name, const std::string& value) : name(name) {
        // The old value is copied into a string before `setenv`, which may invalidate the pointer
        // that `getenv` returned.
        if (const char* old = std::getenv(name)) before = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again rather than left empty, since programs
    // can tell the two apart.
    ~Variable() {
        if (before)
            ::setenv(name, before->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Only the pointer is kept, so the name must outlive this object; the fixture passes literals.
    const char* name;
    // Empty when the variable was not set, which differs from a variable set to an empty string.
    std::optional<std::string> before;
};

class ChromeExtensionPage : public workspace::testing::AppFixture {
protected:
    // The environment is changed in the initializer list, so it is in place before `load` and
    // before anything in the body runs.
    ChromeExtensionPage()
        : data("QUILLMARCH_DATA_DIR", (m_root.path() / "data").string()),
          config("XDG_CONFIG_HOME", (m_root.path() / "config").string()),
          chrome_config("CHROME_CONFIG_HOME", ""),
          program("APPIMAGE", (m_root.path() / "Quillmarch.AppImage").string()) {
        ::unsetenv("CHROME_CONFIG_HOME");
        load();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        // The page must be installed before the dialog opens, because `make_cells` copies the
        // hosted constructors out of the application's global at that moment.
        install_chrome_extension_page(app);
        window.emplace(app, app.new_entity<workspace::testing::Blank>(), QSizeF(1200, 900));
        workspace::SettingsOpening opening;
        opening.start = workspace::SettingsStart::ChromeExtension;
        dialog = open_settings_dialog(std::move(opening), window->window(), app);
        window->draw();
    }
    // Runs the work that the click queued and draws again, so the checks that follow see the frame
    // after the click and not the one before it.
    void click(std::string_view id) {
        window->click(id);
        app.run_until_idle();
        window->draw();
    }

    // Declared first because the variables below take their paths from it. Members are destroyed
    // in reverse, so the environment is restored before the folder goes.
    qm_test::TempDir m_root;
    Variable data;
    Variable config;
    // The constructor unsets this variable right after setting it. The member is there so that the
    // value from outside the test comes back at the end.
    Variable chrome_config;
    Variable program;
    std::shared_ptr<SettingsDialog> dialog;
};

TEST_F(ChromeExtensionPage, the_guide_follows_the_host_set_up_and_removal) {
    auto& w = *window;
    // The extension's folder is expected on disk as soon as the page has been drawn, before any
    // click.
    EXPECT_TRUE(fs::exists(m_root.path() / "data/chrome-extension/manifest.json"));
    EXPECT_EQ(w.text("chrome-extension-state"), "Not set up");
    EXPECT_TRUE(w.exists("step-1-badge"));
    EXPECT_TRUE(w.exists("chrome-extension-setup-steps"));
    EXPECT_FALSE(w.exists("chrome-extension-steps"));
    EXPECT_FALSE(w.exists("chrome-extension-remove"));
    EXPECT_TRUE(
        w.text("chrome-extension-host").starts_with("Registers Quillmarch with Chrome, Chromium, Edge and Brave"));
    EXPECT_EQ(w.text("chrome-extension-set-up"), "Set up");
    EXPECT_EQ(w.text("chrome-extension-folder"), (m_root.path() / "data/chrome-extension").string());
    EXPECT_TRUE(w.text("chrome-extension-closing").starts_with("For agents to upload files"));

    // Set-up moves the guide on by one step: the first shows as done and the second gets the
    // badge.
    click("chrome-extension-set-up");
    EXPECT_EQ(w.text("chrome-extension-state"), "Waiting for Chrome: load the extension, and keep Chrome open");
    EXPECT_TRUE(w.exists("step-1-done"));
    EXPECT_TRUE(w.exists("step-2-badge"));
    // The notice says it once, with what comes next.
    EXPECT_FALSE(w.exists("chrome-extension-host"));
    EXPECT_EQ(w.text("chrome-extension-notice"),
              "Set up for Google Chrome, Chromium, Microsoft Edge, Brave. Load the extension (below) if you have not, "
              "then restart Chrome once.");
    EXPECT_EQ(w.text("chrome-extension-set-up"), "Set up again");
    // The host file lands under the test's own `XDG_CONFIG_HOME`, so the user's browser folders
    // are not touched.
    EXPECT_TRUE(fs::exists(m_root.path() / "config/chromium/NativeMessagingHosts/com.tamberline.quillmarch.json"));

    click("chrome-extension-remove");
    EXPECT_EQ(w.text("chrome-extension-notice"),
              "Removed. Remove the extension in chrome://extensions too, if you like.");
    EXPECT_EQ(w.text("chrome-extension-state"), "Not set up");
    EXPECT_TRUE(w.text("chrome-extension-host").starts_with("Registers Quillmarch"));
    EXPECT_FALSE(fs::exists(m_root.path() / "config/chromium/NativeMessagingHosts/com.tamberline.quillmarch.json"));

    // A file where a browser's folder belongs makes set-up fail with its path.
    fs::remove_all(m_root.path() / "config/microsoft-edge");
    // The set-up above may have left a folder here, hence the removal first. With a plain file of
    // that name, no folder can be made beneath it.
    m_root.write("config/microsoft-edge", "in the way");
    click("chrome-extension-set-up");
    EXPECT_TRUE(w.text("chrome-extension-notice")
                    .starts_with("writing " + (m_root.path() / "config/microsoft-edge/NativeMessagingHosts").string()))
        << w.text("chrome-extension-notice");
}

TEST_F(ChromeExtensionPage, the_copy_buttons_put_the_address_and_the_folder_on_the_clipboard) {
    click("chrome-extension-copy-address");
    EXPECT_EQ(services.clipboard->read_text(), "chrome://extensions");
    click("chrome-extension-copy");
    EXPECT_EQ(services.clipboard->read_text(), (m_root.path() / "data/chrome-extension").string());
}

// One drawing of the guide, at its own size.
struct Drawing {
    GuideDrawing which;
    gui::Element render(gui::Window&, runtime::Context<Drawing>& cx) {
        // `items_start` lets the inner box take the drawing's own width. Stretched to the 400 px
        // window, it would contain parts that stick out of the drawing, and the test would miss
        // them.
        return gui::div().size_full().flex_col().items_start().child(
            gui::div().id("drawing").child(guide_drawing(which, cx.app())));
    }
};

TEST_F(ChromeExtensionPage, every_drawing_keeps_what_it_shows_inside_its_frame) {
    using enum GuideDrawing;
    for (GuideDrawing which : {Link, DeveloperMode, LoadUnpacked, PinIt, Popup, TabGroup, PageMenu, Composer}) {
        gui::testing::TestWindow w(app, app.new_entity<Drawing>([which] { return Drawing{which}; }), {400, 400});
        const gui::Frame& frame = w.frame();
        const gui::FrameNode& outline = w.get("drawing");
        // Nodes name their parent by index, so the outline's index is worked out from its address.
        // This needs `get` to return a reference into the same `nodes` array.
        const int root = static_cast<int>(&outline - frame.nodes.data());
        int parts = 0;
        for (std::size_t i = 0; i < frame.nodes.size(); ++i) {
            // Climbs from the node's parent until it meets the outline or runs past the top with a
            // negative index. Starting at the parent leaves the outline itself out of the count.
            int up = frame.nodes[i].parent;
            while (up >= 0 && up != root) up = frame.nodes[static_cast<std::size_t>(up)].parent;
            const QRectF part = frame.nodes[i].bounds;
            if (up != root || part.isEmpty()) continue;
            ++parts;
            // Half a pixel of slack on each side allows for rounding: in an outline 200 px wide, a
            // part may reach 200.5 but not 201.
            EXPECT_TRUE(outline.bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(part))
                << "drawing " << static_cast<int>(which) << ": a part at " << part.x() << "," << part.y() << " "
                << part.width() << "x" << part.height() << " outside " << outline.bounds.width() << "x"
                << outline.bounds.height();
        }
        // Without this, a drawing that produced no parts would pass, as the loop would have
        // checked nothing. At least six are required.
        EXPECT_GT(parts, 5) << static_cast<int>(which);
    }
}

// With the link running over a store of saved workflows.
class WorkflowRows : public ChromeExtensionPage {
protected:
    // The base constructor has already opened the dialog, before the link and the workflows
    // existed, so the body ends by opening it again.
    WorkflowRows() {
        browser::AgentChrome::start(app, store(), {m_root.path() / "bridge.pipe", m_root.path()});
        for (const char* name : {"Pay rent", "Order tea"})
            EXPECT_TRUE(browser::add_recorded_workflow(
                store(), name, "https://bank.test/login?x=1",
                {base::Json{{"type", "click"}, {"selector", "#go"}, {"text", "Go"}}}, 951782400000));
        (void)browser::agent_chrome(app)->update(app, [&](browser::AgentChrome& c, auto&) {
            c.hooks =
                browser::ChromeHooks{.send = {},
                                     .open_chat = {},
                                     .workflow = [this](const browser::Workflow& w, bool schedule, runtime::App&) {
                                         // Records the hand-over instead of starting a chat or a
                                         // schedule, so the test can compare names and flags.
                                         handed.emplace_back(w.name, schedule);
                                     }};
        });
        reopen();
    }
    // The rows stand under the guide's steps: scrolled into view first.
    void reopen() {
        // Also called after a hand-over has closed the settings itself, when there is no settings
        // dialog left to close.
        window->window().close_top_dialog();
        app.run_until_idle();
        workspace::SettingsOpening opening;
        opening.start = workspace::SettingsStart::ChromeExtension;
        dialog = open_settings_dialog(std::move(opening), window->window(), app);
        window->draw();
        // The distance is far more than the page needs, so the scroll stops at its end. The second
        // draw then lays the rows out where clicks can reach them.
        window->scroll("chrome-extension-state", QPointF(0, -6000));
        window->draw();
    }
    // The workflow's name, and true when it was handed over for a schedule rather than a chat.
    std::vector<std::pair<std::string, bool>> handed;
};

TEST_F(WorkflowRows, each_row_shows_renames_deletes_and_hands_its_workflow_over) {
    auto& w = *window;
    // Newest first: Order tea got id 2.
    EXPECT_EQ(w.text("workflow-name-2"), "Order tea");
    // The site is the saved address without its scheme, path and query. The date comes from
    // 951782400000 ms, which is midnight UTC at the start of 29 Feb 2000.
    EXPECT_EQ(w.text("workflow-facts-1"), "1 steps \u00b7 bank.test \u00b7 recorded 29 Feb 2000");

    click("workflow-steps-1");
    EXPECT_EQ(w.text("workflow-steps-1"), "Hide steps");
    EXPECT_TRUE(w.text("workflow-steps-text-1").starts_with("Starts at https://bank.test/login?x=1"));
    // Opening the steps of one workflow leaves the other's closed.
    EXPECT_FALSE(w.exists("workflow-steps-text-2"));

    // A name another workflow has keeps the editor open with the error.
    click("workflow-rename-1");
    ASSERT_TRUE(w.exists("workflow-rename-save-1"));
    // There is no click on the field first, so the editor must open with the focus in it. The
    // error then names the text without its outer spaces, and the clash with "Order tea" shows
    // that case is ignored.
    w.type(" ORDER TEA ");
    click("workflow-rename-save-1");
    EXPECT_EQ(w.text("workflow-error"), "another workflow is called \u201cORDER TEA\u201d");
    EXPECT_TRUE(w.exists("workflow-rename-save-1"));
    // The refused name is still in the field, so it is selected with ctrl-a for "Rent" to replace
    // it.
    click("workflow-rename-field-1-input");
    w.press("ctrl-a");
    w.type("Rent");
    click("workflow-rename-save-1");
    EXPECT_FALSE(w.exists("workflow-rename-save-1"));
    EXPECT_EQ(w.text("workflow-name-1"), "Rent");
    // The steps stay open across the reload, and the error stays until a cancel.
    EXPECT_TRUE(w.exists("workflow-steps-text-1"));
    EXPECT_TRUE(w.exists("workflow-error"));
    click("workflow-rename-1");
    click("workflow-rename-cancel-1");
    EXPECT_FALSE(w.exists("workflow-error"));

    // Handing a workflow over closes the settings for the chat or schedule.
    click("workflow-test-2");
    // The missing list shows that the dialog has closed, so it is opened again before the next row
    // is used.
    EXPECT_FALSE(w.exists("workflow-list"));
    reopen();
    click("workflow-schedule-1");
    reopen();
    EXPECT_EQ(handed, (std::vector<std::pair<std::string, bool>>{{"Order tea", false}, {"Rent", true}}));

    // The first click only asks. The row must survive a "no", and it goes after the "yes" further
    // down.
    click("workflow-delete-2");
    EXPECT_EQ(w.text("workflow-delete-yes-2"), "Delete");
    click("workflow-delete-no-2");
    EXPECT_TRUE(w.exists("workflow-name-2"));
    click("workflow-delete-2");
    click("workflow-delete-yes-2");
    EXPECT_FALSE(w.exists("workflow-2"));
    EXPECT_EQ(browser::load_workflows(store()).size(), 1U);
}

TEST_F(WorkflowRows, a_rename_or_delete_the_store_refuses_keeps_the_typed_name_and_the_row_with_the_reason) {
    auto& w = *window;
    click("workflow-rename-1");
    click("workflow-rename-field-1-input");
    w.press("ctrl-a");
    w.type("Rent");
    // From here the store refuses changes, so both the rename and the delete must fail and leave
    // their rows as they were.
    qm_test::refuse_settings(store(), true);
    click("workflow-rename-save-1");
    ASSERT_TRUE(w.exists("workflow-rename-save-1"));
    EXPECT_EQ(w.get("workflow-rename-field-1-input").element->input->model.text(), "Rent");
    EXPECT_TRUE(w.text("workflow-error").find("refused") != std::string::npos) << w.text("workflow-error");
    click("workflow-delete-2");
    click("workflow-delete-yes-2");
    EXPECT_TRUE(w.exists("workflow-name-2"));
    // Counted in the store as well, because a row still on screen would not prove that the
    // workflow was kept.
    EXPECT_EQ(browser::load_workflows(store()).size(), 2U);

    qm_test::refuse_settings(store(), false);
    // Saved again without retyping: this works only if the editor kept "Rent" through the refusal.
    click("workflow-rename-save-1");
    EXPECT_FALSE(w.exists("workflow-rename-save-1"));
    EXPECT_EQ(w.text("workflow-name-1"), "Rent");
    EXPECT_EQ(browser::find_workflow(browser::load_workflows(store()), "1")->name, "Rent");
}

TEST(WorkflowFacts, sites_and_utc_dates) {
    // User and port stay part of the site, a query ends it even without a path, and text with no
    // "//" comes back whole.
    for (const auto& [address, site] :
         std::vector<std::pair<std::string, std::string>>{{"https://u:p@a.test:8080/x?y#z", "u:p@a.test:8080"},
                                                          {"about:blank", "about:blank"},
                                                          {"", ""},
                                                          {"http://a.test?q", "a.test"}})
        EXPECT_EQ(address_site(address), site) << address;
    EXPECT_EQ(utc_date(0), "1 Jan 1970");
    // One millisecond before the epoch belongs to the previous day. Dividing by the length of a
    // day and rounding toward zero would give day 0, 1 Jan 1970.
    EXPECT_EQ(utc_date(-1), "31 Dec 1969");
    // This is 951782400000 + 86399999, the last millisecond of the leap day; one more would be 1
    // March.
    EXPECT_EQ(utc_date(951868799999), "29 Feb 2000");
}

// Pictures of the whole page for a look, in both themes.
TEST_F(WorkflowRows, the_page_in_both_themes) {
    // Runs only on request, as it writes pictures and checks nothing about them.
    const char* out = std::getenv("QM_SCREENSHOTS");
    if (!out) GTEST_SKIP() << "QM_SCREENSHOTS names no folder";
    for (bool dark : {true, false}) {
        kit::WindowTheme follow(window->window(), [dark](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        const std::string name = std::string(out) + (dark ? "/chrome-extension-dark" : "/chrome-extension-light");
        window->draw();
        window->screenshot().save(QString::fromStdString(name + ".png"));
        // The fixture left the page scrolled to its end, so the first picture shows the bottom.
        // This scrolls back up for the one named "-top".
        window->scroll("chrome-extension-closing", QPointF(0, 6000));
        window->draw();
        window->screenshot().save(QString::fromStdString(name + "-top.png"));
        // Returns to the end of the page, so the next theme's first picture shows the same part.
        window->scroll("chrome-extension-state", QPointF(0, -6000));
    }
}

}  // namespace
}  // namespace settings_views
