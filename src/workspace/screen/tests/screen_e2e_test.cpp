// A workspace window end to end, as a user goes through it: a folder opened
// as a workspace with the window's key, a new chat with the scripted fake
// agent (a real child process started the way the program starts agents),
// a prompt typed and sent, the reply streamed into the chat column, a
// permission question answered where it stands, then a quit and a second
// start over the same data folder that finds the chat again.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/agents_at_quit.h"
#include "agent/setup/installed.h"
#include "agent/thread/kept_chats.h"
#include "fake_agent/fake_agent.h"
#include "fake_surroundings.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/sessions.h"
#include "test_support/environment.h"
#include "test_support/held_database.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/root/start.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of the program over a data folder: its store, the application
// state, the workspace component's start, agents started as the program
// starts them (over the fake agent's surroundings), and workspace windows
// drawn on the offscreen platform.
class Program {
public:
    Program(const fs::path& data, const agent::test_support::FakeAgent& fake, runtime::TestApp::Options options = {})
        : app(options) {
        auto opened = store::StoreHandle::open(data / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        store.emplace(std::move(*opened));
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::use_builtin_icons();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        theme::Themes::init(app);
        services.install(app);
        AppState::load_at_start(app, *store,
                                AppWindows{.open = [this] { return workspace_windows(app); },
                                           .main = [this]() -> gui::Window* {
                                               auto main = main_window(app);
                                               return main ? main->window : nullptr;
                                           }});
        app.set_global(WindowFrames{
            .open = [this](runtime::App&, const runtime::Entity<Workspace>& root,
                           const gui::WindowOptions&) -> base::Result<gui::Window*> {
                auto window = std::make_unique<gui::testing::TestWindow>(app, root, QSizeF(1280, 800));
                gui::Window* raw = &window->window();
                windows.emplace(raw->id(), std::move(window));
                return raw;
            },
            .find = [this](std::uint64_t id) -> gui::Window* {
                auto it = windows.find(id);
                return it == windows.end() ? nullptr : &it->second->window();
            },
            .active = [this]() -> gui::Window* {
                return windows.empty() ? nullptr : &windows.begin()->second->window();
            },
            .activate_application = [] {},
        });
        init_workspace(app);
        app.set_global(agent::live_connection_starter(agent::test_support::surroundings_for(fake)));
        stop_agents = agent::stop_agents_at_quit(app);
    }
    ~Program() {
        windows.clear();
        app.run_until_idle();
    }

    // The main window as the program's start opens it.
    gui::testing::TestWindow& open_main_window() {
        auto main = main_window_or_open(app);
        EXPECT_TRUE(main) << (main ? "" : main.error().with_causes());
        auto& w = *windows.at(main->window->id());
        w.draw();
        return w;
    }
    const WorkspaceScreen& screen() {
        auto main = main_window(app);
        const Workspace& root = main->workspace.read(app);
        return root.screens.at(*root.current).read(app);
    }
    const agent::ChatThread& chat() { return screen().chat_panel.read(app).chat(app); }
    // Quits as the program does: every quit step runs, then the loop ends.
    bool quit() {
        app.quit();
        return app.run_until([this] { return app.quit_requested(); }, 20s);
    }

    runtime::TestApp app;
    std::optional<store::StoreHandle> store;
    gui::testing::FakeServices services;
    std::map<std::uint64_t, std::unique_ptr<gui::testing::TestWindow>> windows;
    runtime::Subscription stop_agents;
};

std::string chunk(std::string_view text) {
    return fmt::format(
        R"({{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"agent_message_chunk","content":{{"type":"text","text":"{}"}}}}}}}})",
        text);
}

// The id of the first element drawn whose own id starts with `prefix`.
std::optional<std::string> first_id_starting(const gui::testing::TestWindow& w, std::string_view prefix) {
    for (const gui::FrameNode& node : w.frame().nodes)
        if (node.element && node.element->id.starts_with(prefix)) return node.element->id;
    return std::nullopt;
}

std::string entry_id(std::size_t index) { return "entry-" + std::to_string(index); }

class ScreenEndToEnd : public ::testing::Test {
protected:
    ScreenEndToEnd() {
        ::chmod(runtime_dir.path().c_str(), 0700);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved_runtime = runtime;
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
        qm_test::set_env_var("XDG_RUNTIME_DIR", runtime_dir.path().string());
        // The chats' services read the login environment; a plain shell
        // prints it at once.
        qm_test::set_env_var("SHELL", "/bin/sh");
        for (const char* name : {"claude", "npx"}) fake.install(name);
        // The agent's set-up checks look for its program on the PATH.
        if (const char* path = std::getenv("PATH")) saved_path = path;
        qm_test::set_env_var("PATH", fake.bin().string() + ":" + saved_path);
        agent::installed_list().replace({agent::supported_agent("claude")});
        folder = data.mkdir("projects/shop");
        data.write("projects/shop/README.md", "# Shop\n");
    }
    ~ScreenEndToEnd() override {
        agent::installed_list().forget();
        qm_test::set_env_var("PATH", saved_path);
        if (saved_runtime)
            qm_test::set_env_var("XDG_RUNTIME_DIR", *saved_runtime);
        else
            qm_test::remove_env_var("XDG_RUNTIME_DIR");
        qm_test::remove_env_var("QUILLMARCH_DATA_DIR");
    }

    static bool said(Program& program, std::string_view text) {
        for (const agent::ThreadEntry& e : program.chat().entries())
            if (const auto* m = std::get_if<agent::AgentMessageEntry>(&e);
                m && m->text.view().find(text) != std::string::npos)
                return true;
        return false;
    }
    bool received(std::string_view needle) {
        for (const std::string& line : fake.received())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }
    // Pictures of the window in the light and the dark theme, for a person
    // to look at, when QM_SCREEN_SHOTS names a folder.
    static void screenshots(gui::testing::TestWindow& w, const std::string& name) {
        const char* out = std::getenv("QM_SCREEN_SHOTS");
        if (!out) return;
        w.move_mouse({0, 0});
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            w.screenshot().save(
                QString::fromStdString(fmt::format("{}/{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    qm_test::TempDir data;
    qm_test::TempDir runtime_dir;
    agent::test_support::FakeAgent fake;
    fs::path folder;
    std::string saved_path;
    std::optional<std::string> saved_runtime;
};

TEST_F(ScreenEndToEnd, a_chat_streams_asks_and_is_found_again_after_a_restart) {
    fake.scenario(
        base::Json::parse(fmt::format(R"({{"handlers":{{
        "initialize":{{"result":{{"protocolVersion":1}}}},
        "session/new":{{"result":{{"sessionId":"S1"}}}},
        "session/load":{{"result":{{}}}},
        "session/prompt":[
          {{"before":[
            {},{},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call","toolCallId":"t1","title":"Edit README.md","kind":"edit","status":"pending"}}}}}},
            {{"request":"session/request_permission","id":41,"await":true,"params":{{"sessionId":"S1",
              "toolCall":{{"toolCallId":"t1","title":"Edit README.md","kind":"edit"}},
              "options":[{{"optionId":"allow","name":"Allow","kind":"allow_once"}},{{"optionId":"reject","name":"Reject","kind":"reject_once"}}]}}}},
            {{"notify":"session/update","params":{{"sessionId":"S1","update":{{"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"}}}}}},
            {}],
           "result":{{"stopReason":"end_turn"}}}}]}}}})",
                                      chunk("Reading the "), chunk("readme first."), chunk("The title is fixed."))));
    std::int64_t chat_id = 0;
    {
        Program program(data.path(), fake);
        auto& w = program.open_main_window();
        screenshots(w, "e2e-1-first-start");

        // The window's key for opening a folder asks for one; the folder
        // becomes a workspace and its screen comes to the front.
        w.press("ctrl-o");
        ASSERT_EQ(program.services.paths->requests.size(), 1u);
        program.services.paths->answer(std::vector<QString>{QString::fromStdString(folder.string())});
        w.draw();
        ASSERT_EQ(program.screen().project.path, folder);
        ASSERT_TRUE(w.exists("workspace-screen"));
        ASSERT_TRUE(w.exists("composer-input"));
        ASSERT_TRUE(w.exists("result-pane"));
        screenshots(w, "e2e-2-workspace-opened");

        // A new chat, then a prompt typed and sent.
        w.click("chat-new");
        w.click("composer-input");
        w.type("Fix the readme's title");
        w.press("enter");
        ASSERT_TRUE(program.app.run_until([&] { return !program.chat().pending_questions(program.app).empty(); }, 20s))
            << program.screen().chat_panel.read(program.app).notice().value_or("no notice");
        w.draw();
        // The reply so far is in the column, and the question stands below it.
        const std::string transcript = w.text("chat-transcript");
        EXPECT_NE(transcript.find("Fix the readme's title"), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("Reading the readme first."), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("Edit README.md"), std::string::npos) << transcript;
        const auto allow = first_id_starting(w, "permission-choice-");
        ASSERT_TRUE(allow);
        screenshots(w, "e2e-3-question");

        w.click(*allow);
        ASSERT_TRUE(program.app.run_until(
            [&] { return received(R"("id":41,"result":{"outcome":{"outcome":"selected","optionId":"allow"}})"); },
            20s));
        // The reply ends the turn; the chat still waits a little for late
        // updates of the tool call, and the quit below comes meanwhile.
        ASSERT_TRUE(program.app.run_until(
            [&] { return program.chat().phase() != agent::TurnPhase::Running && said(program, "The title is fixed."); },
            20s));
        w.draw();
        EXPECT_NE(w.text("chat-transcript").find("The title is fixed."), std::string::npos)
            << w.text("chat-transcript");
        EXPECT_FALSE(first_id_starting(w, "permission-choice-"));
        // The rows stand one under the other: no room is left where an
        // earlier row, while it was the last, drew the working line.
        for (std::size_t i = 1; i < program.chat().entries().size(); ++i)
            EXPECT_FLOAT_EQ(w.bounds(entry_id(i)).top(), w.bounds(entry_id(i - 1)).bottom()) << "entry " << i;
        screenshots(w, "e2e-4-answered");

        ASSERT_TRUE(program.screen().panel_chat_id(program.app));
        chat_id = *program.screen().panel_chat_id(program.app);
        ASSERT_TRUE(program.quit());
    }

    // A second start over the same data folder shows the workspace with
    // the chat in front and its entries.
    Program again(data.path(), fake);
    auto& w = again.open_main_window();
    ASSERT_TRUE(again.app.run_until(
        [&] {
            w.draw();
            return w.exists("chat-transcript") &&
                   w.text("chat-transcript").find("The title is fixed.") != std::string::npos;
        },
        20s))
        << (w.exists("workspace-screen") ? w.text("workspace-screen") : std::string("no screen"));
    EXPECT_EQ(again.screen().project.path, folder);
    EXPECT_EQ(again.screen().panel_chat_id(again.app), chat_id);
    const std::string transcript = w.text("chat-transcript");
    EXPECT_NE(transcript.find("Fix the readme's title"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Reading the readme first."), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Edit README.md"), std::string::npos) << transcript;
    // The answer given stays with its question.
    EXPECT_NE(transcript.find("Allow"), std::string::npos) << transcript;
    // Its tab stands in the strip, in front.
    const std::string tab = "chat-tab-" + std::to_string(chat_id);
    ASSERT_TRUE(w.exists(tab));
    EXPECT_TRUE(w.get(tab).element->selected);
    screenshots(w, "e2e-5-after-restart");
}

// Another process holds the database (`BEGIN EXCLUSIVE`) while a chat goes
// on and a new one starts: the window and the turns go on meanwhile (the
// checked build stops at any store call of the UI thread that waits on
// the lock), the quit keeps what the store refused beside the database,
// and the next start, once the lock is gone, stores it into both chats.
TEST_F(ScreenEndToEnd, what_a_chat_says_under_another_processs_lock_survives_the_quit) {
    fake.scenario(base::Json::parse(R"({"handlers":{
        "initialize":{"result":{"protocolVersion":1}},
        "session/new":[{"result":{"sessionId":"S1"}},{"result":{"sessionId":"S2"}}],
        "session/load":{"result":{}},
        "session/prompt":{"before":[
            {"notify":"session/update","params":{"sessionId":"$params.sessionId","update":{
              "sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Answered."}}}}],
          "result":{"stopReason":"end_turn"}}}})"));
    const fs::path database = data.path() / "quillmarch.db";
    std::int64_t first_chat = 0;
    std::int64_t project = 0;
    {
        // The program's own workers and lanes, so that a wait holds none of them but its own.
        Program program(data.path(), fake, {.background_threads = 2});
        auto& w = program.open_main_window();
        w.press("ctrl-o");
        ASSERT_EQ(program.services.paths->requests.size(), 1u);
        program.services.paths->answer(std::vector<QString>{QString::fromStdString(folder.string())});
        w.draw();
        const auto send = [&](std::string_view text) {
            w.click("composer-input");
            w.type(text);
            w.press("enter");
        };
        const auto replies_in = [&](const agent::ChatThread& chat) {
            std::size_t seen = 0;
            for (const agent::ThreadEntry& e : chat.entries())
                if (const auto* m = std::get_if<agent::AgentMessageEntry>(&e); m && m->text == "Answered.") ++seen;
            return seen;
        };
        const auto answered = [&](const runtime::Entity<agent::ChatThread>& chat, std::size_t replies) {
            return program.app.run_until(
                [&] {
                    const agent::ChatThread& c = chat.read(program.app);
                    return replies_in(c) == replies && c.phase() != agent::TurnPhase::Running;
                },
                60s);
        };
        const auto front = [&] { return program.screen().chat_panel.read(program.app).thread(); };
        w.click("chat-new");
        send("stored before the lock");
        const runtime::Entity<agent::ChatThread> first = front();
        ASSERT_TRUE(answered(first, 1));
        ASSERT_TRUE(first.read(program.app).session());
        first_chat = first.read(program.app).session()->id;
        project = program.screen().project.id;
        // Opening a chat writes the screen's own view state on the UI
        // thread, which is not the chats' to mend: the new chat is opened
        // before the lock.
        w.click("chat-new");
        const runtime::Entity<agent::ChatThread> second = front();
        ASSERT_NE(second.entity_id(), first.entity_id());

        qm_test::HeldDatabase held(database);
        // A new chat's first message: its row is refused at once, the turn goes on.
        send("a new chat under the lock");
        ASSERT_TRUE(answered(second, 1));
        EXPECT_TRUE(second.read(program.app).row_unmade()) << "the store never took the new chat's row";
        w.draw();
        EXPECT_NE(w.text("chat-transcript").find("Answered."), std::string::npos) << w.text("chat-transcript");
        // The chat behind it goes on too, as the composer sends (a chat out
        // of sight: bringing it forward would write the view state again).
        first.update(program.app, [](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
            agent::QueuedPrompt prompt;
            prompt.text = "said under the lock";
            prompt.title = prompt.text;
            prompt.content = {agent::text_block(prompt.text)};
            t.submit_message(std::move(prompt), nullptr, cx);
        });
        ASSERT_TRUE(answered(first, 2));
        // Its writer waits the lock out on its lane, then says so.
        ASSERT_TRUE(program.app.run_until([&] { return first.read(program.app).unsaved().has_value(); }, 60s));
        w.draw();

        // Nobody is asked on this road, as for a signal.
        ASSERT_TRUE(program.quit());
    }
    EXPECT_EQ(store::messages_of_session(*store::StoreHandle::open(database), first_chat)->size(), 2u)
        << "the store has only what it took before the lock";

    Program again(data.path(), fake, {.background_threads = 2});
    ASSERT_TRUE(again.store);
    agent::store_kept_chats_later(again.app, *again.store);
    const auto bodies_of = [&](std::int64_t chat) {
        std::string all;
        if (auto rows = store::messages_of_session(*again.store, chat))
            for (const auto& row : *rows) all += row.body + "\n";
        return all;
    };
    ASSERT_TRUE(again.app.run_until(
        [&] { return bodies_of(first_chat).find("said under the lock") != std::string::npos; }, 60s))
        << bodies_of(first_chat);
    EXPECT_EQ(store::messages_of_session(*again.store, first_chat)->size(), 4u) << bodies_of(first_chat);
    const fs::path kept = agent::kept_chats_folder(*again.store).value();
    const auto files_left = [&] { return std::distance(fs::directory_iterator(kept), fs::directory_iterator()); };
    // Each file goes once its chat is stored, the new chat's row made first.
    ASSERT_TRUE(again.app.run_until([&] { return files_left() == 0; }, 60s)) << files_left() << " kept files left";
    std::optional<std::int64_t> second_chat;
    const std::vector<store::Session> chats = store::sessions_of_project(*again.store, project).value();
    for (const store::Session& chat : chats)
        if (chat.id != first_chat) second_chat = chat.id;
    ASSERT_TRUE(second_chat);
    EXPECT_NE(bodies_of(*second_chat).find("a new chat under the lock"), std::string::npos) << bodies_of(*second_chat);
    EXPECT_NE(bodies_of(*second_chat).find("Answered."), std::string::npos) << bodies_of(*second_chat);
}

}  // namespace
}  // namespace workspace
