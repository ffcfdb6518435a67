#include <fstream>

#include <gtest/gtest.h>

#include "control/registry.h"
#include "platform/drive_map.h"
#include "runtime/test_app.h"
#include "studio/control.h"
#include "studio/export_path.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so it takes well-formed JSON only; a params text that
// should be refused must still parse, as "[]" does.
Json parse(std::string_view text) { return *base::parse_json(text); }

// What a method answered: its value, or its error's message as a string.
Json call(runtime::TestApp& app, std::string method, std::string_view params) {
    // The reply is only a promise of an answer, and the app has to be run for it to arrive. Two
    // layers are then opened: an empty outer one means no answer came, an inner one without a
    // value is a method's error. Since errors become strings, a test can tell success by
    // is_object() and refusal by is_string().
    auto outcome = control::call_method(std::move(method), parse(params), app);
    app.run_until([&] { return outcome.reply.is_ready(); });
    auto result = outcome.reply.take();
    if (!result) return "no answer";
    if (!*result) return "error: " + result->error().message();
    return std::move(**result);
}

// Each test gets its own app and temporary folder. The document stubs capture the fixture, which
// is how m_rendered, m_side and m_saved_format are filled while a call runs.
class StudioMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A parallel run's lane's agent, named by its folder, reaches its copy alone.
        register_control_methods(m_app, [this](std::int64_t id, const std::optional<fs::path>& agent_folder) {
            // The folder is compared as it is spelled, so a test must pass m_dir.path() / "lane"
            // itself and not its canonical form. Workspace 1 without that folder gets "work"; any
            // other id gets no folder at all.
            if (id == 1 && agent_folder == m_dir.path() / "lane") return std::vector<fs::path>{m_dir.path() / "lane"};
            return id == 1 ? std::vector<fs::path>{m_dir.path() / "work"} : std::vector<fs::path>();
        });
        // Made before any test body, because fs::canonical on "work" fails for a folder that does
        // not exist.
        fs::create_directories(m_dir.path() / "work" / "shots");
    }

    // Opens a 1000 × 500 picture and registers it with the app. Nothing has to exist at `path`, as
    // the stubs never read it. The caller must hold on to the returned entity: once it is let go,
    // the document leaves the list.
    runtime::Entity<ImageDocument> picture(const fs::path& path, std::optional<std::int64_t> workspace) {
        auto entity = m_app.new_entity<ImageDocument>([&] {
            ImageDocument doc(path, workspace, m_app);
            doc.decoded = true;
            doc.width = 1000;
            doc.height = 500;
            // Keeps the edit and the side length the call settled on, and answers at once with a
            // scale of 0.5, which the text of studio.get must then report.
            doc.render = [this](ImageEdit edit, std::uint32_t side, runtime::App&) {
                m_rendered = edit;
                m_side = side;
                return Job<RenderedPicture>::ready(RenderedPicture{"PNG", 0.5});
            };
            // Writes a real file through write_export, so the tests can look at what lands on
            // disk. The 7 bytes reported match the length of "written"; the size is fixed and
            // follows no edit.
            doc.save_as = [this](fs::path target, ExportSettings settings, runtime::App&) {
                m_saved_format = settings.format;
                EXPECT_TRUE(write_export(OutputTarget{target}, "written"));
                SavedFile saved;
                saved.width = 1000;
                saved.height = 500;
                saved.bytes = 7;
                return Job<SavedFile>::ready(saved);
            };
            return doc;
        });
        register_document(m_app, entity);
        return entity;
    }

    // Opens an 8 second video. Its sides, 301 and 3, are odd on purpose of the size check: the
    // described result is 300 × 2, each side brought down to an even number.
    runtime::Entity<VideoDocument> video(const fs::path& path, std::int64_t workspace) {
        auto entity = m_app.new_entity<VideoDocument>([&] {
            VideoDocument doc(path, workspace, m_app);
            doc.facts = VideoFacts{.seconds = 8, .width = 301, .height = 3, .fps = 30, .sound = true};
            doc.frame = [](double time, bool, std::uint32_t, runtime::App&) {
                return Job<std::string>::ready(fmt::format("frame {}", time));
            };
            // Writes no file; it only reports numbers that need rounding in the answer: 7.96 s
            // reads "8.0 s", and 2'000'000 / 1'048'576 = 1.907 reads "1.9 MB".
            doc.save_as = [](fs::path, VideoExport, runtime::App&) {
                SavedFile saved;
                saved.width = 300;
                saved.height = 2;
                saved.bytes = 2'000'000;
                saved.seconds = 7.96;
                return Job<SavedFile>::ready(saved);
            };
            return doc;
        });
        register_document(m_app, entity);
        return entity;
    }

    runtime::TestApp m_app;
    qm_test::TempDir m_dir;
    // The edit last handed to the render stub; empty until something renders.
    std::optional<ImageEdit> m_rendered;
    // The longest side last asked of the render stub, after studio.get has applied its limits.
    std::uint32_t m_side = 0;
    // The format of the last picture save. A refused export never reaches the stub, so the earlier
    // value stays.
    std::optional<Format> m_saved_format;
};

// Four documents are open but only the two of workspace 1 may show: one belongs to workspace 2 and
// one to none. The variables are needed even where unused, since they keep the documents open.
TEST_F(StudioMethodsTest, list_shows_the_workspace_documents_in_opening_order) {
    auto a = picture(m_dir.path() / "work" / "a.png", 1);
    auto other = picture(m_dir.path() / "b.png", 2);
    auto lone = picture(m_dir.path() / "c.png", std::nullopt);
    auto clip = video(m_dir.path() / "work" / "clip.mp4", 1);
    const Json listed = call(m_app, "studio.list", R"({"project_id":1})");
    const Json expected =
        parse(fmt::format(R"([{{"file":"{}","kind":"picture","edit":false}},
        {{"file":"{}","kind":"video","edit":false}}])",
                          (m_dir.path() / "work" / "a.png").string(), (m_dir.path() / "work" / "clip.mp4").string()));
    EXPECT_EQ(listed["open"], expected);
    EXPECT_EQ(listed["text"], base::to_json_text_pretty(expected));
    EXPECT_EQ(call(m_app, "studio.list", R"({"project_id":3})")["text"],
              "Nothing is open in Studio for this workspace.");
    // A string, a fraction, a number beyond the signed 64-bit range and params that are no object
    // all count as a missing id, rather than being converted to some workspace.
    for (const char* bad :
         {R"({"project_id":"1"})", R"({"project_id":1.5})", R"({"project_id":18446744073709551615})", "[]"})
        EXPECT_EQ(call(m_app, "studio.edit", bad), "error: missing project_id") << bad;
    // A closed document drops out of the list.
    clip = {};
    // The app gets to finish its pending work after the handle is dropped, before the list is read
    // again.
    m_app.run_until_idle();
    EXPECT_EQ(call(m_app, "studio.list", R"({"project_id":1})")["open"].size(), 1u);
}

// Two of the three pictures share the name a.png, so a file is told by more of its path. The probe
// is an edit with an empty export, which leaves the marks alone; its answer names the document's
// file, and "shots" in it gives away which one was picked.
TEST_F(StudioMethodsTest, a_call_picks_by_file_then_by_last_use) {
    auto first = picture(m_dir.path() / "work" / "a.png", 1);
    auto second = picture(m_dir.path() / "work" / "shots" / "a.png", 1);
    // The fake clock moves only when told to. Without this step all three would carry one time of
    // use and "last used" would not be decided.
    m_app.fake_clock().advance(std::chrono::seconds(1));
    auto third = picture(m_dir.path() / "work" / "b.png", 1);
    auto file_of = [&](std::string_view params) {
        return call(m_app, "studio.edit", params)["text"].get<std::string>().find("shots") != std::string::npos;
    };
    // Puts the coming pick later than the opening of b.png, which is the most recent until then.
    m_app.fake_clock().advance(std::chrono::seconds(1));
    EXPECT_TRUE(file_of(R"({"project_id":1,"file":"shots/a.png","export":{}})"));
    // Picked last, it is the one meant next without a file.
    EXPECT_TRUE(file_of(R"({"project_id":1,"export":{}})"));
    // A file that is not a string is treated as not given, so the last used document is meant
    // again.
    EXPECT_TRUE(file_of(R"({"project_id":1,"file":7,"export":{}})"));
    m_app.fake_clock().advance(std::chrono::seconds(1));
    EXPECT_FALSE(file_of(R"({"project_id":1,"file":"b.png","export":{}})"));
    // "ots/a.png" is the tail of "shots/a.png" as text, yet it must not match: names are compared
    // by whole path parts.
    EXPECT_EQ(call(m_app, "studio.edit", R"({"project_id":1,"file":"ots/a.png"})"),
              "error: ots/a.png is not open in Studio");
    EXPECT_EQ(call(m_app, "studio.undo", R"({"project_id":2})"),
              "error: nothing is open in Studio for this workspace; ask the user to open a picture or video (Edit on "
              "it)");
}

TEST_F(StudioMethodsTest, edit_and_undo_answer_with_the_picture) {
    auto doc = picture(m_dir.path() / "work" / "a.png", 1);
    // An empty history is an ordinary answer, not an error.
    EXPECT_EQ(call(m_app, "studio.undo", R"({"project_id":1})")["text"], "Nothing to undo.");
    const Json done =
        call(m_app, "studio.edit", R"({"project_id":1,"add":[{"type":"rect","x":1,"y":2,"width":3,"height":4}]})");
    const std::string text = done["text"];
    EXPECT_EQ(text, "Done: added marks 1. The user sees it now.\n" +
                        base::to_json_text_pretty(describe_picture(doc.read(m_app))));
    EXPECT_EQ(doc.read(m_app).edit().marks.size(), 1u);
    // Only the first 25 characters are compared, which leaves the rest of the parser's message
    // free to change. The failed call must also record no step: the undo below takes back the
    // rectangle and leaves the edit empty.
    EXPECT_EQ(
        call(m_app, "studio.edit", R"({"project_id":1,"add":[{"type":"circle"}]})").get<std::string>().substr(0, 25),
        "error: add: unknown varia");
    // Only a true boolean asks for redo; "yes" is not one, so this undoes.
    EXPECT_EQ(call(m_app, "studio.undo", R"({"project_id":1,"redo":"yes"})")["text"], "Undone.");
    EXPECT_TRUE(doc.read(m_app).edit().is_empty());
    EXPECT_EQ(call(m_app, "studio.list", R"({"project_id":1})")["open"][0]["edit"], false);
    EXPECT_EQ(call(m_app, "studio.undo", R"({"project_id":1,"redo":true})")["text"], "Redone.");
    EXPECT_EQ(call(m_app, "studio.undo", R"({"project_id":1,"redo":true})")["text"], "Nothing to redo.");
}

TEST_F(StudioMethodsTest, get_shows_a_picture_with_its_sizes_and_a_render) {
    auto doc = picture(m_dir.path() / "work" / "a.png", 1);
    // One quarter turn makes the 4000 × 3000 picture 3000 × 4000. The crop starts at 2900 and asks
    // for 500 across, but only 3000 - 2900 = 100 remain, so the result is 100 × 500.
    doc.update(m_app, [](ImageDocument& d) {
        d.width = 4000;
        d.height = 3000;
        ImageEdit edit;
        edit.orientation.turns = 1;
        edit.crop = Rect{2900, 0, 500, 500};
        d.history.record("agent", edit);
    });
    const Json described = describe_picture(doc.read(m_app));
    EXPECT_EQ(described["original"], parse(R"({"width":3000,"height":4000})"));
    EXPECT_EQ(described["result"], parse(R"({"width":100,"height":500})"));
    // The original view keeps the turn and leaves the crop out, as the captured edit shows below.
    // The side of 100 is raised to 256.
    const Json shown = call(m_app, "studio.get", R"({"project_id":1,"view":"original","max_side":100})");
    const std::string text = shown["text"];
    EXPECT_NE(text.find("\n\nThe image attached is the original as turned at scale 0.5000 (its pixels × 2.0000 are "
                        "the picture's).\n\nPositions (crop, marks)"),
              std::string::npos);
    EXPECT_EQ(shown["images"], parse(R"([{"data":"UE5H","mimeType":"image/png"}])"));
    EXPECT_EQ(m_side, 256u);
    EXPECT_EQ(m_rendered->orientation.turns, 1);
    EXPECT_FALSE(m_rendered->crop);
    // The answer's task keeps the document while it renders, even when the
    // window lets go of it.
    auto outcome = control::call_method("studio.get", parse(R"({"project_id":1,"max_side":5000})"), m_app);
    // The handle goes before the app is run, so the render has to finish on the reference held by
    // the call. The 5000 asked for is brought down to 2048.
    doc = {};
    m_app.run_until([&] { return outcome.reply.is_ready(); });
    EXPECT_TRUE(*outcome.reply.take());
    EXPECT_EQ(m_side, 2048u);
}

// Without `at`, the 8 seconds are cut into four parts of 2 and the middle of each is shown: 1, 3,
// 5 and 7.
TEST_F(StudioMethodsTest, get_shows_a_video_at_four_times_across_it) {
    auto clip = video(m_dir.path() / "work" / "clip.mp4", 1);
    const Json shown = call(m_app, "studio.get", R"({"project_id":1})");
    const std::string text = shown["text"];
    EXPECT_NE(text.find("\n\nThe images are the result at source times 1.000s, 3.000s, 5.000s, 7.000s, in order.\n\n"),
              std::string::npos);
    EXPECT_EQ(shown["images"].size(), 4u);
    const Json described = describe_video(clip.read(m_app));
    EXPECT_EQ(described["result"], parse(R"({"seconds":8.0,"width":300,"height":2})"));
    // The string is passed over without failing the call, and seven numbers remain, of which six
    // are shown. An empty list, next, means no images, not the four default ones.
    EXPECT_EQ(call(m_app, "studio.get", R"({"project_id":1,"at":[1,"x",2,3,4,5,6,7]})")["images"].size(), 6u);
    EXPECT_EQ(call(m_app, "studio.get", R"({"project_id":1,"at":[]})")["images"].size(), 0u);
}

// The picture lies in "pictures", outside both the lane and the workspace, so neither target is
// near the source by chance. With agent_folder given, the folder lookup answers the lane alone,
// and "work" is refused although it is workspace 1's own folder.
TEST_F(StudioMethodsTest, an_agent_of_a_lane_saves_into_its_copy_and_never_into_the_workspace) {
    fs::create_directories(m_dir.path() / "lane");
    fs::create_directories(m_dir.path() / "pictures");
    auto doc = picture(m_dir.path() / "pictures" / "a.png", 1);
    // Answers name resolved paths, so the expected ones are canonical too; the temporary folder
    // may itself lie behind a link.
    const fs::path lane = fs::canonical(m_dir.path() / "lane");
    const fs::path work = fs::canonical(m_dir.path() / "work");
    const auto exported = [&](const fs::path& target) {
        Json params = {
            {"project_id", 1}, {"path", target.string()}, {"agent_folder", (m_dir.path() / "lane").string()}};
        return call(m_app, "studio.export", base::to_json_text(params));
    };
    EXPECT_TRUE(exported(lane / "b.png").is_object());
    const Json refused = exported(work / "b.png");
    ASSERT_TRUE(refused.is_string());
    EXPECT_TRUE(refused.get<std::string>().starts_with("error: not saved to " + (work / "b.png").string()))
        << refused.dump();
    EXPECT_FALSE(fs::exists(work / "b.png"));
}

TEST_F(StudioMethodsTest, export_writes_a_new_file_in_the_format_its_name_asks) {
    auto doc = picture(m_dir.path() / "work" / "a.png", 1);
    // The document's own format decides only where the name asks for none it knows: notes.txt
    // becomes notes.webp, while b.jpeg keeps its name and overrides the setting with Jpeg.
    doc.update(m_app, [](ImageDocument& d) { d.export_settings.format = Format::Webp; });
    const fs::path work = fs::canonical(m_dir.path() / "work");
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"notes.txt"})")["text"],
              "Saved " + (work / "notes.webp").string() + " (1000 × 500, 7 bytes).");
    EXPECT_EQ(m_saved_format, Format::Webp);
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"shots/b.jpeg"})")["text"],
              "Saved " + (work / "shots" / "b.jpeg").string() + " (1000 × 500, 7 bytes).");
    EXPECT_EQ(m_saved_format, Format::Jpeg);
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1})"),
              "error: give `path` (a new file; relative to the picture's folder) or replace_original: true");
    // An existing file is replaced only when asked, and whole.
    std::ofstream(work / "old.png") << "the file before";
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"old.png"})"),
              "error: " + (work / "old.png").string() +
                  " exists already; choose another name, or overwrite: true if the user asked");
    EXPECT_TRUE(call(m_app, "studio.export", R"({"project_id":1,"path":"old.png","overwrite":true})").is_object());
    // The old text is longer than "written", so a file overwritten in place without being cut
    // would show its tail here.
    std::ifstream replaced(work / "old.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "written");
    // shots, notes.webp and old.png: no temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 3);
}

TEST_F(StudioMethodsTest, a_video_export_follows_the_name_and_never_writes_over) {
    // The source exists on disk here, so the export onto clip.mp4 below meets a real file.
    std::ofstream(m_dir.path() / "work" / "clip.mp4") << "source";
    auto clip = video(m_dir.path() / "work" / "clip.mp4", 1);
    clip.update(m_app, [](VideoDocument& d) { d.export_settings.format = VideoFormat::Gif; });
    const fs::path work = fs::canonical(m_dir.path() / "work");
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"cut.mov"})")["text"],
              "Saved " + (work / "cut.mov").string() + " (300 × 2, 8.0 s, 1.9 MB).");
    // The .mov name is kept but the format becomes Mp4, and the change is made in the document's
    // own settings, replacing Gif.
    EXPECT_EQ(clip.read(m_app).export_settings.format, VideoFormat::Mp4);
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"clip.mp4"})"),
              "error: that is the source; a video is never written over");
    // replace_original is refused for a video even when a path comes with it.
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1,"path":"x","replace_original":true})"),
              "error: a video is never written over; give `path` for a new file");
    EXPECT_EQ(call(m_app, "studio.export", R"({"project_id":1})"),
              "error: give `path`: a new file, relative to the video's folder");
}

// An export into a drive's folder is checked on that drive's own thread: the
// shared workers, which must never wait, look at no drive (the checked build
// stops at such a look), and the answer is the one a local folder gets.
TEST(StudioExportOnADrive, the_path_is_checked_on_the_drive_s_thread_not_the_shared_workers) {
    qm_test::TempDir dir;
    // The temporary folder is resolved first and "nas" added after, since "nas" is not there yet
    // to be resolved.
    const fs::path nas = fs::canonical(dir.path()) / "nas";
    fs::create_directories(nas / "shots");
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    // Must come before the export calls, so that "nas" counts as a drive when their paths are
    // checked.
    platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
    register_control_methods(app, [&](std::int64_t, const std::optional<fs::path>&) { return std::vector{nas}; });
    auto entity = app.new_entity<ImageDocument>([&] {
        ImageDocument doc(nas / "a.png", 1, app);
        doc.decoded = true;
        doc.width = 4;
        doc.height = 2;
        // Saved without a look: this thread must never wait on the drive either.
        doc.save_as = [](fs::path, ExportSettings, runtime::App&) {
            SavedFile saved;
            saved.width = 4;
            saved.height = 2;
            saved.bytes = 7;
            return Job<SavedFile>::ready(saved);
        };
        return doc;
    });
    register_document(app, entity);
    const Json saved = call(app, "studio.export", R"({"project_id":1,"path":"shots/b.png"})");
    const Json refused = call(app, "studio.export", R"({"project_id":1,"path":"../elsewhere.png"})");
    // The declaration is not tied to this test's app, so it is taken back here, before the results
    // are compared, and does not reach later tests.
    platform::set_declared_drives({});
    EXPECT_EQ(saved["text"], "Saved " + (nas / "shots" / "b.png").string() + " (4 × 2, 7 bytes).") << saved;
    EXPECT_EQ(refused, "error: not saved to " + (nas.parent_path() / "elsewhere.png").string() +
                           ": an agent may save only in " + nas.string() + " (the user can save anywhere with Export)");
}

TEST(StudioExportPath, an_agent_saves_only_inside_the_allowed_folders) {
    qm_test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path docs = root / "docs";
    fs::create_directories(docs / "out");
    fs::create_directories(root / "workspace");
    fs::create_directories(root / "elsewhere");
    // A link inside the allowed folder that leads out of it: away/x.png must be judged by where it
    // ends, in "elsewhere".
    fs::create_directory_symlink(root / "elsewhere", docs / "away");
    std::ofstream(docs / "picture.png") << "source";
    std::ofstream(docs / "taken.png") << "old";
    // Another document open in the studio, reached here through a link too.
    std::ofstream(docs / "clip.mp4") << "video";
    fs::create_symlink(docs / "clip.mp4", docs / "clip-link.mp4");
    const std::string open_refusal =
        "clip.mp4 is open in Studio, and what is open there is never written over; export into a new file";
    // The document's folder is named first, then the workspace's; the refusals below share this
    // text.
    const std::string sentence = "an agent may save only in " + docs.string() + ", " + (root / "workspace").string() +
                                 " (the user can save anywhere with Export)";
    struct Row {
        std::string path;
        bool overwrite;
        std::string expected;  // the target, or the refusal
    };
    // Dots are resolved even after a folder that does not exist, so new/../../escape.png ends in
    // root. The longer row climbs from docs/new four levels up to "/", which holds for a root two
    // levels deep, such as /tmp/x. The source and open documents are refused even with overwrite
    // set, and picture.png, which is both, gets the source's message.
    const Row rows[] = {
        {"x.png", false, (docs / "x.png").string()},
        {"out/new/x.png", false, (docs / "out" / "new" / "x.png").string()},
        {"../x.png", false, "not saved to " + (root / "x.png").string() + ": " + sentence},
        {"new/../../escape.png", false, "not saved to " + (root / "escape.png").string() + ": " + sentence},
        {"new/../../../../elsewhere/escape.png", false, "not saved to /elsewhere/escape.png: " + sentence},
        {"away/x.png", false, "not saved to " + (root / "elsewhere" / "x.png").string() + ": " + sentence},
        {(root / "workspace" / "y.png").string(), false, (root / "workspace" / "y.png").string()},
        {"picture.png", true, "that is the original; use replace_original: true if the user asked to overwrite it"},
        {"taken.png", false,
         (docs / "taken.png").string() + " exists already; choose another name, or overwrite: true if the user asked"},
        {"taken.png", true, (docs / "taken.png").string()},
        {"clip.mp4", true, open_refusal},
        {"clip-link.mp4", true, open_refusal},
        {"out", true, (docs / "out").string() + " is a folder"},
        {"dir/..", false, (docs / "dir" / "..").string() + " names no file"},
        {"  //server/share/x.png", false, "  //server/share/x.png is on another computer; " + sentence},
        // Any white space before the two slashes, not only ASCII.
        {"\u00a0//server/share/x.png", false, "\u00a0//server/share/x.png is on another computer; " + sentence},
    };
    for (const Row& row : rows) {
        ExportTarget job{
            .path = row.path,
            .source = docs / "picture.png",
            .folder = docs,
            .workspace_folders = {root / "workspace"},
            .overwrite = row.overwrite,
            .source_message = "that is the original; use replace_original: true if the user asked to overwrite it",
            .open_sources = {docs / "picture.png", docs / "clip.mp4"}};
        // The check also makes the folders of an accepted path, so the rows leave their traces in
        // docs for the checks after the loop.
        auto target = check_export_path(job);
        EXPECT_EQ(target ? target->string() : target.error().message(), row.expected) << row.path;
    }
    // The folders of an allowed path are made for the result; a refused one
    // makes none.
    EXPECT_TRUE(fs::is_directory(docs / "out" / "new"));
    ExportTarget outside{.path = "../made/x.png",
                         .source = docs / "picture.png",
                         .folder = docs,
                         .workspace_folders = {},
                         .overwrite = false,
                         .source_message = {},
                         .open_sources = {}};
    // With no workspace folder only docs is allowed, and ../made lies beside it.
    EXPECT_FALSE(check_export_path(outside));
    EXPECT_FALSE(fs::exists(root / "made"));
    // A folder that is both the document's and the workspace's is named once.
    ExportTarget twice{.path = "../x.png",
                       .source = docs / "picture.png",
                       .folder = docs,
                       .workspace_folders = {docs / "", root / "workspace"},
                       .overwrite = false,
                       .source_message = {},
                       .open_sources = {}};
    // docs / "" is the same folder spelled with a trailing slash, so a plain comparison of texts
    // would list it twice.
    EXPECT_EQ(check_export_path(twice).error().message(),
              "not saved to " + (root / "x.png").string() + ": " + sentence);
    // The Files tool's size text: a file reads the same in both.
    EXPECT_EQ(size_text(30'742), "30 KB");
    EXPECT_EQ(size_text(1'048'576), "1.0 MB");
}

}  // namespace
}  // namespace studio
