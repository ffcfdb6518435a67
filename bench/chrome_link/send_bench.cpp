// A 10 MB screenshot sent from Chrome (the ask read, decoded and saved)
// against a bare base64 decode and file write of the same bytes; and a
// 50-step workflow replayed by the runner against the same page operations
// called directly, with answers from another thread as DevTools gives them,
// and with answers at once to show the runner's own cost.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/base64.h"
#include "base/json.h"
#include "chrome_link/inbox.h"
#include "chrome_link/workflow_run.h"
#include "runtime/test_app.h"
#include "scratch_files.h"

namespace fs = std::filesystem;

namespace {

const std::string& picture_base64() {
    static const std::string text = [] {
        std::string bytes(10u << 20, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        return base::base64_encode(bytes);
    }();
    return text;
}

fs::path folder() {
    static const fs::path made = [] {
        fs::path p = fs::temp_directory_path() / "qm-send-bench";
        bench_support::scratch_folders(p);
        return p;
    }();
    return made;
}

void BM_SendScreenshot(benchmark::State& state) {
    const base::Json ask = {{"items", {{{"kind", "image"}, {"label", "Area"}, {"png", picture_base64()}}}}};
    const browser::SendFolders folders = browser::send_folders(folder());
    for (auto _ : state) {
        auto request = browser::read_send_request(ask, folders);
        if (!request) state.SkipWithError(request.error().with_causes().c_str());
        fs::remove(std::get<browser::SendPictures>(request->items[0]).files[0].path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture_base64().size()));
}
BENCHMARK(BM_SendScreenshot)->Unit(benchmark::kMillisecond);

void BM_BareDecodeAndWrite(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = base::base64_decode(picture_base64());
        const fs::path path = folder() / "bare.png";
        bench_support::scratch_stream(path, std::ios::binary)
            .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        fs::remove(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture_base64().size()));
}
BENCHMARK(BM_BareDecodeAndWrite)->Unit(benchmark::kMillisecond);

// Page operations that answer at once, so that only the runner is measured.
class InstantPage final : public browser::WorkflowPage {
public:
    using Reply = base::Result<base::Json>;
    explicit InstantPage(runtime::App&) {}
    runtime::Task<Reply> open(std::string) override { co_return base::Json::object(); }
    runtime::Task<Reply> type_text(base::Json, std::string) override { co_return base::Json::object(); }
    runtime::Task<Reply> select(base::Json, std::vector<std::string>) override { co_return base::Json::object(); }
    runtime::Task<Reply> press(std::string) override { co_return base::Json::object(); }
    runtime::Task<Reply> click(base::Json) override { co_return base::Json::object(); }
    runtime::Task<Reply> wait_for_address(std::string, std::chrono::seconds) override {
        co_return base::Json::object();
    }
    runtime::Task<Reply> snapshot() override { co_return base::Json{{"title", "t"}, {"url", "u"}, {"text", "x"}}; }
};

// Page operations whose answers come from another thread, as a DevTools
// reply comes from the connection's reader: the least that a real page
// action costs, which is what a replay is measured against.
class ThreadAnswerPage final : public browser::WorkflowPage {
public:
    using Reply = base::Result<base::Json>;
    explicit ThreadAnswerPage(runtime::App& app) : m_app(app) {}
    runtime::Task<Reply> open(std::string) override { return answer(base::Json::object()); }
    runtime::Task<Reply> type_text(base::Json, std::string) override { return answer(base::Json::object()); }
    runtime::Task<Reply> select(base::Json, std::vector<std::string>) override { return answer(base::Json::object()); }
    runtime::Task<Reply> press(std::string) override { return answer(base::Json::object()); }
    runtime::Task<Reply> click(base::Json) override { return answer(base::Json::object()); }
    runtime::Task<Reply> wait_for_address(std::string, std::chrono::seconds) override {
        return answer(base::Json::object());
    }
    runtime::Task<Reply> snapshot() override { return answer(base::Json{{"title", "t"}, {"url", "u"}, {"text", "x"}}); }

private:
    runtime::Task<Reply> answer(base::Json value) {
        auto job = m_app.background().spawn([value = std::move(value)]() -> Reply { return value; });
        co_return co_await std::move(job);
    }
    runtime::App& m_app;
};

browser::Workflow fifty_steps() {
    browser::Workflow workflow{.id = 1, .name = "Fifty", .start_url = "https://a.test/", .steps = {}, .recorded_at = 0};
    for (int i = 0; i < 25; ++i) {
        workflow.steps.push_back(
            {{"type", "fill"}, {"selector", "#f" + std::to_string(i)}, {"text", "F"}, {"value", "v"}});
        workflow.steps.push_back({{"type", "click"}, {"selector", "#b" + std::to_string(i)}, {"text", "B"}});
    }
    return workflow;
}

// Answers from another thread need a real one.
runtime::TestApp::Options options_for(const InstantPage*) { return {}; }
runtime::TestApp::Options options_for(const ThreadAnswerPage*) { return {.background_threads = 1}; }

constexpr int replay_iterations = 2000;

template <class Page>
void replay_fifty_steps(benchmark::State& state) {
    runtime::TestApp app(options_for(static_cast<const Page*>(nullptr)));
    auto page = std::make_shared<Page>(app);
    // The program moves the workflow it read into the runner; copying it is
    // no part of a replay, so the copies are made before the timing.
    std::vector<browser::Workflow> workflows(replay_iterations, fifty_steps());
    std::size_t next = 0;
    for (auto _ : state) {
        auto task = app.spawn(browser::run_workflow_steps(page, std::move(workflows[next++]), 1, {}));
        benchmark::DoNotOptimize(app.block_on(task));
    }
}

template <class Page>
runtime::Task<base::Result<base::Json>> direct(std::shared_ptr<Page> page, const browser::Workflow* workflow) {
    runtime::Task<base::Result<base::Json>> opening = page->open(workflow->start_url);
    (void)co_await std::move(opening);
    for (const auto& step : workflow->steps) {
        base::Json target = base::Json::object();
        target["selector"] = step["selector"];
        runtime::Task<base::Result<base::Json>> acting =
            step["type"] == "fill" ? page->type_text(std::move(target), step["value"]) : page->click(std::move(target));
        (void)co_await std::move(acting);
    }
    runtime::Task<base::Result<base::Json>> reading = page->snapshot();
    co_return co_await std::move(reading);
}

template <class Page>
void direct_fifty_steps(benchmark::State& state) {
    runtime::TestApp app(options_for(static_cast<const Page*>(nullptr)));
    auto page = std::make_shared<Page>(app);
    const browser::Workflow workflow = fifty_steps();
    for (auto _ : state) {
        auto task = app.spawn(direct(page, &workflow));
        benchmark::DoNotOptimize(app.block_on(task));
    }
}

void BM_ReplayFiftySteps(benchmark::State& state) { replay_fifty_steps<ThreadAnswerPage>(state); }
BENCHMARK(BM_ReplayFiftySteps)->Unit(benchmark::kMicrosecond)->Iterations(replay_iterations);

void BM_DirectFiftySteps(benchmark::State& state) { direct_fifty_steps<ThreadAnswerPage>(state); }
BENCHMARK(BM_DirectFiftySteps)->Unit(benchmark::kMicrosecond)->Iterations(replay_iterations);

// The runner's own cost, with page operations that cost nothing.
void BM_ReplayFiftyInstantSteps(benchmark::State& state) { replay_fifty_steps<InstantPage>(state); }
BENCHMARK(BM_ReplayFiftyInstantSteps)->Unit(benchmark::kMicrosecond)->Iterations(replay_iterations);

void BM_DirectFiftyInstantSteps(benchmark::State& state) { direct_fifty_steps<InstantPage>(state); }
BENCHMARK(BM_DirectFiftyInstantSteps)->Unit(benchmark::kMicrosecond)->Iterations(replay_iterations);

}  // namespace

BENCHMARK_MAIN();
