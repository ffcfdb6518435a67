#include "agent/setup/preload.h"

#include <system_error>

#include <fmt/format.h>

#include "agent/connection/connection.h"
#include "agent/connection/session_options.h"
#include "agent/setup/cline.h"
#include "agent/setup/log_targets.h"
#include "base/utf8.h"
#include "runtime/channel.h"
#include "store/paths.h"
#include "store/settings.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

std::string setting_key(std::string_view agent_id, std::string_view name) {
    return fmt::format("agent.{}.{}", agent_id, name);
}

std::optional<std::string> adapter_package(const SupportedAgent& agent) {
    if (const auto* npx = std::get_if<NpxLaunch>(&agent.launch)) return std::string(npx->package);
    return std::nullopt;
}

std::int64_t wall_ms(const runtime::App& app) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// How one agent's ask ended: its options, a failure text, or the time limit.
struct TimedOut {};
using Asked = std::variant<std::vector<AgentOption>, std::string, TimedOut>;

runtime::Task<void> ask_agent(std::shared_ptr<AgentConnection> connection, std::string folder,
                              runtime::Sender<Asked> answer) {
    runtime::SharedTask<StartOutcome> start = connection->start();
    StartOutcome started = co_await start;
    if (!started) {
        answer.send(Asked{started.error().with_causes()});
        co_return;
    }
    base::Json params = base::Json::object();
    params["cwd"] = std::move(folder);
    params["mcpServers"] = base::Json::array();
    runtime::Task<CallResult> request = connection->request("session/new", std::move(params));
    CallResult reply = co_await std::move(request);
    if (!reply) {
        answer.send(Asked{reply.error().to_error().with_causes()});
        co_return;
    }
    answer.send(Asked{read_session_options(*reply)});
}

runtime::Task<void> time_limit(runtime::App& app, runtime::Sender<Asked> answer) {
    co_await app.timer(preload_answer_limit);
    answer.send(Asked{TimedOut{}});
}

runtime::Task<void> preload(runtime::App& app, store::StoreHandle store, AgentRows agents, std::chrono::seconds delay,
                            PreloadSurroundings surroundings) {
    if (delay.count() != 0) co_await app.timer(delay);
    for (const SupportedAgent* agent : agents) {
        EnvPairs extra;
        if (agent->id == "cline") extra = cline_start_environment(store, surroundings.launch);
        // Made on the start's worker when missing.
        const fs::path folder = surroundings.data_dir / "agents";

        std::shared_ptr<AgentConnection> connection =
            AgentConnection::new_standalone(app, *agent, folder, std::move(extra), surroundings.launch);
        auto [sender, receiver] = runtime::unbounded_channel<Asked>();
        runtime::Task<void> ask = app.spawn(ask_agent(connection, base::lossy_utf8(folder.string()), sender));
        runtime::Task<void> limit = app.spawn(time_limit(app, sender));
        sender = runtime::Sender<Asked>();
        std::optional<Asked> asked = co_await receiver.recv();
        // The loser is cancelled; with the last handle of the connection its
        // program ends.
        ask.reset();
        limit.reset();
        connection.reset();

        if (asked && std::holds_alternative<std::vector<AgentOption>>(*asked)) {
            const auto& options = std::get<std::vector<AgentOption>>(*asked);
            QM_LOG_TO(log_target::preload, base::log::Level::Info, "loaded {}'s options ({})", agent->name,
                      options.size());
            save_agent_options_later(app, store, agent->id, options, adapter_package(*agent), wall_ms(app));
            ModelLoads::set_load(agent->id, std::nullopt, app);
            continue;
        }
        std::string message =
            asked && std::holds_alternative<std::string>(*asked)
                ? std::get<std::string>(*asked)
                : fmt::format("{} did not answer within {} seconds", agent->name, preload_answer_limit.count());
        QM_LOG_TO(log_target::preload, base::log::Level::Info, "loading {}'s models failed: {}", agent->name, message);
        ModelLoads::set_load(agent->id, ModelLoadFailed{std::make_shared<const std::string>(std::move(message))}, app);
    }
    app.update_global<ModelLoads>([](ModelLoads& loads) { loads.running = false; });
}

}  // namespace

void ModelLoads::set_load(std::string_view agent_id, std::optional<ModelLoad> load, runtime::App& app) {
    if (!app.has_global<ModelLoads>()) app.set_global(ModelLoads{});
    app.update_global<ModelLoads>([&](ModelLoads& loads) {
        if (load)
            loads.loads.insert_or_assign(std::string(agent_id), std::move(*load));
        else if (auto it = loads.loads.find(agent_id); it != loads.loads.end())
            loads.loads.erase(it);
    });
}

std::optional<ModelLoad> ModelLoads::load_of(std::string_view agent_id, const runtime::App& app) {
    const ModelLoads* loads = app.try_global<ModelLoads>();
    if (!loads) return std::nullopt;
    auto it = loads->loads.find(agent_id);
    if (it == loads->loads.end()) return std::nullopt;
    return it->second;
}

bool ModelLoads::is_running(const runtime::App& app) {
    const ModelLoads* loads = app.try_global<ModelLoads>();
    return loads && loads->running;
}

PreloadSurroundings default_preload_surroundings() {
    return PreloadSurroundings{default_launch_environment(), store::data_dir()};
}

void start_model_preload(const store::StoreHandle& store, AgentRows agents, std::chrono::seconds delay,
                         runtime::App& app, PreloadSurroundings surroundings) {
    if (agents.empty()) return;
    for (const SupportedAgent* agent : agents) ModelLoads::set_load(agent->id, ModelLoading{}, app);
    runtime::Task<void> task = app.spawn(preload(app, store, std::move(agents), delay, std::move(surroundings)));
    app.update_global<ModelLoads>([&](ModelLoads& loads) {
        loads.task = std::move(task);
        loads.running = true;
    });
}

void preload_models_now(const store::StoreHandle& store, runtime::App& app, PreloadSurroundings surroundings,
                        const InstalledList& installed) {
    if (ModelLoads::is_running(app)) return;
    start_model_preload(store, installed.agents().value_or(AgentRows{}), std::chrono::seconds(0), app,
                        std::move(surroundings));
}

std::optional<std::int64_t> options_saved_at(const store::StoreHandle& store, std::string_view agent_id) {
    std::optional<std::string> text = store::get_setting(store, setting_key(agent_id, "options_at"));
    if (!text) return std::nullopt;
    base::Result<base::Json> value = base::parse_json(*text);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto big = value->get<std::uint64_t>();
        if (big > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(big);
    }
    return value->get<std::int64_t>();
}

bool options_from_current(const store::StoreHandle& store, std::string_view agent_id) {
    std::optional<std::string> kept;
    if (std::optional<std::string> text = store::get_setting(store, setting_key(agent_id, "options_from"))) {
        if (base::Result<base::Json> value = base::parse_json(*text); value && value->is_string())
            kept = value->get<std::string>();
    }
    const SupportedAgent* agent = supported_agent(agent_id);
    const std::optional<std::string> package = agent ? adapter_package(*agent) : std::nullopt;
    if (kept) return package && *package == *kept;
    return !package;
}

AgentRows agents_due_for_models(const store::StoreHandle& store, const AgentRows& installed, std::int64_t now_ms,
                                const runtime::App& app) {
    AgentRows due;
    for (const SupportedAgent* agent : installed) {
        if (ModelLoads::load_of(agent->id, app)) continue;
        std::optional<std::int64_t> at = options_saved_at(store, agent->id);
        bool is_due = !at;
        if (at) {
            std::int64_t age = 0;
            if (__builtin_sub_overflow(now_ms, *at, &age)) age = *at < 0 ? INT64_MAX : INT64_MIN;
            is_due = age > agent_options_lifetime_ms || !options_from_current(store, agent->id);
        }
        if (is_due) due.push_back(agent);
    }
    return due;
}

}  // namespace agent
