/*
 * Runs a video document as the studio does, from opening through shown frames, thumbnails and
 * exports to closing, with background work driven by a test app. A test usually makes an Opened,
 * waits in open() for the frame times or a failure, commits an edit if it needs one and then waits
 * for the state it expects. Exports come back through a receiver apart from the document, so their
 * outcome can be awaited even after the document is gone. The tests also cover what agents are
 * told through the control methods.
 */
#include "studio_video/video_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <semaphore>

#include "control/registry.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "studio/control.h"
#include "studio_picture/picture_document.h"
#include "studio_video/tests/fixtures.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace studio {
namespace {

// The app is declared before the document because members are built in that order and destroyed in
// reverse: the document needs the app to open and is let go before it.
struct Opened {
    runtime::TestApp app;
    runtime::Entity<VideoDocument> doc;
    explicit Opened(const fs::path& path, runtime::TestApp::Options options = {})
        : app(options), doc(open_video_document(app, path, 7)) {}
    // Reads the document afresh at each call, so a condition polled by run_until sees the current
    // state.
    const VideoWork& work() { return *doc.read(app).work; }
    // Waits for either ending, so that a file that can't be opened doesn't use up the whole wait.
    // An ASSERT that fails here leaves only this helper; the calling test goes on.
    void open() {
        ASSERT_TRUE(app.run_until(
            [&] { return !work().frame_times.empty() || std::holds_alternative<OpenFailed>(work().source); }));
    }
    // Records the edit in the history and then reports the change, both within one update. The
    // label is the same whatever the edit holds.
    void commit(VideoEdit edit) {
        doc.update(app, [&](VideoDocument& d) {
            d.history.record("crop", std::move(edit));
            d.edit_changed(app.now());
        });
    }
};

TEST(VideoDocument, opens_with_its_facts_and_then_its_frame_times) {
    QM_NEED_FIXTURES();
    Opened o(fx.colon);
    // Nothing has driven the app yet, so the document is still opening. An export is refused on
    // the spot and a frame request leaves nothing pending.
    EXPECT_TRUE(std::holds_alternative<Opening>(o.work().source));
    EXPECT_EQ(start_export(o.doc, fx.folder / "x.mp4", {}, o.app).error().message(), "the video is not open yet");
    request_frame(o.doc, 0, o.app);
    EXPECT_FALSE(o.work().pending);
    o.open();
    const VideoProbe* probe = o.work().probe();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, 320u);
    EXPECT_EQ(o.work().frame_times.size(), 60u);
    ASSERT_TRUE(o.doc.read(o.app).facts);
    EXPECT_EQ(o.doc.read(o.app).facts->frames, 60u);
    EXPECT_FALSE(has_unsaved_changes(o.doc.read(o.app)));
}

TEST(VideoDocument, a_file_that_is_no_video_fails_with_its_reason) {
    qm_test::TempDir dir;
    Opened o(dir.write("notes.mp4", "hello"));
    o.open();
    const auto* failed = std::get_if<OpenFailed>(&o.work().source);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->text.empty());
    EXPECT_TRUE(o.work().frame_times.empty());
}

// The agents' calls about a file whose opening failed meet that opening's
// error, and the list marks it, so that no agent waits for it to open.
TEST(VideoDocument, an_agent_is_told_why_a_file_did_not_open) {
    qm_test::TempDir dir;
    const fs::path clip = dir.write("empty.mp4", "");
    Opened o(clip);
    register_control_methods(o.app,
                             [](std::int64_t, const std::optional<fs::path>&) { return std::vector<fs::path>(); });
    o.open();
    // The length is given because the literal holds zero bytes, at which a string made from the
    // pointer alone would end. The header breaks off after 18 bytes, so the picture fails to open.
    const fs::path shot = dir.write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18));
    auto picture = open_image_document(o.app, shot, 7);
    ASSERT_TRUE(o.app.run_until([&] { return picture.read(o.app).open_error.has_value(); }));
    // Drives the app until the reply is ready, as the method may finish later than the call. A
    // reply dropped without a value becomes an error of its own, which the comparison of messages
    // below tells apart from the expected one.
    const auto call = [&](std::string method, base::Json params) -> base::Result<base::Json> {
        auto outcome = control::call_method(std::move(method), std::move(params), o.app);
        o.app.run_until([&] { return outcome.reply.is_ready(); });
        auto taken = outcome.reply.take();
        if (!taken) return base::fail("no answer");
        return std::move(*taken);
    };
    // The expected text is built from the error the document itself holds, so the test doesn't
    // depend on a decoder's wording.
    const std::string video_error = "the video could not be opened: " + *o.doc.read(o.app).open_error;
    const std::string picture_error = "the picture could not be opened: " + *picture.read(o.app).open_error;
    // Two files by three methods make six calls, and the answer must be the opening's error
    // whichever method asked.
    for (const auto& [file, error] : {std::pair{"empty.mp4", video_error}, std::pair{"cut.png", picture_error}}) {
        for (const auto& [method, extra] :
             {std::pair{"studio.get", base::Json::object()}, std::pair{"studio.edit", base::Json{{"reset", true}}},
              std::pair{"studio.export", base::Json{{"path", "out.png"}}}}) {
            base::Json params = extra;
            params["project_id"] = 7;
            params["file"] = file;
            auto answer = call(method, params);
            ASSERT_FALSE(answer) << method << " " << file;
            EXPECT_EQ(answer.error().message(), error) << method;
        }
    }
    EXPECT_EQ(video_error.find("still opening"), std::string::npos);
    auto listed = call("studio.list", base::Json{{"project_id", 7}});
    ASSERT_TRUE(listed);
    const base::Json& open = (*listed)["open"];
    ASSERT_EQ(open.size(), 2u);
    // The list is expected in the order of opening: the video first, then the picture.
    EXPECT_EQ(open[0]["failed"], *o.doc.read(o.app).open_error);
    EXPECT_EQ(open[1]["failed"], *picture.read(o.app).open_error);
}

TEST(VideoDocument, the_shown_frame_is_decoded_once_and_drawn_again_for_a_new_edit) {
    QM_NEED_FIXTURES();
    Opened o(fx.plain);
    o.open();
    // The two times are 0.00005 s apart and count as one wanted frame, hence a single decode
    // below.
    request_frame(o.doc, 1.0, o.app);
    request_frame(o.doc, 1.00005, o.app);
    o.app.advance_clock(std::chrono::milliseconds(100));
    ASSERT_TRUE(o.app.run_until([&] { return o.work().frame.has_value(); }));
    EXPECT_EQ(o.work().decodes, 1u);
    EXPECT_EQ(o.work().frame->image.width, 320u);
    // The shown picture is the wanted one: the request is cleared.
    request_frame(o.doc, 1.0, o.app);
    EXPECT_FALSE(o.work().pending);
    VideoEdit cropped;
    cropped.crop = Rect{0, 0, 100, 50};
    o.commit(cropped);
    request_frame(o.doc, 1.0, o.app);
    ASSERT_TRUE(o.app.run_until([&] { return o.work().frame->edit == cropped; }));
    // The edit changes only how the decoded picture is composed, so the decode count stays at 1
    // while the shown width goes from 320 to 100.
    EXPECT_EQ(o.work().decodes, 1u);
    EXPECT_EQ(o.work().frame->image.width, 100u);
    // The picture replaced by the cropped one is handed over once as retired. The lambda names a
    // reference as its return type; otherwise it would return a copy of the document and the list
    // would be taken from that copy.
    EXPECT_EQ(take_retired_images(o.doc.update(o.app, [](VideoDocument& d) -> VideoDocument& { return d; })).size(),
              1u);
}

TEST(VideoDocument, thumbnails_come_in_by_quarter_seconds_and_the_nearest_stands_in) {
    QM_NEED_FIXTURES();
    Opened o(fx.turned);
    o.open();
    // Times become quarter-second keys, 0 for 0 s and 1 for 0.25 s, and the repeated 0 is wanted
    // once.
    request_thumbnails(o.doc, {0, 0, 0.25}, o.app);
    EXPECT_EQ(o.work().wanted_thumbnails, (std::vector<std::int64_t>{0, 1}));
    ASSERT_TRUE(o.app.run_until([&] { return o.work().thumbnails.size() == 2; }));
    const auto& first = o.work().thumbnails.at(0);
    ASSERT_TRUE(first);
    // The turned video is upright: 112 high and 112 * 9 / 16 = 63 wide.
    EXPECT_EQ(first->height, 112u);
    EXPECT_EQ(first->width, 63u);
    // 2.25 s is key 9, eight away from the nearest thumbnail at key 1, and still gets it. 2.5 s is
    // key 10, nine away, and gets none.
    EXPECT_TRUE(thumbnail_at(o.doc.read(o.app), 2.25));
    EXPECT_FALSE(thumbnail_at(o.doc.read(o.app), 2.5));
}

TEST(VideoDocument, the_thumbnail_cache_keeps_the_wanted_keys) {
    VideoWork work;
    work.wanted_thumbnails = {0, 1};
    std::vector<std::pair<std::int64_t, std::optional<media::SurfaceFrame>>> batch;
    // Odd numbers stay positive and even ones turn negative: 0, 1, -2, 3, -4 and so on up to 309.
    // The 310 keys differ, so ten must go to reach 300. The wanted 0 and 1 come in first and lie
    // in the middle of the range, so dropping the oldest or the lowest keys would lose them.
    for (std::int64_t k = 0; k < 310; ++k) batch.emplace_back(k * (k % 2 ? 1 : -1), std::nullopt);
    add_thumbnails(work, std::move(batch));
    EXPECT_EQ(work.thumbnails.size(), 300u);
    EXPECT_TRUE(work.thumbnails.contains(0));
    EXPECT_TRUE(work.thumbnails.contains(1));
    EXPECT_FALSE(work.thumbnails.contains(309));
}

TEST(VideoDocument, an_export_is_recorded_and_a_second_one_refused_meanwhile) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    Opened o(fx.plain);
    o.open();
    VideoEdit edit;
    edit.segments = {{0, 1, 1}};
    o.commit(edit);
    EXPECT_TRUE(has_unsaved_changes(o.doc.read(o.app)));
    auto run = start_export(o.doc, dir.path() / "first.mp4", {}, o.app);
    ASSERT_TRUE(run);
    // The second export is refused by start_export itself while the first still runs, rather than
    // later through an outcome.
    EXPECT_EQ(start_export(o.doc, dir.path() / "second.mp4", {}, o.app).error().message(), "an export is under way");
    // The edit changed during the run is not the one exported.
    VideoEdit later;
    o.commit(later);
    // No value means the minute ran out; the outcome inside may still be an error text.
    const auto got = o.app.block_on(*run, std::chrono::seconds(60));
    ASSERT_TRUE(got);
    const ExportResult& result = *got;
    ASSERT_TRUE(std::holds_alternative<ExportOutcome>(result)) << std::get<std::string>(result);
    EXPECT_TRUE(fs::exists(dir.path() / "first.mp4"));
    EXPECT_FALSE(o.work().export_run);
    // The edit noted is the one the run began with, not the one committed meanwhile, so the later
    // change isn't taken as exported.
    EXPECT_EQ(o.work().exported_edit, edit);
    ASSERT_TRUE(o.work().last_export);
}

// Whole contents are compared, so even a rewrite of the same length would show.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whatever door the destination came through (the file dialog's "replace
// it?" answered Yes, an agent's overwrite): the video edited and every other
// document open in the studio stay as they are.
TEST(VideoDocument, an_export_onto_the_source_or_another_open_documents_file_is_refused) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    const fs::path victim = dir.path() / "victim.mp4";
    const fs::path other = dir.path() / "other.mp4";
    fs::copy_file(fx.plain, victim);
    fs::copy_file(fx.plain, other);
    // The link has another name but leads to the edited video, so comparing the paths as text
    // would miss it.
    fs::create_symlink(victim, dir.path() / "to-victim.mp4");
    const std::string original = bytes_of(victim);
    Opened o(victim);
    auto also_open = open_video_document(o.app, other, 7);
    o.open();
    VideoEdit edit;
    edit.segments = {{0, 1, 1}};
    o.commit(edit);
    const std::string own = "that is the video being edited, and a video is never written over; export into a new file";
    const std::pair<fs::path, std::string> rows[] = {
        {victim, own},
        {dir.path() / "to-victim.mp4", own},
        {other, "other.mp4 is open in Studio, and what is open there is never written over; export into a new file"},
    };
    for (const auto& [destination, told] : rows) {
        SCOPED_TRACE(destination.string());
        // The run itself starts: the refusal needs a look at the destination, which belongs to the
        // export's first step, and so arrives as its outcome.
        auto run = start_export(o.doc, destination, {}, o.app);
        ASSERT_TRUE(run);
        const auto got = o.app.block_on(*run, std::chrono::seconds(60));
        ASSERT_TRUE(got);
        ASSERT_TRUE(std::holds_alternative<std::string>(*got));
        EXPECT_EQ(std::get<std::string>(*got), told);
    }
    EXPECT_EQ(bytes_of(victim), original);
    EXPECT_EQ(bytes_of(other), original);
    // A refused export must not mark the edit as exported.
    EXPECT_TRUE(has_unsaved_changes(o.doc.read(o.app)));
}

// An export into a drive's folder looks at that folder on the drive's own
// thread: while that thread is busy nothing is made there and the shared
// workers still take other jobs; once it is free the export goes on to the
// end. The checked build stops at any look at the drive from a shared worker.
TEST(VideoDocument, an_export_onto_a_drive_looks_there_on_the_drive_s_own_thread) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    // The declared root is made free of links, since the temporary folder's own path may lead
    // through one.
    const fs::path nas = fs::canonical(dir.path()) / "nas";
    fs::create_directories(nas);
    Opened o(fx.plain, {.background_threads = 2});
    o.open();
    platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
    // Shared with the posted job, so the semaphore outlives this test's scope if the job still
    // waits on it.
    auto busy = std::make_shared<std::binary_semaphore>(0);
    // Holds the thread of lane "box", the lane declared for the drive above, until the release
    // below.
    remote::drive_look_threads(o.app)->post("box", [busy] { busy->acquire(); });
    auto run = start_export(o.doc, nas / "cut.mp4", {}, o.app);
    auto other = o.app.background().spawn([] { return 7; });
    const auto answered = o.app.block_on(other, std::chrono::seconds(60));
    // Both facts are gathered while the lane is still held and checked after its release, so a
    // wrong one doesn't keep that thread waiting.
    const bool nothing_made = fs::is_empty(nas);
    busy->release();
    EXPECT_EQ(answered, 7);
    EXPECT_TRUE(nothing_made);
    ASSERT_TRUE(run);
    const auto got = o.app.block_on(*run, std::chrono::seconds(60));
    // The declared drives are set outside the test app, so they are cleared before the checks on
    // the outcome, where a failing ASSERT would leave the test at once.
    platform::set_declared_drives({});
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<ExportOutcome>(*got)) << std::get<std::string>(*got);
    EXPECT_EQ(std::get<ExportOutcome>(*got).path, nas / "cut.mp4");
    EXPECT_TRUE(fs::exists(nas / "cut.mp4"));
}

TEST(VideoDocument, stopping_an_export_records_it_and_leaves_no_file) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    Opened o(fx.plain);
    o.open();
    auto run = start_export(o.doc, dir.path() / "stopped.mp4", {}, o.app);
    ASSERT_TRUE(run);
    o.doc.update(o.app, [](VideoDocument& d) { stop_export(d); });
    const auto got = o.app.block_on(*run, std::chrono::seconds(60));
    ASSERT_TRUE(got);
    const ExportResult& result = *got;
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "Stopped.");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(o.work().exported_edit, VideoEdit{});
    // A new export is accepted, which shows that the stopped run was cleared from the document.
    EXPECT_TRUE(start_export(o.doc, dir.path() / "again.mp4", {}, o.app));
}

// A document closed while its export renders goes at once: the render is
// told to stop and let go, never waited for on the window's thread (a frame
// written to a drive that stopped answering can hold it for minutes), and
// once it stops it removes its own temporary file.
TEST(VideoDocument, closing_in_the_middle_of_an_export_waits_for_no_frame_and_leaves_no_file) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    std::atomic<bool> rendering{false};
    std::atomic<bool> let_go{false};
    std::atomic<bool> waited_out{false};
    std::binary_semaphore go(0);
    // The hook runs on the rendering thread, so it shares atomics and a semaphore with the test.
    // The first frame reports itself and waits; once let_go is set, later frames pass straight
    // through.
    set_before_frame_for_tests([&] {
        if (let_go) return;
        rendering = true;
        // A close that joined the render would wait here until this gives up.
        if (!go.try_acquire_for(std::chrono::seconds(30))) waited_out = true;
    });
    Opened o(fx.plain);
    o.open();
    auto run = start_export(o.doc, dir.path() / "closed.mp4", {}, o.app);
    ASSERT_TRUE(run);
    // The close must come while a frame is held, so the test goes on only when the hook has
    // reported one.
    ASSERT_TRUE(o.app.run_until([&] { return rendering.load(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(fs::is_empty(dir.path())) << "the temporary file is there while it renders";
    { runtime::Entity<VideoDocument> closing = std::move(o.doc); }
    o.app.run_until_idle();
    EXPECT_FALSE(waited_out) << "the close waited for the render";

    // Set before the release, so that the render isn't held again at a following frame.
    let_go = true;
    go.release();
    const bool removed = o.app.run_until([&] { return fs::is_empty(dir.path()); }, std::chrono::seconds(60));
    const auto got = o.app.block_on(*run, std::chrono::seconds(60));
    // The hook refers to locals of this test, so it is taken out after the render's outcome and
    // before they go out of scope.
    set_before_frame_for_tests({});
    EXPECT_TRUE(removed) << "the stopped export left its temporary file";
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<std::string>(*got));
    EXPECT_EQ(std::get<std::string>(*got), "Stopped.");
}

TEST(VideoDocument, the_agents_get_frames_as_png) {
    QM_NEED_FIXTURES();
    Opened o(fx.plain);
    o.open();
    auto png = o.app.block_on(o.doc.read(o.app).frame(0.5, false, 100, o.app));
    // The outer value is missing when the wait runs out; the inner one holds an error when the
    // frame could not be made.
    ASSERT_TRUE(png && *png) << (png ? png->error().with_causes() : "not done");
    // A PNG file begins with one other byte, followed by these three letters.
    EXPECT_EQ((*png)->substr(1, 3), "PNG");
}

}  // namespace
}  // namespace studio
