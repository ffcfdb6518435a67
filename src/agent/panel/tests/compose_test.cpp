// A message is composed where the files it names are looked at: in a
// workspace on a drive, that drive's own thread. The checked build stops at
// a look at a drive from the window's thread or a shared worker, so these
// pass only when none is made there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <semaphore>
#include <string>

#include <fmt/format.h>

#include "agent/panel/chat_panel.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_harness.h"
#include "platform/drive_map.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "runtime/queue.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using Cx = ChatPanel::Cx;

class ComposeOnADrive : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    ComposeOnADrive() : PanelHarness(runtime::TestApp::Options{.background_threads = 2}) {
        f.temp().write("work/notes.md", "notes");
        platform::set_declared_drives({{.root = work.string(), .name = "box:/srv", .lane = "box"}});
        // The tests' results are read with the message's files; this reading
        // waits until the test lets it go, as a drive that stops answering does.
        make_panel([&](PanelSetup& setup) {
            setup.sources = MentionSources{
                .screenshot = {},
                .log = {},
                .tests =
                    [released = tests_released, reached = tests_reached] {
                        reached->release();
                        released.wait();
                        return std::vector<ComposerAttachment>{{SnippetAttachment{"Tests", "all passed"}, false}};
                    },
                .tabs = {}};
        });
    }
    ~ComposeOnADrive() override {
        let_tests_go();
        release();
        platform::set_declared_drives({});
    }
    void let_tests_go() {
        if (!let_go) release_tests.set_value();
        let_go = true;
    }
    void wait_for_sends() {
        ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    }
    // The drive's deadline counts from its last answer, and its thread reads
    // what comes before the tests when it gets to it: the clock may move
    // only once that thread is held.
    void wait_until_the_drive_is_held() { tests_reached->acquire(); }

    const fs::path work = fs::canonical(f.folder() / "work");
    std::shared_ptr<std::counting_semaphore<>> tests_reached = std::make_shared<std::counting_semaphore<>>(0);
    std::promise<void> release_tests;
    std::shared_future<void> tests_released = release_tests.get_future().share();
    bool let_go = false;
};

TEST_F(ComposeOnADrive, the_files_a_message_names_are_read_on_the_drive_s_thread_and_messages_keep_their_order) {
    send("run @tests, then read @notes.md");
    // Kept in the composer until it went.
    EXPECT_TRUE(p().composing());
    EXPECT_EQ(p().composer().text(), "run @tests, then read @notes.md");
    EXPECT_TRUE(chat().entries().empty());
    // Handed in after it and looking at nothing, it still waits behind it.
    act([](ChatPanel& panel, Cx& cx) { panel.send_handed({.text = "second"}, cx); });
    EXPECT_TRUE(chat().entries().empty());

    app.advance_clock(ChatPanel::compose_wait_shown_after);
    EXPECT_TRUE(p().compose_wait());
    let_tests_go();
    wait_for_sends();
    EXPECT_FALSE(p().compose_wait());
    ASSERT_EQ(chat().entries().size(), 1u);
    const auto& first = std::get<UserMessage>(chat().entries()[0]);
    EXPECT_EQ(first.text, "run @tests, then read @notes.md");
    ASSERT_EQ(first.attachments.size(), 2u);
    EXPECT_EQ(first.attachments[0].label, "notes.md");
    EXPECT_EQ(first.attachments[0].file, (work / "notes.md").string());
    EXPECT_EQ(first.attachments[1].label, "Tests");
    ASSERT_EQ(chat().queue().size(), 1u);
    EXPECT_EQ(chat().queue()[0].text, "second");
    EXPECT_TRUE(p().composer().text().empty());
}

TEST_F(ComposeOnADrive, a_drive_that_does_not_answer_keeps_the_message_in_the_composer_and_says_why) {
    send("run @tests");
    wait_until_the_drive_is_held();
    // A moment's wait shows nothing; a longer one names the drive it waits on.
    EXPECT_FALSE(p().compose_wait());
    app.advance_clock(ChatPanel::compose_wait_shown_after);
    EXPECT_EQ(p().compose_wait(), "Waiting for box:/srv: its network drive " + work.string() +
                                      " has not answered yet; the message goes once its files are read.");
    EXPECT_EQ(p().composer().text(), "run @tests");
    app.advance_clock(remote::look_deadline - ChatPanel::compose_wait_shown_after);
    EXPECT_FALSE(p().composing());
    EXPECT_FALSE(p().compose_wait());
    EXPECT_EQ(p().notice(), "Cannot reach box:/srv: its network drive " + work.string() +
                                " does not answer, so the message was not sent.");
    EXPECT_EQ(p().composer().text(), "run @tests");
    EXPECT_TRUE(chat().entries().empty());

    // Sent again once the drive answers: the first look's late answer comes
    // back before the second's (the drive's looks run in order) and sends
    // nothing, so the message goes once.
    let_tests_go();
    act([](ChatPanel& panel, Cx& cx) { panel.submit(cx); });
    wait_for_sends();
    ASSERT_EQ(chat().entries().size(), 1u);
    EXPECT_EQ(std::get<UserMessage>(chat().entries()[0]).text, "run @tests");
    EXPECT_TRUE(chat().queue().empty());
    EXPECT_FALSE(p().notice());
    EXPECT_TRUE(p().composer().text().empty());
}

// A workspace on this computer with a drive mounted inside it (a folder
// declared one); the message's looks start on the shared workers.
class ComposeBesideADrive : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    ComposeBesideADrive() : PanelHarness(runtime::TestApp::Options{.background_threads = 2}) {
        f.temp().write("work/nas/far.md", "far");
        f.temp().write("work/nas/results.txt", "all passed");
        platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
        // The tests' results are read by name below the workspace, as the
        // summary's walk into the drive reads them.
        make_panel([&](PanelSetup& setup) {
            setup.sources =
                MentionSources{.screenshot = {},
                               .log = {},
                               .tests =
                                   [file = nas / "results.txt", holding = holding, reached = reached, held = held] {
                                       if (platform::own_drive_lane() == "box" && holding->load()) {
                                           reached->release();
                                           held->acquire();
                                       }
                                       base::Result<std::string> read = platform::read_named_file(file, 64);
                                       return std::vector<ComposerAttachment>{
                                           {SnippetAttachment{"Tests", read ? *read : std::string("not read")}, false}};
                                   },
                               .tabs = {}};
        });
    }
    ~ComposeBesideADrive() override {
        let_the_drive_go();
        release();
        platform::set_declared_drives({});
    }
    // The drive's thread is held once the message's read has been handed to
    // it: its deadline counts from then, so the clock may move only after.
    void hold_the_drive_and_send(const std::string& text) {
        holding->store(true);
        send(text);
        reached->acquire();
    }
    void let_the_drive_go() {
        if (holding->exchange(false)) held->release();
    }

    const fs::path nas = fs::canonical(f.folder() / "work") / "nas";
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::counting_semaphore<>> reached = std::make_shared<std::counting_semaphore<>>(0);
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
};

// What a message names below the drive is read on the drive's thread, and a
// held drive keeps the message in the composer with the drive's sentence.
TEST_F(ComposeBesideADrive, a_file_or_the_tests_on_a_drive_inside_the_workspace_are_read_on_its_thread) {
    hold_the_drive_and_send("how did @tests go");
    EXPECT_TRUE(p().composing());
    app.advance_clock(remote::look_deadline);
    app.run_until_idle();
    EXPECT_FALSE(p().composing());
    EXPECT_EQ(p().notice(), "The message was not sent. Cannot reach box:/srv: its network drive " + nas.string() +
                                " does not answer. Ask again once it answers.");
    EXPECT_EQ(p().composer().text(), "how did @tests go");
    EXPECT_TRUE(chat().entries().empty());
    let_the_drive_go();

    struct Row {
        const char* text;
        std::string label;
    };
    const Row rows[] = {
        {"how did @tests go", "Tests"},
        {"read @nas/far.md", "far.md"},
    };
    // The first goes to the chat, the later ones wait behind its turn.
    const auto sent = [&]() -> std::pair<std::string, std::vector<AttachmentSummary>> {
        if (!chat().queue().empty()) return {chat().queue().back().text, chat().queue().back().attachments};
        if (chat().entries().empty()) return {};
        const auto& first = std::get<UserMessage>(chat().entries().front());
        return {first.text, first.attachments};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Not run until idle: the turn's checkpoint on a shared worker may
        // wait on the login shell, which has nothing to do with this.
        panel.update(app, [&](ChatPanel& panel_, Cx& cx) {
            panel_.edit_composer(row.text, std::string_view(row.text).size(), cx);
            panel_.submit(cx);
        });
        ASSERT_TRUE(app.run_until([&] { return !p().composing() && sent().first == row.text; }));
        EXPECT_FALSE(p().notice()) << *p().notice();
        const auto [text, attachments] = sent();
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0].label, row.label);
    }
}

// The workspace on one drive and a picture on another, each with its own
// thread, and a real pool of two shared workers.
class ComposeOnTwoDrives : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    ComposeOnTwoDrives() : PanelHarness(runtime::TestApp::Options{.background_threads = 2}) {
        f.temp().write("work/notes.md", "notes");
        f.temp().write("far/shot.png", std::string("\x89PNG\r\n\x1a\n", 8));
        f.temp().write("here/list.txt", "a list");
        far = fs::canonical(f.folder() / "far");
        platform::set_declared_drives({{.root = work.string(), .name = "box:/srv", .lane = "box"},
                                       {.root = far.string(), .name = "far:/srv", .lane = "far"}});
        make_panel();
        remote::drive_look_threads(app)->post("far", [held = held] { held->acquire(); });
    }
    ~ComposeOnTwoDrives() override {
        let_go();
        release();
        platform::set_declared_drives({});
    }
    void let_go() {
        if (!let_far_go) held->release();
        let_far_go = true;
    }
    // What the first drive's thread answers, asked now: it is not held by the second.
    std::string first_drive_answers() {
        auto look = remote::look_at(app, work, [] { return platform::own_drive_lane(); });
        std::optional<std::string> lane = app.block_on(look);
        app.run_until_idle();
        return lane.value_or("no answer");
    }
    std::string held_sentence(std::string_view then) const {
        return fmt::format("Cannot reach far:/srv: its network drive {} does not answer, {}", far.string(), then);
    }

    const fs::path work = fs::canonical(f.folder() / "work");
    fs::path far;
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
    bool let_far_go = false;
};

// A message naming a file on the first drive and carrying a picture on the
// second: with the second held, the first's thread is free and the wait
// names the second, whose own deadline and sentence keep the message, its
// text and its picture in the composer. Once it answers, the message goes
// with both.
TEST_F(ComposeOnTwoDrives, a_held_second_drive_holds_only_its_own_files_and_its_sentence_keeps_the_message) {
    type("read @notes.md");
    act([&](ChatPanel& panel, Cx& cx) {
        panel.add_attachment({FileAttachment{"shot.png", far / "shot.png"}, true}, cx);
    });
    act([](ChatPanel& panel, Cx& cx) { panel.submit(cx); });
    EXPECT_EQ(first_drive_answers(), "box");
    EXPECT_TRUE(p().composing());
    app.advance_clock(ChatPanel::compose_wait_shown_after);
    EXPECT_EQ(p().compose_wait(), "Waiting for far:/srv: its network drive " + far.string() +
                                      " has not answered yet; the message goes once its files are read.");
    app.advance_clock(remote::look_deadline - ChatPanel::compose_wait_shown_after);
    ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    EXPECT_EQ(p().notice(), held_sentence("so the message was not sent."));
    EXPECT_EQ(p().composer().text(), "read @notes.md");
    ASSERT_EQ(p().composer().attachments.size(), 1u);
    EXPECT_TRUE(chat().entries().empty());

    let_go();
    act([](ChatPanel& panel, Cx& cx) { panel.submit(cx); });
    ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    ASSERT_EQ(chat().entries().size(), 1u);
    const auto& sent = std::get<UserMessage>(chat().entries()[0]);
    ASSERT_EQ(sent.attachments.size(), 2u);
    EXPECT_EQ(sent.attachments[0].image, (far / "shot.png").string());
    EXPECT_EQ(sent.attachments[1].file, (work / "notes.md").string());
    EXPECT_TRUE(p().composer().text().empty());
}

// A word the first drive is slow to read and a picture on the held second
// drive are waited on at once, each by its own deadline counted from the
// send: the picture's read does not start only once the word has come back.
TEST_F(ComposeOnTwoDrives, a_message_waits_on_each_drive_once_for_its_words_and_pictures_alike) {
    auto box_held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [box_held] { box_held->acquire(); });
    type("read @notes.md");
    act([&](ChatPanel& panel, Cx& cx) {
        panel.add_attachment({FileAttachment{"shot.png", far / "shot.png"}, true}, cx);
    });
    act([](ChatPanel& panel, Cx& cx) { panel.submit(cx); });
    const auto slow = std::chrono::seconds(6);
    app.advance_clock(slow);
    box_held->release();
    // Asked behind the message's word, so answered once the word is read.
    EXPECT_EQ(first_drive_answers(), "box");
    EXPECT_TRUE(p().composing());
    app.advance_clock(remote::look_deadline - slow);
    ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    EXPECT_EQ(p().notice(), held_sentence("so the message was not sent."));
    EXPECT_EQ(p().composer().text(), "read @notes.md");
    EXPECT_EQ(p().composer().attachments.size(), 1u);
}

// A drop (or a paste of copied files) over both drives and this computer:
// what the answering ones hold is attached, and the held drive's files are
// named by its sentence at its deadline.
TEST_F(ComposeOnTwoDrives, a_drop_over_two_drives_attaches_what_answers_and_names_the_held_drive) {
    act([&](ChatPanel& panel, Cx& cx) {
        panel.drop_paths({far / "shot.png", work / "notes.md", f.folder() / "here" / "list.txt"}, cx);
    });
    EXPECT_EQ(first_drive_answers(), "box");
    EXPECT_TRUE(p().composer().attachments.empty());
    app.advance_clock(remote::look_deadline);
    ASSERT_TRUE(app.run_until([&] { return p().composer().attachments.size() == 2; }));
    EXPECT_EQ(std::get<MentionAttachment>(p().composer().attachments[0].attachment).display_path, "notes.md");
    EXPECT_TRUE(std::get<SnippetAttachment>(p().composer().attachments[1].attachment).content.ends_with("a list"));
    ASSERT_EQ(emitted<panel_event::WindowNotice>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::WindowNotice>()[0].notice.text,
              held_sentence("so the files on it were not attached."));
}

class ComposeHere : public ::testing::Test, public panel_test::PanelHarness<panel_test::SilentConnection> {
protected:
    ComposeHere() { make_panel(); }
};

// A mention whose look fails is named, and the message waits in the composer
// rather than going without what it was asked to carry.
TEST_F(ComposeHere, a_mention_that_cannot_be_read_is_named_and_nothing_is_sent) {
    fs::create_symlink("loop", f.folder() / "work" / "loop");
    send("look at @loop please");
    ASSERT_TRUE(p().notice());
    EXPECT_TRUE(p().notice()->starts_with("The message was not sent: @loop could not be read (")) << *p().notice();
    EXPECT_EQ(p().composer().text(), "look at @loop please");
    EXPECT_TRUE(chat().entries().empty());

    // A handed prompt that fails waits in the composer, in front of what was typed.
    act([](ChatPanel& panel, Cx& cx) { panel.send_handed({.text = "and @loop again"}, cx); });
    EXPECT_EQ(p().composer().text(), "and @loop again\n\nlook at @loop please");
    EXPECT_TRUE(chat().entries().empty());
}

// "@screenshot" takes the picture at the send and writes it with the
// message's other looks, where the window's thread is not; a write that
// fails keeps the message and says what failed.
TEST_F(ComposeHere, a_screenshot_is_written_with_the_message_s_looks_and_a_failed_write_keeps_the_text) {
    int taken = 0;
    bool written_on_the_window_s_thread = false;
    bool fails = false;
    make_panel([&](PanelSetup& setup) {
        setup.sources =
            MentionSources{.screenshot = [&](runtime::App&) -> std::optional<RequestedLook> {
                               ++taken;
                               return [&]() -> base::Result<std::vector<ComposerAttachment>> {
                                   written_on_the_window_s_thread = runtime::detail::on_foreground_thread();
                                   if (fails)
                                       return base::fail(base::Error("The browser screenshot could not be saved.")
                                                             .with_cause(base::Error("No space left on device.")));
                                   return std::vector<ComposerAttachment>{
                                       {FileAttachment{"browser screenshot", "/captures/browser-1.png"}, true}};
                               };
                           },
                           .log = {},
                           .tests = {},
                           .tabs = {}};
    });
    fails = true;
    send("what is wrong here? @screenshot");
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(written_on_the_window_s_thread);
    EXPECT_EQ(p().notice(),
              "The message was not sent. The browser screenshot could not be saved: No space left on device.");
    EXPECT_EQ(p().composer().text(), "what is wrong here? @screenshot");
    EXPECT_TRUE(chat().entries().empty());

    fails = false;
    act([](ChatPanel& panel, Cx& cx) { panel.submit(cx); });
    ASSERT_TRUE(app.run_until([&] { return !p().composing(); }));
    EXPECT_FALSE(written_on_the_window_s_thread);
    ASSERT_EQ(chat().entries().size(), 1u);
    const auto& sent = std::get<UserMessage>(chat().entries()[0]);
    ASSERT_EQ(sent.attachments.size(), 1u);
    EXPECT_EQ(sent.attachments[0].label, "browser screenshot");
    EXPECT_FALSE(p().notice());
}

}  // namespace
}  // namespace agent
