#include "workspace/app/screen_operations.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "gui/testing/test_window.h"
#include "store/parallel.h"
#include "store/sessions.h"
#include "workspace/app/tests/app_fixture.h"
#include "workspace/root/workspace.h"

namespace workspace {
namespace {

using runtime::Entity;
using Cx = WorkspaceScreen::Cx;

class ScreenOperations : public testing::AppFixture {
protected:
    ScreenOperations() {
        load();
        open_window();
        folder = tmp.mkdir("app");
        auto opened = store::open_project(store(), folder);
        EXPECT_TRUE(opened) << opened.error().with_causes();
        project = *opened;
        screen = app.new_entity<WorkspaceScreen>([&] { return WorkspaceScreen(project, store()); });
        chats = agent::ChatHub::workspace_chats_for(app, store(), project);
        auto panel = agent::ChatPanel::create(app, agent::PanelSetup{
                                                       .store = store(),
                                                       .chats = chats,
                                                       .workspace = agent::WorkspaceInfo::from_workspace(project),
                                                       .folder = std::nullopt,
                                                       .sources = std::nullopt,
                                                       .artifact = std::nullopt,
                                                       .pull_requests = {},
                                                       .row_mark = {},
                                                       .done_source = {},
                                                       .offers_agent_menu = true,
                                                   });
        screen.update(app, [&](WorkspaceScreen& sc, Cx&) { sc.chat_panel = panel; });
    }
    ~ScreenOperations() override {
        screen = {};
        chats = {};
        agent::ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
    }
    template <class F>
    decltype(auto) act(F&& fn) {
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }
    const WorkspaceScreen& s() { return screen.read(app); }
    gui::Window& win() { return window->window(); }
    std::vector<agent::Attachment> attached() {
        std::vector<agent::Attachment> out;
        for (const auto& a : s().chat_panel.read(app).composer().attachments) out.push_back(a.attachment);
        return out;
    }
    std::int64_t chat(const std::string& title) {
        auto made = store::create_session(store(), project.id, title, "claude");
        EXPECT_TRUE(made);
        return made->id;
    }

    qm_test::TempDir tmp;
    std::filesystem::path folder;
    store::Project project;
    Entity<agent::WorkspaceChats> chats;
    Entity<WorkspaceScreen> screen;
};

std::string snippet_text(const agent::Attachment& a) {
    const auto* s = std::get_if<agent::SnippetAttachment>(&a);
    return s ? s->label + "|" + s->content : "<not a snippet>";
}

TEST_F(ScreenOperations, attachments_unfold_the_chat_and_come_once_each_in_order) {
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_folded = true;
        attach_to_chat(
            sc,
            {FileAttachment{"a.png", "/w/a.png"}, TextAttachment{"Log", "line"}, FileAttachment{"a.png", "/w/a.png"}},
            win(), cx);
    });
    EXPECT_FALSE(s().chat_folded);
    auto got = attached();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<agent::FileAttachment>(got[0]).path, "/w/a.png");
    EXPECT_EQ(snippet_text(got[1]), "Log|line");

    // A capture of files with a note, and none: the note is about the capture.
    act([&](WorkspaceScreen& sc, Cx& cx) {
        send_capture_to_chat(sc, Capture{.text = std::nullopt, .files = {}, .note = "why"}, win(), cx);
        attach_quote(sc, "t", "b", win(), cx);
    });
    got = attached();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(snippet_text(got[2]), "\nAbout the capture|why");
    EXPECT_EQ(snippet_text(got[3]), "t|t:\n```\nb\n```");
}

TEST_F(ScreenOperations, a_message_is_found_by_its_place_among_the_chats_stored_messages) {
    const std::int64_t id = chat("Fix");
    auto added = store::add_messages(store(), id, {{"user", "{}"}, {"agent", "{}"}, {"user", "{}"}});
    ASSERT_TRUE(added);
    const std::vector<std::int64_t> messages = *added;
    std::vector<std::size_t> scrolled;
    app.set_global(ChatPanelSeams{.scroll_to_entry = [&](const Entity<agent::ChatPanel>&, std::size_t entry,
                                                         runtime::App&) { scrolled.push_back(entry); },
                                  .start_parallel_chats = {}});
    act([&](WorkspaceScreen& sc, Cx& cx) {
        sc.chat_folded = true;
        show_message(sc, id, messages[0], cx);
        show_message(sc, id, messages[2], cx);
    });
    EXPECT_EQ(s().session_id, id);
    EXPECT_FALSE(s().chat_folded);
    EXPECT_EQ(scrolled, (std::vector<std::size_t>{0, 2}));
}

TEST_F(ScreenOperations, a_parallel_run_pairs_lanes_with_agents_and_names_every_agent) {
    auto run = store::add_parallel_run(store(), project.id, "p", "main");
    ASSERT_TRUE(run);
    std::vector<ParallelLane> lanes;
    for (const char* agent : {"claude", "codex"}) {
        auto lane = store::add_parallel_lane(store(), *run, agent, "/w/lane");
        ASSERT_TRUE(lane);
        lanes.push_back(ParallelLane{.id = *lane, .agent_id = agent, .folder = "/w/lane"});
    }
    const std::int64_t made = chat("made");
    std::vector<std::string> titles;
    std::size_t pairs = 0;
    app.set_global(ChatPanelSeams{
        .scroll_to_entry = {},
        .start_parallel_chats = [&](const Entity<agent::ChatPanel>&, const std::string& title, const std::string&,
                                    const std::vector<std::pair<ParallelLane, ParallelAgent>>& p, runtime::App&) {
            titles.push_back(title);
            pairs = p.size();
            return std::vector<std::optional<std::int64_t>>{made, std::nullopt};
        }});
    const std::string prompt = std::string(60, 'x') + "\r\nsecond line";
    act([&](WorkspaceScreen& sc, Cx& cx) {
        start_parallel_chats(sc, prompt, {{"claude", "Claude"}, {"codex", "Codex"}, {"gemini", "Gemini"}}, lanes, win(),
                             cx);
    });
    window->draw();
    EXPECT_EQ(titles, std::vector<std::string>{std::string(50, 'x')});
    EXPECT_EQ(pairs, 2u);
    auto runs = store::parallel_runs_of_project(store(), project.id);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().lanes.at(0).session_id, made);
    EXPECT_FALSE(runs->front().lanes.at(1).session_id);
    EXPECT_EQ(window->text("parallel-run-message"),
              "Claude and Codex and Gemini are working side by side. Compare and keep one in Parallel runs (Ctrl+K).");
}

TEST_F(ScreenOperations, a_terminal_agents_chat_becomes_the_chosen_chat_and_a_web_link_opens_outside_elsewhere) {
    const std::int64_t id = chat("From the terminal");
    act([&](WorkspaceScreen& sc, Cx& cx) {
        on_terminal_agent_event(sc, terminal_agent_event::ChatChanged{id}, win(), cx);
    });
    EXPECT_EQ(s().session_id, id);
    ASSERT_EQ(s().sessions->size(), 1u);
    EXPECT_NE(store::ui_state_to_json(s().saved_state).find(std::to_string(id)), std::string::npos);

    on_terminal_agent_event_elsewhere(terminal_agent_event::OpenLink{WebLink{"https://example.com/a"}}, win(), app);
    on_terminal_agent_event_elsewhere(terminal_agent_event::OpenLink{FileLink{"a.txt", 1, ""}}, win(), app);
    EXPECT_EQ(services.desktop->opened, std::vector<QUrl>{QUrl("https://example.com/a")});
    bridge_link_click("https://example.com/pull/4")(gui::ClickEvent{}, win(), app);
    EXPECT_EQ(services.desktop->opened.back(), QUrl("https://example.com/pull/4"));
}

}  // namespace
}  // namespace workspace
