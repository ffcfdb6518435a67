// The session-record and usage-log readers fed mutated records of each
// agent: nothing may crash, the turns keep their shape, and a usage file's
// rows point only at names it holds.
// QM_CLI_RECORDS_FUZZ_ITERATIONS and QM_CLI_RECORDS_FUZZ_SECONDS widen the run.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/cli_sessions/cli_transcript.h"
#include "agent/cli_sessions/usage_rows.h"
#include "base/text.h"
#include "test_support/mutations.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

// Fragments that break or shift JSON structure: brackets, quotes, numbers of several forms, a raw
// line feed that splits a record in two, and 0xFF, a byte that is never valid in UTF-8.
const char* const kTokens[] = {
    "{",  "}",   "[",       "]",    ",",    ":",  "\"",       "\\n",          "null",         "0",
    "-1", "1.5", "\"<x>\"", "\"\"", "\xff", "\n", "\"text\"", "\"tool_use\"", "\"$rewindTo\""};
// Key names the readers may look up, so that a mutation can put a value of the wrong type where a
// known field is expected.
const char* const kKeys[] = {"type",    "message", "content",   "text",      "name",      "input",    "payload", "role",
                             "command", "id",      "usage",     "timestamp", "tokens",    "messages", "metrics", "ts",
                             "info",    "item",    "arguments", "toolCalls", "sessionId", "$rewindTo"};

// Each sample is one record on one line, except the last, which is a whole document with a
// "messages" array.
const std::vector<std::string> samples = {
    R"({"type":"assistant","timestamp":"2026-01-02T00:00:00Z","requestId":"r","message":{"id":"m","model":"opus","content":[{"type":"text","text":"Hi"},{"type":"tool_use","name":"Bash","input":{"command":"ls"}}],"usage":{"input_tokens":1,"output_tokens":2}}})",
    R"({"type":"user","message":{"content":[{"type":"text","text":"(Workspace note from Quillmarch)\n\nfix"}]}})",
    R"({"timestamp":"2026-01-02T00:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5,"output_tokens":1}}}})",
    R"({"type":"response_item","payload":{"type":"function_call","name":"read","arguments":"{\"path\":\"a\"}"}})",
    R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","command":["bash","-lc","ls"]}}})",
    R"({"id":"a","type":"gemini","timestamp":"2026-01-02T00:00:00Z","content":[{"text":"x"}],"toolCalls":[{"name":"n","args":{}}],"tokens":{"input":3}})",
    R"({"$rewindTo":"a"})",
    R"({"messages":[{"role":"assistant","id":"m","ts":5,"metrics":{"inputTokens":1},"content":[{"type":"text","text":"ok"}]},{"role":"user","content":"<user_input>hi</user_input>"}]})",
};

TEST(CliRecordsFuzz, MutatedRecordsKeepTheTurnsAndRowsWellFormed) {
    qm_test::TempDir dir;
    const auto file = dir.path() / "chats" / "log.jsonl";
    std::filesystem::create_directories(file.parent_path());
    qm_test::Mutator mutator(0x5e55, kTokens, kKeys);
    long count = 0;
    // An ASSERT inside the callback returns only from that callback, so the last argument reports
    // the fatal failure to the runner.
    qm_test::run_json_mutations(
        qm_test::fuzz_budget("CLI_RECORDS", 4000, 3), mutator, samples,
        [&](const std::string& text) {
            // The record is given twice so that the second copy meets what the first left behind,
            // such as an id already seen or a rewind to a known entry.
            const std::string lines = text + "\n" + text + "\n";
            for (auto format : {TranscriptFormat::Claude, TranscriptFormat::Codex, TranscriptFormat::Gemini,
                                TranscriptFormat::Cline}) {
                CliTranscript transcript;
                // Every input is read in all four formats, whichever agent it resembles. Cline
                // gets the text once, because its file is a single JSON document and two in a row
                // would not parse.
                read_transcript_text(transcript, format, format == TranscriptFormat::Cline ? text : lines);
                for (const auto& turn : transcript_turns(transcript, format)) {
                    // Tool turns are exempt, as the rule of non-empty, trimmed text holds for the
                    // other kinds only.
                    if (turn.kind == CliTurnKind::Tool) continue;
                    ASSERT_FALSE(turn.text.empty());
                    ASSERT_EQ(base::trim_unicode_space(turn.text), turn.text);
                }
            }
            // Files are costly: every fourth input goes through the usage readers.
            if (count++ % 4 != 0) return;
            // The temporary stream closes at the end of the statement, so the readers see the full
            // file. Truncating removes the rest of a longer earlier input, and binary mode keeps
            // the size on disk equal to lines.size().
            std::ofstream(file, std::ios::binary | std::ios::trunc) << lines;
            for (auto agent : {UsageAgent::Claude, UsageAgent::Codex, UsageAgent::Gemini, UsageAgent::Cline}) {
                FileUsage usage = read_usage_file(file, agent, std::nullopt, lines.size(), 1);
                ASSERT_LE(usage.read_to, lines.size());
                for (const auto& row : usage.rows) {
                    // Model, session and cwd are indexes into the file's own names, so equality
                    // would already be one past the end. A row in a file without names fails too.
                    ASSERT_LT(row.model, usage.names.size());
                    ASSERT_LT(row.session, usage.names.size());
                    ASSERT_LT(row.cwd, usage.names.size());
                }
            }
        },
        [&] { return HasFatalFailure(); });
}

}  // namespace
}  // namespace agent
