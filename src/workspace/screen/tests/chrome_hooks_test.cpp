/*
 * Checks that shared_tab_attachments turns each shared browser tab into one text snippet, in the
 * same order, with a short label and the page's words framed by web_text_block.
 */
#include "workspace/screen/chrome_hooks.h"

#include <gtest/gtest.h>

#include "workspace/screen/browser_inbox.h"

namespace workspace {
namespace {

TEST(SharedTabAttachments, one_framed_snippet_a_tab_named_by_its_title_or_address) {
    // Fifty characters is the longest title kept whole; one more is cut to fifty and gets an
    // ellipsis.
    const std::string fifty(50, 't');
    // "é" is one character of two bytes: fifty of them still fit.
    std::string accented;
    // 51 characters make 102 bytes, and the expected label keeps the first 100 bytes, which is
    // fifty whole characters.
    for (int i = 0; i < 51; ++i) accented += "\u00e9";
    struct Case {
        browser::SharedTabText tab;
        std::string label;
    };
    const Case cases[] = {
        {{.title = "  Docs  ", .url = "https://docs.test/", .text = "# Docs"}, "Tab: Docs"},
        {{.title = " ", .url = "https://blank.test/", .text = ""}, "Tab: https://blank.test/"},
        {{.title = fifty, .url = "https://a.test/", .text = "x"}, "Tab: " + fifty},
        {{.title = fifty + "u", .url = "https://a.test/", .text = "x"}, "Tab: " + fifty + "\u2026"},
        {{.title = accented, .url = "https://a.test/", .text = "x"}, "Tab: " + accented.substr(0, 100) + "\u2026"},
    };
    std::vector<browser::SharedTabText> tabs;
    for (const auto& c : cases) tabs.push_back(c.tab);
    auto attachments = shared_tab_attachments(tabs);
    ASSERT_EQ(attachments.size(), std::size(cases));
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        // The label is trimmed, but the content keeps the title as it came, so "  Docs  " still
        // has its spaces there.
        const auto* snippet = std::get_if<agent::SnippetAttachment>(&attachments[i].attachment);
        ASSERT_TRUE(snippet);
        EXPECT_EQ(snippet->label, cases[i].label);
        EXPECT_FALSE(attachments[i].image);
        // The page's words reach the agent as data from its address.
        EXPECT_EQ(snippet->content,
                  browser_inbox::web_text_block(cases[i].tab.url, cases[i].tab.title + "\n\n" + cases[i].tab.text));
    }
}

}  // namespace
}  // namespace workspace
