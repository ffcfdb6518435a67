// A message is composed where the files it names are looked at: in a
// workspace on a drive, that drive's own thread. The checked build stops at
// a look at a drive from the window's thread or a shared worker, so these
// pass only when none is made there.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "agent/panel/chat_panel.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_harness.h"
#include "platform/drive_map.h"
#include "remote/drive_looks.h"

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
                    [released = tests_released] {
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

    const fs::path work = fs::canonical(f.folder() / "work");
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

    let_tests_go();
    wait_for_sends();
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
    app.advance_clock(remote::look_deadline);
    EXPECT_FALSE(p().composing());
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

}  // namespace
}  // namespace agent
