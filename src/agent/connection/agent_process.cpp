#include "agent/connection/agent_process.h"

#include <mutex>
#include <system_error>

#include "agent/connection/log_targets.h"
#include "agent/connection/reader.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "platform/process.h"
#include "platform/root.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

struct RunningAgents {
    std::mutex mutex;
    std::vector<std::weak_ptr<Rpc>> entries;
};

RunningAgents& running_agents() {
    static RunningAgents list;
    return list;
}

// The platform words its start failure as a sentence around the system's
// text; the agent's message wants the system's text alone as the cause.
std::string system_text(const base::Error& error, const std::string& program) {
    const std::string& message = error.message();
    const std::string head = fmt::format("The program {} could not be started: ", program);
    if (message.starts_with(head) && message.ends_with(".") && message.size() > head.size() + 1)
        return message.substr(head.size(), message.size() - head.size() - 1);
    return error.with_causes();
}

// Starts a stream thread that ends on its own at the end of its stream: it
// holds only what it needs and nobody waits for it.
base::Result<void> start_stream_thread(std::string name, std::function<void()> body) {
    try {
        std::jthread thread =
            base::spawn_named_thread(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
        thread.detach();
    } catch (const std::system_error& e) {
        return base::fail(base::errno_text(e.code().value()));
    }
    return {};
}

}  // namespace

void write_agent_input(WriterReceiver queue, platform::PipeWriter input) {
    while (std::optional<std::string> buffer = queue.pop()) {
        // A failed write is not reported: later sends find the queue closed.
        if (!input.write_all(*buffer)) break;
    }
    input.close();
    // Dropping `queue` here closes it for every sender.
}

void drain_agent_stderr(ByteSource& errors, StderrTail& tail) {
    for_each_line(errors, OnReadError::DropPartialLine, [&](std::string_view bytes) {
        std::string line = base::lossy_utf8(bytes);
        QM_LOG_TO(log_target::stderr_lines, base::log::Level::Debug, "{}", line);
        tail.push(std::move(line));
    });
    errors.close();
    tail.finish();
}

base::Result<platform::Root> workspace_folder_for_agent(const fs::path& folder) {
    if (auto facts = platform::path_facts(folder); !facts || !S_ISDIR(facts->st_mode))
        return base::fail(fmt::format("the folder it works in, {}, no longer exists", folder.string()));
    return platform::Root::held_folder(folder);
}

base::Result<SpawnedAgent> spawn_agent_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const platform::Root& working_folder,
                                               const platform::EnvironmentMap& environment) {
    // The agent starts in the folder as it was reached, entered from the
    // opened root: a folder renamed away since and replaced by a link is
    // refused as Files refuses it.
    if (auto same = working_folder.check(); !same) return base::fail(std::move(same).error());
    platform::ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.working_dir = working_folder.path();
    spec.working_place = QM_TRY(working_folder.place(working_folder.path()));
    spec.environment = environment;
    spec.stdin_mode = platform::Stdio::Piped;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    base::Result<platform::ChildProcess> started = platform::ChildProcess::spawn(spec);
    if (!started) {
        const std::string name = program.string();
        return base::fail(
            base::Error(fmt::format("starting {}", name)).with_cause(base::Error(system_text(started.error(), name))));
    }
    platform::ChildProcess child = std::move(*started);

    std::optional<platform::PipeWriter> input = child.take_stdin();
    if (!input) return base::fail("agent stdin");
    std::optional<platform::PipeReader> output = child.take_stdout();
    if (!output) return base::fail("agent stdout");
    std::optional<platform::PipeReader> errors = child.take_stderr();
    if (!errors) return base::fail("agent stderr");

    auto [writer, writer_end] = make_writer_queue();
    auto [incoming, incoming_end] = make_incoming_queue(incoming_queue_capacity);
    auto pending = std::make_shared<PendingCalls>();
    auto tail = std::make_shared<StderrTail>();

    // The threads share their stream ends with nobody; std::function needs
    // copyable state, so each end travels in a shared holder.
    auto input_end = std::make_shared<platform::PipeWriter>(std::move(*input));
    auto queue_end = std::make_shared<WriterReceiver>(std::move(writer_end));
    QM_TRY(start_stream_thread(
        "acp-write", [queue_end, input_end] { write_agent_input(std::move(*queue_end), std::move(*input_end)); }));

    auto output_end = std::make_shared<PipeSource>(std::move(*output));
    auto incoming_sender = std::make_shared<IncomingSender>(std::move(incoming));
    QM_TRY(start_stream_thread("acp-read", [output_end, pending, incoming_sender] {
        read_agent_messages(*output_end, pending, std::move(*incoming_sender));
    }));

    auto errors_end = std::make_shared<PipeSource>(std::move(*errors));
    QM_TRY(start_stream_thread("acp-stderr", [errors_end, tail] { drain_agent_stderr(*errors_end, *tail); }));

    Rpc::Parts parts;
    parts.writer = std::move(writer);
    parts.pending = pending;
    parts.stderr_tail = tail;
    parts.child = std::move(child);
    auto rpc = std::make_shared<Rpc>(std::move(parts));

    {
        RunningAgents& list = running_agents();
        std::lock_guard lock(list.mutex);
        std::erase_if(list.entries, [](const std::weak_ptr<Rpc>& entry) { return entry.expired(); });
        list.entries.push_back(rpc);
    }
    return SpawnedAgent{std::move(rpc), std::move(incoming_end)};
}

void stop_all_agents() {
    std::vector<std::weak_ptr<Rpc>> entries;
    {
        RunningAgents& list = running_agents();
        std::lock_guard lock(list.mutex);
        entries.swap(list.entries);
    }
    for (const auto& entry : entries) {
        if (std::shared_ptr<Rpc> rpc = entry.lock()) rpc->stop(StopForm::Immediate);
    }
}

std::size_t running_agents_listed() {
    RunningAgents& list = running_agents();
    std::lock_guard lock(list.mutex);
    return list.entries.size();
}

}  // namespace agent
