/*
 * Drives the hub and its Artifacts entity through a TestApp and checks both what each job returns
 * and what the entity's list holds afterwards. A job is started inside an entity update and then
 * handed to finish, which runs the app until it ends; tests that care about overlap keep the job
 * and do something else first. HeldReadings stops one reading of the library midway so that an
 * older list arrives after a newer one. The last tests check the text of the CSS properties that
 * pages get from the theme.
 */
#include "artifacts/hub.h"

#include <gtest/gtest.h>
#include <QBuffer>

#include <condition_variable>
#include <mutex>

#include "artifacts/library.h"
#include "files/file_ops.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "test_support/environment.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"

namespace artifacts {
namespace {

namespace fs = std::filesystem;

HostKind kind_named(const char* name, const char* title) {
    HostKind kind;
    kind.name = name;
    kind.title = title;
    return kind;
}

PublishRequest site_request(const fs::path& path) {
    PublishRequest request;
    request.path = path;
    return request;
}

// Flattens two layers of failure into one: an empty outer value, when the job gave no result,
// becomes an error like those the job itself returns, so a test has a single Result to look at.
template <class T>
base::Result<T> finish(runtime::TestApp& app, Artifacts::Job<T> task) {
    auto value = app.block_on(std::move(task));
    if (!value) return base::fail("the job did not end");
    return std::move(*value);
}

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The site lies beside the library, not in it, so the first reading finds an empty list.
        // Its title is what the tests later search for.
        work.write("site/index.html", "<title>Page</title>");
        Hub::init(library, app);
        // Lets the first reading of the library end, so each test starts with a loaded entity.
        app.run_until_idle();
        entity = Hub::artifacts_entity(app).value();
    }
    Artifacts::Cx* cx = nullptr;
    template <class F>
    auto with(F&& f) {
        // Returns whatever `f` returns; for the methods that start work this is the job, which
        // still has to go through finish.
        return entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return f(a, cx); });
    }

    qm_test::TempDir work;
    // Built from `work`, so it must be declared after it. The entity comes after the app for the
    // reverse reason: members are destroyed from the last to the first, and the handle goes before
    // the app it belongs to.
    fs::path library = work.path() / "library";
    runtime::TestApp app;
    runtime::Entity<Artifacts> entity;
};

TEST_F(HubTest, starts_loaded_and_publishes_finds_and_serves_nothing_yet) {
    EXPECT_TRUE(entity.read(app).loaded());
    EXPECT_TRUE(entity.read(app).list().empty());
    EXPECT_FALSE(Hub::global(app).has_value());
    EXPECT_TRUE(Hub::project_folders(1, app).empty());
    auto outcome = finish(
        app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(site_request(work.path() / "site"), cx); }));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().with_causes();
    const std::string id = outcome->artifact.manifest.id;
    ASSERT_EQ(entity.read(app).list().size(), 1u);
    // The search ignores case and outer spaces. Comparing addresses shows that find points into
    // the entity's own list instead of at a copy.
    EXPECT_EQ(entity.read(app).find("  pAGE "), &entity.read(app).list()[0]);
    EXPECT_EQ(entity.read(app).find(id)->manifest.title, "Page");
    auto served = finish(app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.serve(id, cx); }));
    EXPECT_EQ(served.error().message(), "the artifact could not be served");
    // An id that is on no artifact ends the job with an error; nothing is created for it.
    auto missing =
        finish(app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.set_source("nothing", std::nullopt, cx); }));
    EXPECT_EQ(missing.error().message(), "the artifact is not there any more");
}

TEST_F(HubTest, a_failed_job_still_stores_the_list_read_after_it) {
    auto outcome = finish(
        app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(site_request(work.path() / "site"), cx); }));
    ASSERT_TRUE(outcome.has_value());
    // Changed behind the entity's back, then a rename that fails.
    ASSERT_TRUE(retitle_artifact(outcome->artifact.folder, "Changed outside"));
    int told = 0;
    auto heard = app.observe(entity, [&] { ++told; });
    auto renamed = finish(
        app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.rename(outcome->artifact.manifest.id, "   ", cx); }));
    EXPECT_EQ(renamed.error().message(), "an artifact needs a name");
    // At least one notice, since how many a job raises is not fixed here.
    EXPECT_GE(told, 1);
    // The rename failed, so this title can have come only from reading the disk again after the
    // failure.
    EXPECT_EQ(entity.read(app).list()[0].manifest.title, "Changed outside");
}

// A single flat colour, and 64 by 40 has the proportions of a 640 by 400 thumbnail, so neither
// scaling nor cutting changes the colour at the pixel the test looks at.
std::string png_of(QColor color) {
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST_F(HubTest, a_saved_thumbnail_replaces_the_one_a_window_drew) {
    auto outcome = finish(
        app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(site_request(work.path() / "site"), cx); }));
    ASSERT_TRUE(outcome.has_value());
    const std::string id = outcome->artifact.manifest.id;
    auto save = [&](QColor color) {
        return finish(app,
                      with([&](Artifacts& a, Artifacts::Cx& cx) { return a.save_thumbnail(id, png_of(color), cx); }));
    };
    ASSERT_TRUE(save(Qt::red));
    const QString path = QString::fromStdString((outcome->artifact.folder / thumbnail_file).string());
    // The view keeps the same path for both pictures, so the second draw can differ only if the
    // window notices that the file behind the path has changed.
    gui::testing::TestWindow window(
        app, gui::testing::make_view(app, [&](gui::Window&) { return gui::img(path).id("thumb"); }));
    window.draw();
    EXPECT_EQ(window.get("thumb").image.pixelColor(1, 1), QColor(Qt::red));

    ASSERT_TRUE(save(Qt::blue));
    // Nothing in the view itself has changed, so a new frame is asked for before drawing again.
    window.window().request_frame();
    window.draw();
    // A picture cached by its path alone would still be red here.
    EXPECT_EQ(window.get("thumb").image.pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(HubTest, delete_moves_the_folder_to_the_trash_and_tells_the_host) {
    qm_test::TempDir data;
    // Kept so that the end of the test can put the variable back for the tests that run after it
    // in this process.
    const auto old_data = platform::env_var("XDG_DATA_HOME");
    // Sends the trash to a temporary folder instead of the user's own.
    qm_test::set_env_var("XDG_DATA_HOME", data.path().string());
    // The callback below captures nothing, so it reaches this list through static storage. A
    // static outlives the test body, hence the clear before a repeated run.
    static std::vector<std::string> removed;
    removed.clear();
    HubHost host;
    host.trash = &files::move_own_to_trash;
    host.artifact_removed = [](const Artifact& a, runtime::App&) { removed.push_back(a.manifest.id); };
    host.kinds = {kind_named("slides", "Slides"), kind_named("whiteboard", "Whiteboard")};
    Hub::set_host(host, app);
    EXPECT_EQ(Hub::kind("slides", app)->title, "Slides");
    // Kinds are looked up by exact name, case included, unlike artifacts, whose titles match in
    // any case.
    EXPECT_FALSE(Hub::kind("Slides", app).has_value());
    EXPECT_FALSE(Hub::kind("", app).has_value());
    // Setting the host must leave the entity in place, or the handle taken in SetUp would point at
    // one the hub no longer uses.
    EXPECT_EQ(Hub::artifacts_entity(app).value(), entity);

    auto outcome = finish(
        app, with([&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(site_request(work.path() / "site"), cx); }));
    ASSERT_TRUE(outcome.has_value());
    // Copied now, because the checks below need the path after the artifact has left the list.
    const fs::path folder = outcome->artifact.folder;
    auto deleted = finish(app, with([&](Artifacts& a, Artifacts::Cx& cx) {
                              return a.delete_artifact(outcome->artifact.manifest.id, cx);
                          }));
    ASSERT_TRUE(deleted.has_value()) << deleted.error().with_causes();
    EXPECT_EQ(removed, std::vector<std::string>{outcome->artifact.manifest.id});
    EXPECT_FALSE(fs::exists(folder));
    // The desktop trash keeps what it was given under Trash/files. Finding the manifest there
    // shows that the whole folder was moved and not erased.
    EXPECT_TRUE(fs::exists(data.path() / "Trash/files" / folder.filename() / "artifact.json"));
    EXPECT_TRUE(entity.read(app).list().empty());
    // A variable that was unset is removed again, since an empty value is not the same as none.
    if (old_data)
        qm_test::set_env_var("XDG_DATA_HOME", *old_data);
    else
        qm_test::remove_env_var("XDG_DATA_HOME");
}

TEST(ArtifactsEntity, a_new_page_comes_back_as_listed_and_a_released_entity_stores_nothing) {
    qm_test::TempDir work;
    runtime::TestApp app;
    auto entity = Artifacts::create(work.path(), app);
    app.run_until_idle();
    auto made = finish(app, entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) {
        return a.create_artifact("slides", "Plan", cx);
    }));
    ASSERT_TRUE(made.has_value()) << made.error().with_causes();
    EXPECT_EQ(made->manifest.kind, "slides");
    // The whole artifact is compared, so what the job hands back and what the list holds must
    // agree in each field, not just in the id.
    EXPECT_EQ(*made, *entity.read(app).find("plan"));
    auto shared = finish(app, entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) {
        return a.share(made->manifest.id, true, false, cx);
    }));
    // The registry's own message comes through the job unchanged.
    EXPECT_EQ(shared.error().message(), "the artifact is not served");

    auto renaming =
        entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.rename(made->manifest.id, "Later", cx); });
    // Drops the test's handle while the rename is still pending. The order matters: finishing the
    // job first would leave nothing to test.
    entity = {};
    auto renamed = finish(app, std::move(renaming));
    // The job cannot store its list without the entity, so it reports that, even though the folder
    // on disk does get its new name.
    EXPECT_EQ(renamed.error().message(), "entity released");
    // The work itself ran to its end.
    EXPECT_TRUE(fs::is_directory(work.path() / "Later"));
}

// Readings of the library that the test may hold after they have read,
// as a busy machine holds a job between its reading and its end.
class HeldReadings final : public ServerRegistry {
public:
    std::vector<Artifact> serve_listed(const fs::path& library, const std::vector<std::string>&, std::size_t) override {
        // The library is read before the lock is taken and before the hold, so the list returned
        // later is as old as this moment. That is the whole point of the class.
        std::vector<Artifact> listed = list_artifacts(library);
        std::unique_lock lock(m_mutex);
        if (m_hold_next) {
            // The request is used up by one reading, so another that runs meanwhile on a second
            // thread passes straight through.
            m_hold_next = false;
            m_held = true;
            // Both sides wait on the same condition variable, so every waiter is woken and checks
            // its own predicate.
            m_changed.notify_all();
            // Waiting gives up the mutex, without which neither release nor a second reading could
            // get in.
            m_changed.wait(lock, [&] { return !m_held; });
        }
        return listed;
    }
    std::optional<std::uint16_t> served_port(const std::string&) const override { return std::nullopt; }
    void stop_serving(const std::string&) override {}
    base::Result<std::uint16_t> share_on_network(const std::vector<Artifact>&, const Artifact&, const std::string&,
                                                 bool) override {
        return base::fail("the artifact is not served");
    }
    bool stop_share(const std::string&) override { return false; }

    // Must be called before the job to be held is started; otherwise its reading may already be
    // past the check.
    void hold_next() {
        std::lock_guard lock(m_mutex);
        m_hold_next = true;
    }
    // Returns once the held reading has its list in hand, so changes made after this are missing
    // from that list.
    void wait_until_held() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    // Guards both flags. They go from nothing asked, to m_hold_next, to m_held, and back to
    // nothing on release.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold_next = false;
    bool m_held = false;
};

TEST(ArtifactsEntity, a_reading_that_ends_after_a_newer_one_keeps_what_it_missed_on_the_list) {
    qm_test::TempDir work;
    // The held reading blocks one background thread, so the second artifact needs another to be
    // created on.
    runtime::TestApp app({.background_threads = 2});
    auto readings = std::make_shared<HeldReadings>();
    auto entity = Artifacts::create(work.path(), app, readings);
    ASSERT_TRUE(app.run_until([&] { return entity.read(app).loaded(); }));
    const auto create = [&](const char* title) {
        return finish(app, entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) {
            return a.create_artifact("slides", title, cx);
        }));
    };
    auto first = create("First");
    ASSERT_TRUE(first) << first.error().with_causes();

    readings->hold_next();
    auto older = entity.update(
        app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.set_source(first->manifest.id, std::nullopt, cx); });
    // Blocks the test's thread without running the app, so the job has to reach its reading on a
    // background thread by itself.
    readings->wait_until_held();
    // The held reading knows only "First" while this newer one stores "First" and "Second". If the
    // older list were then stored as it is, "Second" would vanish.
    auto second = create("Second");
    ASSERT_TRUE(second) << second.error().with_causes();
    readings->release();
    ASSERT_TRUE(finish(app, std::move(older)));
    EXPECT_TRUE(entity.read(app).find(second->manifest.id)) << "the older reading took the new artifact off the list";
    EXPECT_TRUE(entity.read(app).find(first->manifest.id));
}

TEST(PageTheme, writes_the_seventeen_properties_in_order) {
    runtime::TestApp app;
    const std::string css = page_theme_css(app);
    std::vector<std::string> names;
    // The prefix is five characters long, so each name runs from `at` + 5 to the next colon:
    // "--ui-bg:rgba(" gives "bg". Stepping on by five keeps find from returning the same place
    // again.
    for (std::size_t at = 0; (at = css.find("--ui-", at)) != std::string::npos; at += 5)
        names.push_back(css.substr(at + 5, css.find(':', at) - at - 5));
    EXPECT_EQ(names, (std::vector<std::string>{"bg", "fg", "muted", "border", "surface", "hover", "accent", "accent-fg",
                                               "danger", "success", "warning", "stage", "radius", "size", "font",
                                               "mono", "scheme"}));
    EXPECT_TRUE(css.starts_with("--ui-bg:rgba("));
    // Either scheme will do, because the test does not choose the mode of the app's starting
    // theme.
    EXPECT_TRUE(css.ends_with(";--ui-scheme:dark;") || css.ends_with(";--ui-scheme:light;"));
}

TEST(PageTheme, colours_lengths_and_fonts_as_pages_read_them) {
    runtime::TestApp app;
    theme::AppliedTheme t = kit::active_theme(app);
    t.mode = theme::Mode::Light;
    // Colours are hue, saturation, lightness and alpha from 0 to 1, so this is pure red. The next
    // has hue 1, a full turn, and comes out as the same red at half alpha.
    t.set_color("background", {0, 1, 0.5f, 1});
    t.set_color("foreground", {1, 1, 0.5f, 0.5f});
    // Lightness 0 is black and 1 is white whatever the hue. The alphas 2 and -1 lie outside the
    // range and are clamped to 1.000 and 0.000.
    t.set_color("muted.foreground", {0.3f, 0.7f, 0, 2});
    t.set_color("border", {0.6f, 0.2f, 1, -1});
    // A whole number is written without decimals, "10px", while 13.5 keeps its fraction.
    t.radius = 10;
    t.font_size = 13.5f;
    // The system font's internal name means nothing to a page, so it becomes plain system-ui with
    // no quoted family before it.
    t.font_family = ".AppleSystemUIFont";
    // The ending " NL" is dropped from the family name. "Mono NL Pro" below shows that the same
    // letters inside a name stay.
    t.mono_font_family = "JetBrains Mono NL";
    app.set_global(t);
    const std::string css = page_theme_css(app);
    for (const char* part :
         {"--ui-bg:rgba(255,0,0,1.000);", "--ui-fg:rgba(255,0,0,0.500);", "--ui-muted:rgba(0,0,0,1.000);",
          "--ui-border:rgba(255,255,255,0.000);", "--ui-radius:10px;", "--ui-size:13.5px;",
          "--ui-font:system-ui, sans-serif;", "--ui-mono:\"JetBrains Mono\", system-ui, monospace;"})
        EXPECT_NE(css.find(part), std::string::npos) << part << " in " << css;
    EXPECT_TRUE(css.ends_with("--ui-scheme:light;"));
    t.font_family = "Inter";
    t.mono_font_family = "Mono NL Pro";
    // `t` is a copy, so the changes reach the app only when it is set again.
    app.set_global(t);
    const std::string other = page_theme_css(app);
    EXPECT_NE(other.find("--ui-font:\"Inter\", system-ui, sans-serif;"), std::string::npos) << other;
    EXPECT_NE(other.find("--ui-mono:\"Mono NL Pro\", system-ui, monospace;"), std::string::npos) << other;
}

}  // namespace
}  // namespace artifacts
