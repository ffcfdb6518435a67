/*
 * Checks how words typed in the chat composer turn into attachments and how those end up in the
 * prompt that is sent. The path cases write real files into a temporary folder, label one or more
 * root folders, and run a text through path_mentions. The results are mostly flattened to short
 * strings, so kind, name and order are compared together. The later cases cover keyword words, the
 * chat title, merging and summarising attachments, and last compose_prompt, which puts the pieces
 * in order.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/panel/composer.h"
#include "agent/panel/mentions.h"
#include "agent/panel/tests/panel_fixture.h"

namespace {

using namespace agent;
namespace fs = std::filesystem;

class Mentions : public ::testing::Test {
protected:
    panel_test::TempFolder tmp;
    // Member order matters: the folder is made inside tmp, and one_root is built from app, so each
    // must be initialised after the one it uses.
    fs::path app = tmp.mkdir("app");
    std::vector<LabelledFolder> one_root = folder_labels({{app, 1, std::nullopt}});

    // Whatever is neither a mention nor a snippet comes out as plain "file", so an unexpected kind
    // fails a comparison without being named further.
    static std::string label_of(const Attachment& a) {
        if (const auto* m = std::get_if<MentionAttachment>(&a)) return "mention " + m->display_path;
        if (const auto* s = std::get_if<SnippetAttachment>(&a)) return "text " + s->label;
        return "file";
    }
    std::vector<std::string> labels(std::string_view text, const std::vector<LabelledFolder>& roots) {
        std::vector<std::string> out;
        for (const auto& a : path_mentions(text, roots).attachments) out.push_back(label_of(a));
        return out;
    }
};

TEST_F(Mentions, FileWordsWithTrailingPunctuationMentionTheFileInsideTheRootOnly) {
    tmp.write("app/src/main.cpp", "int main() {}\n");
    tmp.write("secret.txt", "outside");
    // link.txt lies inside the root but resolves to a file beside it, while inner-link.cpp
    // resolves to a file within the root. The two tell apart a check of the written path from a
    // check of where it leads.
    fs::create_symlink(tmp.path() / "secret.txt", app / "link.txt");
    fs::create_symlink(app / "src/main.cpp", app / "inner-link.cpp");

    // The comma and the full stop are taken off the words, which then name the same file side by
    // side and give a single attachment.
    EXPECT_EQ(labels("look at @src/main.cpp, then @src/main.cpp.", one_root),
              (std::vector<std::string>{"mention src/main.cpp"}));
    // Only trailing punctuation is dropped. This word begins with a bracket, not with "@", so it
    // is no mention.
    EXPECT_EQ(labels("(@src/main.cpp)", one_root), std::vector<std::string>{});
    // Four ways to give nothing: climbing out of the root, a link leading out, an absolute path,
    // and a path with ".." in it even though it ends at a file inside the root.
    EXPECT_EQ(labels("@../secret.txt @link.txt @/etc/hostname @./src/../src/main.cpp", one_root),
              std::vector<std::string>{});
    // A link that stays inside the root is followed.
    EXPECT_EQ(labels("@inner-link.cpp", one_root), (std::vector<std::string>{"mention inner-link.cpp"}));
    EXPECT_TRUE(path_mentions("@src/main.cpp", {}).attachments.empty());
}

// Most "@" words name nothing and pass unsaid; a word whose look fails is
// named, so that the message is not sent without it unknowingly.
TEST_F(Mentions, AWordWhoseLookFailsIsNamedAndOneNamingNothingIsNot) {
    tmp.write("app/notes.txt", "x");
    // A link to itself cannot be resolved, which is a failed look. A link to a missing name, like
    // a path that goes on below a plain file, counts as naming nothing.
    fs::create_symlink("loop", app / "loop");
    fs::create_symlink("missing", app / "dangling");
    PathMentions found = path_mentions("@loop @dangling @nothing @notes.txt/x @notes.txt/x:1", one_root);
    EXPECT_TRUE(found.attachments.empty());
    ASSERT_EQ(found.unread.size(), 1u);
    // The reason in the brackets is left open here; only its form is fixed, with no full stop
    // before the closing bracket.
    EXPECT_TRUE(found.unread[0].starts_with("@loop could not be read (")) << found.unread[0];
    EXPECT_FALSE(found.unread[0].ends_with(".)")) << found.unread[0];
}

TEST_F(Mentions, RepeatsAreDroppedOnlyWhenNextToEachOther) {
    tmp.write("app/a.txt", "a");
    tmp.write("app/b.txt", "b");
    EXPECT_EQ(labels("@a.txt @a.txt", one_root), (std::vector<std::string>{"mention a.txt"}));
    // The third word repeats the first, but b.txt stands between them, so all three are kept in
    // the order typed.
    EXPECT_EQ(labels("@a.txt @b.txt @a.txt", one_root),
              (std::vector<std::string>{"mention a.txt", "mention b.txt", "mention a.txt"}));
}

TEST_F(Mentions, SeveralRootsAreNamedByTheirFirstPart) {
    fs::path other = tmp.mkdir("other/app");
    tmp.write("other/app/readme.md", "hi");
    tmp.write("app/x.txt", "x");
    // Both folders are called "app", so the second label gets a number to keep the two apart.
    auto roots = folder_labels({{app, 1, std::nullopt}, {other, 1, std::nullopt}});
    ASSERT_EQ(roots[1].label, "app 2");
    // Words end at spaces: "@app" alone lists the first root.
    EXPECT_EQ(labels("@app 2/readme.md", roots), std::vector<std::string>{"text app/"});
    // With more than one root, a path has to begin with a root's label. "@readme.md" therefore
    // names nothing, although the second root holds such a file.
    EXPECT_EQ(labels("@app/x.txt @readme.md", roots), (std::vector<std::string>{"mention app/x.txt"}));
    // With and without the slash the word means the same folder, so the two neighbours collapse
    // into one listing.
    auto listing = path_mentions("@app @app/", roots).attachments;
    ASSERT_EQ(listing.size(), 1u);
    const auto& text = std::get<SnippetAttachment>(listing[0]);
    EXPECT_EQ(text.label, "app/");
    EXPECT_EQ(text.content, "The folder app/ holds:\nx.txt");
}

TEST_F(Mentions, FolderListingPutsFoldersFirstAndKeeps200) {
    // The 245 files and 5 folders make 250 entries, and .git is left out of both the list and the
    // count. The 200 kept are the 5 folders and 195 files, f000 to f194, which leaves "50 more".
    // Counting .git would make it 51.
    for (int i = 0; i < 245; ++i) tmp.write(fmt::format("app/big/f{:03}", i), "");
    // The capital Z would sort after "f" if case were ignored, so these names show that folders
    // lead because they are folders.
    for (int i = 0; i < 5; ++i) tmp.mkdir(fmt::format("app/big/Z{}", i));
    tmp.mkdir("app/big/.git");
    auto found = path_mentions("@big/", one_root).attachments;
    ASSERT_EQ(found.size(), 1u);
    const auto& text = std::get<SnippetAttachment>(found[0]);
    EXPECT_EQ(text.label, "big/");
    EXPECT_TRUE(text.content.starts_with("The folder big/ holds:\nZ0/\nZ1/\nZ2/\nZ3/\nZ4/\nf000\n")) << text.content;
    EXPECT_TRUE(text.content.ends_with("\nf194\n\u2026 and 50 more")) << text.content;
}

TEST_F(Mentions, LineBlocksFollowIndentationAndTakeTheClosingLine) {
    tmp.write("app/code.c", "int a;\nint f() {\n  if (x) {\n    y();\n\n  }\n}\nint b;\n");
    tmp.write("app/code.rb", "def f\r\n  g\r\nend\r\nputs 1\r\n");
    tmp.write("app/plain.txt", "one\n  two\nthree\n");

    auto block = path_mentions("see @code.c:2.", one_root).attachments;
    ASSERT_EQ(block.size(), 1u);
    const auto& c = std::get<SnippetAttachment>(block[0]);
    EXPECT_EQ(c.label, "code.c:2");
    EXPECT_EQ(c.content, "code.c, from line 2:\n```\nint f() {\n  if (x) {\n    y();\n\n  }\n}\n```");

    auto ruby = path_mentions("@code.rb:+1", one_root).attachments;
    ASSERT_EQ(ruby.size(), 1u);
    EXPECT_EQ(std::get<SnippetAttachment>(ruby[0]).content, "code.rb, from line 1:\n```\ndef f\n  g\nend\n```");

    // "three" is back at the starting indentation but closes nothing, so the block stops before
    // it.
    auto plain = path_mentions("@plain.txt:1", one_root).attachments;
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(std::get<SnippetAttachment>(plain[0]).content, "plain.txt, from line 1:\n```\none\n  two\n```");

    // A bad line number drops the whole mention instead of falling back to the file. The file has
    // 8 lines, so 9 is the first past its end; the long number cannot fit an integer and must be
    // refused, not wrapped.
    for (const char* word : {"@code.c:0", "@code.c:-1", "@code.c:9", "@code.c:+", "@code.c:2x",
                             "@code.c:99999999999999999999999", "@missing.c:1"})
        EXPECT_TRUE(path_mentions(word, one_root).attachments.empty()) << word;
}

TEST(KeywordMentions, ExactWordsAfterTrailingPunctuation) {
    struct Case {
        const char* text;
        KeywordMentions expected;
    };
    const Case cases[] = {
        {"see the @logs.", {.log = true}},
        {"@Logs (@log)", {}},
        {"@log", {.log = true}},
        {"run @tests and @test-run!", {.tests = true}},
        {"@screenshot?\u3000@tabs", {.screenshot = true, .tabs = true}},
        {"mail@screenshot", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keyword_mentions(c.text), c.expected) << c.text;
}

TEST(ComposerTitle, FirstLineCutAt48Characters) {
    std::string exact(48, 'a');
    std::string longer(49, 'b');
    std::string wide;
    // Each of these characters takes two bytes in UTF-8, so 48 of them are 96 bytes. A cut counted
    // in bytes would leave only 24.
    for (int i = 0; i < 50; ++i) wide += "\u00e9";
    EXPECT_EQ(title_from_text(exact + "\nsecond"), exact);
    EXPECT_EQ(title_from_text(longer), std::string(48, 'b') + "\u2026");
    std::string wide48;
    for (int i = 0; i < 48; ++i) wide48 += "\u00e9";
    EXPECT_EQ(title_from_text(wide), wide48 + "\u2026");
    EXPECT_EQ(title_from_text("  Fix it  \r\nmore"), "Fix it");
    EXPECT_EQ(title_from_text(""), "New chat");
    // An empty first line gives the default title; the second line is not used in its place.
    EXPECT_EQ(title_from_text("\nsecond line"), "New chat");
}

TEST(ComposerAttachments, EqualityMergeAndSummaries) {
    ComposerAttachment picture{FileAttachment{"shot.png", "/tmp/x//shot.png"}, true};
    ComposerAttachment same_picture{FileAttachment{"shot.png", "/tmp/x/shot.png"}, false};
    ComposerAttachment mention{MentionAttachment{"x/shot.png"}, false};
    // The two pictures differ only in a doubled slash and in the image flag, and count as equal.
    // The first one stays, so its flag survives. The mention is of another kind and is kept once,
    // which makes two out of four.
    auto merged = merge_attachments({picture}, {same_picture, mention, mention});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[0].image);

    auto roots = folder_labels({{"/tmp", 1, std::nullopt}});
    AttachmentSummary shot = attachment_summary(picture, roots);
    EXPECT_EQ(shot.label, "shot.png");
    EXPECT_EQ(shot.image, "/tmp/x//shot.png");
    EXPECT_EQ(shot.file, std::nullopt);
    AttachmentSummary named = attachment_summary(mention, roots);
    EXPECT_EQ(named.label, "shot.png");
    EXPECT_EQ(named.file, "/tmp/x/shot.png");
    // A mention that climbs out of the root gets no file to open.
    EXPECT_EQ(attachment_summary({MentionAttachment{"../x"}, false}, roots).file, std::nullopt);

    // 65,535 bytes of ASCII and then a two-byte character: the cut falls before it.
    std::string big(65'535, 'a');
    big += "\u00e9tail";
    // The two-byte character fills bytes 65,536 and 65,537, so a cut after 65,536 bytes would
    // split it and leave invalid UTF-8.
    AttachmentSummary text = attachment_summary({SnippetAttachment{"log", big}, false}, roots);
    EXPECT_EQ(text.text, std::string(65'535, 'a') + "\n\u2026");
    EXPECT_EQ(attachment_summary({SnippetAttachment{"log", "short"}, false}, roots).text, "short");
}

TEST(ComposePrompt, ContextTextFirstThenTheTextThenTheAttachments) {
    ComposeInput input;
    input.text = "look";
    input.title = "T";
    input.attachments = {{SnippetAttachment{"a", "1"}, false}};
    // The second requested item equals one already attached and is dropped, so four blocks go out,
    // not five. Only the two attachments get a summary; the context text and the typed text do
    // not.
    input.requested = {ComposerAttachment{SnippetAttachment{"PR #3", "x"}, false},
                       ComposerAttachment{SnippetAttachment{"a", "1"}, false}};
    input.context_text = "the deck";
    // This has to be asked before the next line moves the input away.
    ASSERT_FALSE(composing_looks(input));
    OutgoingPrompt prompt = compose_prompt(std::move(input)).value();
    ASSERT_EQ(prompt.blocks.size(), 4u);
    EXPECT_EQ(std::get<acp::TextContent>(prompt.blocks[0].payload).text, "the deck");
    EXPECT_EQ(std::get<acp::TextContent>(prompt.blocks[1].payload).text, "look");
    EXPECT_EQ(std::get<acp::TextContent>(prompt.blocks[2].payload).text, "a:\n1");
    EXPECT_EQ(std::get<acp::TextContent>(prompt.blocks[3].payload).text, "PR #3:\nx");
    EXPECT_EQ(prompt.summaries.size(), 2u);

    ComposeInput only_picture;
    only_picture.title = "New chat";
    // The path does not exist, and the picture goes out as a link to it. The empty text adds no
    // block of its own, so the link is the only one.
    only_picture.attachments = {{FileAttachment{"p.png", "/nonexistent/p.png"}, true}};
    EXPECT_TRUE(composing_looks(only_picture));
    OutgoingPrompt picture = compose_prompt(std::move(only_picture)).value();
    EXPECT_EQ(picture.text, "");
    ASSERT_EQ(picture.blocks.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<acp::ResourceLink>(picture.blocks[0].payload));
    EXPECT_EQ(picture.summaries.size(), 1u);
}

}  // namespace
