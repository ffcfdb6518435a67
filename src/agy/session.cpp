#include "agy/session.h"

#include <fmt/format.h>

#include "agy/error.h"

namespace agy {

namespace {

using base::Json;

}  // namespace

std::string string_param(const Json& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

void AgySession::cancel() {
    cancelled.store(true);
    std::lock_guard lock(turn_mutex);
    if (turn) kill_agy(turn);
}

void AgySession::stop() {
    cancel();
    std::unique_lock lock(process_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    process.reset();
}

Json AgySession::config_options() {
    const std::vector<AgyModel>* listed = models->if_loaded();
    std::span<const AgyModel> shown;
    if (listed) shown = *listed;
    std::lock_guard lock(options_mutex);
    return build_config_options(options, shown);
}

base::Result<std::shared_ptr<AgySession>> start_session(AdapterState& state, const Json& params,
                                                        const std::optional<std::string>& resume) {
    std::filesystem::path cwd;
    if (params.is_object() && params.contains("cwd") && params["cwd"].is_string()) {
        cwd = params["cwd"].get<std::string>();
    } else {
        std::error_code ec;
        cwd = std::filesystem::current_path(ec);
        if (ec) return base::fail(AgyErrorKind::StartFailed, "no working directory");
    }

    SessionOptions options;
    auto process = QM_TRY(spawn_agy(state.agy_path, cwd, resume, option_args(options, {}, false)));

    // On every failure below the process record is dropped, which kills agy.
    // The wait for the first event counts from agy's first sign of running,
    // so an agy that ends at once is seen by its ending, with its reason,
    // however long the machine took to start it.
    std::optional<Json> first;
    const auto sign =
        process->first_sign->wait_until(std::chrono::steady_clock::now() + state.timings.silent_start_wait);
    auto waited =
        sign ? process->events.receive_until(*sign + state.timings.start_wait, first) : EventReceiver::Wait::TimedOut;
    if (waited != EventReceiver::Wait::Value) return base::fail(AgyErrorKind::Stopped, process->stop_and_describe());
    if (!first->is_object() || !first->contains("event") || (*first)["event"] != "init")
        return base::fail(AgyErrorKind::StartFailed, "agy did not start a conversation");
    auto named = first->find("conversation_id");
    if (named == first->end() || !named->is_string())
        return base::fail(AgyErrorKind::StartFailed, "agy did not name its conversation");
    std::string conversation = named->get<std::string>();
    if (resume && conversation != *resume)
        return base::fail(AgyErrorKind::StartFailed, fmt::format("agy could not resume conversation {}", *resume));

    auto session = std::make_shared<AgySession>(conversation, cwd, state.agy_path, state.models, std::move(process));
    std::shared_ptr<AgySession> replaced;
    {
        std::lock_guard lock(state.sessions_mutex);
        auto& slot = state.sessions[conversation];
        replaced = std::exchange(slot, session);
    }
    // A session of the same id that nothing else holds ends here, outside the
    // lock, which kills its agy.
    replaced.reset();
    return session;
}

base::Result<std::shared_ptr<AgySession>> find_session(AdapterState& state, const Json& params) {
    std::string id = string_param(params, "sessionId");
    {
        std::lock_guard lock(state.sessions_mutex);
        if (auto it = state.sessions.find(id); it != state.sessions.end()) return it->second;
    }
    return base::fail(AgyErrorKind::UnknownSession, fmt::format("unknown session `{}`", id));
}

}  // namespace agy
