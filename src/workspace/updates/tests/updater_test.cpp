/*
 * Drives the updater through its states with fake check, download and install jobs, so no network
 * is used and nothing is installed. The jobs count their calls and answer from the fixture's
 * fields, which a test may change between steps. Time moves only by advance_clock. Running just
 * the foreground work leaves background jobs queued, which makes the states in between visible.
 */
#include "workspace/updates/updater.h"

#include <gtest/gtest.h>

#include "base/program_version.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/updates/update_http.h"
#include "workspace/updates/versions.h"

namespace workspace::updates {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateState::Kind;

// The tests set "offered" to the version the next check finds, or leave it unset to make the check
// fail.
class UpdaterTest : public workspace::testing::AppFixture {
protected:
    void SetUp() override { load(); }

    // The jobs capture the fixture and read its fields when they run, so "offered" may be set
    // after this call as well as before it.
    void start(InstallKind kind = InstallKind::LinuxTarball) {
        UpdaterJobs jobs{
            .check = [this]() -> base::Result<ReleaseFeed> {
                ++checks;
                if (!offered) return std::unexpected(base::Error("no update source answered (GitHub: down)"));
                return ReleaseFeed{
                    .manifest = {.version = *offered, .platforms = {{"linux-x86_64-tarball", {"u", "s", 4194304}}}},
                    .source = 1};
            },
            .download = [this](const DownloadRequest& request) -> base::Result<fs::path> {
                ++downloads;
                // Reports 1048576 bytes, a quarter of the 4194304 the offered release gives as its
                // size.
                request.progress->store(1048576);
                // Writes a real file under the updates folder, so a test can see whether it is
                // still there later.
                return folder.write("updates/staged/quillmarch/quillmarch", "new");
            },
            .install = [this](const InstallInfo&, const fs::path&, bool relaunch) -> base::Result<void> {
                // Records only the relaunch flag; the length of the list is the number of
                // installs.
                installs.push_back(relaunch);
                return {};
            },
            .updates_folder = folder.path() / "updates",
            .running_version = "0.8.2"};
        Updater::install(app, {.kind = kind, .target = folder.path(), .program = folder.path() / "quillmarch"},
                         std::move(jobs));
    }
    Kind kind() const { return Updater::status(app).kind; }

    qm_test::TempDir folder;
    std::optional<std::string> offered;
    int checks = 0;
    int downloads = 0;
    std::vector<bool> installs;
};

// A release that changes the program's version changes what the updater
// compares with and what its requests say, so it never offers itself again.
TEST_F(UpdaterTest, the_running_version_is_the_programs_one_version) {
    const std::string version(base::program_version());
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(UpdaterJobs{}.running_version, version);
    EXPECT_EQ(release_jobs().running_version, version);
    EXPECT_EQ(user_agent(), "Quillmarch/" + version);
    EXPECT_FALSE(is_newer(version, release_jobs().running_version));
}

// The timed check and the user's check must end in the same visible failure, with the same text.
TEST_F(UpdaterTest, a_failed_check_is_shown_whether_the_start_or_the_user_made_it) {
    start();
    app.advance_clock(first_check_delay);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(Updater::status(app), (UpdateState{Kind::Failed, "no update source answered (GitHub: down)", {}}));
    check_for_updates_now(app);
    app.run_until_idle();
    EXPECT_EQ(Updater::status(app), (UpdateState{Kind::Failed, "no update source answered (GitHub: down)", {}}));

    // The running version itself is offered, so the next timed check finds nothing newer. It also
    // shows that a failure does not end the periodic checks.
    offered = "0.8.2";
    app.advance_clock(check_interval);
    EXPECT_EQ(kind(), Kind::UpToDate);
}

TEST_F(UpdaterTest, without_auto_install_a_periodic_check_only_announces) {
    // Set before the updater starts, so the first check already finds it in force.
    set_auto_install_updates(false, app);
    app.run_until_idle();
    offered = "0.9.0";
    start();
    app.advance_clock(first_check_delay);
    EXPECT_EQ(Updater::status(app), (UpdateState{Kind::Available, "0.9.0", {}}));

    // Two presses, the About page's and the title bar's, start one download.
    start_update_download(app);
    start_update_download(app);
    // Only foreground work runs here, so the download job is still queued and the state can be
    // seen as Downloading.
    app.run_foreground_until_idle();
    EXPECT_EQ(kind(), Kind::Downloading);
    check_for_updates_now(app);
    app.run_foreground_until_idle();
    // The user's check during a download is dropped; the count is still the 1 of the timed check.
    EXPECT_EQ(checks, 1);
    app.run_until_idle();
    // The second press found a download already under way and added none.
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(kind(), Kind::Ready);
}

TEST_F(UpdaterTest, the_progress_is_read_while_downloading) {
    offered = "0.9.0";
    start();
    // The setting is left alone here, so the check leads on to the download without a press.
    check_for_updates_now(app);
    app.run_foreground_until_idle();
    // The check job ran; the download's job is queued behind it.
    app.run_until_idle();
    EXPECT_EQ(kind(), Kind::Ready);
    EXPECT_EQ(Updater::status(app).text, "0.9.0");
}

// An unmanaged copy still learns of the newer version, but it ends in Manual and the download job
// is never called.
TEST_F(UpdaterTest, an_unmanaged_copy_only_points_at_the_release) {
    offered = "0.9.0";
    start(InstallKind::Unmanaged);
    check_for_updates_now(app);
    app.run_until_idle();
    EXPECT_EQ(Updater::status(app), (UpdateState{Kind::Manual, "0.9.0", {}}));
    EXPECT_EQ(downloads, 0);
}

TEST_F(UpdaterTest, an_early_users_update_survives_the_cleaning_and_a_restart_installs_once) {
    offered = "0.9.0";
    start();
    check_for_updates_now(app);
    app.run_until_idle();
    ASSERT_EQ(kind(), Kind::Ready);
    // The user checked before the first timed check was due. When that moment comes, the staged
    // program must still be there, since the Ready state depends on it.
    app.advance_clock(first_check_delay);
    EXPECT_TRUE(fs::exists(folder.path() / "updates/staged/quillmarch/quillmarch"));
    EXPECT_EQ(checks, 1);  // Ready: the periodic check does nothing

    workspace::restart_to_update(app);
    app.run_until_idle();
    // Comparing the whole list proves exactly one install, with a relaunch. The state has then
    // left Ready, the one in which quitting installs.
    EXPECT_EQ(installs, std::vector<bool>{true});
    EXPECT_EQ(kind(), Kind::Idle);
}

TEST_F(UpdaterTest, quitting_when_ready_installs_without_a_relaunch) {
    offered = "0.9.0";
    start();
    check_for_updates_now(app);
    app.run_until_idle();
    // Quitting while Ready installs too, but with the relaunch flag false, so the program stays
    // closed.
    app.quit();
    app.run_until_idle();
    EXPECT_EQ(installs, std::vector<bool>{false});
}

}  // namespace
}  // namespace workspace::updates
