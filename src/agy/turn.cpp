#include "agy/turn.h"

#include "agy/error.h"
#include "agy/methods.h"

namespace agy {

base::Result<TurnOutcome> run_agy_turn(AgySession& session, AdapterState& state, const base::Json& content, bool skip) {
    const std::vector<AgyModel>& models = session.models->loading_first();
    std::vector<std::string> args;
    {
        std::lock_guard lock(session.options_mutex);
        args = option_args(session.options, models, skip);
    }

    std::lock_guard process_lock(session.process_mutex);
    {
        std::lock_guard lock(session.activity_mutex);
        session.last_activity = std::chrono::steady_clock::now();
    }

    // The running agy is reused as long as its arguments stay the same;
    // whether it still runs shows when it is written to or read from.
    if (!session.process || session.process->args != args) {
        session.process.reset();
        session.process = QM_TRY(spawn_agy(session.agy_path, session.cwd, session.id, args));
    }
    AgyProcess& process = *session.process;
    {
        std::lock_guard lock(session.turn_mutex);
        session.turn = process.child;
    }
    // A cancel that came before the child was registered found nothing to kill.
    if (session.cancelled.load()) kill_agy(process.child);

    TurnTranslator translator{.session_id = session.id, .cwd = session.cwd.string()};
    std::optional<TurnOutcome> finished;
    if (write_user_message(process, content)) {
        while (!finished) {
            std::optional<base::Json> event = process.events.receive();
            if (!event) break;
            Translation translation = translate_agy_event(translator, *event);
            if (auto* updates = std::get_if<UpdateList>(&translation)) {
                for (const auto& params : *updates) send_session_update(state, params);
            } else {
                finished = std::move(std::get<TurnOutcome>(translation));
            }
        }
    }

    {
        std::lock_guard lock(session.turn_mutex);
        session.turn.reset();
    }
    {
        std::lock_guard lock(session.activity_mutex);
        session.last_activity = std::chrono::steady_clock::now();
    }
    if (finished) return std::move(*finished);

    std::string message = process.stop_and_describe();
    session.process.reset();
    if (session.cancelled.load()) return TurnOutcome{};
    return base::fail(AgyErrorKind::Stopped, std::move(message));
}

}  // namespace agy
