// A chat's turn in a program of its own, for the test that kills it: opens
// the store in DATA, starts the agent program AGENT in DATA/work the way a
// real agent is started, sends PROMPT, and once the agent asks a question and
// the chat's writer has run, makes the file DATA/asked and goes on until it
// is killed.
//
//   qm_chat_turn_driver DATA AGENT PROMPT

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "agent/notes/prompt_block.h"
#include "agent/thread/chat_thread.h"
#include "fake_connection_start.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/projects.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int fail(const std::string& text) {
    fmt::print(stderr, "qm_chat_turn_driver: {}\n", text);
    return 1;
}

int drive(const fs::path& data, const std::string& program, const std::string& text) {
    auto store = store::StoreHandle::open(data / "quillmarch.db");
    if (!store) return fail(store.error().with_causes());
    const fs::path work = data / "work";
    fs::create_directories(work);
    auto project = store::open_project(*store, work);
    if (!project) return fail(project.error().with_causes());

    runtime::TestApp app;
    agent::SupportedAgent row;
    row.id = "driven";
    row.name = "The driven agent";
    row.command = program;
    row.launch = agent::CliLaunch{program, {}};
    auto connection = agent::test_support::connect_agent_in(app, row, work);
    agent::ChatServices services{.store = *store,
                                 .review_answers = nullptr,
                                 .reviews = nullptr,
                                 .helper_program = {},
                                 .own_files = {},
                                 .release_images = {}};
    auto thread =
        agent::ChatThread::create(app, services, agent::ChatSpec::from_project(*project),
                                  agent::ChatAgent{agent::AgentInfo{"driven", "The driven agent", "", false}, false});
    agent::QueuedPrompt prompt;
    prompt.text = text;
    prompt.title = text;
    prompt.content = {agent::text_block(text)};
    thread.update(app, [&](agent::ChatThread& t, agent::ChatThread::Cx& cx) {
        t.submit_message(std::move(prompt), connection, cx);
    });
    if (!app.run_until([&] { return !thread.read(app).pending_questions(app).empty(); }, 120s))
        return fail("the agent asked no question within 120 s");
    app.run_until_idle();
    std::ofstream(data / "asked") << "asked\n";
    for (;;) app.run_until([] { return false; }, 1h);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: qm_chat_turn_driver DATA AGENT PROMPT");
    return drive(argv[1], argv[2], argv[3]);
}
