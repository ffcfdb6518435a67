// Showing a workspace of 24 chats of 2,000 entries each, with every tool's
// tab saved in its screen state: from the click on its row in the window's
// workspace list to the first painted frame, and on to the frame that shows
// the chat in front with its entries; beside reading the rows that showing
// needs from SQLite alone (the workspace's chats, its screen state and the
// front chat's messages). The front chat's read of its stored entries is
// timed on its own too, being part of the second figure. The test
// application runs the background work on this thread in turn and draws
// every frame asked for meanwhile, so the second figure holds more frames
// than the program, whose frames are coalesced, would draw.
//
//   QT_QPA_PLATFORM=offscreen build/bench/workspace_screen/qm_workspace_screen_bench

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent/hub/chats.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/records/entries.h"
#include "agent/setup/installed.h"
#include "agent/thread/chat_thread.h"
#include "app/start.h"
#include "bare_sqlite.h"
#include "gui/input.h"
#include "gui/testing/fake_services.h"
#include "gui/window.h"
#include "platform/environment.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "scratch_store.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/ui_state.h"
#include "test_support/environment.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/records.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/tools.h"
#include "workspace/screen/workspace_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kChats = 24;
constexpr std::size_t kEntries = 2000;

std::string entry_text(std::size_t i) {
    std::string text = "Entry " + std::to_string(i) + ": ";
    for (std::size_t w = 0; w < 8 + (i * 7) % 40; ++w) text += "word ";
    return text;
}

std::vector<agent::ThreadEntry> chat_entries() {
    std::vector<agent::ThreadEntry> entries;
    for (std::size_t i = 0; i < kEntries; ++i) {
        if (i % 3 == 0) {
            entries.push_back(agent::UserMessage{entry_text(i), {}, std::nullopt});
        } else if (i % 3 == 1) {
            entries.push_back(agent::AgentMessageEntry{entry_text(i)});
        } else {
            agent::ToolEntry tool;
            tool.id = "t" + std::to_string(i);
            tool.title = "Read src/file_" + std::to_string(i) + ".cpp";
            tool.status = agent::ToolStatus::Done;
            entries.push_back(agent::ToolCallEntry{std::move(tool)});
        }
    }
    return entries;
}

// The data folder: the workspace with its chats and its saved screen state.
struct Data {
    fs::path folder;
    std::int64_t project = 0;
    std::int64_t front_chat = 0;
};

Data make_data(const store::StoreHandle& store, const fs::path& folder) {
    Data data{.folder = folder};
    auto project = store::open_project(store, folder / "shop");
    if (!project) std::abort();
    data.project = project->id;
    const std::vector<agent::ThreadEntry> entries = chat_entries();
    for (int i = 0; i < kChats; ++i) {
        auto session = store::create_session(store, project->id, "Chat " + std::to_string(i), "claude");
        if (!session) std::abort();
        agent::SavedEntries saved;
        agent::save_entries(store, session->id, entries, saved);
        data.front_chat = session->id;
    }
    store::ProjectUiState state;
    state.context_tab = "files";
    state.context_panel_open = true;
    state.session_id = data.front_chat;
    for (workspace::ContextTab tool : workspace::tool_offer_order)
        state.result_tabs.emplace_back(workspace::tool_name(tool));
    if (!store::save_ui_state(store, project->id, state)) std::abort();
    return data;
}

// One start of the program's windows over the data folder, with an agent
// that never answers.
struct Program {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::map<std::uint64_t, std::unique_ptr<gui::Window>> windows;
    std::shared_ptr<agent::panel_test::SilentConnection> link = std::make_shared<agent::panel_test::SilentConnection>();

    explicit Program(const store::StoreHandle& store) {
        services.install(app);
        // The program's own start-up, with windows that are never shown.
        app::start_workspace_windows(
            app, store,
            app::WorkspaceWindows{.windows = {.open = [this] { return workspace::workspace_windows(app); },
                                              .main = [this]() -> gui::Window* {
                                                  auto main = workspace::main_window(app);
                                                  return main ? main->window : nullptr;
                                              }},
                                  .frames = {
                                      .open = [this](runtime::App&, const runtime::Entity<workspace::Workspace>& root,
                                                     const gui::WindowOptions&) -> base::Result<gui::Window*> {
                                          gui::WindowOptions options;
                                          options.size = QSizeF(1280, 800);
                                          options.headless = true;
                                          auto window = std::make_unique<gui::Window>(app, gui::AnyView(root), options);
                                          gui::Window* raw = window.get();
                                          windows.emplace(raw->id(), std::move(window));
                                          return raw;
                                      },
                                      .find = [this](std::uint64_t id) -> gui::Window* {
                                          auto it = windows.find(id);
                                          return it == windows.end() ? nullptr : it->second.get();
                                      },
                                      .active = [] { return static_cast<gui::Window*>(nullptr); },
                                      .activate_application = [] {},
                                  }});
        app.set_global(agent::ConnectionStarter{
            [link = link](runtime::App&, const store::StoreHandle&, const agent::WorkspaceInfo&, std::string_view,
                          std::string_view) { return std::static_pointer_cast<agent::ChatConnection>(link); }});
    }
    ~Program() {
        windows.clear();
        app.run_until_idle();
    }
};

// Whether the window shows the front chat's last entry.
bool shows_last_entry(const gui::Window& w) { return w.frame().find("entry-" + std::to_string(kEntries - 1)); }

double bare_read(const fs::path& db_path, const Data& data, bool every_chat) {
    const auto start = Clock::now();
    std::vector<std::string> texts;
    {
        const bench_support::BareSqlite db(db_path);
        db.read_texts("SELECT ui_state FROM projects WHERE id = ?1", data.project, 0, texts);
        db.read_texts("SELECT id, title, agent_id FROM sessions WHERE project_id = ?1 ORDER BY updated_at DESC",
                      data.project, 1, texts);
        if (every_chat) {
            for (std::int64_t id = data.front_chat - kChats + 1; id <= data.front_chat; ++id)
                db.read_texts(bench_support::chat_messages_sql, id, 2, texts);
        } else {
            db.read_texts(bench_support::chat_messages_sql, data.front_chat, 2, texts);
        }
    }
    benchmark::DoNotOptimize(texts);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ShowWorkspaceToFirstFrame(benchmark::State& state) {
    const fs::path folder = bench_support::fresh_folder("workspace-screen", "show");
    bench_support::scratch_folders(folder / "shop");
    qm_test::set_env_var("QUILLMARCH_DATA_DIR", folder.string());
    qm_test::set_env_var("SHELL", "/bin/sh");
    agent::installed_list().replace({agent::supported_agent("claude")});
    auto opened = store::StoreHandle::open(folder / "quillmarch.db");
    if (!opened) std::abort();
    const store::StoreHandle store = std::move(*opened);
    const Data data = make_data(store, folder);

    std::vector<double> first_frame, click_handler, chat_frame, read_chat, bare, bare_all;
    // A first start makes the workspace of plain chats, which every timed
    // start then shows first, so that the click builds the large one's screen.
    {
        Program first(store);
        if (!workspace::main_window_or_open(first.app)) std::abort();
        first.app.run_until_idle();
    }
    std::optional<std::int64_t> chats_workspace;
    if (auto projects = store::list_projects(store))
        for (const store::Project& p : *projects)
            if (p.id != data.project) chats_workspace = p.id;
    if (!chats_workspace) std::abort();

    for (auto _ : state) {
        if (!workspace::save_setting_string(store, workspace::front_view_key, "workspace") ||
            !store::set_setting(store, workspace::last_project_key, base::Json(*chats_workspace)))
            std::abort();
        Program program(store);
        auto main = workspace::main_window_or_open(program.app);
        if (!main) std::abort();
        gui::Window& window = *main->window;
        program.app.run_until_idle();
        window.draw_frame();
        // Over the Chats workspace the rail's Workspaces item shows the
        // workspace opened last, the only other one.
        const gui::FrameNode* row = window.frame().find("view-workspaces");
        if (!row) std::abort();
        const QPointF at = row->bounds.center();

        const auto start = Clock::now();
        window.dispatch_mouse_move(gui::MouseMoveEvent{at, std::nullopt, {}});
        window.dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
        window.dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
        const auto clicked = Clock::now();
        window.draw_frame();
        const auto painted = Clock::now();
        if (!window.frame().find("workspace-screen")) std::abort();
        // The front chat comes from the store in the background.
        while (!shows_last_entry(window)) {
            program.app.run_until_idle();
            window.draw_frame();
            if (Clock::now() - start > std::chrono::seconds(60)) std::abort();
        }
        const auto shown = Clock::now();
        first_frame.push_back(std::chrono::duration<double>(painted - start).count());
        click_handler.push_back(std::chrono::duration<double>(clicked - start).count());
        chat_frame.push_back(std::chrono::duration<double>(shown - start).count());

        // The part of the second figure that reading the stored chat takes.
        const auto read_start = Clock::now();
        auto row_of_chat = store::get_session(store, data.front_chat);
        if (!row_of_chat || !*row_of_chat) std::abort();
        auto stored = agent::read_stored_chat(store, **row_of_chat);
        if (!stored || stored->entries.size() != kEntries) std::abort();
        read_chat.push_back(std::chrono::duration<double>(Clock::now() - read_start).count());

        bare.push_back(bare_read(folder / "quillmarch.db", data, false));
        bare_all.push_back(bare_read(folder / "quillmarch.db", data, true));
    }
    agent::installed_list().forget();
    std::filesystem::remove_all(folder);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_frame_ms"] = median(first_frame) * 1e3;
    // Of which the click's own handling: the screen made, its chat asked for.
    state.counters["click_ms"] = median(click_handler) * 1e3;
    state.counters["chat_shown_ms"] = median(chat_frame) * 1e3;
    state.counters["read_stored_chat_ms"] = median(read_chat) * 1e3;
    state.counters["bare_read_ms"] = median(bare) * 1e3;
    state.counters["bare_read_all_chats_ms"] = median(bare_all) * 1e3;
    state.counters["x_bare_first_frame"] = median(first_frame) / std::max(median(bare), 1e-12);
    state.counters["x_bare_chat_shown"] = median(chat_frame) / std::max(median(bare), 1e-12);
}
BENCHMARK(BM_ShowWorkspaceToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
