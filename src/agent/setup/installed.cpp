/*
 * Finds out which supported agents can be launched, shares the answer between threads and picks
 * the default agent from it. InstalledDetection::global spawns a task that runs detect_installed
 * in the background, which fills the list; finish_detection then clears the running state and may
 * start a follow-up detection or the model preload. recheck_agents enters the same path after
 * dropping earlier answers. The list has its own mutex, while the state of the detection lives in
 * an application global.
 */
#include "agent/setup/installed.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/setup/log_targets.h"
#include "agent/setup/preload.h"
#include "agent/setup/setup_answers.h"
#include "base/json.h"
#include "env/login_env.h"
#include "store/paths.h"
#include "store/settings.h"

namespace agent {

std::optional<AgentRows> InstalledList::agents() const {
    std::shared_lock lock(m_mutex);
    if (!m_ids) return std::nullopt;
    AgentRows rows;
    for (const std::string& id : *m_ids)
        if (const SupportedAgent* row = supported_agent(id)) rows.push_back(row);
    return rows;
}

void InstalledList::replace(const AgentRows& agents) {
    // The ids are copied before the lock is taken, so readers wait only for the move.
    std::vector<std::string> ids;
    for (const SupportedAgent* agent : agents) ids.emplace_back(agent->id);
    std::unique_lock lock(m_mutex);
    m_ids = std::move(ids);
}

void InstalledList::forget() {
    std::unique_lock lock(m_mutex);
    m_ids.reset();
}

InstalledList& installed_list() {
    // Built on first use; the language lets one thread build it while others wait.
    static InstalledList list;
    return list;
}

AgentRows detect_installed(const CommandLookup& commands, InstalledList& list) {
    AgentRows found;
    for (const SupportedAgent& row : supported_agents())
        if (resolve_agent_command(row, commands)) found.push_back(&row);
    // The list is written even when nothing was found: an empty list records that a look took
    // place, unlike none.
    list.replace(found);
    return found;
}

std::optional<AgentRows> installed_agents() { return installed_list().agents(); }

const SupportedAgent& choose_default_agent(const std::optional<std::string>& setting,
                                           const std::optional<AgentRows>& installed) {
    std::string configured_id;
    if (setting) {
        // The setting is JSON text, so a stored "x" with its quotes gives the id x. Text that does
        // not parse, or is no string, is treated like a missing setting.
        if (auto value = base::parse_json(*setting); value && value->is_string())
            configured_id = value->get<std::string>();
    }
    const SupportedAgent* configured = supported_agent(configured_id);
    const SupportedAgent& first = supported_agents().front();
    // With no detection finished there is nothing to check against, so a configured agent is taken
    // as it is.
    if (!installed) return configured ? *configured : first;
    if (configured) {
        for (const SupportedAgent* agent : *installed)
            if (agent->id == configured->id) return *configured;
    }
    // With B configured but only A and C installed, the answer is A; with nothing installed it is
    // B again, so the caller gets an agent in either case.
    if (!installed->empty()) return *installed->front();
    return configured ? *configured : first;
}

const SupportedAgent& default_agent(const store::StoreHandle& store) {
    return choose_default_agent(store::get_setting(store, default_agent_setting), installed_agents());
}

base::Result<void> set_default_agent(const store::StoreHandle& store, std::string_view agent_id) {
    // Stored as a JSON string because choose_default_agent accepts no other type.
    return store::set_setting(store, default_agent_setting, base::Json(std::string(agent_id)));
}

void InstalledDetection::init(runtime::App& app, store::StoreHandle store, LaunchEnvironment surroundings,
                              std::filesystem::path data_dir) {
    // An existing global keeps its values and the arguments are dropped. This must therefore run
    // before the first call of global, which would otherwise make one without a store, and no
    // preload would follow.
    if (!app.has_global<InstalledDetection>()) {
        InstalledDetection detection;
        detection.store = std::move(store);
        detection.surroundings = std::move(surroundings);
        detection.data_dir = std::move(data_dir);
        app.set_global(std::move(detection));
    }
    (void)global(app);
}

const InstalledDetection& InstalledDetection::global(runtime::App& app) {
    if (!app.has_global<InstalledDetection>()) app.set_global(InstalledDetection{});
    // This is more than a getter: a call made after a detection has ended starts another one.
    if (app.global<InstalledDetection>().running()) return app.global<InstalledDetection>();
    CommandLookup commands = app.global<InstalledDetection>().surroundings.commands;
    runtime::Task<void> task = app.spawn([commands = std::move(commands)](runtime::App& a) -> runtime::Task<void> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto job = a.background().spawn([commands] { return detect_installed(commands); });
        // The list is already written when the task resumes here, so finish_detection and the
        // views it wakes read the new answer.
        AgentRows found = co_await std::move(job);
        finish_detection(found, a);
    });
    // The kept handle is what running() tests, so later calls return early until finish_detection
    // empties it.
    app.update_global<InstalledDetection>([&](InstalledDetection& d) { d.detection = std::move(task); });
    return app.global<InstalledDetection>();
}

bool calls_for_detection(const std::optional<std::vector<AgentSetupSteps>>& kept,
                         const std::vector<AgentSetupSteps>& fresh) {
    if (kept && *kept == fresh) return false;
    // An agent with no steps at all counts as ready, since none_of is true for an empty range. If
    // one agent's last Needed step is done, the answer is true even while other agents still have
    // some.
    return std::any_of(fresh.begin(), fresh.end(), [](const AgentSetupSteps& agent) {
        return std::none_of(agent.steps.begin(), agent.steps.end(),
                            [](const SetupStep& step) { return step.state == StepState::Needed; });
    });
}

void recheck_agents(runtime::App& app) {
    // Earlier answers are dropped before the detection is asked for, so that one started here does
    // not come first and work from them.
    env::start_env_capture();
    env::refresh_login_env();
    clear_setup_checks();
    if (const auto* shared = app.try_global<SetupAnswersGlobal>())
        shared->answers.update(app, [](SetupAnswers& answers, SetupAnswers::Cx& cx) { answers.forget(cx); });
    if (app.has_global<InstalledDetection>() && app.global<InstalledDetection>().running())
        app.update_global<InstalledDetection>([](InstalledDetection& d) { d.again = true; });
    (void)InstalledDetection::global(app);
}

void finish_detection(const AgentRows& found, runtime::App& app) {
    std::vector<std::string_view> ids;
    for (const SupportedAgent* agent : found) ids.push_back(agent->id);
    QM_LOG_TO(log_target::installed, base::log::Level::Info, "agents installed: {}", fmt::join(ids, ", "));

    std::optional<store::StoreHandle> store;
    PreloadSurroundings surroundings;
    bool again = false;
    if (app.has_global<InstalledDetection>()) {
        // The task that runs this is dropped with its handle at its next wait;
        // it has none left.
        std::optional<runtime::Task<void>> ending;
        app.update_global<InstalledDetection>([&](InstalledDetection& d) {
            ending = std::move(d.detection);
            // Moving from an optional leaves it holding a value, so without this reset running()
            // would stay true and no later detection could start.
            d.detection.reset();
            // Reading and clearing in one step folds several requests made during one run into a
            // single follow-up.
            again = std::exchange(d.again, false);
            store = d.store;
            surroundings.launch = d.surroundings;
            surroundings.data_dir = d.data_dir.empty() ? store::data_dir() : d.data_dir;
        });
        if (ending) ending->detach();
        // This comes after the reset, as global would otherwise take the ending detection for a
        // running one.
        if (again) (void)InstalledDetection::global(app);
    }
    // Without the global or its store there is nothing to preload from, and loads already under
    // way are not joined by a second preload.
    if (!store || ModelLoads::is_running(app)) return;
    const std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    AgentRows due = agents_due_for_models(*store, found, now_ms, app);
    if (due.empty()) return;
    start_model_preload(*store, std::move(due), preload_delay_after_detection, app, std::move(surroundings));
}

}  // namespace agent
