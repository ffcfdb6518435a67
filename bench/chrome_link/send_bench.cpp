// A 10 MB screenshot sent from Chrome (the ask read, decoded and saved)
// against a bare base64 decode and file write of the same bytes; and a
// 50-step workflow replayed by the runner against the same page operations
// called directly.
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
        fs::create_directories(p);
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
        std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        fs::remove(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture_base64().size()));
}
BENCHMARK(BM_BareDecodeAndWrite)->Unit(benchmark::kMillisecond);

// Page operations that answer at once, so that only the runner is measured.
class InstantPage final : public browser::WorkflowPage {
public:
    using Reply = base::Result<base::Json>;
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

browser::Workflow fifty_steps() {
    browser::Workflow workflow{.id = 1, .name = "Fifty", .start_url = "https://a.test/", .steps = {}, .recorded_at = 0};
    for (int i = 0; i < 25; ++i) {
        workflow.steps.push_back(
            {{"type", "fill"}, {"selector", "#f" + std::to_string(i)}, {"text", "F"}, {"value", "v"}});
        workflow.steps.push_back({{"type", "click"}, {"selector", "#b" + std::to_string(i)}, {"text", "B"}});
    }
    return workflow;
}

void BM_ReplayFiftySteps(benchmark::State& state) {
    runtime::TestApp app;
    auto page = std::make_shared<InstantPage>();
    const browser::Workflow workflow = fifty_steps();
    for (auto _ : state) {
        auto task = app.spawn(browser::run_workflow_steps(page, workflow, 1, {}));
        benchmark::DoNotOptimize(app.block_on(task));
    }
}
BENCHMARK(BM_ReplayFiftySteps);

runtime::Task<base::Result<base::Json>> direct(std::shared_ptr<InstantPage> page, const browser::Workflow* workflow) {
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

void BM_DirectFiftySteps(benchmark::State& state) {
    runtime::TestApp app;
    auto page = std::make_shared<InstantPage>();
    const browser::Workflow workflow = fifty_steps();
    for (auto _ : state) {
        auto task = app.spawn(direct(page, &workflow));
        benchmark::DoNotOptimize(app.block_on(task));
    }
}
BENCHMARK(BM_DirectFiftySteps);

}  // namespace

BENCHMARK_MAIN();
