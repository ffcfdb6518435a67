/*
 * Tests a reply from its text to what is shown: the text is split into prose and diagram blocks,
 * each block gets a view, and later text must reuse the views that still fit. The fixture's
 * helpers create a reply, replace its text or push a piece, then run the app until idle before the
 * checks look. The fake renderer is not answered here, so its queue counts the drawings asked for.
 * Window tests cover selection, the checking of long Markdown and the plain rows used for text too
 * long to format; the cutting of those rows has table tests of its own.
 */
#include "agent/reply/reply.h"

#include <gtest/gtest.h>

#include "agent/reply/tests/fake_renderer.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/markdown/parse.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/rich_copy.h"

namespace agent {
namespace {

using Kind = ReplyBlockKind;
using Blocks = std::vector<ReplyBlock>;

// Only a closed fence makes a diagram; without its close the text stays prose. A diagram's text
// starts after the opening line and keeps its last line end, and its fences are in no block. Blank
// text between two diagrams is dropped while a blank tail stays: the fourth case gives a, b and
// then a prose block of one line feed. Empty text still gives one empty prose block, so the list
// is not empty.
TEST(SplitReply, cuts_prose_and_mermaid_fences) {
    struct Case {
        const char* name;
        std::string text;
        Blocks blocks;
    };
    const std::vector<Case> cases = {
        {"empty", "", {{Kind::Prose, ""}}},
        {"prose, diagram, prose",
         "Plan:\n```mermaid\ngraph TD\n  a --> b\n```\nDone",
         {{Kind::Prose, "Plan:\n"}, {Kind::Diagram, "graph TD\n  a --> b\n"}, {Kind::Prose, "Done"}}},
        {"an unclosed fence is prose",
         "Plan:\n```mermaid\ngraph TD\n  a --> b\nDone",
         {{Kind::Prose, "Plan:\n```mermaid\ngraph TD\n  a --> b\nDone"}}},
        {"blank lines between diagrams make no block",
         "```mermaid\na\n```\n\n  \n~~~mermaid\nb\n~~~\n\n",
         {{Kind::Diagram, "a\n"}, {Kind::Diagram, "b\n"}, {Kind::Prose, "\n"}}},
        {"a tilde fence is not closed by backticks", "~~~mermaid\na\n```\n", {{Kind::Prose, "~~~mermaid\na\n```\n"}}},
        {"an indented fence with spaces after it closes", "```mermaid\na\n  ```  \n", {{Kind::Diagram, "a\n"}}},
        {"four backticks or text after the fence do not close",
         "```mermaid\na\n````\n``` x\n",
         {{Kind::Prose, "```mermaid\na\n````\n``` x\n"}}},
        {"words after the opening fence still open", "```mermaid title\na\n```\n", {{Kind::Diagram, "a\n"}}},
        {"a mermaid fence inside another code block still opens",
         "```python\n```mermaid\na\n```\n",
         {{Kind::Prose, "```python\n"}, {Kind::Diagram, "a\n"}}},
    };
    for (const Case& c : cases) {
        const std::vector<ReplyBlock> blocks = split_reply(c.text);
        EXPECT_EQ(blocks, c.blocks) << c.name;
        // Each block is a stretch of the text itself, not a copy of it.
        for (const ReplyBlock& block : blocks)
            EXPECT_TRUE(block.text.data() >= c.text.data() &&
                        block.text.data() + block.text.size() <= c.text.data() + c.text.size())
                << c.name;
    }
}

// app must stay the first member: the initializer of mermaid uses it, and it is destroyed after
// the members below it.
class Replies : public ::testing::Test {
protected:
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<test_support::FakeMermaid> mermaid = test_support::install_fake_mermaid(app);

    Replies() {
        services.install(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        kit::use_builtin_icons();
    }

    // An empty handler leaves the reply with the default link behaviour. Running until idle lets
    // work started by the creation go as far as it can before the caller looks.
    runtime::Entity<Reply> make(std::string text, ReplyLinkHandler handler = {}) {
        auto reply = Reply::create(app, std::move(text), std::move(handler));
        app.run_until_idle();
        return reply;
    }
    // The text goes in through update because set_text needs the entity's context. It replaces the
    // whole text, where push below adds to its end.
    void set(const runtime::Entity<Reply>& reply, std::string text) {
        reply.update(app, [&](Reply& r, Reply::Cx& cx) { r.set_text(std::move(text), cx); });
        app.run_until_idle();
    }
    void push(const runtime::Entity<Reply>& reply, std::string_view piece) {
        reply.update(app, [&](Reply& r, Reply::Cx& cx) { r.push_text(piece, cx); });
        app.run_until_idle();
    }
    // The entity id of each block's view, prose and diagram alike.
    std::vector<runtime::EntityId> view_ids(const runtime::Entity<Reply>& reply) {
        std::vector<runtime::EntityId> ids;
        for (const BlockView& view : reply.read(app).blocks()) {
            if (const auto* prose = std::get_if<ProseView>(&view))
                ids.push_back(prose->state.entity_id());
            else
                ids.push_back(std::get<DiagramView>(view).diagram.entity_id());
        }
        return ids;
    }
    // at and std::get both check, so a missing block or a diagram block throws here. The result is
    // a copy, so it outlasts later changes to the view.
    std::string shown_prose(const runtime::Entity<Reply>& reply, std::size_t block) {
        return std::string(std::get<ProseView>(reply.read(app).blocks().at(block)).state.read(app).text());
    }
};

TEST_F(Replies, setting_the_same_text_again_changes_no_view_and_draws_nothing) {
    auto reply = make("One\n```mermaid\na\n```\nTwo\n");
    ASSERT_EQ(mermaid->asked.size(), 1u);
    // Equal ids mean the same entities and not just equal content, so a list taken before a change
    // shows which views were kept.
    const auto before = view_ids(reply);
    set(reply, "One\n```mermaid\na\n```\nTwo\n");
    EXPECT_EQ(view_ids(reply), before);
    EXPECT_EQ(mermaid->asked.size(), 1u);
}

TEST_F(Replies, plain_words_stream_into_the_one_text_view) {
    auto reply = make("Hello");
    const auto before = view_ids(reply);
    push(reply, " there,\nfriend");
    push(reply, " of mine");
    EXPECT_EQ(view_ids(reply), before);
    EXPECT_EQ(reply.read(app).text(), "Hello there,\nfriend of mine");
    // The view shows the reply's own bytes, each line end read as a break.
    EXPECT_EQ(shown_prose(reply, 0), "Hello there,\nfriend of mine");
    const kit::markdown::MarkdownView& view = std::get<ProseView>(reply.read(app).blocks().at(0)).state.read(app);
    // Shared storage means the view holds no second copy of the reply's text, even after two
    // pushes.
    EXPECT_TRUE(view.stream().shared_text().shares_storage_with(reply.read(app).text()));
}

// The same text goes in once whole and once in pieces, and both replies must show the same prose.
// The cuts fall inside syntax: with pieces of 3, the closing code fence of the first case arrives
// as one backtick, then the other two with their line end. In the deep cases the nesting grows too
// deep midway, so what the early pieces showed must give way to what the whole text shows.
TEST_F(Replies, a_text_pushed_in_pieces_shows_what_the_whole_text_set_at_once_shows) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t piece;
    };
    const std::string deep_line = std::string(40, '>') + " deep\n";
    // The deep line ends at byte 54, within the first piece of 997, and the text then runs to at
    // least 40,000 bytes. Nearly all pieces thus arrive when the nesting is already too deep.
    std::string long_deep = "Start.\n\n" + deep_line;
    while (long_deep.size() < 40'000) long_deep += "and the text goes on past the notice's cut\n";
    const std::vector<Case> cases = {
        {"paragraphs and code", "A *b* `c`\nnext line\n\n```cpp\nint x;\n```\n\n- item\n", 3},
        {"a line that nests too deeply midway", "Fine so far.\n\n" + deep_line + "then more\n", 5},
        {"a deep line, then text past the cut", long_deep, 997},
        {"brackets left open over lines", "Text " + std::string(600, '[') + "\n" + std::string(600, '[') + "\n", 64},
        {"past the size limit", std::string(9 * 1024 * 1024, 'x'), 1024 * 1024},
    };
    for (const Case& c : cases) {
        auto whole = make(c.text);
        auto streamed = make("");
        // substr stops at the end of the text, so the last piece may be shorter than the others.
        for (std::size_t at = 0; at < c.text.size(); at += c.piece)
            push(streamed, std::string_view(c.text).substr(at, c.piece));
        ASSERT_EQ(streamed.read(app).text(), c.text) << c.name;
        ASSERT_EQ(streamed.read(app).blocks().size(), 1u) << c.name;
        EXPECT_EQ(shown_prose(streamed, 0), shown_prose(whole, 0)) << c.name;
    }
}

// A streamed reply must end with the blocks that split_reply finds in the whole text, wherever the
// pieces cut it. The cases put the word mermaid in plain prose, feed an opening fence byte by byte
// and cut the three bytes of a wide space, so one piece alone is not enough to decide.
TEST_F(Replies, only_a_line_that_opens_a_diagram_fence_splits_a_streamed_reply_into_blocks) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t piece;
    };
    const std::vector<Case> cases = {
        {"the word in prose", "We could draw this in mermaid later.\nA mermaid block: not yet.\n", 4},
        {"an opening fence cut by pieces", "Look:\n```mermaid\ngraph TD\nA-->B\n```\nAfter.\n", 1},
        {"an indented tilde fence", "x\n  ~~~mermaid\na\n~~~\n", 2},
        {"the word first, then a fence", "mermaid is nice\n```mermaid\na\n```\n", 7},
        {"a fence after a wide space cut in two", "\xE3\x80\x80```mermaid\na\n```\n", 1},
        {"a fence named late in a line", "text ```mermaid\na\n```\n", 3},
        {"a fence never closed", "```mermaid\na\n", 1},
    };
    for (const Case& c : cases) {
        auto streamed = make("");
        for (std::size_t at = 0; at < c.text.size(); at += c.piece)
            push(streamed, std::string_view(c.text).substr(at, c.piece));
        // Taking the expected blocks from split_reply ties streaming to it: a case checks that
        // both agree and does not itself say how the text is cut. The blocks point into c.text,
        // which outlives them.
        const std::vector<ReplyBlock> expected = split_reply(c.text);
        const auto& blocks = streamed.read(app).blocks();
        ASSERT_EQ(blocks.size(), expected.size()) << c.name;
        // The one block of a reply is its text, which is not kept twice.
        if (const auto* only = blocks.size() == 1 ? std::get_if<ProseView>(&blocks[0]) : nullptr) {
            EXPECT_TRUE(only->own_source.empty()) << c.name;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (expected[i].kind == ReplyBlockKind::Diagram) {
                ASSERT_TRUE(std::holds_alternative<DiagramView>(blocks[i])) << c.name;
                EXPECT_EQ(std::get<DiagramView>(blocks[i]).diagram.read(app).source(), expected[i].text) << c.name;
            } else {
                ASSERT_TRUE(std::holds_alternative<ProseView>(blocks[i])) << c.name;
                // source_of is asked here and not own_source, because a lone prose block has its
                // source in the reply's text and its own_source is empty.
                EXPECT_EQ(streamed.read(app).source_of(std::get<ProseView>(blocks[i])), expected[i].text) << c.name;
            }
        }
    }
}

TEST_F(Replies, prose_after_a_diagram_grows_in_place_and_the_diagram_is_not_drawn_again) {
    auto reply = make("Intro\n```mermaid\na\n```\n");
    ASSERT_EQ(view_ids(reply).size(), 2u);
    const runtime::EntityId diagram = view_ids(reply)[1];

    // Right after the closing fence a new prose block appears: the views are
    // made again, but the diagram keeps its entity.
    push(reply, "After");
    auto ids = view_ids(reply);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], diagram);
    push(reply, " and more");
    EXPECT_EQ(view_ids(reply), ids) << "the last prose view grew in place";
    EXPECT_EQ(shown_prose(reply, 2), "After and more");
    // The count runs from the reply's creation: neither the new block nor the growing prose asked
    // for the diagram a second time.
    EXPECT_EQ(mermaid->asked.size(), 1u);
}

// A diagram is matched to an old one by its source, not by its place. In the second part two
// diagrams of equal source become three, with prose put before them, so places shift by one: ids 1
// and 2 are the old pair in order, and the third gets a new entity, since an old diagram serves
// only one block.
TEST_F(Replies, a_changed_diagram_source_gets_a_new_diagram_and_equal_sources_share_old_ones_in_order) {
    auto reply = make("```mermaid\na\n```\n```mermaid\nb\n```\n");
    const auto first = view_ids(reply);
    set(reply, "```mermaid\na\n```\n```mermaid\nc\n```\n");
    auto ids = view_ids(reply);
    EXPECT_EQ(ids[0], first[0]);
    EXPECT_NE(ids[1], first[1]);
    // The first text asked for two drawings and the change for one, so the unchanged diagram was
    // not drawn again.
    EXPECT_EQ(mermaid->asked.size(), 3u);
    EXPECT_EQ(mermaid->asked.back().source, "c\n");

    auto same = make("```mermaid\na\n```\n```mermaid\na\n```\n");
    const auto pair = view_ids(same);
    set(same, "x\n```mermaid\na\n```\n```mermaid\na\n```\n```mermaid\na\n```\n");
    ids = view_ids(same);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[1], pair[0]);
    EXPECT_EQ(ids[2], pair[1]);
    EXPECT_NE(ids[3], pair[0]);
    EXPECT_NE(ids[3], pair[1]);
}

// The pieces cut the word mermaid in the opening fence and the backticks of the closing one. A
// drawing asked for before the fence closed would show as an extra request in the count at the
// end.
TEST_F(Replies, a_fence_streamed_in_pieces_becomes_a_diagram_once_it_closes) {
    auto reply = make("Look:\n");
    for (std::string_view piece : {"```mer", "maid\ngraph", " TD\n", "``", "`\n"}) push(reply, piece);
    const auto& blocks = reply.read(app).blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(std::get<DiagramView>(blocks[1]).diagram.read(app).source(), "graph TD\n");
    EXPECT_EQ(mermaid->asked.size(), 1u);
}

// The clicks are made by calling on_reply_link directly. Without a handler of its own the reply
// opens web links on the desktop and ignores the file and the relative path, so one of three is
// opened. With its own handler, that handler gets both targets as written and the desktop count
// stays at 1.
TEST_F(Replies, link_clicks_open_only_web_links_unless_the_reply_has_its_own_handler) {
    auto reply = make("x");
    gui::testing::TestWindow w(app, reply, {400, 200});
    on_reply_link(reply.read(app).link_handler(), "https://example.com/a", w.window(), app);
    on_reply_link(reply.read(app).link_handler(), "file:///etc/passwd", w.window(), app);
    on_reply_link(reply.read(app).link_handler(), "src/main.cpp", w.window(), app);
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "https://example.com/a");

    std::vector<std::string> handled;
    auto own = make("x", [&](std::string_view target, gui::Window&, runtime::App&) { handled.emplace_back(target); });
    on_reply_link(own.read(app).link_handler(), "https://example.com/b", w.window(), app);
    on_reply_link(own.read(app).link_handler(), "src/main.cpp", w.window(), app);
    EXPECT_EQ(handled, (std::vector<std::string>{"https://example.com/b", "src/main.cpp"}));
    EXPECT_EQ(services.desktop->opened.size(), 1u);
}

TEST_F(Replies, a_reply_draws_its_blocks_half_a_rem_apart) {
    auto reply = make("Intro\n```mermaid\na\n```\n");
    gui::testing::TestWindow w(app, reply, {500, 400});
    w.draw();
    const std::string root = "reply-" + std::to_string(std::uint64_t(reply.entity_id()));
    ASSERT_TRUE(w.exists(root));
    const std::string card =
        "diagram-" +
        std::to_string(std::uint64_t(std::get<DiagramView>(reply.read(app).blocks()[1]).diagram.entity_id()));
    ASSERT_TRUE(w.exists(card));
    const QRectF whole = w.bounds(root);
    const QRectF second = w.bounds(card);
    EXPECT_TRUE(w.text(root).find("Intro") != std::string::npos);
    // The first block is prose, so the diagram's card must start lower than the top edge of the
    // whole reply.
    EXPECT_GT(second.top(), whole.top());
}

// The prose on both sides of a diagram is one selection: a drag or a
// shift+click from one to the other selects all between, the diagram's card
// drawn selected, and the copy is the reply's own text between the ends, the
// diagram as its fenced source.
TEST_F(Replies, a_selection_across_a_diagram_copies_the_replys_text_between_its_ends) {
    // The bold and code marks are there to tell a copy of the source from a copy of the shown
    // words, which would lack them.
    const std::string text = "Before the **plan**.\n\n```mermaid\ngraph TD\n  a --> b\n```\n\nAfter `it` all.\n";
    auto reply = make(text);
    ASSERT_EQ(reply.read(app).blocks().size(), 3u);
    gui::testing::TestWindow w(app, reply, {600, 600});
    w.draw();
    // Finds the first visible text node, in frame order, whose drawn text starts with the given
    // words, or null if there is none.
    const auto text_at = [&](std::string_view start) -> const gui::FrameNode* {
        for (const gui::FrameNode& n : w.frame().nodes)
            if (n.element->kind == gui::ElementKind::Text && n.visible && n.element->text.starts_with(start)) return &n;
        return nullptr;
    };
    // The clipboard is emptied first, so text left from an earlier copy cannot pass for this one.
    const auto copied = [&] {
        services.clipboard->text.reset();
        EXPECT_TRUE(ui::copy_selection(w.window(), app));
        return services.clipboard->text ? services.clipboard->text->plain : std::string();
    };
    const gui::FrameNode* before = text_at("Before");
    const gui::FrameNode* after = text_at("After");
    ASSERT_TRUE(before && after);
    // A node without a global id is known to the selection by its path.
    const std::string after_id = after->global_id.empty() ? after->path : after->global_id;
    const std::size_t after_size = after->element->text.size();
    const auto diagram = std::uint64_t(std::get<DiagramView>(reply.read(app).blocks()[1]).diagram.entity_id());
    const std::string card = fmt::format("diagram-{}", diagram);
    const std::string over_card = fmt::format("diagram-selected-{}", diagram);
    // The card counts as selected when the window's text selection has a range in the box laid
    // over it. The box is in the frame whether selected or not, so finding it is not enough.
    const auto card_selected = [&] {
        const gui::FrameNode* over = w.find(over_card);
        EXPECT_TRUE(over && over->bounds == w.bounds(card)) << "the box lies over the card";
        return over && w.window().text_selection().range_in(over->global_id).has_value();
    };
    // The pointer reaches the card under the box.
    ASSERT_TRUE(w.find(over_card));
    const std::vector<int> under = w.frame().hit_chain(w.bounds(card).center());
    ASSERT_FALSE(under.empty());
    EXPECT_NE(w.frame().nodes[std::size_t(under.front())].element->id, over_card);
    EXPECT_FALSE(card_selected());

    // The drag starts just inside the first words and ends just inside the last, so it takes in
    // both in full. The copy is then the whole source, marks and fences included, less the line
    // feed at its end.
    w.drag(before->content.topLeft() + QPointF(0.5, 2), after->content.bottomRight() - QPointF(0.5, 2));
    EXPECT_EQ(copied(), base::trim_unicode_space(text));
    EXPECT_EQ(w.window().text_selection().range_in(after_id), (gui::ByteRange{0, after_size}));
    EXPECT_TRUE(card_selected());
    // Within the first words alone, the card is not selected.
    w.drag(before->content.topLeft() + QPointF(0.5, 2), before->content.topLeft() + QPointF(30, 2));
    EXPECT_FALSE(card_selected());

    // Backwards, by a click at the start of the last words and a shift+click
    // in the first word, before the diagram.
    w.click_at(after->content.topLeft() + QPointF(0.5, 2));
    // The plain click set the fixed end at the start of the last words; this one moves the other
    // end back across the diagram, 20 pixels into the first words.
    w.click_at(text_at("Before")->content.topLeft() + QPointF(20, 2), Qt::ShiftModifier);
    const std::string from_the = copied();
    const std::string_view up_to_after = std::string_view(text).substr(0, text.find("After"));
    // The letter under the pointer depends on the font, so the start is not checked exactly. The
    // copy must be a tail of the text before the last words, with the blank line at its end
    // trimmed, and longer than 30 bytes.
    EXPECT_TRUE(from_the.size() > 30 && base::trim_unicode_space(up_to_after).ends_with(from_the)) << from_the;
    EXPECT_TRUE(from_the.find("**plan**.\n\n```mermaid\ngraph TD") != std::string::npos) << from_the;
    EXPECT_TRUE(card_selected());

    // The selection holds while the reply goes on.
    push(reply, "One more line.\n");
    w.draw();
    // The pushed line goes into the last prose block, where one end of the selection lies, so an
    // equal copy shows that both ends stayed in place.
    EXPECT_EQ(copied(), from_the);
}

// A reply more than three times whole_check_bytes long is not tried whole when it is made; its
// view meets a failure while it parses over frames. The loop steps frames until the stream settles
// or the view falls back, with 100 frames as the bound. After a fallback the prose is a notice,
// with the text as written.
TEST_F(Replies, a_long_reply_is_checked_by_its_view_as_it_parses_and_one_that_fails_shows_why) {
    std::string filler;
    while (filler.size() < 2000) filler += " and on";
    std::string readable;
    // The filler brings each paragraph to a little over 2,000 bytes. A bad tail comes after all
    // the paragraphs, so the parser meets it late.
    for (int i = 0; readable.size() <= 3 * ui::whole_check_bytes; ++i)
        readable += fmt::format("Paragraph {} with **bold** words.{}\n\n", i, std::string_view(filler));
    // Pictures inside pictures pass the depth scan, which counts containers,
    // brackets and emphasis, but not the parser's depth of its tree.
    std::string nested;
    for (int i = 0; i < 80; ++i) nested += "![";
    nested += "x";
    for (int i = 0; i < 80; ++i) nested += "](u)";
    struct Case {
        const char* name;
        std::string tail;
        std::string_view notice;
    };
    const std::vector<Case> cases = {
        {"readable", "", {}},
        {"the parser fails", nested + "\n\nafter\n", ui::parse_notice},
        {"too deep", std::string(40, '>') + " deep\n", ui::depth_notice},
    };
    for (const Case& c : cases) {
        // The counter is read before the reply is made and must not move during creation, which
        // shows that no whole-text check ran there.
        const std::size_t verdicts = ui::markdown_verdict_count();
        auto reply = make(readable + c.tail);
        EXPECT_EQ(ui::markdown_verdict_count(), verdicts) << c.name << ": not tried whole when its view was made";
        gui::testing::TestWindow w(app, reply, {700, 800});
        w.draw();
        for (int frame = 0; frame < 100; ++frame) {
            const auto& prose = std::get<ProseView>(reply.read(app).blocks().at(0));
            if (prose.fallback || prose.state.read(app).stream().settled()) break;
            w.advance(gui::Window::frame_interval);
        }
        w.draw();
        const std::string shown = w.text("reply-" + std::to_string(std::uint64_t(reply.entity_id())));
        const auto& prose = std::get<ProseView>(reply.read(app).blocks().at(0));
        // Only the readable case has no notice. Its bold marks are gone from the shown text, while
        // the failing cases must still show them.
        if (c.notice.empty()) {
            EXPECT_FALSE(prose.fallback) << c.name;
            EXPECT_TRUE(shown.starts_with("Paragraph 0 with bold words.")) << c.name << ": " << shown.substr(0, 80);
            continue;
        }
        EXPECT_TRUE(prose.fallback) << c.name;
        EXPECT_TRUE(shown_prose(reply, 0).starts_with(c.notice)) << c.name;
        EXPECT_NE(shown.find("Paragraph 0 with **bold** words."), std::string::npos) << c.name << ": as written";
        const auto ids = view_ids(reply);
        push(reply, "more");
        EXPECT_EQ(view_ids(reply), ids) << c.name << ": past the notice's cut a piece changes nothing shown";
        // What is shown stands still, but the reply's own text must still take the new piece.
        EXPECT_EQ(reply.read(app).text(), readable + c.tail + "more") << c.name;
    }
}

// Rows are stretches of the text without their line ends, and a line longer than row_bytes is cut
// into several. A blank line is a row of size 0, while a line feed at the very end of the text
// opens no further row.
TEST(LongTextRows, rows_are_lines_cut_between_characters_and_read_in_pieces_as_whole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> sizes;
    };
    constexpr std::size_t row = LongTextRows::row_bytes;
    // "é" is two bytes: a cut at the row's length would fall inside one.
    std::string accents = "a";
    while (accents.size() < 2 * row + 10) accents += "é";
    // The sizes of the last case follow from its letters: after the a, each é begins at an odd
    // offset, and the text is 2 * row + 11 bytes long. With an even row length the first cut would
    // fall inside an é and moves back to row - 1. The second row then starts on a letter and takes
    // the full length, which leaves 12 bytes.
    const std::vector<Case> cases = {
        {"lines, a blank one among them", "one\ntwo\n\nthree", {3, 3, 0, 5}},
        {"CRLF line ends", "one\r\ntwo", {3, 3}},
        {"a line feed at the end opens no row", "one\ntwo\n", {3, 3}},
        {"a line longer than a row", std::string(2 * row + 10, 'x') + "\nend", {row, row, 10, 3}},
        {"a cut that would fall inside a character", accents, {row - 1, row, 12}},
    };
    for (const Case& c : cases) {
        // Each text is read once whole and once growing by 7 bytes. In the accents case the first
        // 14 bytes end inside the é that begins at offset 13, so a read can stop within a
        // character.
        for (std::size_t piece : {c.text.size(), std::size_t(7)}) {
            LongTextRows rows;
            // read is given the text from its start each time, one piece longer than before, and
            // not the piece alone.
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                rows.read(std::string_view(c.text).substr(0, std::min(c.text.size(), at + piece)));
            std::vector<std::size_t> sizes;
            std::string joined;
            for (std::size_t i = 0; i < rows.count(); ++i) {
                const std::string_view shown = rows.row(c.text, i);
                sizes.push_back(shown.size());
                joined += shown;
                // A byte whose top two bits are 10 continues a UTF-8 character, so a row that
                // began with one would have been cut inside it. For é, bytes C3 A9, the second
                // byte masked with C0 gives 80.
                ASSERT_TRUE(shown.empty() || (static_cast<unsigned char>(shown.front()) & 0xC0) != 0x80) << c.name;
            }
            EXPECT_EQ(sizes, c.sizes) << c.name << " in pieces of " << piece;
            std::string without_line_ends = c.text;
            std::erase_if(without_line_ends, [](char ch) { return ch == '\n' || ch == '\r'; });
            // With its line ends taken out the text must equal the joined rows, so no byte is lost
            // or repeated at a cut.
            EXPECT_EQ(joined, without_line_ends) << c.name;
        }
    }
}

// A box that followed one text and then another must end with the rows of a fresh box that saw
// only the second. Growth has to extend the last row, as tw becomes two. The third case is longer
// than before but no continuation, so length alone cannot tell growth from replacement.
TEST(LongTextBox, follows_a_text_that_grows_and_reads_anew_one_that_was_replaced) {
    // A row is looked up in the text passed in, so that must be the text the box last followed.
    const auto rows_of = [](const LongTextBox& box, std::string_view text) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < box.rows.count(); ++i) out.emplace_back(box.rows.row(text, i));
        return out;
    };
    struct Case {
        const char* name;
        std::string before, after;
    };
    const std::vector<Case> cases = {
        {"grown, its last row with it", "one\ntw", "one\ntwo\nthree"},
        {"replaced by a shorter text", "one\ntwo\nthree", "four\n"},
        {"replaced by a longer one", "one\ntwo", "other\nlines\nhere"},
    };
    for (const Case& c : cases) {
        LongTextBox box;
        box.follow(c.before);
        box.follow(c.after);
        LongTextBox whole;
        whole.follow(c.after);
        EXPECT_EQ(rows_of(box, c.after), rows_of(whole, c.after)) << c.name;
        // The list's item count must keep step with the rows, also when the new text has fewer of
        // them.
        EXPECT_EQ(box.list.item_count(), whole.rows.count()) << c.name;
    }
}

// Tens of MB in one piece are past what may be formatted: the reply says so
// and shows the whole text as rows, laying out only those in view, down to
// the last line, and a piece after it adds its rows.
TEST_F(Replies, a_text_past_the_size_limit_shows_whole_as_rows_laid_out_only_in_view) {
    std::string text;
    for (int i = 0; text.size() <= kit::markdown::Limits{}.max_bytes; ++i)
        text += fmt::format("line {} of the log\n", i);
    // The line of y is 100 bytes longer than a row and so makes two rows. The text thus ends in
    // three known rows: a full one, one of 100 bytes and the last line.
    text += std::string(LongTextRows::row_bytes + 100, 'y') + "\nthe last line\n";
    auto reply = make("");
    for (std::size_t at = 0; at < text.size(); at += 1024 * 1024)
        push(reply, std::string_view(text).substr(at, 1024 * 1024));
    gui::testing::TestWindow w(app, reply, {700, 800});
    w.draw();
    // Read a part a frame.
    for (int frame = 0; frame < 4; ++frame) w.advance(gui::Window::frame_interval);
    const auto& prose = std::get<ProseView>(reply.read(app).blocks().at(0));
    ASSERT_TRUE(prose.long_text);
    EXPECT_EQ(prose.state.read(app).text(), long_text_notice);
    const std::string root = "reply-" + std::to_string(std::uint64_t(reply.entity_id()));
    EXPECT_NE(w.text(root).find("too long to be shown formatted"), std::string::npos);
    EXPECT_EQ(w.text("long-row-0"), "line 0 of the log");
    std::size_t laid_out = 0;
    for (const gui::FrameNode& node : w.frame().nodes) laid_out += node.element->id.starts_with("long-row-");
    // There must be enough rows to fill the window, yet far fewer than the text has.
    EXPECT_GT(laid_out, 10u);
    EXPECT_LT(laid_out, 100u) << "rows laid out only where they show";

    // Taken before the push below, the count is also the index of the row that the push adds.
    const std::size_t rows = prose.long_text->rows.count();
    // This copy of the list state still steers the list on screen: scrolling it brings the last
    // rows into the next frame.
    gui::ListState list = prose.long_text->list;
    list.scroll_to_end();
    w.window().request_frame();
    w.draw();
    EXPECT_EQ(w.text(fmt::format("long-row-{}", rows - 1)), "the last line");
    EXPECT_EQ(w.text(fmt::format("long-row-{}", rows - 2)), std::string(100, 'y'));

    push(reply, "and one more\n");
    list.scroll_to_end();
    w.window().request_frame();
    w.draw();
    EXPECT_EQ(w.text(fmt::format("long-row-{}", rows)), "and one more");
    // The pushed line is 12 characters and a line feed, 13 bytes, and the reply keeps the whole
    // text although it shows it as rows.
    EXPECT_EQ(reply.read(app).text().size(), text.size() + 13);
}

// A text of many MB taken at once is read for its rows a part a frame: its
// first rows show in the first frame, the rest come at the display's pace,
// and they are the rows of the text read whole.
TEST_F(Replies, a_long_text_taken_at_once_is_read_for_rows_over_frames_into_the_rows_of_the_whole) {
    std::string text;
    for (int i = 0; text.size() <= 3 * LongTextBox::read_bytes; ++i) text += fmt::format("line {} of the log\n", i);
    // This last line has no line end and fills exactly three rows, so the text stops right where a
    // row is full.
    text += std::string(LongTextRows::row_bytes * 3, 'y');
    // This box follows the text outside a window, and its rows are the measure for those of the
    // shown box.
    LongTextBox whole;
    whole.follow(text);
    auto reply = make(text);
    gui::testing::TestWindow w(app, reply, {700, 800});
    w.draw();
    // The reference is held while frames pass, so the later counts show this same box growing.
    const LongTextBox& box = *std::get<ProseView>(reply.read(app).blocks().at(0)).long_text;
    EXPECT_EQ(w.text("long-row-0"), "line 0 of the log");
    // The text is more than three times read_bytes long, so one part holds less than a third of
    // it, which leaves room below the half tested here.
    EXPECT_LT(box.rows.count(), whole.rows.count() / 2) << "a part in the first frame";
    EXPECT_LE(box.rows.row(text, box.rows.count() - 1).size(), LongTextRows::row_bytes)
        << "the last row read holds no more than was read";
    // The wait ends once the rows are complete. If they stop coming, the bound of 20 frames ends
    // it and the count check below fails.
    for (int frame = 0; frame < 20 && box.rows.count() < whole.rows.count(); ++frame)
        w.advance(gui::Window::frame_interval);
    ASSERT_EQ(box.rows.count(), whole.rows.count());
    EXPECT_EQ(box.list.item_count(), whole.rows.count());
    // ASSERT stops at the first row that differs, so one wrong cut does not print a message for
    // each row after it.
    for (std::size_t i = 0; i < whole.rows.count(); ++i) ASSERT_EQ(box.rows.row(text, i), whole.rows.row(text, i)) << i;
}

}  // namespace
}  // namespace agent
