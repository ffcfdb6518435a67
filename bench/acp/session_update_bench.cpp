// Reads and applies 100,000 mixed "session/update" lines (message and thought
// chunks, tool calls with diffs, tool call updates, plans), as the agent
// connection and a chat would, and sets that against a bare
// nlohmann::json::parse of the same lines in the same run. The goal is to stay
// at no less than half the bare parse's rate.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/protocol/session_update.h"
#include "base/json.h"

namespace {

// Both benchmarks count their items from the vector built to this length, so their rates are in
// lines per second and can be divided by each other.
constexpr std::size_t kLines = 100000;

// Joins count random words with single spaces, none at either end. The result is pasted raw
// between the quotes of a JSON string, so whatever JSON must escape has to be escaped already in
// the table.
std::string words(std::mt19937& random, std::size_t count) {
    // After C++ has read the literals, one entry holds backslash-quote, q, backslash-quote and
    // another holds backslash and n. The JSON parser therefore has escapes to undo, and the text
    // adds no raw quote or line break to the line.
    static const char* const kWords[] = {"the",       "agent", "reads",     "a",     "file", "and",   "edits",
                                         "code",      "then",  "runs",      "tests", "for",  "every", "change",
                                         "\\\"q\\\"", "\\n",   "caf\u00e9", "line",  "of",   "output"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

// Each generated line of code ends in the two characters backslash and n, not a real line feed, so
// the whole text is valid inside a JSON string and the notification stays on one line.
std::string code(std::mt19937& random, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += "    let x" + std::to_string(random() % 100) + " = f(y);\\n";
    return text;
}

// The lines as an agent writes them: a whole JSON-RPC notification each.
std::vector<std::string> make_lines() {
    // The fixed seed makes the same build produce the same lines on each run, so rates from
    // separate runs are measured over equal input.
    std::mt19937 random(7);
    std::vector<std::string> lines;
    lines.reserve(kLines);
    // Leaves two objects open, the notification and its params. The update that follows closes
    // itself, and the two braces added at the end of the loop close these.
    const std::string head =
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"sess-0001","update":)";
    int call = 0;
    for (std::size_t i = 0; i < kLines; ++i) {
        // One draw from 0 to 99 is compared with rising bounds, giving about 55% message chunks,
        // 10% thoughts, 15% tool calls, 15% tool call updates and 5% plans. A pick of 70 fails the
        // tests for 55 and 65 and becomes a tool call.
        const unsigned pick = random() % 100;
        std::string update;
        if (pick < 55) {
            update = R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":")" +
                     words(random, 4 + random() % 30) + R"("},"messageId":"msg-)" + std::to_string(i / 50) + "\"}";
        } else if (pick < 65) {
            update = R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":")" +
                     words(random, 4 + random() % 20) + R"("}})";
        } else if (pick < 80) {
            // Counted up before use, so the first id is call-1 and no two calls share one.
            ++call;
            update =
                R"({"sessionUpdate":"tool_call","toolCallId":"call-)" + std::to_string(call) +
                R"(","title":"Edit src/lib.rs","kind":"edit","status":"pending","content":[{"type":"diff","path":"/work/src/lib.rs","oldText":")" +
                code(random, 3 + random() % 6) + R"(","newText":")" + code(random, 3 + random() % 6) +
                R"("}],"locations":[{"path":"/work/src/lib.rs","line":)" + std::to_string(random() % 500) +
                R"(}],"rawInput":{"path":"/work/src/lib.rs","replace_all":false}})";
        } else if (pick < 95) {
            // Names the latest call made so far, so several updates can fall on the same call.
            // Before the first call the id would be call-0, which Transcript::apply finds no entry
            // for and ignores.
            update = R"({"sessionUpdate":"tool_call_update","toolCallId":"call-)" + std::to_string(call) +
                     R"(","status":"completed","content":[{"type":"diff","path":"/work/src/lib.rs","oldText":")" +
                     code(random, 2) + R"(","newText":")" + code(random, 3) + R"("}],"rawOutput":{"ok":true}})";
        } else {
            update = R"({"sessionUpdate":"plan","entries":[)";
            // Between 3 and 7 entries.
            const unsigned entries = 3 + random() % 5;
            for (unsigned e = 0; e < entries; ++e) {
                if (e) update += ',';
                static const char* const kStatus[] = {"pending", "in_progress", "completed"};
                static const char* const kPriority[] = {"high", "medium", "low"};
                update += R"({"content":")" + words(random, 6) + R"(","priority":")" + kPriority[random() % 3] +
                          R"(","status":")" + kStatus[random() % 3] + "\"}";
            }
            update += "]}";
        }
        lines.push_back(head + update + "}}");
    }
    return lines;
}

const std::vector<std::string>& lines() {
    // Built on the first call and kept for the life of the process, so both benchmarks walk the
    // very same strings.
    static const std::vector<std::string> all = make_lines();
    return all;
}

// What a chat keeps of the stream: the running message and thought text, the
// tool calls by id with their latest state, and the plan.
struct Transcript {
    std::string message;
    std::string thought;
    std::unordered_map<std::string, acp::ToolCall> calls;
    std::vector<acp::PlanEntry> plan;
    // Lines that failed to parse or to read as a notification. The benchmark loop counts them, not
    // apply, and a single one turns the run into an error.
    std::size_t dropped = 0;

    // Takes the update to pieces by moving strings and lists out of it, so the caller must not use
    // it afterwards. The kind selects which payload std::get asks for; if the two disagreed,
    // std::get would throw.
    void apply(acp::SessionUpdate&& update) {
        using K = acp::SessionUpdateKind;
        switch (update.kind) {
            case K::AgentMessageChunk:
            case K::AgentThoughtChunk: {
                auto& chunk = std::get<acp::ContentChunk>(update.payload);
                // A chunk that holds something other than text adds nothing.
                if (const auto* text = std::get_if<acp::TextContent>(&chunk.content.payload))
                    (update.kind == K::AgentMessageChunk ? message : thought) += text->text;
                break;
            }
            case K::ToolCall: {
                auto& call = std::get<acp::ToolCall>(update.payload);
                // The id needs a string of its own because the whole call, id included, is moved
                // into the map by the next statement. A repeated id replaces the earlier call.
                std::string id = call.tool_call_id.str();
                calls.insert_or_assign(std::move(id), std::move(call));
                break;
            }
            case K::ToolCallUpdate: {
                auto& changed = std::get<acp::ToolCallUpdate>(update.payload);
                auto it = calls.find(changed.tool_call_id.str());
                // An update for a call that was never announced is ignored and does not count as
                // dropped.
                if (it == calls.end()) break;
                auto& f = changed.fields;
                // Only the fields present in the update overwrite the stored call. The generated
                // updates carry no title, so the one from the original call stays.
                if (f.status) it->second.status = *f.status;
                if (f.title) it->second.title = std::move(*f.title);
                if (f.content) it->second.content = std::move(*f.content);
                if (f.raw_output) it->second.raw_output = std::move(*f.raw_output);
                break;
            }
            case K::Plan:
                // A plan update carries the whole list, so it replaces the earlier plan and
                // nothing is merged.
                plan = std::move(std::get<acp::Plan>(update.payload).entries);
                break;
            default:
                break;
        }
        // Keep the transcript from growing without bound across iterations.
        if (message.size() > (1u << 20)) message.clear();
        if (thought.size() > (1u << 20)) thought.clear();
    }
};

// The baseline. Each value is destroyed before the next line is parsed, so the time covers both
// building and freeing the JSON tree.
void BM_bare_nlohmann_parse(benchmark::State& state) {
    const auto& all = lines();
    for (auto _ : state) {
        for (const auto& line : all) {
            auto value = nlohmann::json::parse(line);
            benchmark::DoNotOptimize(value);
        }
    }
    // This total is what makes the library compute items_per_second, the counter RateReporter
    // looks for.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_bare_nlohmann_parse)->Unit(benchmark::kMillisecond);

void BM_read_and_apply_session_updates(benchmark::State& state) {
    const auto& all = lines();
    for (auto _ : state) {
        // A new transcript for each iteration, so calls and plans do not carry over and each pass
        // does the same work.
        Transcript transcript;
        for (const auto& line : all) {
            auto message = base::parse_json(line);
            if (!message) {
                ++transcript.dropped;
                continue;
            }
            auto params = message->find("params");
            // A message without params is passed over without being counted; the generated lines
            // all have them.
            if (params == message->end()) continue;
            auto notification = acp::SessionNotification::from_json(*params);
            if (!notification) {
                ++transcript.dropped;
                continue;
            }
            transcript.apply(std::move(notification->update));
        }
        if (transcript.dropped != 0) state.SkipWithError("a generated line did not read");
        benchmark::DoNotOptimize(transcript);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_read_and_apply_session_updates)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's rate so that the ratio can be printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name, which main repeats as text, so renaming a benchmark means
    // changing its lookup there too. A later run under the same name overwrites the earlier rate.
    std::map<std::string, double> rates;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second;
        }
        // The base class still has to be called, or the usual table would not be printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    lines();  // generate outside the timed loops
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark left out by a filter has no entry, and operator[] then gives 0. The test below
    // skips the ratio in that case, which also avoids dividing by zero.
    const double bare = reporter.rates["BM_bare_nlohmann_parse"];
    const double ours = reporter.rates["BM_read_and_apply_session_updates"];
    if (bare > 0 && ours > 0) {
        std::printf("\nsession/update lines per second: read and applied %.0f, bare nlohmann::json::parse %.0f\n", ours,
                    bare);
        // For example, 300,000 lines per second against 500,000 prints 0.60, which meets the goal.
        std::printf("ratio %.2f of the bare parse (goal: at least 0.50)\n", ours / bare);
    }
    return 0;
}
