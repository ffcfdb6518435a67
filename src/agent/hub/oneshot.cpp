/*
 * Picks a coding agent whose program is found, runs it once as a child process and turns what it
 * leaves behind into one trimmed text or an error. The coroutine start_one_shot puts the blocking
 * run_one_shot on its own thread and gets the result back through a one-value channel. Each output
 * pipe is drained by a detached thread, so a job can give up on a stream without waiting for it.
 * Stopping goes through the thread's stop token, which the wait loop and the draining both poll.
 */
#include "agent/hub/oneshot.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agent/connection/supported_agents.h"
#include "agent/records/stored_entry.h"
#include "base/errno_text.h"
#include "base/json.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "env/program_lookup.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "store/paths.h"
#include "store/settings.h"

namespace agent {

namespace {

// Numbers the answer files of this process. It is atomic because jobs on different threads can
// draw a number at the same time.
std::atomic<std::uint64_t> answer_counter{0};

// Both overloads tag failures with the same kind; the second also keeps the lower-level error as
// the cause.
std::unexpected<base::Error> job_error(std::string message) {
    return base::fail(HubErrorKind::Job, std::move(message));
}

std::unexpected<base::Error> job_error(std::string message, const base::Error& cause) {
    return base::fail(base::Error(HubErrorKind::Job, std::move(message)).with_cause(cause));
}

// What a reader thread has read of one stream so far.
struct Collected {
    std::mutex lock;
    std::string bytes;
    // Set after the last append, so whoever sees it true finds the bytes complete. It can be
    // polled without the lock.
    std::atomic<bool> done{false};
};

// Ownership is shared because the detached thread can outlive the job that started it; the buffer
// lives until both sides have let go.
std::shared_ptr<Collected> start_reader(platform::PipeReader pipe) {
    auto collected = std::make_shared<Collected>();
    std::thread([pipe = std::move(pipe), collected]() mutable {
        char buffer[8192];
        for (;;) {
            auto n = pipe.read_some(buffer);
            // A read error and the end of the stream are treated alike: what arrived before stays
            // usable.
            if (!n || *n == 0) break;
            // The lock covers the append but not the blocking read, so take can copy the bytes
            // while the reader still waits for more.
            std::lock_guard lock(collected->lock);
            collected->bytes.append(buffer, *n);
        }
        collected->done = true;
    }).detach();
    return collected;
}

// Gives the reader a little longer to finish, then takes what it has; a
// reader still busy is left to end by itself. A stopped job does not wait.
std::string take(Collected& collected, std::chrono::milliseconds limit, const std::stop_token& stop) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!collected.done && !stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(collected.lock);
    // Decoding waits until the chunks are joined; a character split between two 8192-byte reads
    // would otherwise be damaged at the seam.
    return base::lossy_utf8(collected.bytes);
}

// Programs tend to print the decisive message last: "warning\nfatal\n\n" gives "fatal". Text with
// nothing but blank lines gives "no answer".
std::string last_stderr_line(std::string_view text) {
    std::string_view found;
    for (std::string_view line : base::split_lines(text))
        if (!base::is_blank(line)) found = line;
    return found.empty() ? std::string("no answer") : std::string(found);
}

// The answer the agent left; an agent can put a pipe at the name as well.
std::string read_file(const std::filesystem::path& path) {
    // A failed read becomes empty text, which run_one_shot then reports as a job without an
    // answer.
    return platform::read_named_file(path, 64 * 1024 * 1024).value_or(std::string());
}

}  // namespace

OneShotSurroundings default_one_shot_surroundings(const store::StoreHandle&) {
    OneShotSurroundings s;
    s.find_program = [](std::string_view program) { return env::find_program(program); };
    // An agent that could not start in a chat is not installed for a job
    // either, even when its command-line program is on the PATH.
    s.launchable = [](const OneShotAgent& agent) {
        const SupportedAgent* row = supported_agent(agent.id);
        // An agent without a row in the table is let through; one with a row must resolve to a
        // command.
        return !row || resolve_agent_command(*row, default_command_lookup()).has_value();
    };
    s.answer_folder = store::data_dir() / "oneshot";
    s.environment = platform::current_environment();
    return s;
}

std::string saved_default_agent(const store::StoreHandle& store) {
    auto text = store::get_setting(store, "agent.default");
    // A setting that can't be had is no error here: the empty text normally matches no id, so the
    // choice falls to the first agent found.
    if (!text) return {};
    auto value = base::parse_json(*text);
    if (!value || !value->is_string()) return {};
    return value->get<std::string>();
}

std::optional<OneShotAgent> choose_one_shot_agent(std::string_view saved_default, std::span<const OneShotAgent> agents,
                                                  const OneShotSurroundings& surroundings) {
    auto found = [&](const OneShotAgent& agent) {
        return surroundings.find_program && surroundings.find_program(agent.command).has_value();
    };
    // Two passes let the saved choice win over table order. With claude and codex in that order
    // and codex saved, codex is taken if its program is found, else claude. Without a find_program
    // function nothing counts as found.
    for (const auto& agent : agents)
        if (agent.id == saved_default && found(agent)) return agent;
    for (const auto& agent : agents)
        if (found(agent)) return agent;
    return std::nullopt;
}

base::Result<std::string> cline_answer(std::string_view output) {
    const std::vector<std::string_view> lines = base::split_lines(output);
    // From the last line back: the first result decides; an error seen on
    // the way (a later line of the output) is what is reported otherwise.
    std::optional<std::string> kept_error;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto value = base::parse_json(*line);
        // Lines that are not JSON objects are skipped, so plain log output between the events does
        // no harm.
        if (!value || !value->is_object()) continue;
        auto type = base::json_string(*value, "type");
        if (type == "run_result") {
            auto reason = base::json_string(*value, "finishReason");
            auto text = base::json_string(*value, "text");
            // A completed result without a text also fails, as "it stopped (completed)"; a missing
            // reason leaves the brackets empty.
            if (reason == "completed" && text) return *text;
            return base::fail(fmt::format("it stopped ({})", reason.value_or("")));
        }
        // Going backwards, the first error with a message is the latest in the output: with errors
        // A then B and no result, B is reported. An error without a message leaves the place open
        // for an earlier one.
        if (type == "error" && !kept_error) {
            if (auto message = base::json_string(*value, "message")) kept_error = std::move(*message);
        }
    }
    return base::fail(kept_error.value_or("no answer"));
}

base::Result<std::string> run_one_shot(const OneShotAgent& agent, const std::string& prompt,
                                       const std::filesystem::path& folder, const OneShotSurroundings& s,
                                       std::stop_token stop) {
    if (s.launchable && !s.launchable(agent)) return job_error(fmt::format("{} is not installed.", agent.name));
    auto program = s.find_program ? s.find_program(agent.command) : std::nullopt;
    if (!program) return job_error("agent CLI not found");

    // Process id and counter together keep names apart between processes and between jobs, such as
    // 4321-0.txt and 4321-1.txt.
    const std::uint64_t n = answer_counter.fetch_add(1);
    if (auto made = platform::make_folders(s.answer_folder); !made)
        return job_error("making a folder for the answer", std::move(made).error());
    std::error_code ec;
    const std::filesystem::path answer_file = s.answer_folder / fmt::format("{}-{}.txt", ::getpid(), n);
    // A leftover from an earlier process with the same id could otherwise be read as this job's
    // answer. The file is usually absent, so the result is ignored.
    std::filesystem::remove(answer_file, ec);

    std::vector<std::string> arguments;
    bool piped_prompt = true;
    if (agent.id == "codex") {
        // The final "-" makes Codex read the prompt from its standard input; the answer is later
        // read from the file named here, not from stdout.
        arguments = {"exec",      "--skip-git-repo-check", "--sandbox",
                     "read-only", "--output-last-message", answer_file.string(),
                     "-"};
    } else if (agent.id == "cline") {
        // The --json output is what cline_answer parses later, so the two must change together.
        arguments = {"--plan", "--json", "--auto-approve", "false", "-t", "170", "Do what the piped text asks."};
    } else if (agent.id == "antigravity") {
        // The prompt shares one argument with the option, so a prompt that begins with a dash is
        // not taken for another option. Nothing is piped in this case.
        arguments = {"-p=" + prompt};
        piped_prompt = false;
    } else if (agent.id == "claude") {
        arguments = {"-p", "--output-format", "text"};
    } else if (agent.id == "gemini") {
        arguments = {"-p", "Do what the text above asks."};
    } else {
        return job_error(fmt::format("{} cannot run one-off jobs", agent.id));
    }

    // Checked before the start so that a vanished folder gets its own message instead of a general
    // failure to start.
    if (auto facts = platform::path_facts(folder); !facts || !S_ISDIR(facts->st_mode))
        return job_error(fmt::format("the folder it works in, {}, no longer exists", folder.string()));

    platform::ProcessSpec spec;
    spec.program = *program;
    spec.arguments = std::move(arguments);
    spec.working_dir = folder;
    spec.environment = s.environment;
    // Assigned after the inherited environment, so the agent's own values replace inherited ones
    // of the same name.
    for (const auto& [name, value] : agent.environment) spec.environment[name] = value;
    spec.stdin_mode = piped_prompt ? platform::Stdio::Piped : platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return job_error(fmt::format("could not start {}", agent.name), child.error());

    if (piped_prompt) {
        // Writing happens on its own thread because a long prompt can fill the pipe while the
        // program is itself blocked on output nobody reads yet. The thread has its own copy of the
        // prompt, as it may outlast this call.
        if (auto input = child->take_stdin()) {
            // A program that stops reading makes the write fail, which only ends this thread.
            std::thread([input = std::move(*input), prompt]() mutable {
                (void)input.write_all(prompt);
                // Closing marks the end of the prompt; a program that reads to the end of its
                // input would otherwise keep waiting.
                input.close();
            }).detach();
        }
    }
    auto out_pipe = child->take_stdout();
    if (!out_pipe) return job_error("no stdout");
    auto err_pipe = child->take_stderr();
    if (!err_pipe) return job_error("no stderr");
    // Both readers start before the wait below: a program that fills either pipe would block and
    // not exit.
    auto out = start_reader(std::move(*out_pipe));
    auto err = start_reader(std::move(*err_pipe));

    const auto began = std::chrono::steady_clock::now();
    std::optional<platform::ExitStatus> status;
    while (!status) {
        // Waiting in slices of 100 ms lets a stop or the time limit be noticed soon. An empty
        // value means the program still runs. The exit is looked at first, so a program that ended
        // within the slice still counts.
        auto ended = child->wait_for(std::chrono::milliseconds(100));
        if (!ended) return base::fail(ended.error());
        if (*ended) {
            status = *ended;
            break;
        }
        // Nobody waits for the answer any more: the program goes with the job.
        if (stop.stop_requested()) {
            (void)child->kill_group();
            return job_error("the job stopped");
        }
        if (std::chrono::steady_clock::now() - began > s.time_limit) {
            (void)child->kill_group();
            return job_error(fmt::format("{} took too long (over {} s)", agent.name,
                                         std::chrono::duration_cast<std::chrono::seconds>(s.time_limit).count()));
        }
    }

    // A process started by the program can hold the pipe open after it ended, hence the limit. The
    // streams are taken in turn, so with 5 s each this can last about 10 s.
    const std::string stdout_text = take(*out, s.drain_limit, stop);
    const std::string stderr_text = take(*err, s.drain_limit, stop);
    std::string answer;
    if (agent.id == "codex") {
        answer = base::lossy_utf8(read_file(answer_file));
        // Removed whatever the exit code was, since the text is already in memory.
        std::filesystem::remove(answer_file, ec);
    } else if (agent.id == "cline") {
        auto read = cline_answer(stdout_text);
        // Returned before the exit code is looked at, because the reason in the JSON output says
        // more than the last line of stderr.
        if (!read) return job_error(fmt::format("{} could not answer: {}", agent.name, read.error()));
        answer = std::move(*read);
    } else {
        answer = stdout_text;
    }
    const std::string_view trimmed = base::trim_unicode_space(answer);
    // Exit code 0 with nothing but white space still counts as a failure. The trimmed view points
    // into answer, so it is copied before returning.
    if (status->code == 0 && !trimmed.empty()) return std::string(trimmed);
    return job_error(fmt::format("{} could not answer: {}", agent.name, last_stderr_line(stderr_text)));
}

runtime::Task<base::Result<std::string>> start_one_shot(runtime::App& app, store::StoreHandle store, std::string prompt,
                                                        std::filesystem::path folder, std::vector<OneShotAgent> agents,
                                                        OneShotSurroundings surroundings) {
    (void)app;
    // The choice is made when the task starts, so a changed default counts for the next job
    // without a new runner.
    auto chosen = choose_one_shot_agent(saved_default_agent(store), agents, surroundings);
    auto [sender, receiver] = runtime::oneshot_channel<base::Result<std::string>>();
    // The task keeps the job's thread: a task dropped (or ended at quit)
    // stops the job, which kills its program, and joins it.
    std::jthread job;
    try {
        job = std::jthread([sender = std::move(sender), chosen = std::move(chosen), prompt = std::move(prompt),
                            folder = std::move(folder),
                            surroundings = std::move(surroundings)](std::stop_token stop) mutable {
            base::set_current_thread_name("one-off-agent");
            // Having no agent is reported through the channel too, so the waiting side has one
            // path for results.
            if (!chosen) {
                sender.send(job_error("No coding agent is installed to write this."));
                return;
            }
            sender.send(run_one_shot(*chosen, prompt, folder, surroundings, std::move(stop)));
        });
    } catch (const std::system_error& e) {
        // Starting a thread throws when the system refuses one; here that becomes an ordinary job
        // error.
        co_return job_error("could not start the job", base::Error(base::errno_text(e.code().value())));
    }
    auto result = co_await receiver.recv();
    // The channel came to an end without a value, so there is no result to pass on.
    if (!result) co_return job_error("the job stopped");
    co_return std::move(*result);
}

OneShotRunner one_shot_runner(store::StoreHandle store, std::vector<OneShotAgent> agents) {
    return [store = std::move(store), agents = std::move(agents)](std::string prompt, std::filesystem::path folder,
                                                                  runtime::App& app) {
        // Surroundings are built anew for each call, so a job sees the current environment. Store
        // and agents are copied because the runner can be called again.
        return start_one_shot(app, store, std::move(prompt), std::move(folder), agents,
                              default_one_shot_surroundings(store));
    };
}

OneShotRunner one_shot_runner(store::StoreHandle store, std::vector<OneShotAgent> agents,
                              OneShotSurroundings surroundings) {
    // Here the surroundings are captured once, and each job gets a copy of the same set.
    return [store = std::move(store), agents = std::move(agents), surroundings = std::move(surroundings)](
               std::string prompt, std::filesystem::path folder, runtime::App& app) {
        return start_one_shot(app, store, std::move(prompt), std::move(folder), agents, surroundings);
    };
}

std::vector<OneShotAgent> supported_one_shot_agents() {
    std::vector<OneShotAgent> agents;
    for (const SupportedAgent& row : supported_agents()) {
        // The texts are copied so that a job owns them. Row order matters: choose_one_shot_agent
        // falls back to the first one found.
        OneShotAgent agent{std::string(row.id), std::string(row.name), std::string(row.command), {}};
        for (const auto& [name, value] : row.env) agent.environment.emplace_back(name, value);
        agents.push_back(std::move(agent));
    }
    return agents;
}

}  // namespace agent
