/*
 * Opens studio windows in a test app and takes them through drawing, editing, closing, quitting
 * and reopening. The windows share one registry, a global of the app keyed by canonical path, and
 * the fixture's helpers go through it to reach a window, its view and its document. Edits live in
 * the document's history until they are exported, and that unexported state is what closing,
 * quitting and keeping react to. The order inside a test matters: pending work has to run before
 * its result is read, and a frame has to be drawn before elements are looked up in it.
 */
#include "workspace/companion/studio_window.h"

#include <QWidget>

#include <fstream>

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel/window_chats.h"
#include "files/file_ops.h"
#include "gui/window.h"
#include "store/kept_typing.h"
#include "store/sessions.h"
#include "studio/document.h"
#include "studio_picture/encode.h"
#include "studio_picture/picture_document.h"
#include "workspace/app/app_actions.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/tests/companion_windows_fixture.h"
#include "workspace/root/actions.h"
#include "workspace/root/window_close.h"
#include "workspace/screen/file_hosts.h"

namespace workspace::studio_window {
namespace {

TEST(StudioWindowRules, pictures_are_told_by_their_extension_and_the_rest_open_as_videos) {
    // Both checks ignore case, as `photo.JPG` shows, and go by the last extension, so `a.b.png`
    // counts as a png.
    for (const char* name : {"photo.JPG", "a.b.png", "scan.TIFF", "favicon.ico"}) {
        EXPECT_TRUE(studio::is_picture_path(name));
        EXPECT_TRUE(files::is_studio_picture(name));
    }
    // The kinds the studio reads but does not write open as pictures too.
    for (const char* name : {"render.EXR", "a.qoi", "b.ff", "c.farbfeld", "d.pam", "e.ppm", "sky.hdr", "tex.dds"}) {
        EXPECT_FALSE(studio::is_picture_path(name)) << name;
        EXPECT_TRUE(files::is_studio_picture(name)) << name;
    }
    // `.png` and `png` have no extension at all, the last extension of `shot.png.bak` is `bak`,
    // and `a.avif` is a kind that neither check accepts.
    for (const char* name : {"clip.mp4", "notes.txt", ".png", "png", "..", "shot.png.bak", "a.avif"}) {
        EXPECT_FALSE(studio::is_picture_path(name)) << name;
        EXPECT_FALSE(files::is_studio_picture(name)) << name;
    }
}

TEST(StudioWindowRules, the_note_tells_the_agent_what_it_edits_and_with_which_tools) {
    const StudioChatTexts picture = studio_chat_texts("/work/shots/screen.png", StudioMedia::Picture);
    EXPECT_EQ(picture.title, "Edit screen.png with an agent");
    EXPECT_EQ(picture.note,
              "[Quillmarch Studio] The user is editing the picture /work/shots/screen.png in Studio, beside this chat. "
              "Change it only with the studio_* tools: studio_get to look at it, studio_edit to change it (each change "
              "shows to the user at once and can be undone). Save with studio_export only when the user asks; never "
              "edit the file by other means.");
    EXPECT_EQ(picture.hint, "Describe the edit: crop to the dialog, blur the email, add a title…");
    // A video's note differs in more than the noun: it also tells the agent to pass `at`, because
    // a look at a video needs a moment in time. The hint differs too, while the text of the empty
    // chat is shared.
    const StudioChatTexts video = studio_chat_texts("/work/clip.mp4", StudioMedia::Video);
    EXPECT_NE(video.note.find("the video /work/clip.mp4 in Studio"), std::string::npos);
    EXPECT_NE(video.note.find("studio_get to look at it (with `at` for the moments to see), studio_edit"),
              std::string::npos);
    EXPECT_EQ(video.hint, "Describe the edit: cut the loading, speed up the build, label each step…");
    EXPECT_EQ(video.empty_text, picture.empty_text);
}

// Adds to the companion fixture the ways to reach a studio window by its file's path. Each helper
// looks the window up again on every call, so it keeps working after a window was closed and
// another one opened for the same file.
class StudioWindowTest : public testing::CompanionWindowsTest {
protected:
    // Writes a real PNG of 20 by 10 pixels, so the picture editor has something it can decode. The
    // stream is a temporary that ends with its statement, so the bytes are flushed before the path
    // is returned.
    std::filesystem::path make_picture(const std::string& name) {
        const auto path = data.path() / "pictures" / name;
        std::filesystem::create_directories(path.parent_path());
        studio::Picture picture(20, 10);
        std::ofstream(path, std::ios::binary) << *studio::encode_picture(picture, studio::Format::Png, 85, false);
        return path;
    }
    // Builds the key from the canonical path, so different spellings of a path find the same
    // entry. Gives null when no registry exists yet or no window is open for the file. The pointer
    // leads into the registry's map, so fetch it again after a window has closed.
    const StudioWindows::Entry* entry(const std::filesystem::path& path) {
        const auto* registry = app.try_global<StudioWindows>();
        if (!registry) return nullptr;
        auto it = registry->by_path.find(StudioWindows::key(canonical_or_given(path)));
        return it == registry->by_path.end() ? nullptr : &it->second;
    }
    // The registry's handle has to be upgraded before use; the result is an empty entity when
    // there is no entry, which callers can test for.
    runtime::Entity<StudioWindow> view_of(const std::filesystem::path& path) {
        const StudioWindows::Entry* found = entry(path);
        return found ? found->view.upgrade() : runtime::Entity<StudioWindow>{};
    }
    // Checks nothing: the file must have an open window, or this dereferences null.
    gui::Window& window_of(const std::filesystem::path& path) { return *find_companion_window(entry(path)->window_id); }
    // Records one history step that halves the picture from 20 by 10 to 10 by 5. The new edit
    // starts as a copy of the current one, so earlier changes stay in it. Nothing is written to
    // the file; the window just has something unexported. It works for picture windows only, as
    // std::get throws for another kind of editor.
    void edit(const std::filesystem::path& path) {
        auto view = view_of(path);
        const auto& image = std::get<StudioWindow::Image>(view.read(app).editor());
        image.editor.read(app).document().update(app, [](studio::ImageDocument& doc) {
            studio::ImageEdit next = doc.edit();
            next.resize = studio::Size{.width = 10, .height = 5};
            doc.history.record("resize", next);
        });
    }
};

TEST_F(StudioWindowTest, one_window_per_file_and_a_chat_only_with_a_workspace) {
    const auto shot = make_picture("shot.png");
    ASSERT_TRUE(open_studio_window(shot, std::nullopt, app));
    app.run_until_idle();
    // The id is kept as a plain number because the entry is gone once the window closes, and the
    // later lookup must show that no window has this id any more.
    const std::uint64_t id = entry(shot)->window_id;
    gui::Window& window = window_of(shot);
    EXPECT_EQ(window.title(), "shot.png — Studio");
    window.draw_frame();
    EXPECT_EQ(window.frame().find("studio-chat"), nullptr) << "no workspace, no chat";
    EXPECT_NE(window.frame().find("studio-frame"), nullptr);
    EXPECT_FALSE(view_of(shot).read(app).chat());

    // Through another form of its path, the same window comes forward.
    ASSERT_TRUE(open_studio_window(shot.parent_path() / "." / "shot.png", std::nullopt, app));
    EXPECT_EQ(entry(shot)->window_id, id);
    EXPECT_EQ(app.global<StudioWindows>().by_path.size(), 1u);

    // The reference `window` must not be used after this line. The second half of the test fetches
    // the new window under a name of its own.
    close_by_hand(window);
    EXPECT_EQ(entry(shot), nullptr) << "an edit-free window closes without a question";
    EXPECT_EQ(find_companion_window(id), nullptr);

    // Opening the same file again, now with a workspace's id, is the one difference that brings
    // the chat.
    const store::Project project = folder_workspace("app");
    ASSERT_TRUE(open_studio_window(shot, project.id, app));
    app.run_until_idle();
    ASSERT_TRUE(view_of(shot).read(app).chat());
    gui::Window& with_chat = window_of(shot);
    with_chat.draw_frame();
    picture_for_a_person(with_chat, "studio-window");
    EXPECT_NE(with_chat.frame().find("studio-chat"), nullptr);
    EXPECT_NE(with_chat.frame().find("studio-chat-edge"), nullptr);
}

TEST_F(StudioWindowTest, every_kind_the_studio_reads_opens_in_the_picture_editor) {
    // Opened from the files' Edit: the bytes need not be a good picture, the
    // window shows the opening's error then.
    for (const char* name : {"render.exr", "a.qoi", "b.ff", "c.pam", "d.ppm", "sky.hdr", "tex.dds"}) {
        const auto path = data.path() / name;
        std::ofstream(path, std::ios::binary) << "not really a picture";
        // Opening succeeds in spite of the bytes, as the editor is picked by the file's name.
        ASSERT_TRUE(open_studio_window(path, std::nullopt, app)) << name;
        app.run_until_idle();
        auto view = view_of(path);
        ASSERT_TRUE(view) << name;
        EXPECT_TRUE(std::holds_alternative<StudioWindow::Image>(view.read(app).editor())) << name;
        close_by_hand(window_of(path));
    }
}

// Nothing has set the global that provides a video editor, so opening fails. The clip is not on
// disk either, yet the error speaks of the editor, so that check does not depend on the file.
TEST_F(StudioWindowTest, a_video_says_it_cannot_be_edited_until_the_video_editor_is_installed) {
    auto opened = open_studio_window(data.path() / "clip.mp4", std::nullopt, app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().with_causes(), "Videos cannot be edited in this build yet.");
    // A refused opening must leave no entry behind, whether or not it got as far as creating the
    // registry.
    EXPECT_FALSE(app.has_global<StudioWindows>() && !app.global<StudioWindows>().by_path.empty());
}

TEST_F(StudioWindowTest, unsaved_edits_ask_once_and_only_close_closes) {
    const auto shot = make_picture("shot.png");
    // The bytes are read before anything opens, to compare with the file after the edits were
    // thrown away.
    const std::string before = [&] {
        std::ifstream in(shot, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_TRUE(open_studio_window(shot, std::nullopt, app));
    app.run_until_idle();
    edit(shot);
    gui::Window& window = window_of(shot);

    // Ctrl+W asks as the title bar's close does.
    window.draw_frame();
    // Goes through the action and not through the close helper, to show that the shortcut's way of
    // closing meets the same question.
    EXPECT_TRUE(window.dispatch_action(files::CloseFile{}));
    settle();
    ASSERT_NE(entry(shot), nullptr) << "the edits keep the window";
    EXPECT_EQ(window.dialog_count(), 1u);
    close_by_hand(window);
    EXPECT_EQ(window.dialog_count(), 1u) << "the open question comes forward; no second one";
    EXPECT_FALSE(may_quit(app)) << "quitting asks the same";
    EXPECT_EQ(window.dialog_count(), 1u);

    window.draw_frame();
    ASSERT_NE(window.frame().find("studio-close-cancel"), nullptr);
    // Clicks an element as a user would. It draws first so the bounds belong to the current frame,
    // presses and releases at the center, then lets the answer take effect. The element has to be
    // in that frame, since the lookup's result is used unchecked.
    const auto press = [&](const char* id) {
        window.draw_frame();
        const QPointF at = window.frame().find(id)->bounds.center();
        window.dispatch_mouse_down(
            {.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
        window.dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
        settle();
    };
    press("studio-close-cancel");
    EXPECT_EQ(window.dialog_count(), 0u);
    ASSERT_NE(entry(shot), nullptr) << "Cancel keeps the window and its edits";
    EXPECT_TRUE(view_of(shot).read(app).has_unsaved_changes(app));

    // Cancel must not use the question up: the next close has to ask again, or there would be no
    // confirm button to press.
    close_by_hand(window);
    press("studio-close-confirm");
    EXPECT_EQ(entry(shot), nullptr) << "Close closes";
    std::ifstream in(shot, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "the file is never touched";
    // With its only window gone, nothing is left to hold up the quit.
    EXPECT_TRUE(may_quit(app));
}

// What an ending nobody answers keeps of an unexported edit opens again at
// the next start, as a step of its own that is still not exported.
TEST_F(StudioWindowTest, an_edit_kept_at_an_ending_nobody_answers_opens_again_unexported) {
    // Registers the keeper that the test looks for below, before any window opens.
    install_companion_windows(app);
    const auto shot = make_picture("shot.png");
    const auto untouched = make_picture("untouched.png");
    ASSERT_TRUE(open_studio_window(shot, std::nullopt, app));
    ASSERT_TRUE(open_studio_window(untouched, std::nullopt, app));
    app.run_until_idle();
    edit(shot);
    // Returns the document's handle, not a copy of the edit, so the same helper serves both for
    // reading and for undoing. It goes through the view each time because the reopened window has
    // a new document.
    const auto edit_of = [&](const std::filesystem::path& path) {
        const auto& image = std::get<StudioWindow::Image>(view_of(path).read(app).editor());
        return image.editor.read(app).document();
    };
    // A copy, because the document it comes from goes away with its window.
    const studio::ImageEdit edited = edit_of(shot).read(app).edit();

    const auto* keeps = app.try_global<UnansweredKeeps>();
    ASSERT_TRUE(keeps && !keeps->keepers.empty()) << "the studio's keeper joins the ending";
    keep_unexported_edits(app);
    // Keeping finishes in the background, so the test waits, for ten seconds at most, before it
    // looks into the store.
    ASSERT_TRUE(store::finish_keeping_typed(std::chrono::seconds(10)));
    EXPECT_EQ(store::kept_typed(store(), kept_edits_key).size(), 1u) << "only the edited picture";
    // The program ends: its windows go without a question.
    for (const auto& path : {shot, untouched}) {
        (void)view_of(path).update(app, [](StudioWindow& w, StudioWindow::Cx& cx) {
            // Handing in a blank edit leaves the window with nothing unexported, so it closes
            // without asking. The edit kept in the store is untouched by this, and the next step
            // depends on it.
            w.take_kept_edit(studio::ImageEdit{}.to_json(), cx).value();
        });
        close_by_hand(window_of(path));
        ASSERT_EQ(entry(path), nullptr);
    }

    // Stands for the next start. Only the store knows of the edit at this point, so a window that
    // comes back can only come from there.
    reopen_kept_edits(app);
    settle();
    ASSERT_NE(entry(shot), nullptr) << "the kept edit's window opens again";
    EXPECT_EQ(entry(untouched), nullptr);
    EXPECT_EQ(edit_of(shot).read(app).edit(), edited);
    EXPECT_TRUE(view_of(shot).read(app).has_unsaved_changes(app)) << "still not exported";
    edit_of(shot).update(app, [](studio::ImageDocument& doc) { EXPECT_TRUE(doc.history.undo()); });
    EXPECT_EQ(edit_of(shot).read(app).edit(), studio::ImageEdit{}) << "a step that can be undone";
    EXPECT_TRUE(store::kept_typed(store(), kept_edits_key).empty()) << "the window holds it now";
}

// A video's unexported edit takes the same road: kept by the ending, opened
// again at the next start as a step of its own that is not exported. The
// video editor stands in with its document alone; what it draws is its own.
TEST_F(StudioWindowTest, a_video_edit_kept_at_an_ending_nobody_answers_opens_again_unexported) {
    install_companion_windows(app);
    // Provides the editor that the earlier video test lacks. The document is a real one, shared by
    // value with both callbacks, so they read the same edit the test records. Any edit that is not
    // empty counts as unsaved, and drawing gives just an empty element.
    app.set_global(StudioVideoEditors{.open = [](const std::filesystem::path& path,
                                                 std::optional<std::int64_t> workspace,
                                                 runtime::App& a) -> base::Result<StudioVideoEditor> {
        auto document = a.new_entity<studio::VideoDocument>([&] { return studio::VideoDocument(path, workspace, a); });
        return StudioVideoEditor{
            .render = [](gui::Window&, runtime::App&) { return gui::div(); },
            .has_unsaved_changes = [document](const runtime::App& at) { return !document.read(at).edit().is_empty(); },
            .document = [document](const runtime::App&) { return document; },
        };
    }});
    const auto clip = data.path() / "clip.mp4";
    std::ofstream(clip, std::ios::binary) << "the video's bytes are the editor's to read";
    ASSERT_TRUE(open_studio_window(clip, std::nullopt, app));
    app.run_until_idle();
    // Looked up anew on each call, because the document before the close and the one after the
    // reopening are different entities.
    const auto document = [&] {
        const auto& video = std::get<StudioVideoEditor>(view_of(clip).read(app).editor());
        return video.document(app);
    };
    studio::VideoEdit edited;
    // Two fields are set, so the comparison after reopening fails if only part of the edit
    // survives the trip through the store.
    edited.mute = true;
    edited.resize = studio::Size{.width = 640, .height = 360};
    document().update(app, [&](studio::VideoDocument& doc) { doc.history.record("mute", edited); });

    keep_unexported_edits(app);
    ASSERT_TRUE(store::finish_keeping_typed(std::chrono::seconds(10)));
    ASSERT_EQ(store::kept_typed(store(), kept_edits_key).size(), 1u);
    (void)view_of(clip).update(app, [](StudioWindow& w, StudioWindow::Cx& cx) {
        w.take_kept_edit(studio::VideoEdit{}.to_json(), cx).value();
    });
    close_by_hand(window_of(clip));
    ASSERT_EQ(entry(clip), nullptr);

    reopen_kept_edits(app);
    settle();
    ASSERT_NE(entry(clip), nullptr) << "the kept edit's window opens again";
    EXPECT_EQ(document().read(app).edit(), edited);
    EXPECT_TRUE(view_of(clip).read(app).has_unsaved_changes(app)) << "still not exported";
    document().update(app, [](studio::VideoDocument& doc) { EXPECT_TRUE(doc.history.undo()); });
    EXPECT_TRUE(document().read(app).edit().is_empty()) << "a step that can be undone";
    EXPECT_TRUE(store::kept_typed(store(), kept_edits_key).empty()) << "the window holds it now";
}

TEST_F(StudioWindowTest, quitting_stops_at_the_first_window_that_refuses) {
    const auto first = make_picture("first.png");
    const auto second = make_picture("second.png");
    ASSERT_TRUE(open_studio_window(first, std::nullopt, app));
    ASSERT_TRUE(open_studio_window(second, std::nullopt, app));
    app.run_until_idle();
    edit(first);
    edit(second);
    EXPECT_FALSE(may_quit(app));
    // Adding both counts leaves open which of the two windows is asked first; a quit that went on
    // after the refusal would give 2.
    EXPECT_EQ(window_of(first).dialog_count() + window_of(second).dialog_count(), 1u)
        << "one window asks; the quit stops there";
}

TEST_F(StudioWindowTest, the_chat_width_and_shown_state_carry_to_the_next_window) {
    const store::Project project = folder_workspace("app");
    const auto first = make_picture("first.png");
    ASSERT_TRUE(open_studio_window(first, project.id, app));
    app.run_until_idle();
    EXPECT_FLOAT_EQ(view_of(first).read(app).column().width, 340);
    view_of(first).update(app, [](StudioWindow& w, StudioWindow::Cx& cx) {
        // The pointer is let go at x = 780 in a window 1200 wide. The chat takes what lies to the
        // right of it, so its width becomes 1200 - 780 = 420. The toggle then hides the column,
        // which must not lose that width.
        w.drag_chat_edge(1200 - 420, 0, 1200, cx);
        w.toggle_chat(cx);
    });
    app.advance_clock(std::chrono::milliseconds(300));

    const auto second = make_picture("second.png");
    ASSERT_TRUE(open_studio_window(second, project.id, app));
    // Read right after opening, without running pending work first: the new window starts with the
    // carried width and does not adjust to it later.
    EXPECT_FLOAT_EQ(view_of(second).read(app).column().width, 420);
    EXPECT_FALSE(view_of(second).read(app).column().shown);
    gui::Window& window = window_of(second);
    window.draw_frame();
    EXPECT_NE(window.frame().find("studio-chat"), nullptr);
    EXPECT_EQ(window.frame().find("studio-chat-edge"), nullptr) << "a hidden chat draws no column";
    // Hidden since the window opened, its panel is still the window's, for
    // the window's close to ask about the chat it holds.
    const auto panels = agent::panels_of_window(app, window.id());
    // Asserted because the next line takes the first element. The entity ids are compared to show
    // that it is the very panel the view holds, not another one made for the hidden column.
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].entity_id(), view_of(second).read(app).chat()->entity_id());
}

// A companion window's chat panel is asked about as a workspace window's
// is: a chat the store refused, that no workspace's list holds, goes with
// the window, and the window's close names it in the one question that
// names the window's own unexported edit too.
TEST_F(StudioWindowTest, a_chat_only_its_panel_holds_and_an_unexported_edit_are_one_question_at_the_close) {
    const store::Project project = folder_workspace("app");
    const auto shot = make_picture("shot.png");
    ASSERT_TRUE(open_studio_window(shot, project.id, app));
    app.run_until_idle();
    gui::Window& window = window_of(shot);
    const std::uint64_t id = entry(shot)->window_id;
    // The handle is taken while the window is open. A chat exists only because the window was
    // opened with a workspace, so the optional may be dereferenced.
    const runtime::Entity<agent::ChatPanel> panel = *view_of(shot).read(app).chat();

    // The session's row goes in before the trigger below is set, so the chat has a title and an id
    // in the store and only its messages cannot be saved.
    const store::Session row = store::create_session(store(), project.id, "Studio words", "claude").value();
    auto chats = agent::ChatHub::workspace_chats_for(app, store(), project);
    // Built directly and then put into the panel, not opened through the workspace's chats. That
    // is what makes the panel the only holder.
    auto thread = agent::ChatThread::from_stored(
        app, agent::chat_services(app, store()), agent::chat_spec_of(chats.read(app).info),
        agent::ChatAgent::from(*agent::supported_agent("claude")), row, agent::StoredChat{});
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_thread(thread, cx); });
    // A temporary SQLite trigger belongs to the connection that created it, so it is set on the
    // store's own. From here on each insert into `messages` through it aborts with this text,
    // which the question is later expected to quote.
    ASSERT_TRUE(store().lock_conn()->execute_batch(
        "CREATE TEMP TRIGGER locked BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'database is locked'); END;"));
    thread.update(app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.push_entry(agent::UserMessage{"said once", {}, std::nullopt}, cx);
        t.save_entries(cx);
    });
    settle();
    window.draw_frame();
    // A guard for the rest of the test: had the save gone through, the question would have no chat
    // to name.
    ASSERT_TRUE(thread.read(app).unsaved());
    edit(shot);

    close_by_hand(window);
    ASSERT_NE(find_companion_window(id), nullptr);
    window.draw_frame();
    ASSERT_NE(window.frame().find(close_window_question), nullptr) << "one question names the chat and the edit";
    const std::string asked = window.frame().text_of(*window.frame().find(close_window_question));
    for (const char* named : {"\u201cStudio words\u201d", "database is locked", "only this window holds it",
                              "The edits to shot.png are not exported", "loses them"})
        EXPECT_NE(asked.find(named), std::string::npos) << named << " in " << asked;
    // The window's own question about edits must not appear as well, or the user would have to
    // answer twice.
    EXPECT_EQ(window.frame().find("studio-close-cancel"), nullptr);
    // The buttons' ids are built from the question's id and an ending, hence a string here.
    const auto press = [&](const std::string& element) {
        window.draw_frame();
        const QPointF at = window.frame().find(element)->bounds.center();
        window.dispatch_mouse_down(
            {.position = at, .button = gui::MouseButton::Left, .modifiers = {}, .click_count = 1});
        window.dispatch_mouse_up({.position = at, .button = gui::MouseButton::Left, .modifiers = {}});
        settle();
    };
    press(std::string(close_window_question) + "-cancel");
    ASSERT_NE(find_companion_window(id), nullptr) << "Cancel keeps the window and its chat";

    close_by_hand(window);
    // One confirmation covers both losses. If the edit were still asked about afterwards, the
    // window would remain open and the id would still be found.
    press(std::string(close_window_question) + "-confirm");
    EXPECT_EQ(find_companion_window(id), nullptr) << "the edit was let go in the same answer";
}

TEST_F(StudioWindowTest, quitting_and_the_files_panel_reach_the_studio_windows) {
    // Sets the two globals fetched below, one asked when quitting and one used by the files panel,
    // so neither caller has to know the studio directly.
    studio_window::install_companion_windows(app);
    const auto* quit = app.try_global<QuitCheck>();
    // The callbacks are checked along with the globals, as calling an empty one would throw.
    ASSERT_TRUE(quit && quit->may_quit);
    const auto* hosts = app.try_global<FileHosts>();
    ASSERT_TRUE(hosts && hosts->open_studio && hosts->open_file_window);
    const auto shot = make_picture("shot.png");
    ASSERT_TRUE(hosts->open_studio(shot, std::nullopt, app));
    EXPECT_NE(entry(shot), nullptr);
    // The window just opened has no edits, so it does not hold up the quit.
    EXPECT_TRUE(quit->may_quit(app));
}

}  // namespace
}  // namespace workspace::studio_window
