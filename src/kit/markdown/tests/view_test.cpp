#include "kit/markdown/view.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace kit::markdown {
namespace {

const char* const reply_text =
    "# Release notes\n"
    "\n"
    "The build now runs **twice as fast**, with `ccache` warm and *fewer* ~~steps~~ links to "
    "[the docs](https://example.com/docs).\n"
    "\n"
    "## Steps\n"
    "\n"
    "1. Configure the build folder.\n"
    "2. Run the tests:\n"
    "   - unit tests\n"
    "   - widget tests\n"
    "- [x] format checked\n"
    "- [ ] benchmarks run\n"
    "\n"
    "| Target | Before | After |\n"
    "|:-------|-------:|------:|\n"
    "| qm_kit | 24 s | 11 s |\n"
    "| qm_gui | 40 s | 19 s |\n"
    "| qm_app | 9 s | 4 s |\n"
    "\n"
    "> Measured on a warm cache.\n"
    "\n"
    "```cpp\n"
    "int main(int argc, char** argv) {\n"
    "    return run(argc, argv);\n"
    "}\n"
    "```\n"
    "\n"
    "---\n"
    "\n"
    "That is all.\n";

struct Host {
    runtime::Entity<MarkdownView> view;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        return gui::div().id("host").flex_col().size_full().p(gui::rem(1)).child(gui::view(view));
    }
};

// A view in a scrolling column, the way a reply's row shows.
struct Scroller {
    runtime::Entity<MarkdownView> view;
    gui::Element render(gui::Window&, runtime::Context<Scroller>&) {
        return gui::div().id("scroller").flex_col().size_full().overflow_y_scroll().child(gui::view(view));
    }
};

// A text set whole in a view in a scrolling column, parsed to its end.
struct Scrolled {
    runtime::TestApp app;
    runtime::Entity<MarkdownView> view;
    runtime::Entity<Scroller> host;
    std::unique_ptr<gui::testing::TestWindow> w;

    explicit Scrolled(const std::string& text) {
        view = app.new_entity<MarkdownView>([&] { return MarkdownView(text, {}, ViewOptions{.id = "reply"}); });
        host = app.new_entity<Scroller>([&] { return Scroller{view}; });
        w = std::make_unique<gui::testing::TestWindow>(app, host, QSizeF{720, 600});
        for (int frame = 0; frame < 100 && !view.read(app).stream().settled(); ++frame)
            w->advance(gui::Window::frame_interval);
        EXPECT_TRUE(view.read(app).stream().settled());
        w->draw();
    }
};

struct Fixture {
    runtime::TestApp app;
    runtime::Entity<MarkdownView> view;
    runtime::Entity<Host> host;
    std::unique_ptr<gui::testing::TestWindow> window;

    explicit Fixture(std::string text, Hooks hooks = {}, QSizeF size = {720, 1000}, Check check = {}) {
        view = app.new_entity<MarkdownView>([&] {
            return MarkdownView(std::move(text), std::move(hooks), ViewOptions{.id = "reply"}, std::move(check));
        });
        host = app.new_entity<Host>([&] { return Host{view}; });
        window = std::make_unique<gui::testing::TestWindow>(app, host, size);
    }
    void push(std::string_view piece) {
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
        window->draw();
    }
    // The element of the view's top-level block `index`.
    const gui::FrameNode& block(std::size_t index) const {
        const gui::Frame& frame = window->frame();
        const gui::FrameNode* root = frame.find("reply");
        EXPECT_NE(root, nullptr);
        return frame.nodes[std::size_t(root->children.at(index))];
    }
};

TEST(MarkdownView, draws_each_kind_of_block) {
    Fixture f(reply_text);
    const gui::Frame& frame = f.window->frame();
    const gui::FrameNode* root = frame.find("reply");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->children.size(), 10u);
    EXPECT_EQ(frame.text_of(f.block(0)), "Release notes");
    EXPECT_EQ(frame.text_of(f.block(1)),
              "The build now runs twice as fast, with ccache warm and fewer steps links to the docs.");
    // The ordered list numbers its items and nests the bullet list.
    EXPECT_EQ(frame.text_of(f.block(3)), "1.Configure the build folder.2.Run the tests:◦unit tests◦widget tests");
    EXPECT_EQ(frame.text_of(f.block(5)), "TargetBeforeAfterqm_kit24 s11 sqm_gui40 s19 sqm_app9 s4 s");
    EXPECT_EQ(f.window->text("code-block-0"), "cppint main(int argc, char** argv) {\n    return run(argc, argv);\n}");
    // Task items show checks.
    int checks = 0;
    for (const auto& node : frame.nodes)
        if (node.element->role == gui::AccessRole::CheckBox) checks += node.element->checked.value_or(false) ? 10 : 1;
    EXPECT_EQ(checks, 11);
    // The styled paragraph is one text of runs: bold, code, italic, struck, link.
    const gui::FrameNode& paragraph = f.block(1);
    ASSERT_EQ(paragraph.element->kind, gui::ElementKind::Text);
    std::vector<std::string> styled;
    for (const auto& run : paragraph.element->runs) {
        if (run.style.weight == 700) styled.push_back("strong:" + run.text);
        if (run.style.family) styled.push_back("code:" + run.text);
        if (run.style.italic.value_or(false)) styled.push_back("em:" + run.text);
        if (run.style.strikethrough.value_or(false)) styled.push_back("del:" + run.text);
        if (run.style.underline.value_or(false)) styled.push_back("link:" + run.text);
    }
    EXPECT_EQ(styled, (std::vector<std::string>{"strong:twice as fast", "code:ccache", "em:fewer", "del:steps",
                                                "link:the docs"}));
}

// A long reply is thousands of paragraphs: each is held by its element once,
// not again in a run per word and soft break.
TEST(MarkdownView, holds_prose_as_one_text_and_a_plain_stretch_as_one_run) {
    Fixture f("Plain words\nover two lines.\n\nSome **bold** then plain\nwords, `code` and\nmore.\n");
    const gui::ElementNode& plain = *f.block(0).element;
    ASSERT_EQ(plain.kind, gui::ElementKind::Text);
    EXPECT_EQ(plain.text, "Plain words over two lines.");
    EXPECT_TRUE(plain.runs.empty());
    const gui::ElementNode& styled = *f.block(1).element;
    EXPECT_EQ(styled.text, "Some bold then plain words, code and more.");
    std::vector<std::string> runs;
    for (const gui::TextRun& run : styled.runs) runs.push_back(run.text);
    EXPECT_EQ(runs, (std::vector<std::string>{"Some ", "bold", " then plain words, ", "code", " and more."}));
}

TEST(MarkdownView, hooks_draw_code_bars_pictures_and_take_link_clicks) {
    std::vector<std::string> code_seen;
    std::vector<std::string> pictures;
    std::vector<std::string> clicked;
    Hooks hooks;
    hooks.code_block = [&](const CodeBlock& block, gui::Window&, runtime::App&) {
        code_seen.push_back(std::string(block.language) + "|" + std::string(block.code) + "|" +
                            std::to_string(block.index));
        return gui::div().id("copy-code").child("Copy");
    };
    hooks.picture = [&](const Picture& picture, gui::Window&, runtime::App&) -> std::optional<gui::Element> {
        pictures.push_back(std::string(picture.url) + "|" + picture.alt);
        if (picture.url == "missing.png") return std::nullopt;
        return gui::div().id("picture").size(gui::rem(2));
    };
    hooks.link = [&](std::string_view url, gui::Window&, runtime::App&) { clicked.emplace_back(url); };
    Fixture f(
        "[Open](https://example.com/open) the *file*\n\n```py\nprint(1)\n```\n\n~~~\nplain\n~~~\n\n"
        "![a chart](chart.png)\n\n![gone](missing.png)\n",
        std::move(hooks));
    EXPECT_EQ(code_seen, (std::vector<std::string>{"py|print(1)|0", "|plain|1"}));
    EXPECT_TRUE(f.window->exists("host/reply/code-block-0/copy-code"));
    EXPECT_TRUE(f.window->exists("host/reply/code-block-1/copy-code"));
    EXPECT_EQ(pictures, (std::vector<std::string>{"chart.png|a chart", "missing.png|gone"}));
    EXPECT_TRUE(f.window->exists("picture"));
    EXPECT_EQ(f.window->frame().text_of(f.block(4)), "gone");

    // A click on the link's words opens it; a click past the end of the
    // line opens nothing.
    const QRectF line = f.block(0).content;
    f.window->click_at(QPointF(line.left() + 8, line.center().y()));
    EXPECT_EQ(clicked, (std::vector<std::string>{"https://example.com/open"}));
    f.window->click_at(QPointF(line.right() - 2, line.center().y()));
    EXPECT_EQ(clicked.size(), 1u);
}

TEST(MarkdownView, code_blocks_draw_plain_until_their_colours_arrive) {
    std::vector<HighlightRequest> requests;
    std::vector<HighlightDone> answers;
    Hooks hooks;
    hooks.language_key = [](std::string_view name) {
        std::string lower(name);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    };
    hooks.highlight = [&](HighlightRequest request, HighlightDone done) {
        requests.push_back(std::move(request));
        answers.push_back(std::move(done));
    };
    Fixture f("```Rust\nfn main() {}\n```\n", std::move(hooks));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].language, "rust");
    EXPECT_EQ(requests[0].code, "fn main() {}");
    const gui::FrameNode* code = f.window->find("code");
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(f.window->frame().nodes[std::size_t(code->children[0])].element->runs.empty());

    gui::TextStyle keyword;
    keyword.color = QColor(200, 0, 0);
    answers[0]({HighlightRun{0, 2, keyword}});
    f.window->draw();
    code = f.window->find("code");
    const auto& runs = f.window->frame().nodes[std::size_t(code->children[0])].element->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "fn");
    EXPECT_EQ(runs[0].style.color, QColor(200, 0, 0));
    EXPECT_EQ(runs[1].text, " main() {}");
    // Drawing again asks nothing more.
    f.push("\nmore text");
    EXPECT_EQ(requests.size(), 1u);

    // Colours made for one theme are asked again in another, and the code
    // draws plain until they come.
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), false);
    f.window->window().redraw();
    f.window->draw();
    ASSERT_EQ(requests.size(), 2u);
    code = f.window->find("code");
    EXPECT_TRUE(f.window->frame().nodes[std::size_t(code->children[0])].element->runs.empty());
}

TEST(MarkdownView, streaming_keeps_the_elements_of_closed_blocks) {
    Fixture f("");
    f.push("# Title\n\nFirst para");
    const gui::ElementNode* title = f.block(0).element.get();
    f.push("graph.\n\n- one\n");
    EXPECT_EQ(f.block(0).element.get(), title);
    const gui::ElementNode* paragraph = f.block(1).element.get();
    EXPECT_EQ(f.window->frame().text_of(f.block(1)), "First paragraph.");
    f.push("- two\n");
    EXPECT_EQ(f.block(0).element.get(), title);
    EXPECT_EQ(f.block(1).element.get(), paragraph);
    EXPECT_EQ(f.window->frame().text_of(f.block(2)), "•one•two");
}

// A reply of many blocks draws them in runs that keep their layout, spaced
// as the blocks alone would be.
TEST(MarkdownView, many_blocks_are_drawn_in_runs_that_keep_their_layout_while_the_end_grows) {
    Fixture f("", {}, {720, 20000});
    std::string text;
    for (int i = 0; i < 200; ++i) text += fmt::format("Paragraph {}.\n\n", i);
    f.push(text + "The last");
    f.push(" one.");
    const gui::Frame& frame = f.window->frame();
    const gui::FrameNode* root = frame.find("reply");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.size(), 3u + 201 - 3 * 64) << "three runs of 64, then the blocks of the open end";
    std::vector<const gui::FrameNode*> paragraphs;
    for (int child : root->children) {
        const gui::FrameNode& node = frame.nodes[std::size_t(child)];
        if (node.element->id.starts_with("blocks-")) {
            EXPECT_TRUE(frame.layout.node(node.layout).carried) << node.element->id;
            for (int block : node.children) paragraphs.push_back(&frame.nodes[std::size_t(block)]);
        } else {
            paragraphs.push_back(&node);
        }
    }
    ASSERT_EQ(paragraphs.size(), 201u);
    const double step = paragraphs[1]->bounds.top() - paragraphs[0]->bounds.top();
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        EXPECT_DOUBLE_EQ(paragraphs[i]->bounds.top() - paragraphs[i - 1]->bounds.top(), step) << "block " << i;
        const std::string expected = i == 200 ? "The last one." : fmt::format("Paragraph {}.", i);
        EXPECT_EQ(frame.text_of(*paragraphs[i]), expected);
    }
}

// The texts of a long paragraph's pieces, in order, through their groups.
std::vector<const gui::FrameNode*> pieces_of(const gui::Frame& frame, const gui::FrameNode& paragraph) {
    std::vector<const gui::FrameNode*> pieces;
    for (int group : paragraph.children)
        for (int piece : frame.nodes[std::size_t(group)].children) pieces.push_back(&frame.nodes[std::size_t(piece)]);
    return pieces;
}

// A long paragraph of hard-broken lines is drawn as texts stacked at its
// line breaks, which lay out and copy as the one text would, and a piece
// that did not change keeps its layout while the paragraph grows.
TEST(MarkdownView, a_long_paragraph_of_lines_is_drawn_in_stacked_pieces_and_only_its_last_grows) {
    // Tall enough for the whole paragraph to be dragged over.
    Fixture f("", {}, {720, 20000});
    std::string text;
    std::string all;
    for (int i = 0; i < 700; ++i) {
        text += fmt::format("line {} of a long *log*  \n", i);
        all += fmt::format("{}line {} of a long log", i == 0 ? "" : "\n", i);
    }
    f.push(text);
    const gui::Frame& frame = f.window->frame();
    const std::vector<const gui::FrameNode*> pieces = pieces_of(frame, f.block(0));
    ASSERT_GE(pieces.size(), 3u);
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_DOUBLE_EQ(pieces[i]->bounds.top(), pieces[i - 1]->bounds.bottom()) << "piece " << i;
    const QRectF first = pieces.front()->content;
    const QRectF last = pieces.back()->content;
    f.window->drag(first.topLeft() + QPointF(1, 1), last.bottomRight() - QPointF(1, 1));
    EXPECT_EQ(f.window->window().text_selection().selected_text(), all);

    f.push("and one line more  \n");
    const gui::Frame& after = f.window->frame();
    const std::vector<const gui::FrameNode*> grown = pieces_of(after, f.block(0));
    EXPECT_TRUE(after.layout.node(grown.front()->layout).carried);
    EXPECT_FALSE(after.layout.node(grown.back()->layout).carried);
}

// A paragraph of megabytes, with line breaks or with none, as an agent
// streams it or as a stored reply opens: the frame holds the pieces near the
// view and the last, whatever the paragraph's length, a piece more lays out
// about what it added, and scrolled through, each group of pieces is built
// where it shows, reads right and leaves what shows in place.
TEST(MarkdownView, a_long_paragraph_holds_the_pieces_near_the_view_and_a_piece_more_costs_what_it_adds) {
    struct Scroller {
        runtime::Entity<MarkdownView> view;
        gui::Element render(gui::Window&, runtime::Context<Scroller>&) {
            return gui::div().id("scroller").flex_col().size_full().overflow_y_scroll().child(gui::view(view));
        }
    };
    struct Case {
        const char* name;
        bool line_feeds;
        bool opened_whole;
    };
    for (const Case& c : {Case{"lines streamed", true, false}, Case{"one line opened whole", false, true}}) {
        SCOPED_TRACE(c.name);
        // What the view is fed, and the text it shows.
        std::string source;
        std::string shown;
        for (int i = 0; source.size() < 600 * 1024; ++i) {
            // Lines of about 600 bytes, as the agent's log lines in the benchmarks.
            std::string words = fmt::format("step {} wrote", i);
            while (words.size() < 600) words += fmt::format(" {} bytes and went on", words.size() * 31 % 99991);
            source += words + (c.line_feeds ? "  \n" : " ");
            shown += words + (c.line_feeds ? "\n" : " ");
        }
        runtime::TestApp app;
        auto view = app.new_entity<MarkdownView>(
            [&] { return MarkdownView(c.opened_whole ? source : std::string(), {}, ViewOptions{.id = "reply"}); });
        auto host = app.new_entity<Scroller>([&] { return Scroller{view}; });
        // Taller than a piece, so that a piece's top shows.
        gui::testing::TestWindow w(app, host, {1400, 1600});
        const auto push = [&](std::string_view piece) {
            view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
            w.draw();
        };
        if (c.opened_whole) {
            for (int frame = 0; frame < 100 && !view.read(app).stream().settled(); ++frame)
                w.advance(gui::Window::frame_interval);
            ASSERT_TRUE(view.read(app).stream().settled());
        } else {
            for (std::size_t at = 0; at < source.size(); at += 6000) push(std::string_view(source).substr(at, 6000));
        }
        w.draw();
        const auto mounted = [&] {
            std::size_t bytes = 0;
            for (const gui::FrameNode& node : w.frame().nodes) bytes += node.element->text.size();
            return bytes;
        };
        EXPECT_LT(mounted(), source.size() / 3);

        // A piece more lays out about what it added, and no more is held.
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t before = gui::laid_out_units();
            push(c.line_feeds ? "and a line more  \n" : "and words more ");
            shown += c.line_feeds ? "and a line more\n" : "and words more ";
            EXPECT_LT(gui::laid_out_units() - before, 4 * MarkdownView::paragraph_piece_bytes) << "piece " << i;
        }
        EXPECT_LT(mounted(), source.size() / 3);

        const auto wheel = [&](double dy) {
            w.window().dispatch_scroll_wheel(
                gui::ScrollWheelEvent{w.bounds("scroller").center(), QPointF(0, dy), {}, true, gui::ScrollPhase::None});
            w.window().draw_frame();
        };
        // A piece in view with its top in the upper half of the view, which
        // what is measured above the view's top does not move.
        const auto upper = [&]() -> const gui::FrameNode* {
            const QRectF view_bounds = w.bounds("scroller");
            for (const gui::FrameNode& node : w.frame().nodes) {
                if (!node.element->id.starts_with("piece-")) continue;
                const double top = node.bounds.top();
                if (top >= view_bounds.top() && top < view_bounds.top() + view_bounds.height() / 2) return &node;
            }
            return nullptr;
        };
        const auto reads_right = [&](const gui::FrameNode& piece) {
            const std::string text = w.frame().text_of(piece);
            return !text.empty() && shown.find(text) != std::string::npos;
        };
        // Jumped to the end, then scrolled back up in steps: each step moves
        // what shows by the step, whatever was built above it.
        wheel(-1e8);
        w.draw();
        int steps = 0;
        for (; steps < 4000 && !w.frame().find("piece-0"); ++steps) {
            const gui::FrameNode* before = upper();
            ASSERT_NE(before, nullptr) << "step " << steps;
            const std::string id = before->element->id;
            const double top = before->bounds.top();
            wheel(450);
            for (int settled = 0; settled < 2; ++settled) {
                const gui::FrameNode* moved = w.frame().find(id);
                ASSERT_NE(moved, nullptr) << id;
                ASSERT_NEAR(moved->bounds.top() - top, 450, 0.5)
                    << id << " at step " << steps << " settled " << settled;
                ASSERT_TRUE(reads_right(*moved)) << id;
                w.draw();
            }
            ASSERT_LT(mounted(), source.size() / 3) << "step " << steps;
        }
        EXPECT_GT(steps, 20);
        ASSERT_NE(w.frame().find("piece-0"), nullptr);
        EXPECT_EQ(w.frame().text_of(*w.frame().find("piece-0")).substr(0, 27), shown.substr(0, 27));
    }
}

// A long text is drawn in the same kept pieces whatever block holds it: a
// paragraph in a list's item or a quote, a heading, a table's cell. Scrolled
// past, it builds the pieces near the view and no more; shown whole, it
// copies as the one text would, lines where it had line breaks and words
// run on where it was cut at a space.
TEST(MarkdownView, a_long_text_in_any_block_is_built_in_pieces_near_the_view_and_copies_as_one_text) {
    struct Case {
        const char* name;
        // The block's head and what each line of its text starts with (none
        // for a holder of one line), what ends the document.
        const char* head;
        const char* marks;
        const char* after;
    };
    const Case cases[] = {
        {"a list's item", "- ", "  ", "- Another item.\n"},
        {"a quote", "> ", "> ", "\nAfter the quote.\n"},
        {"a heading", "# ", nullptr, "\nAfter the heading.\n"},
        {"a table's cell", "| step | what |\n|---|---|\n| 1 | ", nullptr, "\nAfter the table.\n"},
    };
    // The document with a text of about `bytes`, and how the text copies.
    const auto document = [](const Case& c, std::size_t bytes) {
        std::string source = c.head;
        std::string copied;
        for (int i = 0; copied.size() < bytes; ++i) {
            const std::string words =
                fmt::format("step {} wrote {} bytes to file_{}.txt and went on to the next one", i, i * 31 % 99991, i);
            if (c.marks) {
                source += fmt::format("{}{}  \n", i == 0 ? "" : c.marks, words);
                copied += fmt::format("{}{}", i == 0 ? "" : "\n", words);
            } else {
                source += fmt::format("{}{}", i == 0 ? "" : " ", words);
                copied += fmt::format("{}{}", i == 0 ? "" : " ", words);
            }
        }
        if (!c.marks) source += std::string_view(c.head).starts_with("|") ? " |\n" : "\n";
        return std::pair{source + c.after, copied};
    };
    const auto pieces_in = [](const gui::Frame& frame) {
        std::vector<const gui::FrameNode*> pieces;
        for (const gui::FrameNode& node : frame.nodes)
            if (node.element->id.starts_with("piece-")) pieces.push_back(&node);
        return pieces;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto [source, copied] = document(c, 20 * 1024);
            Fixture f(source, {}, {1400, 10000});
            for (int frame = 0; frame < 20 && !f.view.read(f.app).stream().settled(); ++frame)
                f.window->advance(gui::Window::frame_interval);
            f.window->draw();
            const std::vector<const gui::FrameNode*> pieces = pieces_in(f.window->frame());
            ASSERT_GE(pieces.size(), 4u);
            f.window->drag(pieces.front()->content.topLeft() + QPointF(1, 1),
                           pieces.back()->content.bottomRight() - QPointF(1, 1));
            EXPECT_EQ(f.window->window().text_selection().selected_text(), copied);
        }
        const auto [source, copied] = document(c, 256 * 1024);
        Scrolled scrolled(source);
        const gui::Frame& frame = scrolled.w->frame();
        std::size_t groups = 0;
        std::size_t boxes = 0;
        for (; const gui::FrameNode* group = frame.find(fmt::format("pieces-{}", groups)); ++groups)
            boxes += group->children.empty() ? 1 : 0;
        EXPECT_GE(groups, 6u);
        EXPECT_GE(boxes, groups - 3);
        // The groups of eight pieces in view, next to it and last.
        EXPECT_LE(pieces_in(frame).size(), 24u);
        const std::string shown = scrolled.w->text("reply");
        EXPECT_NE(shown.find(copied.substr(copied.size() - 60)), std::string::npos) << "the text's end shows";
        const std::string_view after = c.after;
        EXPECT_NE(shown.find(after.substr(after.size() - 8, 7)), std::string::npos) << "the block after shows";
    }
}

// A table streamed a row at a time is drawn in groups of rows: the groups
// that did not change keep their layout, the columns line up across them,
// and the table reads and copies as one.
TEST(MarkdownView, a_table_that_grows_by_rows_lays_out_only_its_last_group) {
    Fixture f("", {}, {720, 20000});
    f.push("| step | file | result |\n|---|:-:|--:|\n");
    constexpr int rows = 100;
    // Cells of one length, so that no row widens a column.
    const auto row = [](int i) { return fmt::format("| {:03} | file_{:03}.txt | ok |\n", i, i); };
    for (int i = 0; i < rows; ++i) f.push(row(i));
    const auto cells = [&](std::size_t row) {
        const gui::Frame& frame = f.window->frame();
        const gui::FrameNode& table = f.block(0);
        constexpr std::size_t per_group = 32;
        const gui::FrameNode& group = frame.nodes[std::size_t(table.children.at(row / per_group))];
        const gui::FrameNode& line = frame.nodes[std::size_t(group.children.at(row % per_group))];
        std::vector<const gui::FrameNode*> out;
        for (int c : line.children) out.push_back(&frame.nodes[std::size_t(c)]);
        return out;
    };
    const auto expect_columns_line_up = [&](const std::string& when) {
        const auto head = cells(0);
        const auto last = cells(rows + 1);
        ASSERT_EQ(head.size(), 3u) << when;
        ASSERT_EQ(last.size(), 3u) << when;
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(last[c]->bounds.left(), head[c]->bounds.left()) << when << " column " << c;
            EXPECT_DOUBLE_EQ(last[c]->bounds.width(), head[c]->bounds.width()) << when << " column " << c;
        }
    };
    f.push(row(rows));
    {
        const gui::Frame& frame = f.window->frame();
        const gui::FrameNode& table = f.block(0);
        for (std::size_t g = 0; g + 1 < table.children.size(); ++g)
            EXPECT_TRUE(frame.layout.node(frame.nodes[std::size_t(table.children[g])].layout).carried) << g;
        EXPECT_FALSE(frame.layout.node(frame.nodes[std::size_t(table.children.back())].layout).carried);
    }

    {
        const gui::Frame& frame = f.window->frame();
        EXPECT_EQ(f.block(0).children.size(), std::size_t((rows + 2 + 31) / 32));
        EXPECT_EQ(frame.text_of(*cells(0)[1]), "file");
        EXPECT_EQ(frame.text_of(*cells(57)[1]), "file_056.txt");
        EXPECT_EQ(frame.text_of(*cells(rows + 1)[0]), fmt::format("{}", rows));
        expect_columns_line_up("streamed");
        // A drag from the head into a later group copies the cells between,
        // in order.
        f.window->drag(cells(0)[0]->content.topLeft() + QPointF(1, 1),
                       cells(40)[2]->content.bottomRight() - QPointF(1, 1));
        const std::string copied = f.window->window().text_selection().selected_text();
        EXPECT_TRUE(copied.starts_with("step\nfile\nresult\n000\nfile_000.txt\nok\n")) << copied;
        EXPECT_TRUE(copied.ends_with("039\nfile_039.txt\nok")) << copied;
    }

    // A longer cell widens its column in every group alike.
    f.push("| 101 | a much longer name of a file than any before.txt | ok |\n");
    expect_columns_line_up("widened");
    EXPECT_GT(cells(0)[1]->bounds.width(), cells(0)[0]->bounds.width() * 2);
}

// A table that ends a quote or a list's item takes its rows in as a
// top-level one does, a row at a time, and shows as the whole text would.
TEST(MarkdownView, a_long_table_in_a_quote_or_a_list_shows_as_the_same_text_set_whole) {
    for (const bool quoted : {true, false}) {
        const std::string_view marks = quoted ? "> " : "  ";
        std::string text = fmt::format("{}The steps:\n{}\n{}| step | file |\n{}|---|--:|\n", quoted ? "> " : "- ",
                                       quoted ? ">" : "", marks, marks);
        Fixture f("", {}, {720, 20000});
        // In a window that shows a part of it, the groups away from the view
        // are boxes, as a top-level table's are.
        Fixture low("", {}, {720, 300});
        f.push(text);
        low.push(text);
        for (int i = 0; i < 120; ++i) {
            const std::string row = fmt::format("{}| {:03} | file_{:03}.txt |\n", marks, i, i);
            text += row;
            f.push(row);
            low.push(row);
        }
        std::size_t boxes = 0;
        for (std::size_t group = 0; group < (121 + 31) / 32; ++group) {
            const gui::FrameNode* node = low.window->frame().find(fmt::format("table-0-0-rows-{}", group));
            ASSERT_NE(node, nullptr) << group;
            boxes += node->children.empty() ? 1 : 0;
        }
        EXPECT_GT(boxes, 0u) << (quoted ? "in a quote" : "in a list");
        const std::string shown = f.window->text("reply");
        Fixture whole(text, {}, {720, 20000});
        EXPECT_EQ(shown, whole.window->text("reply")) << (quoted ? "in a quote" : "in a list");
        EXPECT_NE(shown.find("file_119.txt"), std::string::npos)
            << shown.substr(shown.size() - std::min<std::size_t>(80, shown.size()));
        EXPECT_EQ(shown.find('|'), std::string::npos) << "a table, not its text";
    }
}

// The groups a table's rows or a container's children are drawn in, by the
// id they share, in order; and whether one is built rather than a box.
std::vector<const gui::FrameNode*> drawn_groups(gui::testing::TestWindow& w, std::string_view id) {
    std::vector<const gui::FrameNode*> out;
    for (std::size_t g = 0;; ++g) {
        const gui::FrameNode* node = w.frame().find(fmt::format("{}-rows-{}", id, g));
        if (!node) return out;
        out.push_back(node);
    }
}

bool built(const gui::FrameNode* group) { return !group->children.empty(); }

// Jumps the scroller of a view set whole to the middle one of the groups
// with the id, in one frame drawn, and gives that group.
const gui::FrameNode* jumped_to_middle(gui::testing::TestWindow& w, std::string_view id) {
    std::vector<const gui::FrameNode*> all = drawn_groups(w, id);
    const double middle_top = all[all.size() / 2]->bounds.top();
    w.window().dispatch_scroll_wheel(gui::ScrollWheelEvent{
        w.bounds("scroller").center(), QPointF(0, -middle_top), {}, true, gui::ScrollPhase::None});
    w.window().draw_frame();
    all = drawn_groups(w, id);
    return all[all.size() / 2];
}

// A long table in a scrolling column, the way a reply's row shows: the
// groups away from the view are boxes of their estimated height, and those
// scrolled to are built, at the height they were estimated at.
TEST(MarkdownView, a_long_table_builds_the_groups_in_view_and_boxes_the_rest) {
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>([] { return MarkdownView({}, {}, ViewOptions{.id = "reply"}); });
    auto host = app.new_entity<Scroller>([&] { return Scroller{view}; });
    gui::testing::TestWindow w(app, host, {720, 600});
    const auto push = [&](const std::string& piece) {
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
        w.draw();
    };
    push("| step | file | result |\n|---|---|---|\n");
    constexpr int rows = 600;
    for (int i = 0; i < rows; i += 10) {
        std::string piece;
        for (int k = i; k < i + 10; ++k) piece += fmt::format("| {:03} | file_{:03}.txt | ok |\n", k, k);
        push(piece);
    }
    const auto groups = [&] {
        const gui::Frame& frame = w.frame();
        const gui::FrameNode* root = frame.find("reply");
        EXPECT_NE(root, nullptr);
        const gui::FrameNode& table = frame.nodes[std::size_t(root->children.at(0))];
        std::vector<const gui::FrameNode*> out;
        for (int c : table.children) out.push_back(&frame.nodes[std::size_t(c)]);
        return out;
    };
    std::vector<const gui::FrameNode*> all = groups();
    ASSERT_EQ(all.size(), std::size_t((rows + 1 + 31) / 32));
    // Scrolled nowhere, the head shows; so does the end, where rows come.
    EXPECT_TRUE(built(all.front()));
    EXPECT_TRUE(built(all.back()));
    std::size_t boxes = 0;
    for (const gui::FrameNode* group : all) boxes += built(group) ? 0 : 1;
    EXPECT_GE(boxes, all.size() - 4);
    // A box is as tall as the group it stands for.
    EXPECT_DOUBLE_EQ(all[all.size() / 2]->bounds.height(), all[1]->bounds.height());

    // Jumped to the middle, the groups there are built in the one frame
    // drawn, read right and are as tall as their boxes were.
    const double middle_top = all[all.size() / 2]->bounds.top();
    const double first_top = all.front()->bounds.top();
    w.window().dispatch_scroll_wheel(gui::ScrollWheelEvent{
        w.bounds("scroller").center(), QPointF(0, -(middle_top - first_top)), {}, true, gui::ScrollPhase::None});
    w.window().draw_frame();
    all = groups();
    const gui::FrameNode* middle = all[all.size() / 2];
    ASSERT_TRUE(built(middle));
    EXPECT_EQ(w.frame().text_of(*middle).substr(0, 3), fmt::format("{:03}", (all.size() / 2) * 32 - 1));
    EXPECT_DOUBLE_EQ(middle->bounds.height(), all[1]->bounds.height());
    // The groups left behind are boxes again and hold no elements.
    std::size_t shown = 0;
    for (const gui::FrameNode* group : all) shown += built(group) ? 1 : 0;
    EXPECT_LE(view.read(app).built_table_groups(), shown);
}

// A long table streamed with the view at its end, as a reply's row follows
// it: what is built is what shows and a view's height above it, where the
// next rows are taken from when scrolled up, and no more; nothing lies
// below the end to build ahead of.
TEST(MarkdownView, a_table_streamed_at_the_views_end_builds_what_shows_and_a_views_height_above) {
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>([] { return MarkdownView({}, {}, ViewOptions{.id = "reply"}); });
    auto host = app.new_entity<Scroller>([&] { return Scroller{view}; });
    constexpr double height = 2000;
    gui::testing::TestWindow w(app, host, {720, height});
    const auto push = [&](const std::string& piece) {
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
        w.draw();
        w.window().dispatch_scroll_wheel(
            gui::ScrollWheelEvent{w.bounds("scroller").center(), QPointF(0, -1e7), {}, true, gui::ScrollPhase::None});
        w.draw();
    };
    push("| step | file | result |\n|---|---|---|\n");
    for (int i = 0; i < 600; i += 10) {
        std::string piece;
        for (int k = i; k < i + 10; ++k) piece += fmt::format("| {:03} | file_{:03}.txt | ok |\n", k, k);
        push(piece);
    }
    const std::vector<const gui::FrameNode*> all = drawn_groups(w, "table-0-0");
    ASSERT_GT(all.size(), 10u);
    ASSERT_GE(all.back()->bounds.bottom(), height - 100) << "the view is at the end";
    std::size_t built_groups = 0;
    for (std::size_t g = 0; g < all.size(); ++g) {
        const QRectF bounds = all[g]->bounds;
        const bool near = bounds.bottom() >= -height && bounds.top() <= height;
        EXPECT_EQ(built(all[g]), near) << "group " << g << " of " << all.size() << " at " << bounds.top() << " to "
                                       << bounds.bottom();
        built_groups += built(all[g]) ? 1 : 0;
    }
    EXPECT_EQ(view.read(app).built_table_groups() + 1, built_groups) << "the last group, still filling, is not kept";
}

// A selection from a long table's first row to its last, across groups its
// tree keeps folded and the view draws as boxes, copies the text between its
// ends, and a group between them that comes into view again reads its rows
// again and is drawn selected.
TEST(MarkdownView, a_selection_across_a_long_tables_folded_groups_copies_the_text_between_and_draws_them_selected) {
    std::string text = "| step | file |\n|---|---|\n";
    for (int i = 0; i < 600; ++i) text += fmt::format("| {:04} | `file\\|{:04}` \\| [link](x/{}) |\n", i, i, i);
    struct Written final : gui::SelectionDocument {
        std::string text;
        std::string text_between(std::size_t from, std::size_t to) const override {
            from = std::min(from, text.size());
            return text.substr(from, std::min(to, text.size()) - from);
        }
    };
    auto document = std::make_shared<Written>();
    document->text = text;
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>(
        [&] { return MarkdownView(text, {}, ViewOptions{.id = "reply", .document = document}); });
    auto host = app.new_entity<Scroller>([&] { return Scroller{view}; });
    gui::testing::TestWindow w(app, host, {720, 600});
    for (int frame = 0; frame < 100 && !view.read(app).stream().settled(); ++frame)
        w.advance(gui::Window::frame_interval);
    w.draw();
    EXPECT_GE(view.read(app).stream().blocks().front().folded.size(), 15u);
    const auto cell = [&](std::string_view start) -> const gui::FrameNode* {
        for (const gui::FrameNode& n : w.frame().nodes)
            if (n.element->kind == gui::ElementKind::Text && n.visible && n.element->text.starts_with(start)) return &n;
        return nullptr;
    };
    const auto scroll = [&](double by) {
        w.window().dispatch_scroll_wheel(
            gui::ScrollWheelEvent{w.bounds("scroller").center(), QPointF(0, -by), {}, true, gui::ScrollPhase::None});
        w.window().draw_frame();
    };
    const auto jump_to = [&](std::size_t group) {
        const gui::FrameNode* node = w.frame().find(fmt::format("table-0-0-rows-{}", group));
        ASSERT_TRUE(node);
        scroll(node->bounds.top() - w.bounds("scroller").top());
    };
    const gui::FrameNode* first = cell("0000");
    ASSERT_TRUE(first);
    w.click_at(first->content.topLeft() + QPointF(0.5, 2));
    scroll(1e7);
    const gui::FrameNode* last = cell("0599");
    ASSERT_TRUE(last);
    EXPECT_FALSE(cell("0000"));
    w.click_at(last->content.bottomRight() - QPointF(0.5, 2), Qt::ShiftModifier);
    const std::size_t from = text.find("0000");
    const std::size_t to = text.find("0599") + 4;
    EXPECT_EQ(w.window().text_selection().selected_text(), text.substr(from, to - from));

    jump_to(9);
    const gui::FrameNode* middle = cell(fmt::format("{:04}", 9 * table_group_rows));
    ASSERT_TRUE(middle);
    const gui::FrameNode* code = cell(fmt::format("file|{:04}", 9 * table_group_rows));
    ASSERT_TRUE(code) << "an escaped pipe inside code reads as the cell's";
    for (const gui::FrameNode* node : {middle, code}) {
        const std::string id = node->global_id.empty() ? node->path : node->global_id;
        EXPECT_EQ(w.window().text_selection().range_in(id), (gui::ByteRange{0, node->element->text.size()}));
    }
    EXPECT_EQ(w.window().text_selection().selected_text(), text.substr(from, to - from));
}

// A long table inside a quote or a list's item with more after it, the text
// set whole: only the groups near the view are built, as a top-level table's
// are, and a jump to its middle builds the groups there.
TEST(MarkdownView, a_long_table_inside_a_quote_or_a_list_builds_only_the_groups_near_the_view) {
    struct Case {
        const char* name;
        const char* head;
        const char* marks;
        const char* after;
    };
    for (const Case& c : {Case{"list", "- The steps:\n\n", "  ", "\n  That was all.\n- Another item.\n"},
                          Case{"quote", "> The steps:\n>\n", "> ", ">\n> That was all.\n\nAfter the quote.\n"}}) {
        SCOPED_TRACE(c.name);
        constexpr int rows = 5000;
        std::string text = fmt::format("{}{}| step | file |\n{}|---|---|\n", c.head, c.marks, c.marks);
        for (int i = 0; i < rows; ++i) text += fmt::format("{}| {:04} | file_{:04}.txt |\n", c.marks, i, i);
        text += c.after;
        Scrolled scrolled(text);
        gui::testing::TestWindow& w = *scrolled.w;
        const auto groups = [&] { return drawn_groups(w, "table-0-0"); };
        std::vector<const gui::FrameNode*> all = groups();
        ASSERT_EQ(all.size(), std::size_t((rows + 1 + 31) / 32));
        std::size_t boxes = 0;
        for (const gui::FrameNode* group : all) boxes += built(group) ? 0 : 1;
        EXPECT_GE(boxes, all.size() - 4);
        EXPECT_NE(w.text("reply").find("That was all."), std::string::npos);

        const gui::FrameNode* middle = jumped_to_middle(w, "table-0-0");
        all = groups();
        ASSERT_TRUE(built(middle));
        EXPECT_EQ(w.frame().text_of(*middle).substr(0, 4), fmt::format("{:04}", (all.size() / 2) * 32 - 1));
        boxes = 0;
        for (const gui::FrameNode* group : all) boxes += built(group) ? 0 : 1;
        EXPECT_GE(boxes, all.size() - 8);
    }
}

// A list or a quote of many children streamed line by line keeps its
// groups while children come and shows as the same text set whole: the
// same text and the same height, after it turns loose too.
TEST(MarkdownView, a_long_list_or_quote_streamed_shows_as_the_same_text_set_whole) {
    struct Case {
        const char* name;
        std::string (*line)(int);
        const char* end;
    };
    for (const Case& c : {
             Case{"tight list", [](int i) { return fmt::format("- item {} of the list\n", i); }, "- the last\n"},
             Case{"list turning loose", [](int i) { return fmt::format("{}. item {}\n", i + 1, i); },
                  "\n201. after a blank line\n"},
             Case{"quote", [](int i) { return fmt::format("> paragraph {}\n>\n", i); }, "> the last\n"},
             Case{"list in a quote", [](int i) { return fmt::format("> - item {}\n", i); }, "> - the last\n"},
             Case{"list in an item", [](int i) { return fmt::format("{}  - item {}\n", i == 0 ? "- a\n" : "", i); },
                  "  - the last\n"},
             Case{"list in an item turning loose",
                  [](int i) { return fmt::format("{}  {}. item {}\n", i == 0 ? "- a\n" : "", i + 1, i); },
                  "\n  201. after a blank line\n"},
             Case{"quote in an item",
                  [](int i) { return fmt::format("{}  > paragraph {}\n  >\n", i == 0 ? "- a\n" : "", i); },
                  "  > the last\n"},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f("", {}, {720, 20000});
        std::string text;
        for (int i = 0; i < 200; ++i) {
            // In two pieces, so that a group fills while its last child is
            // still being written.
            const std::string line = c.line(i);
            text += line;
            f.push(std::string_view(line).substr(0, line.size() - 4));
            f.push(std::string_view(line).substr(line.size() - 4));
        }
        text += c.end;
        f.push(c.end);
        Fixture whole(text, {}, {720, 20000});
        EXPECT_EQ(f.window->frame().text_of(f.block(0)), whole.window->frame().text_of(whole.block(0)));
        EXPECT_DOUBLE_EQ(f.block(0).bounds.height(), whole.block(0).bounds.height());
    }
}

// A long list in a scrolling column: the groups of items away from the view
// are boxes holding nothing, and a jump to its middle builds the ones there.
// The items' code blocks keep their numbers whatever is built.
TEST(MarkdownView, a_long_list_builds_only_the_groups_of_items_near_the_view) {
    constexpr int items = 3000;
    std::string text;
    for (int i = 0; i < items; ++i) {
        text += fmt::format("- item {:04}\n", i);
        if (i % 100 == 99) text += fmt::format("  ```\n  code of {}\n  ```\n", i);
    }
    Scrolled scrolled(text);
    gui::testing::TestWindow& w = *scrolled.w;
    const auto groups = [&] { return drawn_groups(w, "children-0-0"); };
    std::vector<const gui::FrameNode*> all = groups();
    ASSERT_EQ(all.size(), std::size_t((items + 31) / 32));
    std::size_t boxes = 0;
    for (const gui::FrameNode* group : all) boxes += built(group) ? 0 : 1;
    EXPECT_GE(boxes, all.size() - 4);
    // The code blocks are numbered through the boxes too.
    EXPECT_NE(w.text("code-block-29").find("code of 2999"), std::string::npos) << w.text("code-block-29");

    const gui::FrameNode* middle = jumped_to_middle(w, "children-0-0");
    all = groups();
    ASSERT_TRUE(built(middle));
    const std::string first = fmt::format("•item {:04}", (all.size() / 2) * 32);
    EXPECT_TRUE(w.frame().text_of(*middle).starts_with(first)) << w.frame().text_of(*middle).substr(0, 40);
    std::size_t shown = 0;
    for (const gui::FrameNode* group : all) shown += built(group) ? 1 : 0;
    EXPECT_LE(shown, 8u);
    EXPECT_LE(scrolled.view.read(scrolled.app).built_child_groups(), shown);
}

// A long text in a scrolling column, the way a reply's row shows: only the
// runs of blocks in and next to the view are built, the others are boxes
// that hold nothing. Scrolled through, a run built where its box stood above
// the view leaves what shows where it was, and runs scrolled away are boxes
// again.
TEST(MarkdownView, a_long_text_builds_only_the_blocks_near_the_view_and_keeps_what_shows_in_place) {
    constexpr int blocks = 3000;
    std::string text;
    for (int i = 0; i < blocks; ++i) {
        // Paragraphs of one to six lines, so that no estimate is right.
        text += fmt::format("Paragraph {}", i);
        for (int w = 0; w < (i * 37) % 29; ++w) text += " with a few words more";
        text += ".\n\n";
    }
    Scrolled scrolled(text);
    gui::testing::TestWindow& w = *scrolled.w;

    const auto mounted = [&] {
        std::size_t count = 0;
        for (const gui::FrameNode& node : w.frame().nodes) count += node.element->id.starts_with("block-") ? 1 : 0;
        return count;
    };
    const auto paragraph = [](int i) {
        std::string expected = fmt::format("Paragraph {}", i);
        for (int w = 0; w < (i * 37) % 29; ++w) expected += " with a few words more";
        return expected + ".";
    };
    const auto wheel = [&](double dy) {
        w.window().dispatch_scroll_wheel(
            gui::ScrollWheelEvent{w.bounds("scroller").center(), QPointF(0, dy), {}, true, gui::ScrollPhase::None});
        w.window().draw_frame();
    };
    // A built block in view with its top in the upper half of the view.
    const auto upper = [&]() -> std::optional<std::pair<std::string, double>> {
        const QRectF shown = w.bounds("scroller");
        for (const gui::FrameNode& node : w.frame().nodes) {
            if (!node.element->id.starts_with("block-")) continue;
            const double top = node.bounds.top();
            if (top >= shown.top() && top < shown.top() + shown.height() / 2) return std::pair(node.element->id, top);
        }
        return std::nullopt;
    };
    // Some runs of 64 blocks about the view, and the open end.
    constexpr std::size_t bound = 5 * 64;
    ASSERT_NE(w.frame().find("block-0"), nullptr);
    EXPECT_EQ(w.frame().text_of(*w.frame().find("block-0")), paragraph(0));
    EXPECT_LT(mounted(), bound);

    // Jumped to the end, what shows is built in the one frame drawn.
    wheel(-1e7);
    w.draw();
    const gui::FrameNode* last = w.frame().find(fmt::format("block-{}", blocks - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(w.frame().text_of(*last), paragraph(blocks - 1));
    EXPECT_TRUE(last->visible);
    EXPECT_EQ(w.frame().find("block-0"), nullptr) << "the head was given back";
    EXPECT_LT(mounted(), bound);

    // Scrolled back up a step at a time: each step moves what shows by the
    // step, whatever was built above it.
    int steps = 0;
    for (; steps < 2000 && !w.frame().find("block-0"); ++steps) {
        const auto before = upper();
        ASSERT_TRUE(before) << "step " << steps;
        wheel(350);
        // In the frame the step drew, and once the runs it came near are built.
        for (int settled = 0; settled < 2; ++settled) {
            const gui::FrameNode* moved = w.frame().find(before->first);
            ASSERT_NE(moved, nullptr) << before->first;
            ASSERT_NEAR(moved->bounds.top() - before->second, 350, 0.5) << before->first << " at step " << steps;
            EXPECT_EQ(w.frame().text_of(*moved), paragraph(std::stoi(before->first.substr(6))));
            w.draw();
        }
        ASSERT_LT(mounted(), bound) << "step " << steps;
    }
    EXPECT_GT(steps, 20);
    EXPECT_NE(w.frame().find("block-0"), nullptr);
}

// A MiB pushed at once, as the agent's reader merges a fast stream, is
// parsed over frames of their own, and ends as the same text set whole.
TEST(MarkdownView, a_large_push_is_parsed_over_several_frames_into_the_text_set_whole) {
    std::string text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += fmt::format("line {} of a *long* log with `code`\n{}", i, i % 50 == 49 ? "\n" : "");
    // Opened with the whole text, the view parses it over frames too.
    Fixture whole("A first line.\n" + text, {}, {720, 400});
    const auto settle = [](Fixture& in) {
        for (int frame = 0; frame < 1000 && !in.view.read(in.app).stream().settled(); ++frame)
            in.window->advance(gui::Window::frame_interval);
        EXPECT_TRUE(in.view.read(in.app).stream().settled());
    };
    EXPECT_FALSE(whole.view.read(whole.app).stream().settled());
    settle(whole);

    Fixture f("", {}, {720, 400});
    f.push("A first line.\n");
    const std::uint64_t before = f.window->window().frame_number();
    f.view.update(f.app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(text, cx); });
    f.window->window().draw_frame();
    const std::size_t first = f.view.read(f.app).stream().parsed_size();
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, std::string_view("A first line.\n").size() + MarkdownView::frame_parse_bytes);
    // The rest comes with no further piece, a frame interval apart.
    settle(f);
    EXPECT_GE(f.window->window().frame_number() - before, 2u);
    EXPECT_EQ(f.window->text("reply"), whole.window->text("reply"));
}

TEST(MarkdownView, a_text_that_does_not_parse_is_told_once_and_shown_as_written) {
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>(
        [] { return MarkdownView("*fits*", {}, ViewOptions{.id = "reply", .limits = {.max_bytes = 16}}); });
    int told = 0;
    const runtime::Subscription heard = app.subscribe<ParseFailed>(view, [&](const ParseFailed&) { ++told; });
    gui::testing::TestWindow w(app, view, {400, 300});
    const auto push = [&](std::string_view piece) {
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
        w.draw();
    };
    const auto set = [&](std::string text) {
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.set_text(std::move(text), cx); });
        w.draw();
    };
    w.draw();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(w.text("reply"), "fits");
    push(" and *past* the limit");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(w.text("reply"), "*fits* and *past* the limit");
    push(" still");
    EXPECT_EQ(told, 1) << "told once for the text as it grows";
    set("*short*");
    set("*another* text past the limit");
    EXPECT_EQ(told, 2) << "told again for a text set anew";
}

TEST(MarkdownView, the_check_is_asked_about_each_byte_once_before_it_is_parsed_and_may_refuse_the_rest) {
    std::string text;
    std::string filler;
    while (filler.size() < 2000) filler += " and on";
    for (int i = 0; text.size() < 3 * MarkdownView::parse_step_bytes; ++i)
        text += fmt::format("Line *{}*.{}\n\n", i, filler);
    const std::string refused = "REFUSED *here*\n\nand after\n";
    std::string asked;
    Check check;
    check.admit = [&](std::string_view upto, std::size_t from) {
        EXPECT_EQ(from, asked.size());
        asked.append(upto.substr(from));
        return asked.find("REFUSED") == std::string::npos;
    };
    Fixture f(text + refused, {}, {720, 400}, std::move(check));
    int told = 0;
    const runtime::Subscription heard = f.app.subscribe<ParseFailed>(f.view, [&](const ParseFailed&) { ++told; });
    for (int frame = 0; frame < 100 && told == 0; ++frame) f.window->advance(gui::Window::frame_interval);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(asked, text + refused);
    const MarkdownStream& stream = f.view.read(f.app).stream();
    EXPECT_LE(stream.parsed_size(), text.size()) << "nothing refused reaches the parser";
    EXPECT_FALSE(stream.error());
    EXPECT_EQ(f.window->text("reply").find("REFUSED"), std::string::npos);
    EXPECT_NE(f.window->text("reply").find("Line 0."), std::string::npos);
    f.window->advance(gui::Window::frame_interval);
    EXPECT_EQ(told, 1);
}

// The fallback is shown in the frame that found the fault, and never
// checked itself: it holds what was refused. A text set anew goes under its
// own check, or none.
TEST(MarkdownView, a_refused_or_unreadable_text_shows_its_checks_fallback_and_a_text_set_anew_brings_its_own_check) {
    int asked = 0;
    std::vector<bool> fallen;
    const auto check_refusing = [&](std::string_view word) {
        return Check{.admit =
                         [&asked, word = std::string(word)](std::string_view upto, std::size_t) {
                             ++asked;
                             return upto.find(word) == std::string_view::npos;
                         },
                     .fallback =
                         [&fallen](std::string_view text, bool refused) {
                             fallen.push_back(refused);
                             if (!refused) return std::string("*Unreadable*");
                             return fmt::format("Shown plain: `{}`", text.substr(0, text.find('\n')));
                         }};
    };
    // The window draws the view once as it opens.
    Fixture f("First *line* REFUSED\n", {}, {720, 400}, check_refusing("REFUSED"));
    int told = 0;
    const runtime::Subscription heard = f.app.subscribe<ParseFailed>(f.view, [&](const ParseFailed&) { ++told; });
    EXPECT_EQ(f.window->text("reply"), "Shown plain: First *line* REFUSED");
    EXPECT_EQ(fallen, std::vector<bool>{true});
    const int asked_before = asked;
    f.window->advance(gui::Window::frame_interval);
    EXPECT_EQ(asked, asked_before) << "the fallback is not checked";
    EXPECT_EQ(told, 0) << "told once, as the window opened";

    const auto set = [&](std::string text, Check check) {
        f.view.update(f.app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) {
            v.set_text(std::move(text), cx, std::move(check));
        });
        f.window->draw();
    };
    set("Second *line* REFUSED\n", {});
    EXPECT_EQ(f.window->text("reply"), "Second line REFUSED") << "set without a check, nothing refuses it";
    set("Third *line*\n", check_refusing("Third"));
    EXPECT_EQ(f.window->text("reply"), "Shown plain: Third *line*");
    f.window->advance(gui::Window::frame_interval);
    EXPECT_EQ(told, 1);

    // A parse that fails is told apart from a refusal.
    auto tight_view = f.app.new_entity<MarkdownView>([&] {
        return MarkdownView("*longer* than sixteen bytes\n", {},
                            ViewOptions{.id = "tight", .limits = {.max_bytes = 16}}, check_refusing("never"));
    });
    f.host.update(f.app, [&](Host& h, runtime::Context<Host>& cx) {
        h.view = tight_view;
        cx.notify();
    });
    f.window->draw();
    EXPECT_EQ(f.window->text("tight"), "Unreadable");
    EXPECT_EQ(fallen, (std::vector<bool>{true, true, false}));
}

TEST(MarkdownView, a_view_that_scrolls_itself_lays_out_only_the_blocks_in_view_and_follows_the_end) {
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>(
        [] { return MarkdownView({}, {}, ViewOptions{.id = "doc", .height = ViewHeight::Scrolls}); });
    auto host = app.new_entity<Host>([&] { return Host{view}; });
    gui::testing::TestWindow w(app, host, {600, 400});
    for (int i = 0; i < 200; ++i) {
        const std::string piece = "Paragraph " + std::to_string(i) + " of the streamed text.\n\n";
        view.update(app, [&](MarkdownView& v, runtime::Context<MarkdownView>& cx) { v.push(piece, cx); });
        w.draw();
    }
    const std::string shown = w.text("doc");
    EXPECT_EQ(shown.find("Paragraph 0 "), std::string::npos);
    EXPECT_NE(shown.find("Paragraph 199 of the streamed text."), std::string::npos);
    EXPECT_LT(shown.size(), std::size_t(200 * 20));
}

TEST(MarkdownView, a_selection_across_paragraphs_copies_them_on_lines_of_their_own) {
    Fixture f("First *styled* paragraph.\n\nSecond **one**.\n");
    const QRectF first = f.block(0).content;
    const QRectF second = f.block(1).content;
    f.window->drag(QPointF(first.left() + 1, first.center().y()), QPointF(second.right() - 1, second.center().y()));
    EXPECT_EQ(f.window->window().text_selection().selected_text(), "First styled paragraph.\nSecond one.");
}

// A view given a document marks each text it builds with where its bytes
// stand in the view's text, through the syntax left out of the drawing.
TEST(MarkdownView, each_built_text_of_a_view_with_a_document_maps_its_letters_onto_the_written_ones) {
    const std::string written =
        "Some **bold** and `code` and [a link](http://x.example) &amp; more\\*.\n\n# A *head*\n\n"
        "- item *one*\n- item `two`\n\n| col | `b` |\n|---|---|\n| c **d** | e |\n\n```\nfenced\ncode\n```\n";
    struct Document final : gui::SelectionDocument {
        std::string text_between(std::size_t, std::size_t) const override { return {}; }
    };
    const auto document = std::make_shared<const Document>();
    runtime::TestApp app;
    auto view = app.new_entity<MarkdownView>(
        [&] { return MarkdownView(written, {}, ViewOptions{.id = "reply", .document = document}); });
    auto host = app.new_entity<Host>([&] { return Host{view}; });
    gui::testing::TestWindow w(app, host, {720, 1000});
    std::size_t checked = 0;
    for (const gui::FrameNode& node : w.frame().nodes) {
        const gui::TextSource* source = node.element->text_source.get();
        if (node.element->kind != gui::ElementKind::Text || !source) continue;
        const std::string& drawn = node.element->text;
        for (std::size_t at = 0; at < drawn.size(); ++at) {
            if (!std::isalnum(static_cast<unsigned char>(drawn[at]))) continue;
            const std::size_t in_written = source->to_document(at);
            ASSERT_LT(in_written, written.size()) << drawn;
            EXPECT_EQ(written[in_written], drawn[at]) << drawn << " at " << at;
            EXPECT_EQ(source->from_document(in_written, drawn.size()), at) << drawn << " at " << at;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60u) << "paragraphs, headings, items, cells and code all carry their places";
}

// Writes the reply drawn in the light and the dark theme to the folder in
// QM_SCREENSHOT_DIR, for a person to look at; without it only draws.
TEST(MarkdownView, draws_a_reply_in_the_light_and_the_dark_theme) {
    for (bool dark : {false, true}) {
        Fixture f(reply_text);
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light(), dark);
        // The program's own fonts are not set up here; the system's serve.
        auto applied = f.app.global<theme::AppliedTheme>();
        applied.mono_font_family = "DejaVu Sans Mono";
        f.app.set_global(applied);
        f.window->window().set_appearance(dark ? gui::Appearance::Dark : gui::Appearance::Light);
        f.host.update(f.app, [](Host&, runtime::Context<Host>& cx) { cx.notify(); });
        f.view.update(f.app, [](MarkdownView&, runtime::Context<MarkdownView>& cx) { cx.notify(); });
        f.window->draw();
        QImage shot = f.window->screenshot();
        EXPECT_FALSE(shot.isNull());
        if (const char* folder = std::getenv("QM_SCREENSHOT_DIR"))
            shot.save(QString::fromUtf8(folder) + (dark ? "/markdown-dark.png" : "/markdown-light.png"));
    }
}

}  // namespace
}  // namespace kit::markdown
