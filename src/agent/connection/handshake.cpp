/*
 * Performs the "initialize" exchange with a newly started agent and turns the answer into a
 * shared, read-only AgentHandshake or into the text of a failed start. initialize_agent sends the
 * call, fetches the last stderr lines on the background pool if the call failed, and hands both to
 * finish_handshake. That function also keeps the process-wide list of agents without an editor
 * mode: a failure that names a rejected mode argument adds the agent, an answered call removes it.
 * The list is guarded by its own reader-writer lock, so it does not depend on the UI thread.
 */
#include "agent/connection/handshake.h"

#include <algorithm>
#include <shared_mutex>

#include "agent/connection/await.h"
#include "agent/protocol/initialize.h"
#include "base/program_version.h"
#include "base/text.h"

namespace agent {

namespace {

// Readers of `ids` hold the mutex shared and writers hold it exclusively. An id appears at most
// once, because marking looks for it before adding.
struct NoEditorModeAgents {
    std::shared_mutex mutex;
    std::vector<std::string> ids;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
NoEditorModeAgents& no_editor_mode() {
    static NoEditorModeAgents list;
    return list;
}

// The newline goes between lines and not after the last: "a" and "b" give "a\nb", and an empty
// list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// Walks `_meta.steering.supported` one pointer at a time, so a null at any step ends in false.
// Only a JSON boolean true counts; the string "true" does not.
bool steering_of(const base::Json& result) {
    const base::Json* meta = result.is_object() ? base::json_object(result, "_meta") : nullptr;
    const base::Json* steering = meta ? base::json_object(*meta, "steering") : nullptr;
    const base::Json* supported = steering ? base::json_member(*steering, "supported") : nullptr;
    return supported && supported->is_boolean() && supported->get<bool>();
}

}  // namespace

base::Json initialize_params() {
    base::Json fs = base::Json::object();
    fs["readTextFile"] = false;
    fs["writeTextFile"] = false;
    base::Json auth = base::Json::object();
    auth["terminal"] = false;
    base::Json elicitation = base::Json::object();
    // An empty object is what announces support for forms; there are no settings to put inside it.
    elicitation["form"] = base::Json::object();
    base::Json meta = base::Json::object();
    meta["terminal_output_delta"] = true;
    base::Json capabilities = base::Json::object();
    capabilities["fs"] = std::move(fs);
    capabilities["terminal"] = false;
    capabilities["auth"] = std::move(auth);
    capabilities["elicitation"] = std::move(elicitation);
    capabilities["_meta"] = std::move(meta);
    base::Json info = base::Json::object();
    info["name"] = client_name;
    info["version"] = base::program_version();
    base::Json params = base::Json::object();
    params["protocolVersion"] = 1;
    params["clientCapabilities"] = std::move(capabilities);
    params["clientInfo"] = std::move(info);
    return params;
}

std::vector<SignInMethod> sign_in_methods_of(const base::Json& auth_methods) {
    std::vector<SignInMethod> out;
    if (!auth_methods.is_array()) return out;
    for (const base::Json& element : auth_methods) {
        if (!element.is_object()) continue;
        // An entry with no type, or with one that is not a string, is kept like an "agent" entry.
        // Only a string naming another type skips it.
        if (auto type = element.find("type"); type != element.end() && type->is_string() && *type != "agent") continue;
        std::optional<std::string> id = base::json_string(element, "id");
        if (!id) continue;
        std::optional<std::string> name = base::json_string(element, "name");
        if (!name) continue;
        // Id and name are required above, while a missing description still leaves a usable
        // method.
        out.push_back(SignInMethod{std::move(*id), std::move(*name), base::json_string(element, "description")});
    }
    return out;
}

StartOutcome finish_handshake(const SupportedAgent& agent, std::shared_ptr<Rpc> rpc, CallResult outcome,
                              const std::vector<std::string>& stderr_lines) {
    if (!outcome) {
        const std::string error = outcome.error().text();
        const std::string stderr_text = join_lines(stderr_lines);
        // The rejected argument is looked for in the call's error and the stderr text together,
        // since either may mention it.
        const std::string detail = fmt::format("{}\n{}", error, stderr_text);
        if (std::optional<std::string> argument = rejected_mode_argument(agent, detail)) {
            mark_no_editor_mode(agent);
            return base::fail(fmt::format(
                "{} here cannot run in a chat: this build of it does not know `{}`, its editor mode. It works in a "
                "terminal of a workspace, where {} follows it like a chat.",
                agent.name, *argument, "Quillmarch"));
        }
        // Trimming only decides whether stderr has anything to show; the text itself goes into the
        // message untrimmed. Lines of blanks alone lead to the shorter message below.
        if (!base::trim_unicode_space(stderr_text).empty())
            return base::fail(fmt::format("{} did not start: {}\n{}", agent.name, error, stderr_text));
        return base::fail(fmt::format("{} did not start: {}", agent.name, error));
    }
    // An answer proves that the program got past its launch arguments, so the mark goes even if
    // the answer fails to parse further down.
    clear_no_editor_mode(agent);
    const base::Json& result = *outcome;
    auto handshake = std::make_shared<AgentHandshake>();
    // Steering and the sign-in methods are read from the raw JSON, apart from the typed response
    // parsed below.
    handshake->steering = steering_of(result);
    if (result.is_object()) {
        if (const base::Json* methods = base::json_array(result, "authMethods"))
            handshake->sign_in_methods = sign_in_methods_of(*methods);
    }
    base::Result<acp::InitializeResponse> read = acp::InitializeResponse::from_json(result);
    if (!read) return base::fail(fmt::format("{} sent an unexpected handshake: {}", agent.name, read.error()));
    const acp::AgentCapabilities& capabilities = read->agent_capabilities;
    // The handshake receives the Rpc only after the parse succeeded; the failure returns above let
    // go of this function's reference instead.
    handshake->rpc = std::move(rpc);
    handshake->embedded_context = capabilities.prompt_capabilities.embedded_context;
    handshake->image = capabilities.prompt_capabilities.image;
    handshake->load_session = capabilities.load_session;
    // The presence of `close` is the signal here, whatever it contains.
    handshake->session_close = capabilities.session_capabilities.close.has_value();
    return std::shared_ptr<const AgentHandshake>(std::move(handshake));
}

// Rpc and agent are taken by value because the coroutine suspends: references to the caller's
// objects could dangle by the time it resumes.
runtime::Task<StartOutcome> initialize_agent(runtime::BackgroundExecutor background, std::shared_ptr<Rpc> rpc,
                                             SupportedAgent agent) {
    PendingReply reply = rpc->request("initialize", initialize_params());
    runtime::Task<CallResult> call = await_reply(std::move(reply));
    CallResult outcome = co_await call;
    std::vector<std::string> lines;
    if (!outcome) {
        // A program that dies at start usually says why on stderr just before;
        // its reader may not have caught up with the failed reply yet. The
        // wait for it is a pool thread's, never the UI thread's.
        auto wait = [rpc] { return rpc->final_stderr_lines(std::chrono::milliseconds(250)); };
        // The job captured its own reference to the Rpc, which keeps it alive while the pool
        // thread waits.
        runtime::Task<std::vector<std::string>> tail = background.spawn(std::move(wait));
        lines = co_await tail;
    }
    // After a successful call `lines` is still empty, and finish_handshake does not look at it.
    co_return finish_handshake(agent, std::move(rpc), std::move(outcome), lines);
}

// The search and the insertion share one exclusive lock, so two starts failing together cannot add
// the same id twice.
void mark_no_editor_mode(const SupportedAgent& agent) {
    NoEditorModeAgents& list = no_editor_mode();
    std::unique_lock lock(list.mutex);
    if (std::find(list.ids.begin(), list.ids.end(), agent.id) == list.ids.end()) list.ids.emplace_back(agent.id);
}

void clear_no_editor_mode(const SupportedAgent& agent) {
    NoEditorModeAgents& list = no_editor_mode();
    std::unique_lock lock(list.mutex);
    std::erase(list.ids, std::string(agent.id));
}

bool has_no_editor_mode(std::string_view agent_id) {
    NoEditorModeAgents& list = no_editor_mode();
    std::shared_lock lock(list.mutex);
    return std::find(list.ids.begin(), list.ids.end(), agent_id) != list.ids.end();
}

// Returns a copy made under the lock, so the caller can walk it while other threads change the
// list.
std::vector<std::string> no_editor_mode_agents() {
    NoEditorModeAgents& list = no_editor_mode();
    std::shared_lock lock(list.mutex);
    return list.ids;
}

}  // namespace agent
