#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include <QImage>

#include "documents/file_view/file_view.h"
#include "documents/tests/document_fixture.h"
#include "gui/keys/keystroke.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "gui/window.h"
#include "runtime/test_app.h"
#include "test_support/command_line.h"
#include "test_support/temp_dir.h"
#include "theme/preferences.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using runtime::Entity;
using testing::contents;
using testing::DocumentFixture;

TEST(FileView, an_edit_makes_it_unsaved_keeps_a_copy_after_a_pause_and_undoing_it_deletes_the_copy) {
    DocumentFixture f;
    const fs::path file = f.dir.write("notes.txt", "hello\n");
    f.open(file);
    ASSERT_TRUE(f.v().shows_text());
    EXPECT_FALSE(f.v().unsaved());
    EXPECT_EQ(f.text(), "hello\n");
    EXPECT_EQ(f.servers->opened, 1);

    f.type_at(5, "!");
    EXPECT_TRUE(f.v().unsaved());
    f.wait(std::chrono::milliseconds(900));
    EXPECT_FALSE(f.kept->read(file)) << "written one second after the last change";
    f.type_at(6, "?");
    f.wait(std::chrono::milliseconds(900));
    EXPECT_FALSE(f.kept->read(file));
    f.wait(std::chrono::milliseconds(100));
    EXPECT_EQ(f.kept->read(file), "hello!?\n");
    // A notice after each pause of typing, with the text then.
    EXPECT_EQ(f.servers->changes, (std::vector<std::string>{"hello!\n", "hello!?\n"}));

    f.erase(5, 7);
    EXPECT_FALSE(f.v().unsaved());
    EXPECT_FALSE(f.kept->read(file)) << "clean again: the copy goes";
}

// The copy of unsaved work cannot be written (here its folder's parent is a
// file): the document says so and is listed for the question at quit until a
// copy is written again.
TEST(FileView, an_unsaved_copy_that_cannot_be_written_is_told_and_listed_until_one_is) {
    DocumentFixture f;
    const fs::path blocker = f.dir.write("data-full", "");
    f.kept = std::make_shared<const KeptCopies>(blocker / "unsaved");
    const fs::path file = f.dir.write("notes.txt", "hello\n");
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {900, 200});

    f.type_at(5, "!");
    f.wait(FileView::keep_pause);
    ASSERT_TRUE(f.v().unkept_reason());
    EXPECT_NE(f.v().unkept_reason()->find(blocker.string()), std::string::npos) << *f.v().unkept_reason();
    EXPECT_EQ(unkept_documents(f.app), std::vector{f.doc});
    window.draw();
    EXPECT_TRUE(window.exists("unkept-notice"));
    EXPECT_FALSE(window.exists("status-unsaved"));

    // Room again: the next pause writes the copy and the document is no longer listed.
    fs::remove(blocker);
    f.type_at(6, "?");
    f.wait(FileView::keep_pause);
    EXPECT_FALSE(f.v().unkept_reason());
    EXPECT_TRUE(unkept_documents(f.app).empty());
    EXPECT_EQ(f.kept->read(file), "hello!?\n");
    window.draw();
    EXPECT_TRUE(window.exists("status-unsaved"));
}

// What a quit hands over is every document whose kept copy does not hold the
// text shown: typed within the pause, refused, or kept only as it stood
// before the last keystrokes (a keep answering for an older version of the
// text). The mark and the notice go only once the text shown is written.
TEST(FileView, a_document_counts_as_kept_only_once_its_copy_holds_the_text_shown) {
    DocumentFixture f;
    const fs::path blocker = f.dir.write("data-full", "");
    f.kept = std::make_shared<const KeptCopies>(blocker / "unsaved");
    const fs::path file = f.dir.write("notes.txt", "hello\n");
    f.open(file);
    const std::vector<Entity<FileView>> only_it{f.doc};

    f.type_at(5, "!");
    EXPECT_EQ(uncopied_documents(f.app), only_it) << "typed within the pause";
    EXPECT_TRUE(unkept_documents(f.app).empty());
    f.wait(FileView::keep_pause);
    ASSERT_TRUE(f.v().unkept_reason());
    EXPECT_EQ(uncopied_documents(f.app), only_it) << "refused";

    // Room again; the keep of "hello!?" is asked, and "x" typed before it runs.
    fs::remove(blocker);
    f.type_at(6, "?");
    f.app.fake_clock().advance(FileView::keep_pause);
    f.app.run_foreground_until_idle();
    f.type_at(7, "x", false);
    f.app.run_until_idle();
    EXPECT_EQ(f.kept->read(file), "hello!?\n");
    EXPECT_TRUE(f.v().unkept_reason()) << "a copy of an older text cleared the mark";
    EXPECT_EQ(uncopied_documents(f.app), only_it);

    f.wait(FileView::keep_pause);
    EXPECT_EQ(f.kept->read(file), "hello!?x\n");
    EXPECT_FALSE(f.v().unkept_reason());
    EXPECT_TRUE(uncopied_documents(f.app).empty());
    EXPECT_TRUE(unkept_documents(f.app).empty());
}

TEST(FileView, a_kept_copy_is_restored_at_load_never_auto_saved_and_can_be_sent_back) {
    DocumentFixture f;
    f.set_auto_save(theme::AutoSave::AfterPause);
    const fs::path file = f.dir.write("a.md", "on disk\n");
    ASSERT_TRUE(f.kept->keep(file, "typed before the crash\n"));
    f.open(file);
    EXPECT_TRUE(f.v().restored());
    EXPECT_TRUE(f.v().unsaved());
    EXPECT_EQ(f.text(), "typed before the crash\n");
    EXPECT_EQ(f.v().saved_text().to_string(), "on disk\n");
    f.type_at(0, "x");
    f.wait(std::chrono::seconds(2));
    EXPECT_EQ(contents(file), "on disk\n") << "a restored copy is written only when the user saves";

    f.update([](FileView& v, FileView::Cx& cx) { v.discard_restored(cx); });
    f.app.run_until_idle();
    EXPECT_FALSE(f.v().restored());
    EXPECT_FALSE(f.v().unsaved());
    EXPECT_EQ(f.text(), "on disk\n");
    EXPECT_FALSE(f.kept->read(file));

    // A copy equal to the disk is deleted at load and the document opens clean.
    ASSERT_TRUE(f.kept->keep(file, "on disk\n"));
    f.open(file);
    EXPECT_FALSE(f.v().restored());
    EXPECT_FALSE(fs::exists(f.kept->file_for(file)));
}

TEST(FileView, releasing_a_document_with_fresh_edits_keeps_them_at_once) {
    DocumentFixture f;
    const fs::path file = f.dir.write("b.txt", "base");
    f.open(file);
    f.type_at(4, " typed just now");
    f.doc = {};
    f.app.run_until_idle();
    EXPECT_EQ(f.kept->read(file), "base typed just now");
}

// At the program's end every entity still held goes, the document's own
// editor before the document: the edits typed within the pause are kept all
// the same.
TEST(FileView, fresh_edits_are_kept_when_the_program_ends_while_the_document_is_still_held) {
    qm_test::TempDir outside;
    auto kept = std::make_shared<const KeptCopies>(outside.path() / "unsaved");
    Entity<FileView> held;
    fs::path file;
    {
        DocumentFixture f;
        f.kept = kept;
        file = f.dir.write("c.txt", "base");
        f.open(file);
        f.type_at(4, " typed at the end");
        held = f.doc;
    }
    EXPECT_EQ(kept->read(file), "base typed at the end");
}

// An agent swaps the document's folder for a link out of the workspace: the
// save asks as it asks about a change on disk, and only the next one writes.
TEST(FileView, a_save_into_a_folder_swapped_for_a_link_asks_first) {
    DocumentFixture f;
    qm_test::TempDir outside;
    const fs::path file = f.dir.write("sub/subnotes.txt", "one\n");
    f.open(file);
    f.type_at(0, "mine ");
    fs::rename(f.dir.path() / "sub", f.dir.path() / "x");
    fs::create_directory_symlink(outside.mkdir("d"), f.dir.path() / "sub");
    const fs::path away = outside.path() / "d" / "subnotes.txt";
    EXPECT_FALSE(f.save(true));
    EXPECT_EQ(f.v().save_notice(), moved_notice(away, f.v().root()));
    EXPECT_NE(f.v().save_notice().value_or("").find("outside the workspace"), std::string::npos);
    EXPECT_EQ(f.v().save_notice_details(), "Saving now writes " + away.string() + ".");
    EXPECT_FALSE(fs::exists(away));
    EXPECT_EQ(contents(f.dir.path() / "x" / "subnotes.txt"), "one\n");
    EXPECT_TRUE(f.save(true));
    EXPECT_EQ(contents(away), "mine one\n");
    EXPECT_FALSE(f.v().save_notice());
}

TEST(FileView, a_change_on_disk_never_replaces_unsaved_edits_and_follows_the_disk_when_clean) {
    DocumentFixture f;
    const fs::path file = f.dir.write("c.txt", "one\n");
    f.open(file);
    f.dir.write("c.txt", "two, from elsewhere\n");
    f.update([](FileView& v, FileView::Cx& cx) { v.check_disk(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(f.text(), "two, from elsewhere\n");

    f.type_at(0, "mine ");
    f.dir.write("c.txt", "three\n");
    f.update([](FileView& v, FileView::Cx& cx) { v.disk_changed(cx); });
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    EXPECT_EQ(f.text(), "mine two, from elsewhere\n");
    EXPECT_TRUE(f.v().unsaved());

    // The save that follows tells of the change; the next explicit one writes.
    EXPECT_FALSE(f.save(false));
    EXPECT_EQ(f.v().save_notice(), std::string(changed_on_disk_notice));
    EXPECT_EQ(contents(file), "three\n");
    f.set_auto_save(theme::AutoSave::AfterPause);
    f.type_at(0, "!");
    f.wait(std::chrono::seconds(2));
    EXPECT_EQ(contents(file), "three\n") << "no automatic save over a changed-on-disk message";
    EXPECT_TRUE(f.save(true));
    EXPECT_EQ(contents(file), "!mine two, from elsewhere\n");
    EXPECT_FALSE(f.v().save_notice());
    EXPECT_FALSE(f.v().unsaved());
    EXPECT_EQ(f.servers->saved, 1);
}

TEST(FileView, a_deleted_file_is_not_made_again_by_an_automatic_save_but_is_by_an_explicit_one) {
    DocumentFixture f;
    const fs::path file = f.dir.write("d.txt", "x");
    f.open(file);
    f.type_at(1, "y");
    fs::remove(file);
    EXPECT_FALSE(f.save(false));
    EXPECT_EQ(f.v().save_notice(), std::string(gone_notice));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(f.save(true));
    EXPECT_EQ(contents(file), "xy");
}

TEST(FileView, two_racing_saves_write_in_order_and_the_second_reads_the_first_ones_stamp) {
    DocumentFixture f;
    const fs::path file = f.dir.write("e.txt", "0");
    f.open(file);
    f.type_at(1, "1");
    auto first = f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx); });
    f.type_at(2, "2", false);
    auto second = f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx); });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(f.v().saves_in_flight(), 2u);
    auto second_saved = f.app.block_on(*second);
    auto first_saved = f.app.block_on(*first);
    EXPECT_TRUE(first_saved && *first_saved);
    EXPECT_TRUE(second_saved && *second_saved) << "no changed-on-disk report for its own first save";
    EXPECT_EQ(contents(file), "012");
    EXPECT_FALSE(f.v().save_notice());
    EXPECT_EQ(f.v().saves_in_flight(), 0u);
}

TEST(FileView, auto_save_after_a_pause_saves_once_and_an_asked_save_during_a_save_runs_after_it) {
    DocumentFixture f;
    f.set_auto_save(theme::AutoSave::AfterPause);
    const fs::path file = f.dir.write("f.txt", "");
    f.open(file);
    for (int i = 0; i < 10; ++i) {
        f.type_at(static_cast<std::size_t>(i), "k");
        f.wait(std::chrono::milliseconds(500));
        EXPECT_EQ(contents(file), "") << i;
    }
    f.wait(std::chrono::milliseconds(500));
    EXPECT_EQ(contents(file), "kkkkkkkkkk");

    // A save runs; typing asks for an automatic one meanwhile.
    f.type_at(0, "a");
    auto running = f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx); });
    f.type_at(0, "b");
    f.update([](FileView& v, FileView::Cx& cx) { v.autosave(cx); });
    ASSERT_TRUE(running);
    f.app.block_on(*running);
    f.app.run_until_idle();
    EXPECT_EQ(contents(file), "bakkkkkkkkkk") << "the asked save runs once the first applied";
    EXPECT_FALSE(f.v().unsaved());

    f.set_auto_save(theme::AutoSave::Off);
    f.type_at(0, "c");
    f.wait(std::chrono::seconds(2));
    EXPECT_EQ(contents(file), "bakkkkkkkkkk");
}

TEST(FileView, on_focus_loss_saves_when_the_focus_leaves_the_editor_and_not_while_it_stays) {
    DocumentFixture f;
    f.set_auto_save(theme::AutoSave::OnFocusLoss);
    const fs::path file = f.dir.write("focus.txt", "a");
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {400, 200});
    f.v().editor().read(f.app).focus_handle().focus(window.window());
    window.draw();
    f.type_at(1, "b");
    f.select(0, 0);
    window.draw();
    f.app.run_until_idle();
    EXPECT_EQ(contents(file), "a") << "moving the cursor inside the editor saves nothing";
    EXPECT_TRUE(f.v().editor().read(f.app).focus_handle().contains_focused(window.window()));
    gui::FocusHandle elsewhere;
    elsewhere.focus(window.window());
    EXPECT_FALSE(f.v().editor().read(f.app).focus_handle().contains_focused(window.window()));
    window.draw();
    f.app.run_until_idle();
    EXPECT_EQ(contents(file), "ab");
}

// The shared workers held (by readers waiting on something that never
// answers): a save still runs, on the document's own thread.
TEST(FileView, a_save_and_a_kept_copy_are_written_while_every_shared_worker_is_held) {
    DocumentFixture f(runtime::TestApp::Options{.background_threads = 2});
    const fs::path file = f.dir.write("held.txt", "a");
    f.open(file);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) f.app.background().post([released] { released.wait(); });
    f.type_at(1, "b", false);
    auto task = f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx); });
    ASSERT_TRUE(task);
    f.app.run_until([&] { return !task->is_pending(); });
    EXPECT_EQ(contents(file), "ab");
    EXPECT_FALSE(f.v().unsaved());

    f.type_at(2, "c", false);
    f.app.run_foreground_until_idle();
    f.app.fake_clock().advance(FileView::keep_pause);
    EXPECT_TRUE(f.app.run_until([&] { return !f.v().uncopied(f.app); }));
    EXPECT_EQ(f.kept->read(file), "abc");
    release.set_value();
    f.app.run_until_idle();
}

TEST(FileView, a_save_that_cannot_start_says_so_and_clears_it_once_written) {
    DocumentFixture f;
    const fs::path file = f.dir.write("wait.txt", "a");
    f.open(file);
    f.type_at(1, "b");
    // The test application's one thread stands for the place the save runs:
    // left unrun, the save has not started.
    auto task = f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx); });
    ASSERT_TRUE(task);
    f.app.run_foreground_until_idle();
    EXPECT_FALSE(f.v().save_notice());
    f.app.fake_clock().advance(save_start_limit);
    f.app.run_foreground_until_idle();
    EXPECT_EQ(f.v().save_notice(), save_not_started_notice(file));
    EXPECT_TRUE(f.v().unsaved());
    f.app.run_until_idle();
    EXPECT_FALSE(f.v().save_notice());
    EXPECT_EQ(contents(file), "ab");
}

// The tab in front has the keys while its text is read.
TEST(FileView, what_is_typed_before_the_text_is_in_goes_in_with_it_and_is_unsaved) {
    DocumentFixture f;
    const struct {
        const char* name;
        const char* bytes;
        const char* shown;
        bool unsaved;
    } rows[] = {
        {"plain.txt", "hello\n", "abhello\n", true},
        // Not UTF-8: it opens read-only, and the document says what was left out.
        {"lossy.txt", "caf\xE9", nullptr, false},
    };
    for (const auto& row : rows) {
        const fs::path file = f.dir.write(row.name, row.bytes);
        f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(
                cx, DocumentOptions{.path = file, .home = documents::InWorkspace{f.dir.path()}, .kept = f.kept});
        });
        ASSERT_TRUE(std::holds_alternative<content::Loading>(f.v().content())) << row.name;
        f.type_at(0, "ab", false);
        f.app.run_until_idle();
        ASSERT_TRUE(f.v().shows_text()) << row.name;
        EXPECT_EQ(f.v().unsaved(), row.unsaved) << row.name;
        if (row.shown) {
            EXPECT_EQ(f.text(), row.shown) << row.name;
            EXPECT_FALSE(f.v().save_notice()) << row.name;
        } else {
            EXPECT_EQ(f.text().find("ab"), std::string::npos) << row.name;
            EXPECT_EQ(f.v().save_notice(), std::string(typed_while_loading_notice)) << row.name;
        }
        EXPECT_EQ(contents(file), row.bytes) << row.name;
    }
}

// A click where the text is about to show, in a tab whose file is slow to
// read: what is typed right after it goes in with the text.
TEST(FileView, a_click_on_a_file_still_read_gives_the_keys_to_its_editor) {
    // The test application's background jobs, the read among them, wait
    // until the test runs them.
    DocumentFixture f;
    const fs::path file = f.dir.write("slow.txt", "hello\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(cx,
                        DocumentOptions{.path = file, .home = documents::InWorkspace{f.dir.path()}, .kept = f.kept});
    });
    gui::Window window(f.app, gui::AnyView(f.doc),
                       gui::WindowOptions{.title = "Test", .size = {640, 240}, .centered = false, .headless = true});
    f.app.run_foreground_until_idle();
    window.draw_frame();
    ASSERT_TRUE(std::holds_alternative<content::Loading>(f.v().content()));
    const gui::FrameNode* waiting = window.frame().find("document-loading");
    ASSERT_TRUE(waiting);
    const QPointF at = waiting->bounds.center();
    window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
    window.dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
    for (const char* key : {"a", "b"}) {
        gui::Keystroke stroke;
        stroke.key = key;
        stroke.key_char = key;
        window.dispatch_keystroke(stroke, QString::fromLatin1(key));
    }
    f.app.run_foreground_until_idle();
    EXPECT_TRUE(f.v().editor().read(f.app).focus_handle().is_focused(window));
    f.app.run_until_idle();
    ASSERT_TRUE(f.v().shows_text());
    EXPECT_EQ(f.text(), "abhello\n");
    EXPECT_TRUE(f.v().unsaved());
}

TEST(FileView, a_newer_load_cancels_the_older_one_and_loads_decide_the_content) {
    DocumentFixture f;
    const fs::path file = f.dir.write("g.txt", "text");
    f.open(file);
    f.update([](FileView& v, FileView::Cx& cx) {
        v.reload(cx);
        v.reload(cx);
    });
    f.app.run_until_idle();
    EXPECT_EQ(f.servers->opened, 2) << "the first open and the second reload; the overtaken one never applied";

    // Grown past the limit: the large view, with the editor kept.
    f.dir.write("g.txt", std::string(text_limit + 1, 'x'));
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.app.run_until_idle();
    EXPECT_TRUE(std::holds_alternative<content::LargeFile>(f.v().content()));

    f.open(f.dir.mkdir("folder"));
    ASSERT_TRUE(std::holds_alternative<content::Failed>(f.v().content()));
    EXPECT_EQ(std::get<content::Failed>(f.v().content()).message, "Not a regular file");

    f.open(f.dir.write("bad.txt", "caf\xE9"));
    EXPECT_TRUE(f.v().read_only());
    EXPECT_FALSE(f.update([](FileView& v, FileView::Cx& cx) { return v.save(true, cx).has_value(); }));

    // A document closed while it loads applies nothing.
    f.open(file);
    f.update([](FileView& v, FileView::Cx& cx) { v.reload(cx); });
    f.doc = {};
    f.app.run_until_idle();
}

TEST(FileView, change_marks_follow_the_staged_copy_and_the_edits) {
    DocumentFixture f;
    const fs::path& root = f.dir.path();
    const fs::path file = f.dir.write("src/lib.rs", "a\nb\nc\n");
    ASSERT_EQ(std::system(("cd " + root.string() + " && git init -q && git add src/lib.rs").c_str()), 0);
    f.open(file);
    f.wait(FileView::marks_pause);
    ASSERT_TRUE(f.v().staged_text());
    EXPECT_TRUE(f.v().line_marks()->empty());

    f.type_at(2, "B");
    f.wait(FileView::marks_pause);
    EXPECT_EQ(*f.v().line_marks(), (std::vector<LineMark>{{1, LineMarkKind::Modified}}));
    EXPECT_EQ(f.v().relative_path(), "src/lib.rs");

    // Staged from a terminal: the staged copy is read again and the mark goes.
    ASSERT_TRUE(f.save(true));
    ASSERT_EQ(std::system(("cd " + root.string() + " && git add src/lib.rs").c_str()), 0);
    f.update([](FileView& v, FileView::Cx& cx) { v.reload_staged_text(cx); });
    f.app.run_until_idle();
    f.wait(FileView::marks_pause);
    EXPECT_TRUE(f.v().line_marks()->empty());

    // Staged with its byte-order mark, shown without it: no line differs.
    const fs::path marked = f.dir.write("src/marked.txt",
                                        "\xEF\xBB\xBF"
                                        "first\nsecond\n");
    ASSERT_EQ(std::system(("cd " + root.string() + " && git add src/marked.txt").c_str()), 0);
    f.open(marked);
    f.wait(FileView::marks_pause);
    ASSERT_TRUE(f.v().has_bom());
    ASSERT_TRUE(f.v().staged_text());
    EXPECT_TRUE(f.v().line_marks()->empty());
    f.open(file);

    // Blame of a file git has no commit for: a notice and the gutter off.
    f.update([](FileView& v, FileView::Cx& cx) { v.toggle_blame(cx); });
    f.app.run_until_idle();
    EXPECT_FALSE(f.v().blame_shown());
    ASSERT_TRUE(f.v().blame_notice());
    EXPECT_TRUE(f.v().blame_notice()->starts_with("No blame: "));
}

TEST(FileView, a_line_asked_for_while_loading_is_gone_to_once_the_text_is_in_and_the_position_counts_utf16) {
    DocumentFixture f;
    const fs::path file = f.dir.write("h.txt",
                                      "zero\n\xF0\x9F\x98\x80"
                                      "ab\ntwo\n");
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        auto view =
            FileView(cx, DocumentOptions{.path = file, .home = documents::InWorkspace{f.dir.path()}, .kept = f.kept});
        return view;
    });
    f.update([](FileView& v, FileView::Cx& cx) { v.go_to_line(1, std::nullopt, cx); });
    EXPECT_EQ(f.v().pending_line(), 1u);
    f.app.run_until_idle();
    EXPECT_FALSE(f.v().pending_line());
    f.update([](FileView& v, FileView::Cx& cx) { v.go_to_line(1, 2, cx); });
    auto position = f.v().lsp_position(f.app);
    EXPECT_EQ(position.line, 1u);
    EXPECT_EQ(position.character, 3u);
    EXPECT_EQ(position.uri, "file://" + file.string());
}

TEST(FileView, draws_its_notices_over_the_editor) {
    DocumentFixture f;
    const fs::path file = f.dir.write("restored.txt", "# Title\n\nOn disk.\n");
    ASSERT_TRUE(f.kept->keep(file, "# Title\n\nTyped before the program ended.\n"));
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {640, 240});
    window.draw();
    EXPECT_TRUE(window.exists("restored-notice"));
    EXPECT_TRUE(window.exists("discard-restored"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_restored.png").string()));
    EXPECT_EQ(window.text("restored-notice"), "Restored unsaved changes");
    window.click("discard-restored");
    f.app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("restored-notice"));
    EXPECT_EQ(f.text(), "# Title\n\nOn disk.\n");
}

// A file is drawn once a frame laid it out after it opened, not before:
// drawing is where a file may hold the window, and one in front that held
// it at the last start is not opened again by itself.
TEST(FileView, a_file_is_drawn_once_a_frame_laid_it_out_after_it_opened) {
    DocumentFixture f;
    const fs::path file = f.dir.write("cells.csv", "a,b\n1,2\n");
    f.open(file);
    EXPECT_TRUE(f.doc.read(f.app).opened(f.app));
    EXPECT_FALSE(f.doc.read(f.app).drawn());
    gui::testing::TestWindow window(f.app, f.doc, {640, 240});
    window.draw();
    EXPECT_TRUE(f.doc.read(f.app).drawn());
}

// A table's cells are read in the background after the text is in: the
// frame before them lays out an empty grid, and only the one that lays out
// the cells has drawn the file, so a start killed while they hold the
// window does not open the file again.
TEST(FileView, a_rendering_read_in_the_background_is_drawn_once_a_frame_laid_out_what_it_read) {
    DocumentFixture f;
    const fs::path file = f.dir.write("cells.csv", "a,b\n1,2\n");
    f.open(file, {}, true, false);
    ASSERT_TRUE(f.app.run_until([&] { return f.v().opened(f.app); }));
    ASSERT_TRUE(f.v().shows_rendering());
    gui::Window window(
        f.app, gui::AnyView(f.doc),
        gui::WindowOptions{
            .title = "Test", .size = {640, 240}, .centered = false, .rem_size = 16.0f, .headless = true});
    window.draw_frame();
    EXPECT_FALSE(f.v().drawn()) << "the cells are still being read";
    f.app.run_until_idle();
    window.draw_frame();
    ASSERT_TRUE(window.frame().find("table-grid"));
    EXPECT_TRUE(f.v().drawn());
}

// A keep that failed after this copy (a full disk at the quit) left it
// marked: it is told as an older copy, with when it was kept.
TEST(FileView, an_older_kept_copy_is_told_as_older_with_its_time) {
    DocumentFixture f;
    const fs::path file = f.dir.write("older.txt", "On disk.\n");
    ASSERT_TRUE(f.kept->keep(file, "Typed first.\n"));
    ASSERT_EQ(::chmod(f.kept->file_for(file).c_str(), 0400), 0);
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {900, 240});
    window.draw();
    const std::string told = window.text("restored-notice");
    EXPECT_TRUE(told.starts_with("Restored an older copy (kept ")) << told;
    EXPECT_TRUE(told.ends_with("); later changes were lost")) << told;
    EXPECT_EQ(f.text(), "Typed first.\n");
}

TEST(FileView, the_braces_give_the_editor_its_folds_after_a_pause_and_they_follow_edits) {
    DocumentFixture f;
    f.open(f.dir.write("a.rs", "fn a() {\n    x();\n    y();\n}\n// {\nlet s = \"{\";\n"));
    auto candidates = [&] { return f.v().editor().read(f.app).fold_candidates(); };
    f.wait(FileView::folds_pause);
    EXPECT_EQ(candidates(), (std::vector<editor::Fold>{{0, 3}}));

    // Typing waits out the pause, and the candidates move with the lines meanwhile.
    f.type_at(9, "    z();\n");
    EXPECT_EQ(candidates(), (std::vector<editor::Fold>{{0, 4}}));
    f.type_at(0, "\n", false);
    f.wait(FileView::folds_pause);
    EXPECT_EQ(candidates(), (std::vector<editor::Fold>{{1, 5}}));

    // With folding off in the preferences there are none.
    theme::Preferences preferences;
    preferences.editor.folding = false;
    f.app.set_global(preferences);
    f.wait(FileView::folds_pause);
    EXPECT_TRUE(candidates().empty());
}

TEST(FileView, what_is_not_text_shows_an_empty_state_that_says_why) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* id;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"gone.txt", "", "document-failed", "Could not open file"},
    };
    for (const Case& c : cases) {
        DocumentFixture f;
        const fs::path path = f.dir.path() / c.name;
        if (!c.bytes.empty()) f.dir.write(c.name, c.bytes);
        f.open(path);
        gui::testing::TestWindow window(f.app, f.doc, {400, 300});
        f.app.run_until_idle();
        window.draw();
        ASSERT_TRUE(window.exists(c.id)) << c.name;
        EXPECT_EQ(window.text("empty-state-title"), c.title) << c.name;
    }
}

}  // namespace
}  // namespace documents
