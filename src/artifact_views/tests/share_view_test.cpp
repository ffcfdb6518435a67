/*
 * Walks the sharing dialog through a share's life in a simulated window: starting it, changing
 * what guests may do, replacing the link, stopping, and failing. Each window test publishes a
 * page, opens the dialog over the artifacts view and clicks its buttons, then compares what is
 * drawn with the status read from the servers. The network address comes from a lookup the fixture
 * supplies, so the results do not hang on the computer's own network. A request ends after the
 * click that starts it, so settle has to come between a click and a check of its outcome.
 */
#include "artifact_views/share_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "artifact_server/server.h"
#include "artifact_server/share_status.h"
#include "artifact_views/artifacts_view.h"
#include "artifact_views/tests/hub_fixture.h"
#include "artifacts/library.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace artifact_views {
namespace {

namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;

TEST(SharePeople, CountsAreWordedAsOneSentence) {
    EXPECT_EQ(people_phrase(0), "Nobody has it open yet");
    // One is a case of its own because both the noun and the verb change.
    EXPECT_EQ(people_phrase(1), "1 person has it open");
    EXPECT_EQ(people_phrase(2), "2 people have it open");
}

class ShareViewTest : public ::testing::Test {
protected:
    // The hub comes first, since network works on its entity. The address is the one start_hub
    // gives the servers as their network address.
    void SetUp() override {
        servers = tests::start_hub(app, services, library);
        entity = artifacts::Hub::artifacts_entity(app).value();
        network(artifacts::LanAddress{.address = std::array<std::uint8_t, 4>{127, 0, 0, 2}, .vpn_on = false});
    }
    // A test may end with its share still running, as the one without a network does, so the
    // servers are stopped before the members are destroyed.
    void TearDown() override { servers->stop_all(); }

    // Replaces the address lookup and waits until the hub has asked it. Tests call it again midway
    // to change the network under an open dialog.
    void network(artifacts::LanAddress lan) {
        entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) {
            // The address is captured by value because the hub keeps the function beyond this
            // call.
            a.use_lan_lookup([lan] { return base::Result<artifacts::LanAddress>(lan); });
            a.refresh_lan_address(cx);
        });
        app.run_until_idle();
    }

    // Writes a site of one page and waits until it is published. The title also names the
    // directory, so it must be usable as one.
    Artifact publish(const std::string& title) {
        work.write("sites/" + title + "/index.html", "<p>page</p>");
        artifacts::PublishRequest request;
        request.path = work.path() / "sites" / title;
        request.title = title;
        auto outcome =
            app.block_on(entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(request, cx); }));
        EXPECT_TRUE(outcome && *outcome);
        return (*outcome)->artifact;
    }

    // Asks the servers and not the dialog, so a wrong display cannot confirm itself. Empty means
    // the artifact is not shared.
    std::optional<artifacts::ShareStatus> status(const std::string& id) {
        return artifacts::share_status(*servers, id);
    }

    // The order matters: drawn before the app is idle, the window would still show the state from
    // before the request ended.
    void settle(gui::testing::TestWindow& window) {
        app.run_until_idle();
        window.draw();
    }

    void screenshot(gui::testing::TestWindow& window, const std::string& name) {
        // Pictures are written only when this variable is set; "shared" then gives
        // share-shared-light.png and share-shared-dark.png.
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(window.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            settle(window);
            window.draw();
            window.screenshot().save(
                QString::fromStdString(fmt::format("{}/share-{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    // Members are destroyed in reverse order, so the entity and the servers are let go before the
    // app, and the temporary directory goes last.
    qm_test::TempDir work;
    fs::path library = work.path() / "library";
    runtime::TestApp app{{.background_threads = 2}};
    gui::testing::FakeServices services;
    std::shared_ptr<artifacts::Servers> servers;
    runtime::Entity<Artifacts> entity;
};

TEST_F(ShareViewTest, SharesFromTheDialogChangesRightsKeepingTheLinkAndStops) {
    const Artifact page = publish("Planner");
    const std::string& id = page.manifest.id;
    gui::testing::TestWindow window(app, ArtifactsView::create(entity, app), {900, 640});
    ASSERT_TRUE(ShareView::open(id, window.window(), app));
    settle(window);
    // A position of 0 means the dialog's text begins with this sentence; more text may follow it.
    EXPECT_EQ(window.text("artifact-share")
                  .find("People on your network who have the link can open “Planner” while "
                        "Quillmarch is running on this computer."),
              0u);
    EXPECT_FALSE(window.exists("share-new-link"));
    screenshot(window, "not-shared");

    // Off before the first share only changes the choice.
    window.click("share-take-part");
    settle(window);
    EXPECT_FALSE(status(id));
    EXPECT_EQ(window.get("share-take-part").element->checked, false);

    // Pressed, and drawn before the request's end is taken in.
    const QPointF start = window.bounds("share-start").center();
    // A press and a release at the same point make the click by hand, so that the test decides
    // itself when the app runs on.
    window.window().dispatch_mouse_down(gui::MouseDownEvent{start, gui::MouseButton::Left, {}, 1});
    window.window().dispatch_mouse_up(gui::MouseUpEvent{start, gui::MouseButton::Left, {}, 1});
    // A single frame without run_until_idle, which would take in the request's end and with it the
    // busy state.
    window.window().draw_frame();
    // The request runs on the background threads and may already have
    // ended on a busy machine; while it runs, the dialog is busy.
    if (!status(id) && window.exists("share-start")) {
        EXPECT_FALSE(window.enabled("share-start")) << "busy while the request runs";
        EXPECT_FALSE(window.enabled("share-take-part"));
    }
    settle(window);
    const auto first = status(id);
    ASSERT_TRUE(first);
    // The switch was turned off before the share existed, and the first share takes over that
    // choice.
    EXPECT_FALSE(first->guests_may_change);
    // Recorded, so the next start shares it again on the same link.
    const artifacts::Manifest kept = artifacts::read_artifact(entity.read(app).find(id)->folder).value().manifest;
    // Read back from the artifact's folder, so this proves that the share was written to disk and
    // not just held in memory.
    EXPECT_TRUE(kept.shared);
    EXPECT_EQ(kept.share_key, first->key);
    EXPECT_EQ(kept.share_port, first->network_port);
    // Recorded as the opposite of guests_may_change: the share began with false there, so this is
    // true.
    EXPECT_TRUE(kept.share_look_only);
    EXPECT_EQ(window.text("share-status"), "Shared · Nobody has it open yet");
    // The link is made of the network address, the share's port and its key; a change of any of
    // them gives another link.
    const std::string link = fmt::format("http://127.0.0.2:{}/?invite={}", first->network_port, first->key);
    EXPECT_EQ(window.text("share-link"), link);
    EXPECT_EQ(window.tooltip_of("share-new-link"), "The link given before stops working");
    window.click("share-copy");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, link);
    screenshot(window, "shared");

    // The switch follows the share: on again keeps the key and the port.
    window.click("share-take-part");
    settle(window);
    ASSERT_TRUE(status(id));
    EXPECT_TRUE(status(id)->guests_may_change);
    EXPECT_EQ(status(id)->key, first->key);
    EXPECT_EQ(window.get("share-take-part").element->checked, true);

    // A new link keeps the share's rights, not the choice kept for a first share.
    window.click("share-new-link");
    settle(window);
    ASSERT_TRUE(status(id));
    EXPECT_NE(status(id)->key, first->key);
    // The switch was off when the share began and was turned on later, so going back to the
    // starting choice would give false here.
    EXPECT_TRUE(status(id)->guests_may_change);
    // Only the key is new. The port is still that of the first link.
    EXPECT_EQ(window.text("share-link"),
              fmt::format("http://127.0.0.2:{}/?invite={}", first->network_port, status(id)->key));

    window.click("share-stop");
    settle(window);
    EXPECT_FALSE(status(id));
    EXPECT_EQ(window.window().dialog_count(), 1u) << "the dialog stays and shows the share stopped";
    // With the share gone the dialog offers its first state again, where the button that closes it
    // is cancel and not done.
    EXPECT_TRUE(window.exists("share-start"));
    window.click("share-cancel");
    settle(window);
    EXPECT_EQ(window.window().dialog_count(), 0u);
}

TEST_F(ShareViewTest, WithoutANetworkThereIsNoLinkAndAVpnIsWarnedOf) {
    const Artifact page = publish("Planner");
    const std::string& id = page.manifest.id;
    // Set before the dialog opens: no address to put in a link, but a VPN to warn of.
    network(artifacts::LanAddress{.address = std::nullopt, .vpn_on = true});
    gui::testing::TestWindow window(app, ArtifactsView::create(entity, app), {900, 640});
    ASSERT_TRUE(ShareView::open(id, window.window(), app));
    settle(window);
    EXPECT_NE(window.text("share-vpn").find("A VPN is on here."), std::string::npos);
    // A share can start without an address. The servers hold it, and only the link and its copy
    // button are absent.
    window.click("share-start");
    settle(window);
    ASSERT_TRUE(status(id));
    EXPECT_EQ(window.text("share-no-network"),
              "This computer is on no network right now, so there is no link to give.");
    EXPECT_FALSE(window.exists("share-copy"));
    for (const char* button : {"share-new-link", "share-stop", "share-done"}) EXPECT_TRUE(window.exists(button));
    EXPECT_TRUE(window.exists("share-vpn"));
    screenshot(window, "no-network");

    // The address returns while the dialog is open. A plain draw is enough, as network has already
    // let the app go idle and the dialog reads the state again when drawn.
    network(artifacts::LanAddress{.address = std::array<std::uint8_t, 4>{127, 0, 0, 2}, .vpn_on = false});
    window.draw();
    EXPECT_FALSE(window.exists("share-vpn"));
    EXPECT_TRUE(window.exists("share-link"));

    // Done closes; the share outlives the dialog and shows again at once.
    window.click("share-done");
    settle(window);
    EXPECT_EQ(window.window().dialog_count(), 0u);
    EXPECT_TRUE(status(id));
    ASSERT_TRUE(ShareView::open(id, window.window(), app));
    // Drawn without settling first: a new dialog finds the running share in the servers and needs
    // no request of its own.
    window.draw();
    EXPECT_TRUE(window.exists("share-link"));
}

TEST_F(ShareViewTest, AFailedShareIsShownUntilTheNextRequest) {
    const Artifact page = publish("Planner");
    const std::string id = page.manifest.id;
    gui::testing::TestWindow window(app, ArtifactsView::create(entity, app), {900, 640});
    ASSERT_TRUE(ShareView::open(id, window.window(), app));
    settle(window);
    // The folder goes first and the reload after it, so the hub drops the artifact while the open
    // dialog still holds its id.
    fs::remove_all(page.folder);
    entity.update(app, [](Artifacts& a, Artifacts::Cx& cx) { a.reload(cx); });
    settle(window);
    // The title is looked up at each draw, so with the artifact gone the quotation marks are
    // empty.
    EXPECT_EQ(window.text("artifact-share").find("People on your network who have the link can open “” while"), 0u);
    window.click("share-start");
    settle(window);
    EXPECT_EQ(window.text("share-error"), "the artifact is not there any more");

    // The next request clears the text as it starts; failing again, it comes back.
    const QPointF start = window.bounds("share-start").center();
    window.window().dispatch_mouse_down(gui::MouseDownEvent{start, gui::MouseButton::Left, {}, 1});
    window.window().dispatch_mouse_up(gui::MouseUpEvent{start, gui::MouseButton::Left, {}, 1});
    // Settling before this frame would let the second failure in, and the same text would hide
    // that it had been cleared.
    window.window().draw_frame();
    EXPECT_FALSE(window.exists("share-error"));
    settle(window);
    EXPECT_EQ(window.text("share-error"), "the artifact is not there any more");
}

}  // namespace
}  // namespace artifact_views
