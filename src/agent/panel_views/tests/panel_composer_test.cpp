// Pieces of the drawn panel a user meets around the composer: the mention
// menu's window of rows, the model filter, the attach menu's entries without
// their sources, a run with several agents, and a sent message's pictures
// and attachments opening their previews.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <QColor>
#include <QImage>

#include <future>

#include "agent/panel_views/tests/panel_views_fixture.h"
#include "store/sessions.h"
#include "ui/images_safe/sources.h"

namespace agent {
namespace {

MentionMenu menu_of(std::size_t count) {
    MentionMenu menu;
    menu.trigger = '/';
    for (std::size_t i = 0; i < count; ++i)
        menu.candidates.push_back({fmt::format("/cmd{}", i), "A command", fmt::format("/cmd{} ", i)});
    return menu;
}

TEST_F(PanelViewTest, the_mention_menu_floats_above_the_composer_with_eight_rows_around_the_highlight) {
    auto w = window({900, 700});
    const std::string keys = "\u2191\u2193 to pick \u00b7 Enter or Tab to insert \u00b7 Esc to close";
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.set_mention_menu(menu_of(8), cx); });
    w.draw();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(w.exists(fmt::format("mention-item-{}", i))) << i;
    EXPECT_EQ(w.text("mention-menu-hint"), keys);
    EXPECT_LE(w.bounds("mention-menu").bottom(), w.bounds("composer-box").top() + 1);

    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.set_mention_menu(menu_of(12), cx); });
    w.draw();
    auto shown = [&] {
        std::vector<int> rows;
        for (int i = 0; i < 12; ++i)
            if (w.exists(fmt::format("mention-item-{}", i))) rows.push_back(i);
        return rows;
    };
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(w.text("mention-menu-hint"), "1 of 12 \u00b7 " + keys);
    // Up from the first row wraps to the last, and the window follows it.
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.mention_menu_up(cx); });
    w.draw();
    EXPECT_EQ(shown(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(w.text("mention-menu-hint"), "12 of 12 \u00b7 " + keys);
    screenshots(w, "mention-menu-window");
    // The highlight on the tenth row makes it the window's last.
    for (int i = 0; i < 11; ++i) act([](ChatPanel& p, ChatPanel::Cx& cx) { p.mention_menu_down(cx); });
    ASSERT_EQ(p().mention_menu()->selected, 10u);
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.mention_menu_up(cx); });
    w.draw();
    EXPECT_EQ(shown(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    w.click("mention-item-2");
    EXPECT_EQ(p().composer().text(), "/cmd2 ");
    EXPECT_FALSE(p().mention_menu());
}

TEST_F(PanelViewTest, the_model_filter_starts_the_highlight_over_at_the_first_row) {
    auto w = window({900, 700});
    w.click("choose-model");
    ASSERT_TRUE(w.exists("model-picker-search"));
    EXPECT_EQ(w.get("model-picker-search-input").element->input->options.placeholder, "Filter models");
    act([](ChatPanel& p, ChatPanel::Cx& cx) {
        p.picker_key(PickerKey::Next, cx);
        p.picker_key(PickerKey::Next, cx);
    });
    ASSERT_GT(p().picker_selection(), 0u);
    w.type("o");
    EXPECT_EQ(p().picker_search(), "o");
    EXPECT_EQ(p().picker_selection(), 0u);
}

TEST_F(PanelViewTest, attach_entries_without_their_source_say_why_they_add_nothing) {
    auto w = window({900, 700});
    act([](ChatPanel& p, ChatPanel::Cx& cx) {
        p.add_screenshot(cx);
        p.add_recent_logs(cx);
    });
    w.draw();
    std::vector<std::string> said;
    for (const auto& notice : emitted<panel_event::WindowNotice>()) said.push_back(notice.notice.text);
    // A chat that reaches no browser or device does not offer their screenshot.
    EXPECT_FALSE(p().offers_screenshot());
    EXPECT_EQ(said, (std::vector<std::string>{std::string(no_recent_logs)}));
    EXPECT_EQ(w.window().notification_count(), 1u);
    EXPECT_TRUE(p().composer().attachments.empty());
}

TEST_F(PanelViewTest, a_run_with_several_agents_stores_a_chat_per_lane_and_shows_the_first) {
    auto w = window({900, 700});
    type("draft");
    const std::filesystem::path one = f.temp().path() / "lane-1";
    const std::filesystem::path two = f.temp().path() / "lane-2";
    // Another thread's write (the typed text's keeper, a lane's save) holds
    // the store's writer as the run starts: the rows are made after it, and
    // each lane still gets its chat, kept meanwhile.
    std::promise<void> holding, release;
    f.store().writer_lane().post([&, until = release.get_future()] {
        // Waits its turn behind the keeper's write of the draft, if any.
        auto held = f.store().lock_conn();
        holding.set_value();
        until.wait();
    });
    holding.get_future().wait();
    std::vector<std::optional<std::int64_t>> ids(2);
    const auto told = [&ids](std::size_t lane) {
        return [&ids, lane](std::int64_t chat, runtime::App&) { ids[lane] = chat; };
    };
    panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
        p.start_parallel({{supported_agent("claude"), one, told(0)}, {supported_agent("codex"), two, told(1)}},
                         "Fix the login", "Fix the login bug", cx);
    });
    EXPECT_FALSE(ids[0] || ids[1]);
    release.set_value();
    ASSERT_TRUE(app.run_until([&] { return ids[0] && ids[1]; }));
    app.run_until_idle();
    EXPECT_NE(*ids[0], *ids[1]);
    for (std::size_t i = 0; i < 2; ++i) {
        auto row = store::get_session(f.store(), *ids[i]);
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->title, i == 0 ? "Fix the login \u00b7 Claude Code" : "Fix the login \u00b7 Codex");
        // Stored as the lane's, with its copy: a restart opens it there.
        EXPECT_EQ((*row)->kind, "parallel");
        EXPECT_EQ((*row)->cwd, (i == 0 ? one : two).string());
        EXPECT_TRUE(chats.read(app).chats.contains(*ids[i]));
    }
    EXPECT_EQ(chat().session()->id, *ids[0]);
    EXPECT_EQ(chat().spec().folder, one);
    EXPECT_TRUE(chat().spec().lane);
    EXPECT_EQ(std::get<UserMessage>(chat().entries()[0]).text, "Fix the login bug");
    EXPECT_EQ(p().composer().text(), "");
    EXPECT_EQ(p().focus(), PanelFocus::Composer);

    // No lane, no chat: the panel keeps the chat it shows.
    const auto shown = p().thread().entity_id();
    act([](ChatPanel& p, ChatPanel::Cx& cx) { p.start_parallel({}, "x", "y", cx); });
    EXPECT_EQ(p().thread().entity_id(), shown);
}

TEST_F(PanelViewTest, a_sent_messages_picture_and_text_open_their_previews) {
    auto w = window({900, 700});
    const std::string shot = (f.temp().path() / "shot.png").string();
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    ASSERT_TRUE(picture.save(QString::fromStdString(shot)));
    p().thread().update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(
            UserMessage{.text = "Look",
                        .attachments = {AttachmentSummary{.label = "shot.png", .image = shot, .text = {}, .file = {}},
                                        AttachmentSummary{
                                            .label = "notes", .image = {}, .text = "line one\nline two", .file = {}}},
                        .checkpoint = std::nullopt},
            cx);
    });
    app.run_until_idle();
    w.draw();
    // The picture file is read by the safe loader in the background, and
    // held until its entry goes.
    app.run_until_idle();
    w.draw();
    EXPECT_TRUE(app.has_global<ui::Held>() && app.global<ui::Held>().contains(shot));
    EXPECT_EQ(w.screenshot().pixelColor(w.bounds("sent-image-0-0").center().toPoint()), QColor(70, 130, 180));
    screenshots(w, "sent-attachments");
    ASSERT_TRUE(w.exists("sent-attachment-0-1"));
    w.hover("sent-attachment-0-1");
    w.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(w.exists("attachment-card"));
    w.move_mouse({1, 1});
    w.advance(std::chrono::seconds(3));
    w.click("sent-attachment-0-1");
    w.draw();
    ASSERT_TRUE(w.exists("attachment-dialog"));
    EXPECT_EQ(w.text("attachment-dialog-title"), "notes");
    EXPECT_EQ(w.text("attachment-text"), "line one\nline two");
    w.click("attachment-dialog-close");
    w.draw();

    ASSERT_TRUE(w.exists("sent-image-0-0"));
    w.click("sent-image-0-0");
    w.draw();
    ASSERT_TRUE(w.exists("attachment-dialog"));
    EXPECT_EQ(w.text("attachment-dialog-title"), "shot.png");
}

TEST_F(PanelViewTest, the_welcome_looks_for_agents_again_once_one_needs_nothing_more) {
    bool ready = false;
    app.set_global(SetupProbe{[&ready](const SupportedAgent& agent) {
        const bool done = ready && agent.id == "claude";
        return std::vector<SetupStep>{SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), "",
                                                done ? StepState::Done : StepState::Needed}};
    }});
    install({});
    auto w = window({900, 800});
    ASSERT_TRUE(w.exists("welcome"));
    w.advance(std::chrono::seconds(6));
    EXPECT_EQ(looked_up, 0);
    // The user installs Claude Code while the welcome is shown.
    ready = true;
    programs = {"claude", "npx", "node"};
    w.advance(std::chrono::seconds(6));
    EXPECT_GT(looked_up, 0);
    w.advance(std::chrono::seconds(6));
    ASSERT_TRUE(installed_agents());
    EXPECT_EQ(installed_agents()->size(), 1u);
    EXPECT_FALSE(w.exists("welcome"));
}

}  // namespace
}  // namespace agent
