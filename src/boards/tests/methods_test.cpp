/*
 * Checks the text that the `board.*` control methods answer with, calling them by name as a caller
 * would and comparing whole sentences. The fixture builds a library in a temporary folder, gives
 * the hub a host that knows one workspace, starts the boards and registers the methods, all on one
 * test app whose loop the tests drive themselves. Tests make boards through `board.create`, act as
 * the board's page through the kind's `serve`, then read the effect back from `board.look` or
 * `board.list`. The last part puts a board's site folder on a declared drive and holds that
 * drive's thread to reach the deadline answer.
 */
#include "boards/methods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <semaphore>

#include "artifacts/hub.h"
#include "boards/document.h"
#include "boards/hub.h"
#include "control/registry.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace boards {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;

constexpr std::int64_t workspace = 7;

// The boards hub over a library, in a program whose workspace 7 has one
// folder; `own_folder` turns that folder into a board's own.
class BoardMethods : public ::testing::Test {
protected:
    // The options are passed through so that a derived fixture can ask for background threads; the
    // default is the app's own settings.
    explicit BoardMethods(runtime::TestApp::Options options = {}) : app(options) {}
    void SetUp() override {
        fs::create_directories(project);
        artifacts::Hub::init(work.path() / "library", app);
        artifacts::HubHost host;
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            // Any other id has no project, which is how the call with workspace 8 below comes to
            // be told that its chat has no workspace.
            if (id != workspace) return std::nullopt;
            // `own_folder` is read at each call, not once here, so a test can set it after its
            // boards are made and the next method call sees it.
            return artifacts::HubHost::Project{"Site", {own_folder.value_or(project)}};
        };
        artifacts::Hub::set_host(std::move(host), app);
        app.run_until_idle();
        // The two ends belong together: the kind sends on one and the started boards read from the
        // other.
        auto [sender, receiver] = runtime::unbounded_channel<BoardMessage>();
        kind = std::make_shared<BoardKind>(BoardKindOptions{.disk = nullptr, .rooms = {}, .messages = sender});
        (void)Boards::start(app, kind, std::move(receiver));
        register_methods(app);
    }
    // Flattens the three ways a call can end into one string, so a test can compare any of them
    // with a single expectation. The outer value is missing when the call did not finish, and the
    // inner one holds either an error or the answer's JSON.
    std::string text_of(const std::string& method, base::Json params) {
        auto value = app.block_on(control::call_method(method, std::move(params), app).reply);
        if (!value) return "the call did not end";
        if (!*value) return "error: " + value->error().message();
        return (**value)["text"].get<std::string>();
    }
    Artifact make(const std::string& title) {
        auto value = app.block_on(
            control::call_method("board.create", {{"project_id", workspace}, {"title", title}}, app).reply);
        EXPECT_TRUE(value && *value);
        // The answer carries only the id, so the manifest and folder come from the hub's own list.
        // The artifact is returned by value: it keeps the title and folder it had at this moment.
        return *artifacts::Hub::artifacts_entity(app)->read(app).find((**value)["id"].get<std::string>());
    }
    // What the board's page does: a call with a body, as its owner.
    void page_call(const Artifact& board, const std::string& call, std::string body) {
        artifacts::Room room;
        artifacts::HttpRequest request;
        request.method = "POST";
        request.path = "/_artifact/whiteboard/" + call;
        // The reply is dropped, so what a page call did shows only in a later look.
        request.body = std::move(body);
        (void)kind->serve(artifacts::KindRequest{std::nullopt, board.manifest.id, board.folder, request, room, true});
    }
    static std::string file_of(const Artifact& a) { return (a.folder / "site" / "board.json").string(); }
    // How the list and the unknown-board error name a board; both are compared with this.
    static std::string head(const Artifact& a) { return "“" + a.manifest.title + "” (board `" + a.manifest.id + "`)"; }

    qm_test::TempDir work;
    // Built from `work`, which must therefore stay declared above it.
    fs::path project = work.path() / "site";
    std::optional<fs::path> own_folder;
    runtime::TestApp app;
    std::shared_ptr<BoardKind> kind;
};

TEST_F(BoardMethods, the_answers_follow_the_workspace_and_its_boards) {
    EXPECT_TRUE(text_of("board.guide", base::Json::object()).starts_with("# A Quillmarch whiteboard\n\nA board is"));
    const std::string missing = "error: missing `project_id`";
    // Only a JSON integer counts as an id: 7.0 equals 7 in value but is stored as a float, so it
    // is answered like a missing one. Four ids by three methods make twelve calls.
    for (const base::Json& id : {base::Json("7"), base::Json(7.5), base::Json(7.0), base::Json(nullptr)})
        for (const char* method : {"board.list", "board.look", "board.create"})
            EXPECT_EQ(text_of(method, {{"project_id", id}, {"title", "x"}}), missing) << method << " " << id.dump();
    EXPECT_EQ(text_of("board.list", {{"project_id", workspace}}),
              "This workspace has no whiteboard yet. board_create makes one.");
    // A `board` of blanks counts as naming none and gets the longer advice, while a real name, as
    // in the next call, gets the short one.
    EXPECT_EQ(text_of("board.look", {{"project_id", workspace}, {"board", "  "}}),
              "error: this workspace has no whiteboard yet. Make one with board_create (a title is enough); "
              "board_look then shows it. (A board made under Quillmarch → Artifacts → Whiteboard has a chat of its "
              "own.)");
    EXPECT_EQ(text_of("board.look", {{"project_id", workspace}, {"board", "Plan"}}),
              "error: this workspace has no whiteboard yet: make one with board_create");
    EXPECT_EQ(text_of("board.create", {{"project_id", workspace}, {"title", " \t "}}),
              "error: `title` is required: what the board is called (the user can rename it)");
    EXPECT_EQ(text_of("board.create", {{"project_id", 8}, {"title", "x"}}),
              "error: this chat has no workspace to make a whiteboard for");

    // The outer blanks are dropped and the run of three inside becomes one.
    const Artifact plan = make("  Launch   plan ");
    EXPECT_EQ(plan.manifest.title, "Launch plan");
    // A lone board is listed without the "changed last" remark, which appears once there are
    // several.
    EXPECT_EQ(text_of("board.list", {{"project_id", workspace}}), "1. " + head(plan) + ", in " + file_of(plan));
    const std::string long_title(130, 'L');
    auto second = app.block_on(
        control::call_method("board.create", {{"project_id", workspace}, {"title", long_title}}, app).reply);
    ASSERT_TRUE(second && *second);
    // The new board is not counted: two exist by now and the answer speaks of one other.
    EXPECT_NE((**second)["text"].get<std::string>().find(" This workspace has 1 other whiteboard: "),
              std::string::npos);
    const Artifact lengthy =
        *artifacts::Hub::artifacts_entity(app)->read(app).find((**second)["id"].get<std::string>());
    // A title of 130 letters is cut to 120, not refused.
    EXPECT_EQ(lengthy.manifest.title, std::string(120, 'L'));
    const Artifact launch = make("Launch");
    // A board called by another board's id wins over titles; a whole title over a part.
    const auto looked = [&](std::string board) {
        const std::string text = text_of("board.look", {{"project_id", workspace}, {"board", board}});
        // Keeps the first line alone, which names the board that was chosen; without a newline, as
        // in an error, the whole text is kept.
        return text.substr(0, text.find('\n'));
    };
    EXPECT_EQ(looked(plan.manifest.id), "Whiteboard “Launch plan” (" + file_of(plan) + ").");
    // "Launch plan" contains the word too, but "Launch" matches it whole, with case ignored.
    EXPECT_EQ(looked("LAUNCH"), "Whiteboard “Launch” (" + file_of(launch) + ").");
    EXPECT_EQ(looked("plan"), "Whiteboard “Launch plan” (" + file_of(plan) + ").");
    // Boards made in one second keep the hub's order among them.
    const std::string unknown = text_of("board.look", {{"project_id", workspace}, {"board", "Budget"}});
    EXPECT_TRUE(unknown.starts_with("error: this workspace has no whiteboard “Budget”. Its boards: “")) << unknown;
    for (const Artifact* a : {&plan, &lengthy, &launch}) EXPECT_NE(unknown.find(head(*a)), std::string::npos);

    // What the page told comes after the summary; a hand edit is told once.
    page_call(plan, "tell", R"({"selection": {"ids": ["n1", 3, "n2"]}})");
    // `base` is the mark of the text the board was created with, built from the tidied title, so
    // the save is made against the file as it stands.
    page_call(plan, "save",
              R"({"text": "{\"elements\": []}\n", "base": ")" + file_mark(new_board_text("Launch plan")) + "\"}");
    // The id 3 in the selection is not a string and is left out, so only n1 and n2 are told.
    const std::string told = text_of("board.look", {{"project_id", workspace}, {"board", "plan"}});
    EXPECT_EQ(told, "Whiteboard “Launch plan” (" + file_of(plan) +
                        ").\nThe board is empty.\nSelected by the user: n1, n2. \"This\" in their message means "
                        "that.\nThe user changed the board by hand since you last looked: read board.json again before "
                        "you change it.");
    // The same look again ends at the selection: the first look used up the notice of the hand
    // edit.
    EXPECT_TRUE(text_of("board.look", {{"project_id", workspace}, {"board", "plan"}}).ends_with("means that."));
    EXPECT_TRUE(
        text_of("board.look", {{"project_id", workspace}, {"board", "Launch"}}).ends_with("\nNothing is selected."));
    page_call(plan, "tell", R"({"selection": {"ids": [3]}})");
    // A told selection with no usable id gives no selection line at all, unlike the board above
    // whose page never told one.
    EXPECT_TRUE(text_of("board.look", {{"project_id", workspace}, {"board", "plan"}}).ends_with("The board is empty."));

    // A file over the limit is told with the reader's own message.
    std::ofstream(launch.folder / "site" / "board.json") << std::string(board_file_limit + 1, ' ');
    // The file is one byte over the limit. The sentence stands on a line of its own within the
    // answer.
    EXPECT_NE(text_of("board.look", {{"project_id", workspace}, {"board", "Launch"}})
                  .find("\nThe board cannot be read: board.json is too large to be a board. Write it again whole."),
              std::string::npos);

    const std::string listed = text_of("board.list", {{"project_id", workspace}});
    // Three boards are joined by two newlines, with none after the last.
    EXPECT_EQ(std::ranges::count(listed, '\n'), 2);
    const std::string first_line = listed.substr(0, listed.find('\n'));
    EXPECT_TRUE(first_line.starts_with("1. “")) << first_line;
    EXPECT_TRUE(first_line.ends_with(" (changed last: board_look shows this one unless `board` names another)"));
    // Searching from the end of the first line shows that no later entry carries the remark.
    EXPECT_EQ(listed.find("changed last", first_line.size()), std::string::npos);
}

TEST_F(BoardMethods, a_boards_own_chat_sees_only_its_board) {
    const Artifact plan = make("Plan");
    const Artifact other = make("Other");
    // Set only after both boards exist, because from here on `board.create` is refused.
    own_folder = plan.folder;
    EXPECT_TRUE(text_of("board.look", {{"project_id", workspace}, {"board", "Other"}})
                    .starts_with("Whiteboard “Plan” (" + file_of(plan) + ")."));
    EXPECT_EQ(text_of("board.list", {{"project_id", workspace}}), "1. " + head(plan) + ", in " + file_of(plan));
    // No title is passed, yet the answer is not the one about a missing title: the refusal for a
    // board's own chat comes first.
    EXPECT_EQ(text_of("board.create", {{"project_id", workspace}}),
              "error: this chat is the whiteboard “Plan”'s own: draw on it (board_guide says how). Another board is "
              "made under Quillmarch → Artifacts → Whiteboard, or from a workspace's chat.");
    (void)other;
}

// A board whose site folder is a drive mounted inside the board's folder
// (here a folder declared one), with a real pool of two shared workers: an
// agent's look reads the board on the drive's own thread, and with that
// thread held answers with the drive's sentence by its deadline.
class BoardBesideADrive : public BoardMethods {
protected:
    BoardBesideADrive() : BoardMethods(runtime::TestApp::Options{.background_threads = 2}) {}
    ~BoardBesideADrive() override {
        // Runs before the base's members are destroyed, so the task waiting on the drive's thread
        // can return before the app goes away, even if an assertion ended the test early.
        held->release();
        // The declared drives are not held by the app, so they are emptied here or the next test
        // would still have them.
        platform::set_declared_drives({});
    }
    // Starts at zero, so the first acquire blocks. It is shared because the posted task keeps its
    // own copy.
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
};

TEST_F(BoardBesideADrive, a_look_reads_from_the_drive_s_thread_or_answers_with_its_sentence) {
    const Artifact plan = make("Plan");
    // The lane name must be the one the blocking task is posted to below; `name` is what the error
    // sentence shows.
    platform::set_declared_drives(
        {{.root = fs::canonical(plan.folder / "site").string(), .name = "box:/srv", .lane = "box"}});
    const base::Json asked = {{"project_id", workspace}, {"board", "Plan"}};
    const std::string read = text_of("board.look", asked);
    EXPECT_TRUE(read.starts_with("Whiteboard “Plan” (")) << read;
    EXPECT_NE(read.find("\nThe board is empty."), std::string::npos) << read;

    // Occupies the drive's thread, so the look that follows has to wait behind this task.
    remote::drive_look_threads(app)->post("box", [held = held] { held->acquire(); });
    // Spawned, not blocked on, because the test must move the clock while the look is still
    // waiting.
    auto look = app.spawn(control::call_method("board.look", asked, app).reply);
    // Lets the look get under way before the clock moves, so that the advance counts against its
    // deadline.
    app.run_until_idle();
    EXPECT_TRUE(look.is_pending());
    app.advance_clock(remote::look_deadline);
    auto answer = app.block_on(look);
    ASSERT_TRUE(answer);
    // The call did end, but with an error in place of an answer.
    ASSERT_FALSE(*answer);
    const std::string told = answer->error().message();
    EXPECT_TRUE(told.starts_with("Cannot reach box:/srv: its network drive ")) << told;
    EXPECT_TRUE(told.ends_with(" does not answer. Ask again once it answers.")) << told;
}

}  // namespace
}  // namespace boards
