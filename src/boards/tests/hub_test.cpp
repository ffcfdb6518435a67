/*
 * Checks how boards are made, touched, published over and exported, on a test app with its library
 * in a temporary folder. The fixture starts the artifact library first, then a board kind and the
 * boards hub, joined by a channel: the kind holds the sending end and the hub the receiving one.
 * The hub's clock reads a field of the fixture, so tests move time forward without waiting. The
 * export test at the end needs none of this and works on a bare folder.
 */
#include "boards/hub.h"

#include <gtest/gtest.h>

#include <fstream>

#include "artifact_server/kinds.h"
#include "artifacts/library.h"
#include "boards/document.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace boards {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;
using namespace std::chrono_literals;

// Bytes as they are, with no change of line ends. A file that cannot be opened reads as empty, so
// a missing file shows up as a failed comparison.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BoardsHub : public ::testing::Test {
protected:
    // The library has to be up before the boards hub, which makes its artifacts there;
    // run_until_idle lets the work begun by init end first.
    void SetUp() override {
        artifacts::Hub::init(work.path() / "library", app);
        app.run_until_idle();
        auto [sender, receiver] = runtime::unbounded_channel<BoardMessage>();
        // No disk watch and no rooms: the changes the hub hears of in these tests are handed to it
        // by the tests themselves.
        kind = std::make_shared<BoardKind>(BoardKindOptions{.disk = nullptr, .rooms = {}, .messages = sender});
        hub = Boards::start(app, kind, std::move(receiver));
        // The lambda reads the field at each call, so `now += 5s` in a test is seen by the hub at
        // once.
        hub.update(app, [&](Boards& b, Boards::Cx&) { b.use_clock([this] { return now; }); });
    }
    // Runs the job to its end and folds both ways to fail, a job that gave no answer and a board
    // that could not be made, into one result.
    base::Result<Artifact> create(std::string title, std::optional<artifacts::Source> source = std::nullopt) {
        auto made =
            app.block_on(hub.update(app, [&](Boards& b, Boards::Cx& cx) { return b.create(title, source, cx); }));
        if (!made) return base::fail("the job did not end");
        return std::move(*made);
    }
    // The artifact's update time, put back to 1 so that the next touch shows.
    std::uint64_t updated_then_reset(const std::string& id) {
        auto entity = *artifacts::Hub::artifacts_entity(app);
        // Waits up to 200 times 5 ms for the time to leave 1. An artifact that was not touched
        // uses up that whole second and then gives 1, which callers read as "not touched".
        for (int i = 0; i < 200; ++i) {
            app.run_until_idle();
            const Artifact* a = entity.read(app).find(id);
            if (a && a->manifest.updated != 1) break;
            std::this_thread::sleep_for(5ms);
        }
        Artifact a = *entity.read(app).find(id);
        const std::uint64_t updated = a.manifest.updated;
        a.manifest.updated = 1;
        (void)artifacts::write_manifest(a);
        // The manifest was changed on disk behind the library's back, so the library reads it
        // again; without this it would go on showing the old time.
        entity.update(app, [](Artifacts& artifacts, Artifacts::Cx& cx) { artifacts.reload(cx); });
        app.run_until_idle();
        return updated;
    }

    // First of the fields and so destroyed last: the app and the hub are gone before their folder
    // is removed.
    qm_test::TempDir work;
    runtime::TestApp app;
    std::shared_ptr<BoardKind> kind;
    runtime::Entity<Boards> hub;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(BoardsHub, a_board_is_an_artifact_with_an_empty_board_and_its_source_when_given) {
    auto plain = create("Launch plan");
    ASSERT_TRUE(plain) << plain.error().with_causes();
    EXPECT_EQ(plain->manifest.kind, "whiteboard");
    EXPECT_FALSE(plain->manifest.source);
    EXPECT_EQ(read_text(plain->folder / "site" / "board.json"), new_board_text("Launch plan"));
    auto sourced = create("Map", artifacts::Source{7, "Work", work.path()});
    ASSERT_TRUE(sourced) << sourced.error().with_causes();
    ASSERT_TRUE(sourced->manifest.source);
    EXPECT_EQ(sourced->manifest.source->project, 7);
    const std::vector<Artifact> listed = Boards::boards_of_project(7, app);
    // The plain board has no source and so belongs to no project; only the other is listed.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].manifest.id, sourced->manifest.id);
}

TEST_F(BoardsHub, changes_touch_the_artifact_at_most_every_20_seconds_and_pictures_are_taken_not_passed_on) {
    auto board = create("Plan");
    ASSERT_TRUE(board);
    const std::string id = board->manifest.id;
    (void)updated_then_reset(id);
    std::vector<std::string> heard;
    auto subscription =
        app.subscribe<BoardMessage>(hub, [&](const BoardMessage& m) { heard.push_back(base::to_json_text(m.body)); });
    // Moves the clock on, reports one change and gives the update time, where 1 means the artifact
    // was left alone.
    const auto changed = [&](std::chrono::seconds at) {
        now += at;
        hub.update(app, [&](Boards& b, Boards::Cx& cx) { b.handle_message({id, {{"changed", "page"}}}, cx); });
        return updated_then_reset(id);
    };
    EXPECT_GT(changed(0s), 1u);
    EXPECT_EQ(changed(5s), 1u) << "5 s after the first, the artifact is not touched again";
    // The clock now stands 25 s after the last touch, past the 20.
    EXPECT_GT(changed(20s), 1u);
    hub.update(app, [&](Boards& b, Boards::Cx& cx) {
        b.handle_message({id, {{"picture", "thumbnail"}}}, cx);
        b.handle_message({id, {{"picture", "other"}}}, cx);
        b.handle_message({id, {{"share", true}}}, cx);
    });
    app.run_until_idle();
    // All three changes are passed on though only two touched the artifact: the limit holds for
    // touching, not for telling. Neither picture message is heard, whatever it is for.
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"changed":"page"})", R"({"changed":"page"})",
                                               R"({"changed":"page"})", R"({"share":true})"}));
}

TEST_F(BoardsHub, a_publish_over_a_board_has_its_kind_read_the_new_site) {
    auto board = create("Plan");
    ASSERT_TRUE(board);
    const std::string id = board->manifest.id;
    auto entity = *artifacts::Hub::artifacts_entity(app);
    // Publishing finds the kind by this name; unregistered, it could not have the kind read the
    // new site.
    artifacts::register_kind(*entity.read(app).handles().kinds, "whiteboard", kind);
    EXPECT_EQ(kind->watch_board(id, board->folder)->get(), file_mark(new_board_text("Plan")));
    const fs::path source = work.path() / "source";
    fs::create_directories(source);
    const std::string text = "{\"elements\": []}\n";
    std::ofstream(source / "board.json") << text;
    std::ofstream(source / "index.html") << "<p>board</p>";
    artifacts::PublishRequest request;
    request.path = source;
    request.id = id;
    auto published =
        app.block_on(entity.update(app, [&](Artifacts& a, Artifacts::Cx& cx) { return a.publish(request, cx); }));
    // Two layers: whether the job ended, and whether the publish it ran succeeded.
    ASSERT_TRUE(published && *published) << (published ? published->error().with_causes() : "the publish did not end");
    EXPECT_EQ(kind->watch_board(id, board->folder)->get(), file_mark(text))
        << "the board's mark is read from the new site";
}

TEST(BoardExports, a_picture_takes_a_free_name_after_the_title) {
    qm_test::TempDir work;
    // Gives the file's name or the error's text, so that each check compares one string.
    const auto saved = [&](std::string_view title) {
        auto path = save_export_picture(work.path(), title, "png bytes");
        return path ? path->filename().string() : path.error().with_causes();
    };
    EXPECT_EQ(saved("a:b"), "a-b.png");
    EXPECT_EQ(saved("a:b"), "a-b 2.png");
    EXPECT_EQ(saved(""), "Untitled artifact.png");
    EXPECT_EQ(read_text(work.path() / "exports" / "a-b 2.png"), "png bytes");
    fs::permissions(work.path() / "exports", fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not hold root back, so the refusal is only looked for as another user.
    if (::geteuid() != 0) {
        EXPECT_TRUE(saved("c").starts_with("no free name for the picture: ")) << saved("c");
    }
    fs::permissions(work.path() / "exports", fs::perms::owner_all);
    // An exports folder swapped for a link out of the artifact's folder.
    qm_test::TempDir outside;
    fs::rename(work.path() / "exports", work.path() / "kept");
    fs::create_directory_symlink(outside.path(), work.path() / "exports");
    EXPECT_NE(saved("d").find("leads outside"), std::string::npos) << saved("d");
    // The refusal alone is not enough: nothing may have been written through the link before it.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace boards
