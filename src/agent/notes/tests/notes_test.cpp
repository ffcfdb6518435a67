/*
 * Checks the text and blocks that go to an agent along with the user's own words: the recap of a
 * chat, the notes about workspace, takeover, aside and compaction, and attachments turned into
 * content blocks. Many expectations are exact strings, so a changed wording fails here. The prompt
 * title test ties the notes together: it puts generated notes in front of a prompt and requires
 * prompt_title to remove them, so a note and the code that strips it must change together. The
 * Attachments fixture supplies files on disk.
 */
#include <gtest/gtest.h>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/connection/tests/temp_folder.h"
#include "agent/notes/attachments.h"
#include "agent/notes/notes.h"
#include "platform/path_text.h"

namespace {

using namespace agent;

// Keeps its whole state in one optional: no answer means pending, and cancel settles the question
// by storing an answer.
class Question : public PermissionQuestion {
public:
    explicit Question(std::optional<std::string> answer) : m_answer(std::move(answer)) {}
    std::string title() const override { return "Run ls"; }
    std::optional<std::string> answer_label() const override { return m_answer; }
    bool pending() const override { return !m_answer; }
    void cancel() override { m_answer = "Cancelled"; }

private:
    std::optional<std::string> m_answer;
};

TEST(RecentHistory, OneLinePerConversationEntry) {
    ToolEntry tool;
    tool.title = "Read a.rs";
    // Nine entries give five lines: the thought, the notice, the error and the plan leave no
    // trace, and a permission entry shows its answer or that it has none.
    std::vector<ThreadEntry> entries = {
        UserMessage{"hello", {}, {}},
        ThoughtEntry{"hmm"},
        AgentMessageEntry{"hi"},
        ToolCallEntry{tool},
        PermissionEntry{std::make_shared<Question>(std::nullopt)},
        PermissionEntry{std::make_shared<Question>("Allow")},
        notice("Stopped.", false),
        ErrorEntry{"boom"},
        PlanEntry{{{"step", "pending"}}},
    };
    EXPECT_EQ(recent_history(entries),
              "User: hello\nAssistant: hi\n(tool: Read a.rs)\n(permission: Run ls \xE2\x80\x94 not answered)\n"
              "(permission: Run ls \xE2\x80\x94 Allow)");
    // With nothing worth a line the result is nullopt, not an empty string, so a caller can leave
    // the recap out.
    EXPECT_EQ(recent_history({ThoughtEntry{"x"}, notice("n", true)}), std::nullopt);
}

TEST(RecentHistory, KeepsTheLastBytesAtACharacterBoundary) {
    // "User: " plus 8994 bytes of two-byte letters: 9000 bytes in all.
    std::string text;
    for (int i = 0; i < 4497; ++i) text += "\xC3\xA9";
    auto history = recent_history({UserMessage{text, {}, {}}});
    ASSERT_TRUE(history);
    ASSERT_TRUE(history->starts_with("\xE2\x80\xA6"));
    // The ellipsis takes three bytes in UTF-8, so skipping them leaves just the kept text to
    // measure.
    std::string kept = history->substr(3);
    EXPECT_LE(kept.size(), 8000u);
    // The lower bound leaves room for a cut at 8000 bytes to move past one stray byte, the second
    // half of a two-byte letter.
    EXPECT_GE(kept.size(), 7999u);
    EXPECT_TRUE(kept.starts_with("\xC3\xA9"));
    // Being a suffix of the text shows that the front was dropped, the "User: " prefix included,
    // and the end left whole.
    EXPECT_TRUE(text.ends_with(kept));
}

TEST(WorkspaceNote, DependsOnTheKindOfWorkspace) {
    // The two flags mark a scratch folder and a GitHub copy. With neither set and no further
    // folders there is nothing to tell the agent.
    WorkspaceContext one{{"/w/app", 1}, {}, false, false};
    EXPECT_EQ(workspace_note(one), std::nullopt);

    WorkspaceContext scratch{{"/data/scratch", 1}, {}, true, false};
    EXPECT_TRUE(workspace_note(scratch)->find("own scratch folder, /data/scratch, which") != std::string::npos);

    WorkspaceContext github{{"/copies/repo", 1}, {}, false, true};
    EXPECT_TRUE(workspace_note(github)->starts_with(
        "(Note from Quillmarch: this chat is about a GitHub repository, in Quillmarch's own copy of it at "
        "/copies/repo. It is read-only"));

    // Labels come from the last part of each path. The second "web" becomes "web 2" to stay
    // unique, and the trailing slash of "/c/api/" does not count for the label, though the path is
    // listed with it.
    WorkspaceContext several{{"/a/web", 1}, {{"/b/web", 1}, {"/c/api/", 1}}, false, false};
    EXPECT_EQ(workspace_note(several),
              "(Workspace note from Quillmarch: this workspace has several folders, often separate Git "
              "repositories. You work in the first; the others are open to you too:\n- web: /a/web\n- web 2: "
              "/b/web\n- api: /c/api/\nIn this chat a path like `web 2/src/main.rs` names a file in the folder of "
              "that name.)");

    // The scratch folder is labelled "Scratch" whatever its path, here "/s", so the added folder
    // that bears that name takes the number.
    WorkspaceContext scratch_plus{{"/s", 1}, {{"/x/Scratch", 1}}, true, false};
    auto labels = workspace_folders(scratch_plus);
    EXPECT_EQ(labels[0].label, "Scratch");
    EXPECT_EQ(labels[1].label, "Scratch 2");
}

TEST(TakeoverNotes, CarryTheHistoryOrNothing) {
    std::vector<ThreadEntry> entries = {UserMessage{"fix it", {}, {}}, AgentMessageEntry{"done"}};
    // The literal is split before "Bug" because B is a hex digit: written together, it would be
    // read as part of the escape \x9C.
    EXPECT_EQ(takeover_note(entries, "Codex", "Bug"),
              "Context: you are taking over work the user started with another coding agent (Codex) in Quillmarch, "
              "in the chat \xE2\x80\x9C"
              "Bug\xE2\x80\x9D. Here is its recent history:\n\nUser: fix it\nAssistant: "
              "done\n\n---\nThe project's files are as that agent left them; check their current state before "
              "relying on the history. Then continue with the user's message below.\n");
    EXPECT_TRUE(aside_note(entries, "Bug")
                    ->starts_with("Context: the user steps aside from the chat \xE2\x80\x9C"
                                  "Bug\xE2\x80\x9D in Quillmarch to ask"));
    EXPECT_TRUE(compaction_note(entries, "Codex", "Bug")
                    ->starts_with("Context: this chat was compacted; it continues work the user started with a "
                                  "coding agent (Codex) in Quillmarch"));
    // A lone thought yields no history, and each of the three notes is then left out entirely
    // rather than sent with an empty recap.
    std::vector<ThreadEntry> quiet = {ThoughtEntry{"x"}};
    EXPECT_EQ(takeover_note(quiet, "Codex", "Bug"), std::nullopt);
    EXPECT_EQ(aside_note(quiet, "Bug"), std::nullopt);
    EXPECT_EQ(compaction_note(quiet, "Codex", "Bug"), std::nullopt);
}

// An agent titles a chat from the prompt it was sent, the program's notes in
// front included, often with its white space collapsed: every note goes, in
// either form, alone or one after another as a turn sends them.
TEST(PromptTitles, StripEveryNoteTheProgramPutsInFront) {
    // The brackets in this message, and the unmatched one in the path of the GitHub copy below,
    // mean that the end of a note cannot be found by counting brackets.
    const std::vector<ThreadEntry> entries = {UserMessage{"fix it (the parser)", {}, {}},
                                              AgentMessageEntry{"done, mostly"}};
    const WorkspaceContext scratch{{"/data/scratch", 1}, {}, true, false};
    const WorkspaceContext github{{"/copies/re(po", 1}, {}, false, true};
    const WorkspaceContext several{{"/a/web", 1}, {{"/b/web", 1}}, false, false};
    const struct {
        const char* name;
        std::vector<std::string> notes;
    } cases[] = {
        {"scratch workspace", {*workspace_note(scratch)}},
        {"GitHub copy", {*workspace_note(github)}},
        {"several folders", {*workspace_note(several)}},
        {"restored checkpoint", {std::string(restore_note)}},
        {"recap", {recap_note(*recent_history(entries))}},
        {"takeover", {*takeover_note(entries, "Codex", "Bug")}},
        {"aside", {*aside_note(entries, "Bug")}},
        {"compaction", {*compaction_note(entries, "Codex", "Bug")}},
        {"recap, takeover and workspace note",
         {recap_note(*recent_history(entries)), *takeover_note(entries, "Codex", "Bug"), *workspace_note(several)}},
    };
    // Turns each run of blanks into one space and drops a leading run: "a\n\n b" becomes "a b".
    const auto collapsed = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            const bool blank = c == ' ' || c == '\n' || c == '\t';
            if (!blank)
                out += c;
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
        }
        return out;
    };
    for (const auto& c : cases) {
        std::string sent;
        for (const std::string& note : c.notes) sent += note + "\n\n";
        // While the line break survives, the title is the first line alone. Once it is collapsed
        // nothing separates the two lines, so "with care" joins the title.
        sent += "Fix the login bug\nwith care";
        EXPECT_EQ(prompt_title(sent), "Fix the login bug") << c.name;
        EXPECT_EQ(prompt_title(collapsed(sent)), "Fix the login bug with care") << c.name;
        // A title cut inside the note is no title.
        EXPECT_EQ(prompt_title(c.notes.front().substr(0, c.notes.front().size() - 5)), std::nullopt) << c.name;
    }
}

TEST(PlainPrompt, RewritesEveryBlockInPlace) {
    std::vector<ContentBlock> blocks = {
        text_block("note"),
        link_block("a b.txt", "file:///C:/x/a%20b%23%3F%2520.txt"),
        link_block("r", "file:///home/u/r.md"),
        link_block("web", "https://x"),
        link_block("short", "file:/"),
        image_block("AAAA", "image/png"),
        ContentBlock{acp::AudioContent{}},
    };
    // One text block per input block, in the same order. File links are decoded once: %20, %23 and
    // %3F become a space, # and ?, while %2520 stops at %20. The slash before a drive letter goes,
    // but a POSIX path keeps its own. The web link and the bare "file:/" are shown as they came.
    std::vector<ContentBlock> want = {
        text_block("note"),
        text_block("Attached file: a b.txt (C:/x/a b#?%20.txt)"),
        text_block("Attached file: r (/home/u/r.md)"),
        text_block("Attached file: web (https://x)"),
        text_block("Attached file: short (file:/)"),
        text_block("(An attachment this agent cannot read was left out.)"),
        text_block("(An attachment this agent cannot read was left out.)"),
    };
    EXPECT_EQ(plain_prompt(blocks), want);
}

class Attachments : public ::testing::Test {
protected:
    test_support::TempFolder folder;
    std::vector<LabelledFolder> one() const { return {{"app", folder.path(), 1}}; }
};

TEST_F(Attachments, PicturesGoAsImagesUpToTheLimit) {
    std::string png = "\x89PNG";
    // Exactly at the limit, which still counts as small enough. The filler after the four
    // signature bytes means the file is no complete PNG, so the kind must come from its first
    // bytes.
    png.resize(max_image_bytes, 'x');
    auto path = folder.write("pic.png", png);
    auto blocks = attachment_blocks(FileAttachment{"pic.png", path}, one(), true);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].kind(), acp::ContentKind::Image);
    EXPECT_EQ(std::get<acp::ImageContent>(blocks[0].payload).mime_type, "image/png");
    // Base64 writes four characters for every three bytes begun: 4 bytes would give (4 + 2) / 3 *
    // 4 = 8.
    EXPECT_EQ(std::get<acp::ImageContent>(blocks[0].payload).data.size(), (max_image_bytes + 2) / 3 * 4);

    // One byte over the limit, written to the same path: the image is replaced by a line with the
    // reason and a link to the file.
    png.push_back('x');
    folder.write("pic.png", png);
    blocks = attachment_blocks(FileAttachment{"pic.png", path}, one(), true);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], text_block("pic.png: an image not sent as one (larger than 5 MB), linked instead."));
    EXPECT_EQ(std::get<acp::ResourceLink>(blocks[1].payload).uri, platform::file_url(path));
}

TEST_F(Attachments, OtherFilesGoAsLinks) {
    auto path = folder.write("my notes.txt", "plain");
    auto with_images = attachment_blocks(FileAttachment{"my notes.txt", path}, one(), true);
    ASSERT_EQ(with_images.size(), 2u);
    EXPECT_EQ(with_images[0],
              text_block("my notes.txt: an image not sent as one (not PNG, JPEG, GIF or WebP), linked instead."));
    // Only the file name is escaped by hand, so this holds as long as the temporary folder's path
    // has no characters that need escaping.
    ContentBlock link = link_block("my notes.txt", "file://" + folder.path().string() + "/my%20notes.txt");
    EXPECT_EQ(with_images[1], link);
    // An agent that takes no images gets the bare link, as there is no missing picture to explain.
    EXPECT_EQ(attachment_blocks(FileAttachment{"my notes.txt", path}, one(), false), std::vector<ContentBlock>{link});
    // A file that does not exist still becomes a link, without a reason in front.
    auto missing = attachment_blocks(FileAttachment{"gone", folder.path() / "gone"}, one(), true);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].kind(), acp::ContentKind::ResourceLink);
}

TEST_F(Attachments, MentionsAndSnippets) {
    std::vector<LabelledFolder> two = {{"web", "/a/web", 1}, {"api", "/b/api", 1}};
    // The first part of the path selects the folder by its label. The "." is dropped from the
    // address, while the link's name stays as typed.
    EXPECT_EQ(attachment_blocks(MentionAttachment{"api/./src/x.rs"}, two, true),
              std::vector<ContentBlock>{link_block("api/./src/x.rs", "file:///b/api/src/x.rs")});
    // With several folders an unknown label gives no block at all.
    EXPECT_TRUE(attachment_blocks(MentionAttachment{"nope/x.rs"}, two, true).empty());
    // With a single folder the label may be left out. The file is never created, so a mention does
    // not depend on it existing.
    EXPECT_EQ(attachment_blocks(MentionAttachment{"src/x.rs"}, one(), true).size(), 1u);
    EXPECT_EQ(attachment_blocks(SnippetAttachment{"log", "line"}, one(), true),
              std::vector<ContentBlock>{text_block("log:\nline")});
}

TEST(PictureKind, ByFirstBytes) {
    const auto kind = [](std::string_view bytes) {
        return picture_kind(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(kind("\xFF\xD8\xFF"), "image/jpeg");
    EXPECT_EQ(kind("\xFF\xD8"), std::nullopt);
    // WebP takes twelve bytes to recognise: RIFF, four bytes that may vary, then WEBP. Eleven are
    // too few, just as two are for JPEG.
    EXPECT_EQ(kind("RIFF1234WEB"), std::nullopt);
    EXPECT_EQ(kind("RIFF1234WEBP"), "image/webp");
    EXPECT_EQ(kind("GIF89a"), "image/gif");
    EXPECT_EQ(kind("\x89PN"), std::nullopt);
}

}  // namespace
