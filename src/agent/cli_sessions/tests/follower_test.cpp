// Following a session file that its CLI keeps appending to.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "agent/cli_sessions/follower.h"
#include "fixtures.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using K = CliTurnKind;

// The text goes into the JSON string unescaped, so it must hold no quote, backslash or line feed.
// The doubled braces are fmt's way to write one brace.
std::string user_line(std::string_view text) {
    return fmt::format(R"({{"type":"user","message":{{"content":"{}"}}}})", text);
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next refresh.
void append(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

std::vector<std::string> texts(const CliTranscriptFollower& follower, TranscriptFormat format) {
    std::vector<std::string> out;
    for (const auto& turn : transcript_turns(follower.transcript, format)) out.push_back(turn.text);
    return out;
}

TEST(CliFollower, ReadsOnlyCompleteLinesAndResumesFromItsOffset) {
    qm_test::TempDir dir;
    fs::path file = dir.path() / "s.jsonl";
    CliTranscriptFollower follower;
    follower.path = file;
    EXPECT_FALSE(follower.refresh(TranscriptFormat::Claude)) << "the file does not exist yet";

    const std::string second = user_line("two");
    // One whole line and the first 20 bytes of the next, as if the CLI were caught in the middle
    // of a write.
    dir.write("s.jsonl", user_line("one") + "\n" + second.substr(0, 20));
    EXPECT_TRUE(follower.refresh(TranscriptFormat::Claude));
    EXPECT_EQ(texts(follower, TranscriptFormat::Claude), std::vector<std::string>{"one"});
    // The line for "one" is 43 bytes, so with its line feed the offset is 44, the start of the
    // unfinished line. The next read then gets that line from its beginning.
    EXPECT_EQ(follower.offset, user_line("one").size() + 1) << "the unfinished line waits";

    EXPECT_FALSE(follower.refresh(TranscriptFormat::Claude)) << "no line feed arrived";
    append(file, second.substr(20) + "\n");
    EXPECT_TRUE(follower.refresh(TranscriptFormat::Claude));
    EXPECT_EQ(texts(follower, TranscriptFormat::Claude), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(follower.offset, fs::file_size(file));
    EXPECT_FALSE(follower.refresh(TranscriptFormat::Claude)) << "nothing appended";
}

TEST(CliFollower, AShorterFileStartsOver) {
    qm_test::TempDir dir;
    CliTranscriptFollower follower;
    follower.path = dir.write("s.jsonl", user_line("first version, long") + "\n" + user_line("more") + "\n");
    ASSERT_TRUE(follower.refresh(TranscriptFormat::Claude));
    // The first two lines took 60 + 45 = 105 bytes and the new file has 44, so the old offset lies
    // past its end. The earlier turns must go too, since they belong to text that is no longer
    // there.
    dir.write("s.jsonl", user_line("new") + "\n");
    EXPECT_TRUE(follower.refresh(TranscriptFormat::Claude));
    EXPECT_EQ(texts(follower, TranscriptFormat::Claude), std::vector<std::string>{"new"});
}

TEST(CliFollower, AFirstReadOfALargeLogTakesItsLast4MiB) {
    qm_test::TempDir dir;
    std::string text;
    int count = 0;
    while (text.size() < 10u << 20) {
        text += fmt::format(
            R"({{"type":"response_item","payload":{{"type":"message","role":"user","content":[{{"text":"prompt {}"}}]}},"pad":"{}"}})"
            "\n",
            count++, std::string(200, '.'));
    }
    text += R"({"type":"response_item")";  // being written
    CliTranscriptFollower follower;
    follower.path = dir.write("big.jsonl", text);
    ASSERT_TRUE(follower.refresh(TranscriptFormat::Codex));
    auto turns = texts(follower, TranscriptFormat::Codex);
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(turns.back(), fmt::format("prompt {}", count - 1));
    const std::size_t end = text.rfind('\n');
    // The distance between the last two line feeds is the length of the last whole line with its
    // feed. Prompt numbers have five digits by then, which makes 313 bytes a line, and 4 MiB / 313
    // gives 13,400. The lower bound of 13,398 leaves room for the line cut at the start of the
    // window and for the unfinished one at the end.
    const std::size_t line_size = end - text.rfind('\n', end - 1);
    EXPECT_LE(turns.size(), (4u << 20) / line_size);
    EXPECT_GE(turns.size(), (4u << 20) / line_size - 2);
    // The offset counts from the start of the file, not of the 4 MiB window, and stops before the
    // unfinished line.
    EXPECT_EQ(follower.offset, text.rfind('\n') + 1);
}

TEST(CliFollower, ClineFilesAreReadWholeWhenTheyChange) {
    qm_test::TempDir dir;
    auto document = [](std::string_view text) {
        return fmt::format(R"({{"messages":[{{"role":"user","content":"{}"}}]}})", text);
    };
    CliTranscriptFollower follower;
    follower.path = dir.write("m.json", document("aaa"));
    testing::set_modified(*follower.path, 1'000);
    ASSERT_TRUE(follower.refresh(TranscriptFormat::Cline));
    EXPECT_FALSE(follower.refresh(TranscriptFormat::Cline));
    // Both documents have the same length, and the time is set back to the same second, so size
    // and time give no sign of the change. Moving the time alone is then enough to have the file
    // read again.
    dir.write("m.json", document("bbb"));
    testing::set_modified(*follower.path, 1'000);
    EXPECT_FALSE(follower.refresh(TranscriptFormat::Cline)) << "same size and time";
    testing::set_modified(*follower.path, 2'000);
    EXPECT_TRUE(follower.refresh(TranscriptFormat::Cline));
    EXPECT_EQ(texts(follower, TranscriptFormat::Cline), std::vector<std::string>{"bbb"});

    CliTranscriptFollower big;
    // The trailing spaces leave the document valid JSON, so it is the size and not the content
    // that turns it away. No stamp is kept for a file that was not taken.
    big.path = dir.write("big.json", document("x") + std::string(40u << 20, ' '));
    EXPECT_FALSE(big.refresh(TranscriptFormat::Cline));
    EXPECT_FALSE(big.stamp.has_value());

    // A pipe at the name reads as nothing at once: no writer ever comes.
    CliTranscriptFollower pipe;
    pipe.path = dir.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.path->c_str(), 0600), 0);
    // A plain open of a pipe for reading waits for a writer, so a reader that did that would hang
    // here and not just fail the check.
    EXPECT_FALSE(pipe.refresh(TranscriptFormat::Cline));
    EXPECT_FALSE(pipe.stamp.has_value());
}

}  // namespace
}  // namespace agent
