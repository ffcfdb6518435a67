/*
 * Answers the client's requests by method name and builds the messages that go back. serve_request
 * takes one request through handle_request, writes its answer and, if a session was opened before
 * the model list had loaded, sends that session's options again once it has. Failures inside are
 * base::Error values, which error_response turns into protocol errors. Sessions are held by shared
 * pointer while in use, so one that is closed during its turn stays valid until the turn is done.
 */
#include "agy/methods.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agy/error.h"
#include "agy/prompt.h"
#include "agy/session.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/rpc_id.h"

namespace agy {

namespace {

using base::Json;

// The model list loads on a thread of its own; nobody waits for this one.
void warm_model_list(const std::shared_ptr<AdapterState>& state) {
    try {
        // The thread holds the model list and not the adapter state, so a slow load does not keep
        // the state alive.
        std::thread([models = state->models] { (void)models->loading_first(); }).detach();
    } catch (const std::system_error& error) {
        // The first turn loads the list instead.
        QM_DEBUG("the model list did not start loading: {}", base::errno_text(error.code().value()));
    }
}

base::Result<void> change_option(AgySession& session, const std::string& config_id, const std::string& value) {
    // Fetched before the lock because this may have to load the list, and other users of the
    // options would wait that long.
    const std::vector<AgyModel>& models = session.models->loading_first();
    std::lock_guard lock(session.options_mutex);
    if (config_id == "effort") {
        // The value is checked before it is stored, so a refused change leaves the options as they
        // were.
        auto effort = effort_from_value(value);
        if (!effort) return base::fail(AgyErrorKind::UnknownOption, fmt::format("unknown effort `{}`", value));
        session.options.effort = *effort;
    } else if (config_id == "mode") {
        auto mode = mode_from_id(value);
        if (!mode) return base::fail(AgyErrorKind::UnknownOption, fmt::format("unknown mode `{}`", value));
        session.options.mode = *mode;
    } else if (config_id == "model" &&
               (value == "default" ||
                std::any_of(models.begin(), models.end(), [&](const AgyModel& m) { return m.id == value; }))) {
        // "default" is accepted even when the model list is empty.
        session.options.model = value;
    } else {
        // A model that is not in the list ends up here as well as an unknown option name, so the
        // message gives both.
        return base::fail(AgyErrorKind::UnknownOption, fmt::format("unknown option `{}` = `{}`", config_id, value));
    }
    return {};
}

}  // namespace

// Runs on the request's own thread and may block for a whole turn. The params can be any JSON
// value, null included, so their shape is tested before use.
RequestOutcome handle_request(const std::shared_ptr<AdapterState>& shared, std::string_view method,
                              const Json& params) {
    AdapterState& state = *shared;
    if (method == "initialize") {
        // Started this early so that the list has a chance to be ready when the first session asks
        // for its options.
        warm_model_list(shared);
        return initialize_result();
    }
    if (method == "authenticate") return Json::object();
    if (method == "session/new") {
        auto session = start_session(state, params, std::nullopt);
        if (!session) return error_response(session.error());
        Json result = Json::object();
        result["sessionId"] = (*session)->id;
        result["configOptions"] = (*session)->config_options();
        return result;
    }
    if (method == "session/load") {
        // The id given here is what sets loading apart from session/new. The answer leaves it out,
        // since the client sent it.
        auto session = start_session(state, params, string_param(params, "sessionId"));
        if (!session) return error_response(session.error());
        Json result = Json::object();
        result["configOptions"] = (*session)->config_options();
        return result;
    }
    if (method == "session/close") {
        std::string id = string_param(params, "sessionId");
        // Declared outside the locked block, so that if this is the last reference, the session is
        // destroyed after sessions_mutex is released.
        std::shared_ptr<AgySession> removed;
        {
            std::lock_guard lock(state.sessions_mutex);
            if (auto it = state.sessions.find(id); it != state.sessions.end()) {
                removed = std::move(it->second);
                state.sessions.erase(it);
                // Erasing alone would not end a turn that holds its own pointer to the session.
                removed->stop();
            }
        }
        // An unknown id gets the same answer, so closing a session twice is no error.
        return Json::object();
    }
    if (method == "session/prompt") {
        auto session = find_session(state, params);
        if (!session) return error_response(session.error());
        // The contains test has to come first: indexing a const JSON object needs the key to be
        // there. A missing prompt goes on as null.
        const Json* prompt = params.is_object() && params.contains("prompt") ? &params["prompt"] : nullptr;
        auto result = run_prompt_turn(**session, state, prompt ? *prompt : Json(nullptr));
        if (!result) return error_response(result.error());
        return std::move(*result);
    }
    if (method == "session/set_config_option") {
        auto session = find_session(state, params);
        if (!session) return error_response(session.error());
        auto changed = change_option(**session, string_param(params, "configId"), string_param(params, "value"));
        if (!changed) return error_response(changed.error());
        Json result = Json::object();
        // The whole option list goes back, not just the changed entry.
        result["configOptions"] = (*session)->config_options();
        return result;
    }
    return std::unexpected(RpcError{.code = method_not_found, .message = fmt::format("`{}` is not supported", method)});
}

Json initialize_result() {
    Json prompt_capabilities = Json::object();
    prompt_capabilities["image"] = false;
    prompt_capabilities["audio"] = false;
    prompt_capabilities["embeddedContext"] = true;
    Json session_capabilities = Json::object();
    session_capabilities["close"] = Json::object();
    Json capabilities = Json::object();
    // This flag and the "close" entry promise session/load and session/close, so they must change
    // together with the branches in handle_request.
    capabilities["loadSession"] = true;
    capabilities["promptCapabilities"] = std::move(prompt_capabilities);
    capabilities["sessionCapabilities"] = std::move(session_capabilities);
    Json info = Json::object();
    info["name"] = "quillmarch-agy";
    info["version"] = base::program_version();

    Json out = Json::object();
    out["protocolVersion"] = 1;
    out["agentCapabilities"] = std::move(capabilities);
    out["authMethods"] = Json::array();
    out["agentInfo"] = std::move(info);
    return out;
}

std::unexpected<RpcError> error_response(const base::Error& error) {
    // The text includes the chain of causes, so "could not start agy" reaches the client with its
    // reason.
    return std::unexpected(RpcError{.code = internal_error, .message = error.with_causes()});
}

// The message has no id, so the client owes no answer and nothing is entered in the pending
// questions.
void send_session_update(AdapterState& state, Json params) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = "session/update";
    message["params"] = std::move(params);
    write_message(state, message);
}

Json answer_message(const Json& id, const RequestOutcome& outcome) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = base::answer_id(id);
    // This test overrules the outcome: even a success becomes an invalid-request error when its id
    // cannot be sent back unchanged. start_request relies on that.
    if (!base::request_id_echoes(id)) {
        message["error"] = Json{{"code", base::rpc_invalid_request}, {"message", base::unechoed_id_message}};
        return message;
    }
    if (outcome) {
        message["result"] = *outcome;
    } else {
        Json error = Json::object();
        error["code"] = outcome.error().code;
        error["message"] = outcome.error().message;
        message["error"] = std::move(error);
    }
    return message;
}

void serve_request(const std::shared_ptr<AdapterState>& state, const std::string& method, const Json& id,
                   const Json& params) {
    // Read before the request runs. If the list finished loading during the request, a later look
    // would say "loaded" although the answer may hold options built without it, and the update
    // would be left out.
    const bool models_were_loaded = state->models->if_loaded() != nullptr;
    RequestOutcome outcome = handle_request(state, method, params);

    // Stays empty unless a session was opened. session/new has the id in its result, session/load
    // only in its params.
    std::optional<std::string> opened;
    if (outcome && method == "session/new" && outcome->contains("sessionId") && (*outcome)["sessionId"].is_string())
        opened = (*outcome)["sessionId"].get<std::string>();
    if (outcome && method == "session/load" && params.is_object() && params.contains("sessionId") &&
        params["sessionId"].is_string())
        opened = params["sessionId"].get<std::string>();

    // The answer goes out before the load below, which may take a while. It also means that the
    // client knows the session before an update names it.
    write_message(*state, answer_message(id, outcome));

    if (models_were_loaded || !opened) return;
    (void)state->models->loading_first();
    // The session is looked up again because it may have been closed during the load; then there
    // is nothing to update.
    Json lookup = Json::object();
    lookup["sessionId"] = *opened;
    auto session = find_session(*state, lookup);
    if (!session) return;
    Json update = Json::object();
    update["sessionUpdate"] = "config_option_update";
    // Built again now that the list is loaded, so the models in it can be offered.
    update["configOptions"] = (*session)->config_options();
    Json notice = Json::object();
    notice["sessionId"] = (*session)->id;
    notice["update"] = std::move(update);
    send_session_update(*state, std::move(notice));
}

}  // namespace agy
