// The page script in a real engine: Debian's Chromium, headless, driven over
// its debugging pipe by a small Python script.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "artifacts/library.h"
#include "page_driver.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::Served;

using testing::chromium;
using testing::drive;

// Each test gets a fixture of its own, so its server and browser profile are fresh too. Cookies
// and values kept by the browser can't pass from one test to the next.
class PageScript : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test starts the driver
        // without a browser.
        if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
        served.site("index.html", "<!doctype html><title>Poll</title><p>poll</p>");
    }
    ServerSettings settings() {
        ServerSettings s = testing::test_settings();
        // 127.0.0.2 stands in for this computer's address on the local network.
        s.network = {127, 0, 0, 2};
        return s;
    }
    // This initializer calls settings() while the fixture is still being built, before `profile`
    // exists. That works because settings() reads no members, and it must stay so.
    Served served{settings()};
    qm_test::TempDir profile;
};

TEST_F(PageScript, the_owner_keeps_values_that_outlive_a_reload) {
    const auto values =
        drive("http://" + served.host() + "/",
              {"artifact.me.host", "artifact.storage.set('plan', {done: 2}).then(() => artifact.storage.get('plan'))",
               "artifact.shared.set('votes', 3).then(() => artifact.shared.get('votes'))", "RELOAD",
               "artifact.storage.get('plan').then(v => v.done)", "artifact.storage.keys()"},
              profile.path());
    // Six steps give five values, as RELOAD adds no line. The driver's errors share its output, so
    // a stray warning would also break this comparison.
    EXPECT_EQ(values, (std::vector<std::string>{"true", "{\"done\": 2}", "3", "2", "[\"plan\"]"}));
    EXPECT_TRUE(std::filesystem::exists(served.folder / "data/plan.json"));
    EXPECT_TRUE(std::filesystem::exists(served.folder / "data/shared/votes.json"));
}

TEST_F(PageScript, two_people_see_each_other_and_a_message) {
    // The other page joins in its own time, so this looks again every 50 ms until two people are
    // listed, then answers with the count. It has no time limit of its own.
    const std::string both =
        "new Promise(done => { const check = () => artifact.room.people().length >= 2 ? "
        "done(artifact.room.people().length) : setTimeout(check, 50); check(); })";
    const auto values =
        drive("http://" + served.host() + "/",
              {"OPEN2", both, "2:" + both,
               "window.got = new Promise(done => artifact.room.on('message', m => done(m))), true",
               "2:artifact.room.send({hi: 1}).then(() => 'sent')", "window.got.then(m => JSON.stringify(m.data))"},
              profile.path());
    EXPECT_EQ(values, (std::vector<std::string>{"2", "2", "true", "\"sent\"", "\"{\\\"hi\\\":1}\""}));
}

TEST_F(PageScript, a_second_publish_reloads_every_open_page) {
    const auto values = drive("http://" + served.host() + "/", {"OPEN2", "2:true", "WAITRELOAD", "document.title"},
                              profile.path(), [&](std::size_t line) {
                                  // The first line is the answer to "2:true", so both pages are
                                  // open before the new version is published. The driver moves on
                                  // to WAITRELOAD meanwhile.
                                  if (line != 1) return;
                                  // The new page is written before the version is raised and
                                  // served, so a page that reloads finds "Poll 2".
                                  served.site("index.html", "<!doctype html><title>Poll 2</title>");
                                  Artifact artifact = *read_artifact(served.folder);
                                  artifact.manifest.version = 2;
                                  // A failed assertion leaves only this lambda: drive() goes on
                                  // reading lines, and the failure is still recorded.
                                  ASSERT_TRUE(write_manifest(artifact));
                                  served.serve();
                              });
    EXPECT_EQ(values, (std::vector<std::string>{"true", "true", "\"Poll 2\""}));
}

TEST_F(PageScript, an_invited_guest_who_only_looks_is_admitted_by_the_cookie_and_cannot_write) {
    const Artifact artifact = *read_artifact(served.folder);
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    auto port = served.servers->share_on_network({artifact}, artifact, key, false);
    ASSERT_TRUE(port) << port.error().with_causes();
    // The guest can't write, so the value to be read is put on disk beforehand. Closing the file
    // flushes it before the browser starts.
    std::filesystem::create_directories(served.folder / "data/shared");
    std::FILE* kept = std::fopen((served.folder / "data/shared/votes.json").c_str(), "w");
    ASSERT_NE(kept, nullptr);
    std::fputs("5", kept);
    std::fclose(kept);
    // `canSend` is read after 700 ms, as a false from a page still connecting would prove little.
    // The refused write turns its rejection into the message, so the step still yields a value.
    const auto values =
        drive("http://127.0.0.2:" + std::to_string(*port) + "/?invite=" + key,
              {"location.pathname + location.search", "artifact.me.host",
               "new Promise(done => setTimeout(() => done(artifact.room.canSend), 700))",
               "artifact.shared.get('votes')", "artifact.shared.set('votes', 1).then(() => 'written', e => e.message)",
               // A guest's own values stay in the browser.
               "artifact.storage.set('mine', 1).then(() => artifact.storage.get('mine'))", "RELOAD",
               "location.pathname + ' ' + document.title"},
              profile.path());
    // The invite is gone from the address after the first load, yet the page still opens after
    // RELOAD, so the key in the address is no longer what admits the guest.
    EXPECT_EQ(values, (std::vector<std::string>{"\"/\"", "false", "false", "5",
                                                "\"this artifact is shared to look at only\"", "1", "\"/ Poll\""}));
    EXPECT_FALSE(std::filesystem::exists(served.folder / "data/mine.json"));
}

// Cookies go to every port of a host: each artifact knows its own by its name.
TEST_F(PageScript, two_shared_artifacts_in_one_browser_keep_their_guests_apart) {
    Served other(settings(), "index.html", "def567");
    other.site("index.html", "<!doctype html><title>Other</title>");
    auto share = [](Served& s, const std::string& key) {
        const Artifact artifact = *read_artifact(s.folder);
        return s.servers->share_on_network({artifact}, artifact, key, true);
    };
    const std::string first_key(26, 'a');
    const std::string second_key(26, 'b');
    auto first = share(served, first_key);
    auto second = share(other, second_key);
    // Both ports are dereferenced below, so a failed share has to stop the test here.
    ASSERT_TRUE(first && second);
    const std::string lan = "http://127.0.0.2:";
    // The last visit carries no invite, so only the cookie from the first visit can admit the
    // guest. Both artifacts sit on one host and differ by port.
    const auto values = drive(lan + std::to_string(*first) + "/?invite=" + first_key,
                              {"document.title", "GO:" + lan + std::to_string(*second) + "/?invite=" + second_key,
                               "document.title", "GO:" + lan + std::to_string(*first) + "/", "document.title"},
                              profile.path());
    // Had the second cookie replaced the first, the first artifact would turn the guest away.
    EXPECT_EQ(values, (std::vector<std::string>{"\"Poll\"", "\"Other\"", "\"Poll\""}));
}

}  // namespace
}  // namespace artifacts
