/*
 * Checks how Markdown turns into the plain text and the HTML that a copy puts on the clipboard.
 * The first tests call the two converters directly; the later ones copy through a TestApp and read
 * the result back from the fake clipboard. Text that cannot be converted gives no HTML and comes
 * back unchanged as plain text. Nothing here undoes set_rich_copy_started, so the check for plain
 * text alone has to run before the first call to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/rich_copy.h"

namespace {

struct PlainCase {
    const char* name;
    std::string markdown;
    std::string plain;
};

TEST(RichCopy, plain_form_keeps_the_words_and_drops_the_syntax) {
    // Continuation and nested lines are indented by the width of their item's marker: four columns
    // under "10. ", two under "- ".
    const std::vector<PlainCase> cases = {
        {"heading and emphasis", "# Title\n\nOne *word* here.", "Title\n\nOne word here."},
        {"ordered list from 9", "9. nine\n10. ten\n    second line", "9. nine\n10. ten\n    second line"},
        {"done task item", "- [x] shipped\n- [ ] open", "- [x] shipped\n- [ ] open"},
        {"nested list is indented by the marker", "- top\n  - inner", "- top\n  - inner"},
        {"table cells separated by a tab", "| a | b |\n|---|---|\n| 1 | 2 |", "a\tb\n1\t2"},
        {"code block raw text, no fences", "```rust\nfn main() {}\n```", "fn main() {}"},
        {"block quote without its marker, rule", "> quoted\n\n---\n\nafter", "quoted\n\n---\n\nafter"},
        {"link text and image alt text", "[site](https://x.org) ![alt](p.png)", "site alt"},
        {"soft and hard breaks", "one\ntwo  \nthree", "one\ntwo\nthree"},
        {"a link definition gives nothing", "[a]: https://x.org\n\ntext", "text"},
        {"too deep text is copied unchanged", std::string(40, '>') + " x", std::string(40, '>') + " x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::markdown_to_plain(c.markdown), c.plain) << c.name;
}

TEST(RichCopy, html_form_of_headings_lists_tables_and_raw_html) {
    EXPECT_EQ(ui::markdown_to_html("# Title\n\nOne *word*."), "<h1>Title</h1>\n<p>One <em>word</em>.</p>\n");
    // The result is optional, so each block asserts that it holds a value before looking inside
    // it.
    const auto table = ui::markdown_to_html("| a |\n|---|\n| 1 |");
    ASSERT_TRUE(table);
    EXPECT_NE(table->find("<table>"), std::string::npos);
    EXPECT_NE(table->find("<td>1</td>"), std::string::npos);

    // Raw HTML, as a block or inside a line, must come out escaped as visible text rather than as
    // tags or as nothing.
    const auto raw = ui::markdown_to_html("<script>alert(1)</script>\n\ninline <b>bold</b> ~one~");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->find("<script>"), std::string::npos);
    EXPECT_EQ(raw->find("<b>"), std::string::npos);
    EXPECT_NE(raw->find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(raw->find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(raw->find("<del>one</del>"), std::string::npos);

    const auto unsafe = ui::markdown_to_html("[x](javascript:alert(1))");
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->find("javascript"), std::string::npos);

    EXPECT_FALSE(ui::markdown_to_html(std::string(40, '>') + " x"));
}

TEST(RichCopy, a_text_past_the_parsers_limits_is_copied_as_it_is) {
    // Past the parser's size limit: neither form runs the parser unguarded.
    std::string huge;
    while (huge.size() <= 8u * 1024 * 1024) huge += "- *item* with [a link](https://x.org)\n";
    // Equality with the input shows that no conversion took place, since converted text would have
    // lost its asterisks and link targets.
    EXPECT_FALSE(ui::markdown_to_html(huge));
    EXPECT_EQ(ui::markdown_to_plain(huge), huge);
}

TEST(RichCopy, clipboard_gets_plain_text_and_html_once_started) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);

    ui::copy_markdown_rich("**bold** move", app);
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "bold move");
    EXPECT_EQ(services.clipboard->text->html, "") << "before the program started, plain text only";

    ui::set_rich_copy_started();
    ui::copy_markdown_rich("**bold** move", app);
    EXPECT_EQ(services.clipboard->text->plain, "bold move");
    EXPECT_EQ(services.clipboard->text->html, "<p><strong>bold</strong> move</p>\n");

    // Forty nested quotes give no HTML. The field must then be empty and not keep the HTML of the
    // copy before.
    const std::string deep = std::string(40, '>') + " x";
    ui::copy_markdown_rich(deep, app);
    EXPECT_EQ(services.clipboard->text->plain, deep);
    EXPECT_EQ(services.clipboard->text->html, "");
}

TEST(RichCopy, a_long_text_is_copied_as_it_is_at_once_and_its_forms_follow_unless_something_was_copied_since) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    ui::set_rich_copy_started();
    std::string paragraph;
    while (paragraph.size() <= ui::whole_check_bytes) paragraph += "**bold** move ";

    ui::copy_markdown_rich(paragraph, app);
    EXPECT_EQ(services.clipboard->text->plain, paragraph) << "the text itself while its forms are made";
    EXPECT_EQ(services.clipboard->text->html, "");
    // The converted forms are written by work still pending after the copy call, so they show up
    // once the app has run until idle.
    app.run_until_idle();
    EXPECT_TRUE(services.clipboard->text->plain.starts_with("bold move bold move"));
    EXPECT_TRUE(services.clipboard->text->html.starts_with("<p><strong>bold</strong> move"));

    // Something newer can arrive in two ways. A write through this clipboard changes its text; the
    // other case raises just the write count and leaves the text as it was, so comparing texts
    // would not notice it. In both cases the late forms must be dropped.
    for (const bool here : {true, false}) {
        ui::copy_markdown_rich(paragraph, app);
        if (here)
            services.clipboard->write({"copied since", {}});
        else
            ++services.clipboard->writes;  // another program's copy
        app.run_until_idle();
        EXPECT_EQ(services.clipboard->text->plain, here ? "copied since" : paragraph) << here;
        EXPECT_EQ(services.clipboard->text->html, "") << here;
    }
}

}  // namespace
