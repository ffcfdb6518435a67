// What the drawing of a chat keeps beside the chat: the rows following the
// thread's entries, the runs shown open, the reply views with their limit,
// and an entry revealed in its run.

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/records/tests/scroll_probe.h"
#include "agent/reply/long_text.h"
#include "agent/reply/reply.h"
#include "agent/transcript/chat_document.h"
#include "agent/transcript/tests/entries_fixture.h"
#include "agent/transcript/transcript_pane.h"
#include "base/text.h"
#include "gui/testing/fake_services.h"
#include "kit/markdown/parse.h"
#include "kit/markdown/view.h"
#include "ui/markdown/rich_copy.h"

namespace agent::test_support {
namespace {

using namespace std::string_literals;

class Pane : public EntriesFixture {
protected:
    runtime::Entity<TranscriptPane> pane = TranscriptPane::create(app, thread, "chat-transcript");
    int notified = 0;
    runtime::Subscription counting = app.observe(pane, [this](runtime::App&) { ++notified; });

    template <class F>
    void on_pane(F&& fn) {
        pane.update(app, [&](TranscriptPane& p, TranscriptPane::Cx& cx) { fn(p, cx); });
        app.run_until_idle();
    }
    const TranscriptPane& look() { return pane.read(app); }
    RowRanges changed_rows() { return take_unmeasured(look().scroll().read(app).list()); }
    std::size_t rows() { return look().scroll().read(app).row_count(); }
    void reply(std::string text) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.push_agent_message(std::move(text), cx); });
    }
    // 300 two-line paragraphs with bold words, one of 800 lines long enough
    // to be drawn in groups of pieces, and a last line.
    static std::string long_reply() {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += fmt::format("Paragraph {} has **bold** words,\nand a second line.\n\n", i);
        for (int i = 0; i < 800; ++i) text += fmt::format("Line {} of one long paragraph, `code` in it.\n", i);
        return text + "\nThe last words.\n";
    }
    // A chat of `count` questions from question `first` on, each with a
    // notice after it: plain texts of two kinds, one row each.
    void many_messages(int count, int first = 0) {
        for (int i = first; i < first + count; ++i) {
            push(UserMessage{question(i), {}, std::nullopt});
            push(NoticeEntry{notice_text(i)});
        }
    }
    static std::string question(int i) { return fmt::format("Question {} asks about the plan.", i); }
    static std::string notice_text(int i) { return fmt::format("Notice {} after it.", i); }
    // What the chat copies from the first question to the last, whole.
    static std::string questions_between(int first, int last) {
        std::string out = question(first);
        for (int i = first; i < last; ++i) out += "\n" + notice_text(i) + "\n" + question(i + 1);
        return out;
    }
    // The first text inside the element `id`, when it is drawn.
    static const gui::FrameNode* drawn_text(gui::testing::TestWindow& w, std::string_view id) {
        const gui::FrameNode* node = w.find(id);
        while (node && node->element->kind != gui::ElementKind::Text && !node->children.empty())
            node = &w.frame().nodes[std::size_t(node->children.front())];
        return node && node->element->kind == gui::ElementKind::Text && node->visible ? node : nullptr;
    }
    static std::optional<gui::ByteRange> selection_of(gui::testing::TestWindow& w, const gui::FrameNode& node) {
        return w.window().text_selection().range_in(node.global_id.empty() ? node.path : node.global_id);
    }
    // The chat jumped to the entry, as a wheel's long scroll or a jump to a
    // message puts it, and the frame after.
    void show_entry(std::size_t index, gui::testing::TestWindow& w) {
        on_pane([index](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(index, cx); });
        w.window().request_frame();
        w.draw();
    }
    // Shows the question of entry `entry` and clicks in it, `across` of its
    // width in (1 at its end); whether it was drawn.
    bool click_question(std::size_t entry, double across, gui::testing::TestWindow& w,
                        Qt::KeyboardModifiers modifiers = {}) {
        show_entry(entry, w);
        const gui::FrameNode* text = drawn_text(w, fmt::format("user-text-{}", entry));
        if (!text) return false;
        const double x = std::clamp(text->content.width() * across, 0.5, text->content.width() - 0.5);
        w.click_at(text->content.topLeft() + QPointF(x, 2), modifiers);
        return true;
    }
    std::string copy_now(gui::testing::TestWindow& w, gui::testing::FakeServices& services) {
        services.clipboard->text.reset();
        EXPECT_TRUE(ui::copy_selection(w.window(), app));
        return services.clipboard->text ? services.clipboard->text->plain : std::string();
    }

    // Asked, then answered with `text`, drawn in `w` until its view parsed
    // all of it; whether it did.
    bool shown_parsed(std::string text, gui::testing::TestWindow& w) {
        push(UserMessage{"go", {}, std::nullopt});
        reply(std::move(text));
        w.draw();
        const std::optional<runtime::Entity<Reply>> shown = look().reply_view(1);
        if (!shown) return false;
        const auto view = std::get<ProseView>(shown->read(app).blocks().front()).state;
        for (int frame = 0; frame < 1000 && !view.read(app).stream().settled(); ++frame)
            w.advance(gui::Window::frame_interval);
        return view.read(app).stream().settled();
    }
};

TEST_F(Pane, its_rows_follow_the_entries_from_what_the_chat_held_when_it_was_made) {
    push(UserMessage{"go", {}, std::nullopt});
    push(ThoughtEntry{"hm"});
    auto later = TranscriptPane::create(app, thread, "later");
    EXPECT_EQ(later.read(app).scroll().read(app).row_count(), 2u);
    (void)changed_rows();
    push(ToolCallEntry{tool("a", ToolKind::Read)});
    app.run_until_idle();
    EXPECT_EQ(changed_rows(), (RowRanges{{1, 3}})) << "the row before the new one is measured again";
    EXPECT_EQ(later.read(app).scroll().read(app).row_count(), 3u);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(1, {NoticeEntry{"n"}}, cx); });
    app.run_until_idle();
    EXPECT_EQ(changed_rows(), (RowRanges{{1, 2}}));
    EXPECT_EQ(look().scroll().read(app).row_count(), 2u);
}

TEST_F(Pane, a_run_opens_and_closes_by_the_id_of_its_first_tool_call) {
    push(UserMessage{"go", {}, std::nullopt});
    push(ThoughtEntry{"first a thought"});
    push(ToolCallEntry{tool("a", ToolKind::Read)});
    push(ToolCallEntry{tool("b", ToolKind::Read)});
    app.run_until_idle();
    (void)changed_rows();
    const int before = notified;

    EXPECT_EQ(rows(), 2u) << "the thought and both calls are one row";
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(2, cx); });
    EXPECT_EQ(look().scroll().read(app).list().scroll_anchor(), (gui::ListOffset{1, 0})) << "to the run's row";
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_run(3, cx); });
    EXPECT_EQ(look().expanded_runs(), (std::set<std::string>{"a"}));
    EXPECT_EQ(rows(), 4u);
    EXPECT_EQ(changed_rows(), (RowRanges{{1, 4}}));
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_run(1, cx); });
    EXPECT_TRUE(look().expanded_runs().empty());
    EXPECT_EQ(rows(), 2u);
    EXPECT_EQ(changed_rows(), (RowRanges{{1, 2}}));
    EXPECT_EQ(notified, before + 2);

    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_run(0, cx); });
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.toggle_run(40, cx); });
    EXPECT_EQ(notified, before + 2) << "outside a run nothing changes";
    EXPECT_TRUE(changed_rows().empty());
}

// The thread tells of every entry; the pane's list hears only of the rows
// that changed, so a turn of many calls costs each call one row.
TEST_F(Pane, a_turn_of_tool_calls_is_one_row_that_only_its_own_changes_measure_again) {
    const auto apply = [&](const std::string& text) {
        auto update = acp::SessionUpdate::from_json(json(text));
        ASSERT_TRUE(update) << update.error().with_causes();
        with(thread,
             [&](ChatThread& t, ChatThread::Cx& cx) { t.apply_session_update(*update, "s1", std::nullopt, cx); });
    };
    const auto call = [&](const std::string& id) {
        apply(fmt::format(R"({{"sessionUpdate":"tool_call","toolCallId":"{}","title":"Read","kind":"read"}})", id));
        apply(fmt::format(R"({{"sessionUpdate":"tool_call_update","toolCallId":"{}","status":"completed"}})", id));
    };
    push(UserMessage{"go", {}, std::nullopt});
    call("a");
    call("b");
    app.run_until_idle();
    EXPECT_EQ(rows(), 2u) << "the second call folds the first into its row";
    (void)changed_rows();
    for (int i = 0; i < 300; ++i) {
        call(fmt::format("c{}", i));
        app.run_until_idle();
        if (rows() != 2u || changed_rows() != RowRanges{{1, 2}}) {
            ADD_FAILURE() << "call " << i << " changed other rows";
            break;
        }
    }
    // A blank reply joins the run; its first words split it off again.
    reply(" ");
    app.run_until_idle();
    EXPECT_EQ(rows(), 2u);
    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.append_agent_text(t.entries().size() - 1, "Done.", cx); });
    app.run_until_idle();
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(look().rows().entries_of(1), (std::pair<std::size_t, std::size_t>{1, 303}));
    EXPECT_EQ(changed_rows(), (RowRanges{{1, 3}}));
}

// Drawn in the real list: a folded run is its header between the rows
// around it, a drag selection runs across it, and it opens in place.
TEST_F(Pane, a_drawn_run_is_its_header_between_its_neighbours_and_opens_in_place) {
    push(UserMessage{"Read them all.", {}, std::nullopt});
    for (int i = 0; i < 500; ++i) push(ToolCallEntry{tool(fmt::format("c{}", i), ToolKind::Read)});
    reply("All read.");
    gui::testing::TestWindow w(app, pane, {800, 600});
    w.draw();
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(w.text("run-1-label"), "Read 500 files");
    EXPECT_FALSE(w.exists("entry-2")) << "a folded call draws no row of its own";
    const QRectF asked = w.bounds("user-text-0");
    const QRectF answered = w.bounds("entry-501");
    EXPECT_LT(w.bounds("entry-1").bottom(), answered.top() + 1);
    w.drag(asked.topLeft() + QPointF(1, 1), answered.bottomRight() - QPointF(1, 1));
    // The header is a control, not text: the words on both sides join.
    EXPECT_EQ(w.window().text_selection().selected_text(), "Read them all.\nAll read.");

    w.click("run-1");
    w.draw();
    EXPECT_EQ(rows(), 502u);
    EXPECT_TRUE(w.exists("tool-500")) << "the calls show under the header";
    EXPECT_EQ(look().rows().row_of(501), 501u);
}

TEST_F(Pane, a_change_of_view_mode_keeps_the_reader_at_the_entry_they_read) {
    for (int i = 0; i < 30; ++i) push(UserMessage{"u", {}, std::nullopt});
    for (const char* id : {"a", "b", "c"}) push(ToolCallEntry{tool(id, ToolKind::Read)});
    for (int i = 0; i < 30; ++i) push(UserMessage{"v", {}, std::nullopt});
    app.run_until_idle();
    EXPECT_EQ(rows(), 61u);
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(40, cx); });
    const auto anchor = [&] { return look().scroll().read(app).list().scroll_anchor().item; };
    EXPECT_EQ(anchor(), 38u);
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.set_view_mode(ChatViewMode::Detailed, cx); });
    EXPECT_EQ(rows(), 63u);
    EXPECT_EQ(anchor(), 40u);
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.set_view_mode(ChatViewMode::Summary, cx); });
    EXPECT_EQ(anchor(), 40u) << "no run folds in either mode";
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.set_view_mode(ChatViewMode::Normal, cx); });
    EXPECT_EQ(rows(), 61u);
    EXPECT_EQ(anchor(), 38u);
}

TEST_F(Pane, revealing_a_tool_call_opens_it_and_in_the_normal_mode_its_run_and_puts_it_at_the_top) {
    for (ChatViewMode mode : {ChatViewMode::Normal, ChatViewMode::Detailed}) {
        thread = new_thread();
        pane = TranscriptPane::create(app, thread, "chat-transcript");
        on_pane([&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.set_view_mode(mode, cx); });
        for (int i = 0; i < 10; ++i) push(UserMessage{"u", {}, std::nullopt});
        push(ToolCallEntry{tool("a", ToolKind::Read)});
        push(ToolCallEntry{tool("b", ToolKind::Read)});
        push(UserMessage{"later", {}, std::nullopt});
        on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.reveal_entry(11, cx); });
        EXPECT_TRUE(std::get<ToolCallEntry>(read_thread().entries()[11]).tool.expanded);
        EXPECT_EQ(look().expanded_runs().contains("a"), mode == ChatViewMode::Normal);
        const TranscriptScroll& scroll = look().scroll().read(app);
        EXPECT_FALSE(scroll.list().is_following());
        EXPECT_EQ(scroll.list().scroll_anchor(), (gui::ListOffset{11, 0}));

        on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.reveal_entry(11, cx); });
        EXPECT_TRUE(std::get<ToolCallEntry>(read_thread().entries()[11]).tool.expanded) << "revealing never closes";
    }
}

TEST_F(Pane, at_most_48_agent_messages_keep_a_reply_view_and_a_drawn_one_gets_its_view_back) {
    for (int i = 0; i < 49; ++i) {
        reply("m" + std::to_string(i));
        push(UserMessage{"next", {}, std::nullopt});
    }
    for (std::size_t i = 0; i < 98; i += 2)
        on_pane([i](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(i, 1, cx); });
    EXPECT_EQ(look().live_replies().size(), TranscriptPane::live_reply_limit);
    EXPECT_FALSE(look().reply_view(0)) << "the oldest view went";
    ASSERT_TRUE(look().reply_view(2));

    (void)changed_rows();
    const int before = notified;
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(0, 1, cx); });
    EXPECT_TRUE(changed_rows().empty()) << "the row being drawn is measured with its new view";
    EXPECT_EQ(notified, before);
    ASSERT_TRUE(look().reply_view(0));
    EXPECT_EQ(look().reply_view(0)->read(app).text(), "m0");
    EXPECT_FALSE(look().reply_view(2)) << "the least recently used view made room";
    EXPECT_EQ(look().live_replies().back(), 0u);

    for (const char* piece : {" and", " more"})
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) { t.append_agent_text(0, piece, cx); });
    app.run_until_idle();
    EXPECT_EQ(look().reply_view(0)->read(app).text(), "m0 and more") << "a view takes every streamed piece";
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(1, 1, cx); });
    EXPECT_FALSE(look().reply_view(1)) << "a user message gets no view";

    with(thread, [](ChatThread& t, ChatThread::Cx& cx) { t.replace_entries_from(0, {}, cx); });
    app.run_until_idle();
    EXPECT_TRUE(look().live_replies().empty()) << "views of removed messages go with them";
}

TEST_F(Pane, a_huge_reply_keeps_its_view_while_drawn_and_gives_it_back_once_scrolled_away) {
    reply(std::string(TranscriptPane::live_reply_bytes + 1, 'x'));
    push(UserMessage{"next", {}, std::nullopt});
    reply("small");
    const auto draw = [&](std::size_t row, std::uint64_t frame) {
        on_pane([&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(row, frame, cx); });
    };
    draw(0, 1);
    draw(2, 1);
    EXPECT_TRUE(look().reply_view(0)) << "drawn in this frame beside another";
    EXPECT_TRUE(look().reply_view(2));
    draw(2, 2);
    EXPECT_FALSE(look().reply_view(0)) << "not drawn in the latest frame";
    EXPECT_EQ(look().live_replies(), (std::deque<std::size_t>{2}));
    draw(0, 3);
    ASSERT_TRUE(look().reply_view(0)) << "drawn again, it gets a view again";
    EXPECT_EQ(look().reply_view(0)->read(app).text().size(), TranscriptPane::live_reply_bytes + 1);
    draw(1, 4);
    EXPECT_FALSE(look().reply_view(0)) << "a row without a view drawn in its place lets it go too";
    EXPECT_TRUE(look().reply_view(2)) << "small views stay";
}

// A message and its view hold one text: the view is made from the message's
// and takes each streamed piece from it, however far the text grows.
TEST_F(Pane, a_reply_view_holds_its_messages_text_not_a_copy_as_pieces_stream_in) {
    push(UserMessage{"go", {}, std::nullopt});
    reply("The start");
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(1, 1, cx); });
    const auto message = [&]() -> const base::SharedText& {
        return std::get<AgentMessageEntry>(thread.read(app).entries().at(1)).text;
    };
    const auto shown = [&]() -> const Reply& { return look().reply_view(1)->read(app); };
    ASSERT_TRUE(look().reply_view(1));
    EXPECT_TRUE(shown().text().shares_storage_with(message())) << "made from the message's text";

    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // taken in one update
    };
    const std::vector<Case> cases = {
        {"a piece within the room", {" and more"}},
        {"a piece past it", {std::string(5000, 'x')}},
        {"several pieces in one update", {" one", "\ntwo", std::string(70'000, 'y')}},
        {"a piece past the size limit", {"\n" + std::string(kit::markdown::Limits{}.max_bytes, 'z') + "\n"}},
        {"a piece after it", {"the end\n"}},
    };
    for (const Case& c : cases) {
        with(thread, [&](ChatThread& t, ChatThread::Cx& cx) {
            for (const std::string& piece : c.pieces) t.append_agent_text(1, piece, cx);
        });
        app.run_until_idle();
        ASSERT_TRUE(look().reply_view(1)) << c.name;
        EXPECT_EQ(shown().text(), message()) << c.name;
        EXPECT_TRUE(shown().text().shares_storage_with(message())) << c.name;
        const auto& formatted = std::get<ProseView>(shown().blocks().at(0));
        if (!formatted.long_text) {
            EXPECT_TRUE(formatted.state.read(app).stream().shared_text().shares_storage_with(message()))
                << c.name << ": the Markdown view's text is the message's too";
        }
    }
    const auto& prose = std::get<ProseView>(shown().blocks().at(0));
    EXPECT_TRUE(prose.long_text) << "past the limit it shows as rows";
    EXPECT_TRUE(prose.own_source.empty()) << "of the message's text, not a copy";
}

// A row kept from the frame before is drawn without being rendered again, so
// only the rows around it tell that a frame was drawn: a huge reply's view
// under such a row must not be let go and made again from its whole text.
TEST_F(Pane, a_huge_reply_whose_row_the_list_lays_out_keeps_its_view_while_only_other_rows_render) {
    reply(std::string(TranscriptPane::live_reply_bytes + 1, 'x'));
    push(UserMessage{"next", {}, std::nullopt});
    reply("small");
    const auto draw = [&](std::size_t row, std::uint64_t frame) {
        on_pane([&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(row, frame, cx); });
    };
    gui::ListState list = look().scroll().read(app).list();
    ASSERT_EQ(list.item_count(), 3u);
    const auto lay_out = [&] { (void)list.layout({800, 600}, [](std::size_t) { return 5000.0f; }); };
    lay_out();
    list.scroll_to({0, 0});
    lay_out();
    draw(0, 1);
    const auto made = look().reply_view(0);
    ASSERT_TRUE(made);
    for (std::uint64_t frame = 2; frame < 5; ++frame) draw(2, frame);
    ASSERT_TRUE(look().reply_view(0)) << "its row is laid out, kept as it was";
    EXPECT_EQ(look().reply_view(0)->entity_id(), made->entity_id());

    list.scroll_to_end();
    lay_out();
    draw(2, 5);
    EXPECT_FALSE(look().reply_view(0)) << "scrolled out of what the list lays out, it goes";
}

TEST_F(Pane, a_huge_reply_in_a_chat_not_shown_gives_its_view_back_once_another_chat_is_drawn) {
    reply(std::string(TranscriptPane::live_reply_bytes + 1, 'x'));
    push(UserMessage{"next", {}, std::nullopt});
    reply("small");
    auto other = TranscriptPane::create(app, thread, "another-tab");
    const auto draw = [&](runtime::Entity<TranscriptPane>& in, std::size_t row, std::uint64_t frame,
                          std::uint64_t window) {
        in.update(app, [&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.ensure_reply_view(row, frame, cx, window); });
        app.run_until_idle();
    };
    draw(pane, 0, 1, 1);
    draw(pane, 2, 1, 1);
    // Another window's frames say nothing of what this one shows.
    draw(other, 2, 5, 2);
    EXPECT_TRUE(look().reply_view(0)) << "still drawn in its window's latest frame";
    // The other chat drawn in the same window: this one is not shown.
    draw(other, 2, 2, 1);
    EXPECT_FALSE(look().reply_view(0)) << "a huge reply of a chat not shown goes";
    EXPECT_TRUE(look().reply_view(2)) << "small views stay";
    EXPECT_TRUE(other.read(app).reply_view(2));
    draw(pane, 0, 3, 1);
    ASSERT_TRUE(look().reply_view(0)) << "shown again, it gets a view again";
    EXPECT_EQ(look().reply_view(0)->read(app).text().size(), TranscriptPane::live_reply_bytes + 1);
}

// The agent's reader merges a fast stream into pieces of up to a MiB; the
// drawn chat parses such a piece over frames of their own, with no further
// piece to prompt them, into the text the whole reply shows.
TEST_F(Pane, a_mib_piece_into_a_drawn_chat_is_parsed_over_several_frames_into_the_whole_reply) {
    std::string text = "A first line.\n";
    for (int i = 0; text.size() < 1024 * 1024; ++i) text += fmt::format("step {} wrote *{}* bytes\n", i, i * 31);
    const auto piece = [&](std::string part) {
        acp::ContentChunk chunk;
        chunk.content.payload = acp::TextContent{.text = std::move(part)};
        const acp::SessionUpdate update(acp::SessionUpdateKind::AgentMessageChunk, std::move(chunk));
        with(thread,
             [&](ChatThread& t, ChatThread::Cx& cx) { t.apply_session_update(update, "s1", std::nullopt, cx); });
    };
    push(UserMessage{"go", {}, std::nullopt});
    piece("A first line.\n");
    gui::testing::TestWindow w(app, pane, {800, 600});
    w.draw();
    const auto markdown = [&](const TranscriptPane& in) {
        const std::optional<runtime::Entity<Reply>> reply = in.reply_view(1);
        EXPECT_TRUE(reply);
        return std::get<ProseView>(reply->read(app).blocks().front()).state;
    };
    const runtime::Entity<kit::markdown::MarkdownView> view = markdown(look());
    piece(text.substr(std::string_view("A first line.\n").size()));
    const std::uint64_t before = w.window().frame_number();
    w.window().draw_frame();
    EXPECT_LE(view.read(app).stream().parsed_size(), kit::markdown::MarkdownView::frame_parse_bytes + 64);
    while (!view.read(app).stream().settled() && w.window().frame_number() - before < 1000)
        w.advance(gui::Window::frame_interval);
    EXPECT_TRUE(view.read(app).stream().settled());
    EXPECT_GE(w.window().frame_number() - before, 2u);

    auto whole = new_thread();
    with(whole, [&](ChatThread& t, ChatThread::Cx& cx) {
        t.push_entry(UserMessage{"go", {}, std::nullopt}, cx);
        t.push_agent_message(text, cx);
    });
    auto whole_pane = TranscriptPane::create(app, whole, "whole-transcript");
    gui::testing::TestWindow shown_whole(app, whole_pane, {800, 600});
    const runtime::Entity<kit::markdown::MarkdownView> whole_view = markdown(whole_pane.read(app));
    for (int frame = 0; frame < 1000 && !whole_view.read(app).stream().settled(); ++frame)
        shown_whole.advance(gui::Window::frame_interval);
    const auto id = [&](const runtime::Entity<kit::markdown::MarkdownView>& of) {
        return fmt::format("markdown-{}", std::uint64_t(of.entity_id()));
    };
    // Parsed alike, and showing alike the reply's end, down to its last line.
    EXPECT_EQ(view.read(app).stream().blocks(), whole_view.read(app).stream().blocks());
    const std::string streamed = w.text(id(view));
    std::string last = text.substr(text.rfind("step "));
    std::erase(last, '*');
    EXPECT_TRUE(streamed.ends_with(last.substr(0, last.size() - 1))) << streamed.substr(streamed.size() - 60);
    EXPECT_EQ(streamed, shown_whole.text(id(whole_view)));
}

TEST_F(Pane, a_pane_whose_chat_went_draws_nothing_and_keeps_it_from_nothing) {
    push(UserMessage{"go", {}, std::nullopt});
    const runtime::WeakEntity<ChatThread> weak = thread.downgrade();
    thread = {};
    host = {};
    app.run_until_idle();
    EXPECT_FALSE(weak.upgrade()) << "the pane holds its chat weakly";
    gui::testing::TestWindow w(app, pane, {400, 300});
    EXPECT_FALSE(w.exists("chat-transcript-list"));
}

// A long reply is one row of the transcript: what is built of it is what
// shows and what is next to it, at its end when the chat opens and at its
// start once scrolled there, and Copy still gives the whole text.
TEST_F(Pane, a_long_reply_builds_only_its_blocks_near_the_view_and_copies_whole) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += fmt::format("Paragraph {} of a long answer, in a few words.\n\n", i);
    gui::testing::TestWindow w(app, pane, {800, 600});
    ASSERT_TRUE(shown_parsed(text, w));
    w.draw();
    const auto built = [&] {
        std::size_t count = 0;
        for (const gui::FrameNode& node : w.frame().nodes) count += node.element->id.starts_with("block-") ? 1 : 0;
        return count;
    };
    const auto paragraph = [&](int i) {
        const gui::FrameNode* node = w.find(fmt::format("block-{}", i));
        return node ? w.frame().text_of(*node) : std::string("(not built)");
    };
    // A few runs of 64 blocks about the view, and the open end.
    constexpr std::size_t bound = 5 * 64;
    EXPECT_EQ(paragraph(3999), "Paragraph 3999 of a long answer, in a few words.");
    EXPECT_LT(built(), bound);
    EXPECT_EQ(paragraph(0), "(not built)");

    gui::testing::FakeServices services;
    services.install(app);
    w.hover("agent-message-1");
    w.click("copy-message-1");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, text);

    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(1, cx); });
    w.draw();
    EXPECT_EQ(paragraph(0), "Paragraph 0 of a long answer, in a few words.");
    EXPECT_TRUE(w.find("block-0")->visible);
    EXPECT_LT(built(), bound);
    EXPECT_EQ(paragraph(3000), "(not built)");
}

// A selection of a long reply runs through the parts of it that are not
// built: swept with the button held below the chat, or extended by a
// shift+click, it copies the reply's own text between its ends, and the
// parts scrolled back to show selected.
TEST_F(Pane, a_selection_of_a_long_reply_holds_its_unbuilt_parts_and_copies_the_replys_own_text) {
    const std::string text = long_reply();
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    ASSERT_TRUE(shown_parsed(text, w));
    const auto text_of_block = [&](std::string_view id) -> const gui::FrameNode* {
        const gui::FrameNode* node = w.find(id);
        while (node && node->element->kind != gui::ElementKind::Text && !node->children.empty())
            node = &w.frame().nodes[std::size_t(node->children.front())];
        return node && node->element->kind == gui::ElementKind::Text ? node : nullptr;
    };
    const auto selected_in = [&](std::string_view id) -> std::optional<gui::ByteRange> {
        const gui::FrameNode* node = text_of_block(id);
        if (!node) return std::nullopt;
        return w.window().text_selection().range_in(node->global_id.empty() ? node->path : node->global_id);
    };
    const auto to_top = [&] {
        on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(1, cx); });
        w.draw();
    };
    const std::string_view whole = base::trim_unicode_space(text);
    const auto copied = [&] {
        services.clipboard->text.reset();
        EXPECT_TRUE(ui::copy_selection(w.window(), app));
        return services.clipboard->text ? services.clipboard->text->plain : std::string();
    };

    // Swept from the first word, held below the chat until its end.
    to_top();
    const gui::FrameNode* first = text_of_block("block-0");
    ASSERT_TRUE(first);
    w.press_at(first->content.topLeft() + QPointF(0.5, 2));
    w.move_pressed({790, 900});
    // The last paragraph's run is always built: what ends the sweep is its
    // coming into view.
    const auto end_shown = [&] {
        const gui::FrameNode* end = text_of_block("block-301");
        return end && end->visible && end->bounds.bottom() <= 600;
    };
    for (int frame = 0; frame < 3000 && !end_shown(); ++frame) w.advance(gui::Window::frame_interval);
    ASSERT_TRUE(end_shown());
    w.advance(gui::Window::frame_interval * 30);
    w.release_at({790, 900});
    EXPECT_FALSE(w.exists("block-0")) << "the start of the reply was given back";
    EXPECT_EQ(copied(), whole);

    // Scrolled back, the parts built again show selected.
    to_top();
    EXPECT_EQ(selected_in("block-0"), (gui::ByteRange{0, text_of_block("block-0")->element->text.size()}));
    EXPECT_EQ(copied(), whole);

    // A click at a word of the top and a shift+click at the end.
    const gui::FrameNode* second = text_of_block("block-1");
    ASSERT_TRUE(second);
    w.click_at(second->content.topLeft() + QPointF(0.5, 2));
    for (int frame = 0; frame < 200 && !end_shown(); ++frame) {
        w.scroll_at({400, 300}, {0, -3000});
        w.draw();
    }
    const gui::FrameNode* last = text_of_block("block-301");
    ASSERT_TRUE(last);
    w.click_at(last->content.bottomRight() - QPointF(0.5, 2), Qt::ShiftModifier);
    EXPECT_FALSE(w.exists("block-1"));
    const std::string_view from_second = whole.substr(whole.find("Paragraph 1 "));
    EXPECT_EQ(copied(), from_second) << "the breaks written into the view's text stay out";
}

// A sweep from a long reply into the message after it, and back, holds
// when the end it began at was scrolled away and given back: it selects
// from there to the point, and copies the reply's own text with the
// message's.
TEST_F(Pane, a_sweep_between_a_long_reply_and_the_next_message_holds_the_end_given_back) {
    const std::string text = long_reply();
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    ASSERT_TRUE(shown_parsed(text, w));
    const std::string next = "Next question here";
    push(UserMessage{next, {}, std::nullopt});
    w.draw();
    const auto text_in = [&](std::string_view id) -> const gui::FrameNode* {
        const gui::FrameNode* node = w.find(id);
        while (node && node->element->kind != gui::ElementKind::Text && !node->children.empty())
            node = &w.frame().nodes[std::size_t(node->children.front())];
        return node && node->element->kind == gui::ElementKind::Text && node->visible ? node : nullptr;
    };
    const auto shown = [&](std::string_view id) {
        const gui::FrameNode* node = text_in(id);
        return node && node->bounds.top() >= 0 && node->bounds.bottom() <= 600;
    };
    const auto sweep_until = [&](QPointF past_edge, std::string_view id) {
        w.move_pressed(past_edge);
        for (int frame = 0; frame < 3000 && !shown(id); ++frame) w.advance(gui::Window::frame_interval);
        return shown(id);
    };
    const auto copied = [&] {
        services.clipboard->text.reset();
        EXPECT_TRUE(ui::copy_selection(w.window(), app));
        return services.clipboard->text ? services.clipboard->text->plain : std::string();
    };
    const std::string_view whole = base::trim_unicode_space(text);

    // Down, from the reply's first word to the end of the message.
    on_pane([](TranscriptPane& p, TranscriptPane::Cx& cx) { p.scroll_to_entry(1, cx); });
    w.draw();
    ASSERT_TRUE(text_in("block-0"));
    w.press_at(text_in("block-0")->content.topLeft() + QPointF(0.5, 2));
    ASSERT_TRUE(sweep_until({790, 900}, "user-text-2"));
    const gui::FrameNode* message = text_in("user-text-2");
    w.move_pressed(message->content.bottomRight() - QPointF(0.5, 2));
    w.release_at(message->content.bottomRight() - QPointF(0.5, 2));
    EXPECT_FALSE(w.exists("block-0")) << "the start of the reply was given back";
    const std::string message_id = message->global_id.empty() ? message->path : message->global_id;
    EXPECT_EQ(w.window().text_selection().range_in(message_id), (gui::ByteRange{0, next.size()}));
    EXPECT_EQ(copied(), std::string(whole) + "\n" + next);

    // Up, from the end of the message to the reply's second paragraph.
    w.press_at(text_in("user-text-2")->content.bottomRight() - QPointF(0.5, 2));
    ASSERT_TRUE(sweep_until({10, -300}, "block-1"));
    const QPointF second = text_in("block-1")->content.topLeft() + QPointF(0.5, 2);
    w.move_pressed(second);
    w.release_at(second);
    EXPECT_FALSE(w.exists("user-text-2")) << "the message was given back";
    const gui::FrameNode* third = text_in("block-2");
    ASSERT_TRUE(third);
    EXPECT_TRUE(w.window().text_selection().range_in(third->global_id.empty() ? third->path : third->global_id));
    EXPECT_EQ(copied(), std::string(whole.substr(whole.find("Paragraph 1 "))) + "\n" + next);

    // Scrolled back down towards the message, each text of the reply that
    // shows again is drawn selected in the frame it shows in.
    std::string unselected;
    for (int step = 0; step < 400 && !shown("user-text-2"); ++step) {
        w.scroll_at({400, 300}, {0, -600});
        w.draw();
        for (int i : w.frame().paint_order) {
            const gui::FrameNode& n = w.frame().nodes[std::size_t(i)];
            if (!n.element->text_source || !n.visible || n.bounds.bottom() < 0 || n.bounds.top() > 600) continue;
            if (n.element->text.starts_with("Paragraph 0 ")) continue;
            if (!w.window().text_selection().range_in(n.global_id.empty() ? n.path : n.global_id))
                unselected += fmt::format("\"{}\" at step {}; ", n.element->text.substr(0, 16), step);
        }
    }
    ASSERT_TRUE(shown("user-text-2"));
    EXPECT_EQ(unselected, "");
    EXPECT_EQ(w.window().text_selection().range_in(message_id), (gui::ByteRange{0, next.size()}));
}

// A short reply is all built: its selection is drawn on its texts as before,
// and copies the reply's own text.
TEST_F(Pane, a_short_replys_selection_copies_its_own_text_between_the_ends) {
    push(UserMessage{"go", {}, std::nullopt});
    reply("First **bold** line\nsecond `code` line.\n\nNext paragraph.");
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    w.draw();
    const gui::FrameNode* first = w.find("block-0");
    const gui::FrameNode* next = w.find("block-1");
    ASSERT_TRUE(first && next);
    // From "bold" to the end of "Next".
    const QRectF line = first->content;
    const std::string& drawn = first->element->text;
    ASSERT_EQ(drawn.substr(0, 10), "First bold");
    const std::string_view next_text = next->element->text;
    ASSERT_EQ(next_text, "Next paragraph.");
    w.drag({line.left() + 0.5, line.top() + 2}, {next->content.right() - 0.5, next->content.top() + 2});
    ASSERT_TRUE(ui::copy_selection(w.window(), app));
    EXPECT_EQ(services.clipboard->text->plain, "First **bold** line\nsecond `code` line.\n\nNext paragraph.");
    EXPECT_EQ(w.window().text_selection().range_in(first->global_id), (gui::ByteRange{0, drawn.size()}));
}

// A click in a message, the chat jumped far up so that the message's row is
// given back, and a shift+click in a message there: the start is a place in
// the chat, so the selection runs from the click down to it.
TEST_F(Pane, a_shift_click_above_a_start_given_back_selects_down_to_the_start) {
    many_messages(200);
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    ASSERT_TRUE(click_question(300, 0.5, w));
    ASSERT_TRUE(click_question(20, 0.5, w, Qt::ShiftModifier));
    ASSERT_FALSE(w.exists("user-text-300")) << "the start's row was given back";
    const gui::FrameNode* end = drawn_text(w, "user-text-20");
    ASSERT_TRUE(end);
    const std::optional<gui::ByteRange> clicked = selection_of(w, *end);
    ASSERT_TRUE(clicked);
    EXPECT_GT(clicked->start, 0u) << "from the click on, not from the text's start";
    EXPECT_EQ(clicked->end, question(10).size());

    show_entry(300, w);
    const std::optional<gui::ByteRange> at_start = selection_of(w, *drawn_text(w, "user-text-300"));
    ASSERT_TRUE(at_start);
    EXPECT_EQ(at_start->start, 0u);
    const std::string whole = questions_between(10, 150);
    const std::size_t cut = question(150).size() - at_start->end;
    const std::string expected = whole.substr(clicked->start, whole.size() - cut - clicked->start);
    EXPECT_EQ(copy_now(w, services), base::trim_unicode_space(expected));
}

// From the first word of one message to the last of one far below, by a
// jump between: the texts between were never drawn while the selection
// lasted, and each is drawn selected in the first frame it shows in, and
// copied. Between them stand a message too long for one text, drawn as rows
// with its indentation widened, and a waiting question with a plan and a
// detail, whose texts are the chat's too.
TEST_F(Pane, texts_never_drawn_between_the_ends_show_selected_at_once_and_are_copied) {
    many_messages(100);
    std::string pasted;
    for (int i = 0; pasted.size() <= LongTextBox::plain_bytes; ++i)
        pasted += fmt::format("{}Line {} of the pasted log.\n", i % 3 == 1 ? "\t" : i % 3 == 2 ? "  " : "", i);
    pasted += "The pasted log's end.";
    push(UserMessage{pasted, {}, std::nullopt});
    auto asked = EntriesFixture::question({PermissionChoice{"yes", "Allow", true}});
    const std::string plan = "Read **the** tests.\n\nFix them.";
    const std::string detail = "ec\u200bho ok\nls";
    asked.update(app, [&](PermissionRequest& r, runtime::Context<PermissionRequest>&) {
        r.plan = plan;
        r.detail = detail;
    });
    ask(asked);
    many_messages(100, 100);
    // Question i's entry.
    const auto entry_of = [](int i) { return std::size_t(i < 100 ? 2 * i : 2 * i + 2); };
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    ASSERT_TRUE(click_question(entry_of(10), 0, w));
    ASSERT_TRUE(click_question(entry_of(150), 1, w, Qt::ShiftModifier));

    EXPECT_EQ(copy_now(w, services), questions_between(10, 99) + "\n" + notice_text(99) + "\n" + pasted + "\n" + plan +
                                         "\n" + shown_question_detail(detail) + "\n" + questions_between(100, 150));

    std::string shown;
    std::string unselected;
    for (const std::size_t entry : {entry_of(80), entry_of(100) - 2, entry_of(100) - 1}) {
        show_entry(entry, w);
        for (int i : w.frame().paint_order) {
            const gui::FrameNode& n = w.frame().nodes[std::size_t(i)];
            if (!n.selectable || n.element->kind != gui::ElementKind::Text || !n.visible) continue;
            if (n.bounds.bottom() < 0 || n.bounds.top() > 600) continue;
            shown += n.element->text + "; ";
            if (selection_of(w, n) != gui::ByteRange{0, n.element->text.size()}) unselected += n.element->text + "; ";
        }
    }
    for (const std::string& text : {question(80), "\u00a0\u00a0\u00a0\u00a0Line 1 of"s, "\u00a0\u00a0Line 2 of"s,
                                    "Read the tests."s, "Fix them."s, shown_question_detail(detail)})
        EXPECT_NE(shown.find(text), std::string::npos) << text << " in " << shown;
    EXPECT_EQ(unselected, "");
}

// Steps between the ends are copied as the chat shows them: a run folded
// under its header, or the steps the summary hides, not at all, whatever
// each call's own open flag says.
TEST_F(Pane, a_copy_across_steps_holds_what_the_view_mode_and_the_runs_show) {
    push(UserMessage{question(0), {}, std::nullopt});
    for (const char* id : {"a", "b"}) {
        ToolEntry step = tool(id, ToolKind::Execute);
        step.expanded = true;
        step.output = fmt::format("Output of {}", id);
        push(ToolCallEntry{step});
    }
    push(NoticeEntry{notice_text(0)});
    push(UserMessage{question(1), {}, std::nullopt});
    gui::testing::FakeServices services;
    services.install(app);
    gui::testing::TestWindow w(app, pane, {800, 600});
    const std::string steps = "\nOutput of a\nOutput of b";
    struct Case {
        ChatViewMode mode;
        bool run_open;
        std::string between;
    };
    for (const Case& c : {Case{ChatViewMode::Normal, false, ""}, Case{ChatViewMode::Normal, true, steps},
                          Case{ChatViewMode::Detailed, false, steps}, Case{ChatViewMode::Summary, false, ""}}) {
        SCOPED_TRACE(fmt::format("mode {}, run open {}", int(c.mode), c.run_open));
        on_pane([&](TranscriptPane& p, TranscriptPane::Cx& cx) {
            p.set_view_mode(c.mode, cx);
            if (c.run_open != p.expanded_runs().contains("a")) p.toggle_run(1, cx);
        });
        ASSERT_TRUE(click_question(0, 0, w));
        ASSERT_TRUE(click_question(4, 1, w, Qt::ShiftModifier));
        EXPECT_EQ(copy_now(w, services), question(0) + c.between + "\n" + notice_text(0) + "\n" + question(1));
    }
}

}  // namespace
}  // namespace agent::test_support
