/*
 * Opens a chat's session with its agent and carries the chat through a lost connection, a sign-in
 * and a restore of its files. ensure_session copies what the opening needs and shares one task
 * among its callers; open_session waits for the agent, loads the recorded session or asks for a
 * new one, puts remembered options back and hands the result to the chat. The work runs in
 * coroutines that reach the chat through a weak handle. Since the chat may move on meanwhile, an
 * opening carries a generation and a sign-in a serial, and a result whose number is outdated does
 * not take effect as the current one.
 */
#include <chrono>

#include "agent/connection/agent_services.h"
#include "agent/connection/agent_session.h"
#include "agent/connection/session_options.h"
#include "agent/connection/workspace_folders.h"
#include "agent/notes/notes.h"
#include "agent/protocol/requests.h"
#include "agent/setup/cline.h"
#include "agent/thread/routing.h"
#include "agent/thread/thread_tasks.h"
#include "base/utf8.h"
#include "platform/path_facts.h"
#include "remote/drive_looks.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace agent {

namespace {

using Weak = runtime::WeakEntity<ChatThread>;
using Cx = ChatThread::Cx;

// What the opening needs, copied out of the chat at the start, because the chat may change or go
// away while the coroutine waits.
struct OpeningInputs {
    explicit OpeningInputs(store::StoreHandle handle) : store(std::move(handle)) {}
    std::uint64_t generation = 0;
    std::shared_ptr<ChatConnection> link;
    runtime::SharedTask<ReadyValue> ready;
    ChatAgent agent;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> extra_folders;
    // A parallel run's lane: its copy must be there.
    bool lane = false;
    // Only a chat with a stored row has one.
    bool stored = false;
    // The session id kept in the chat's stored row; when it is empty there is no earlier session
    // to name to the agent.
    std::optional<std::string> remembered_id;
    // Option id to value. A value the agent refuses is erased during the opening, so that what is
    // left can be shown as chosen at its end.
    std::map<std::string, std::string> remembered_choices;
    std::vector<acp::McpServer> servers;
    store::StoreHandle store;
    LaunchEnvironment surroundings;
};

// The "mcpServers" list. Servers whose entry cannot be written (a command
// that is not valid UTF-8) are left out rather than failing the opening.
base::Json server_list(const std::vector<acp::McpServer>& servers) {
    base::Json list = base::Json::array();
    for (const acp::McpServer& server : servers)
        if (auto entry = server.to_json()) list.push_back(std::move(*entry));
    return list;
}

std::int64_t now_ms(const runtime::App& app) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
}

// Null when no option is a model. The pointer leads into the given list, so it must not outlive
// that list or a change to it.
const AgentOption* first_model(const std::vector<AgentOption>& options) {
    for (const AgentOption& option : options)
        if (option.category == OptionCategory::Model) return &option;
    return nullptr;
}

// The name a select shows for a value; the value itself when it is no choice.
std::string shown_value(const AgentOption& option, const std::string& value) {
    if (const auto* select = std::get_if<OptionSelect>(&option.kind))
        for (const OptionChoice& choice : select->choices)
            if (choice.value == value) return choice.name;
    return value;
}

// Each opening and each lost connection raises the chat's number. An opening begun as 3 no longer
// matches once a loss has made it 4, and its updates then stand aside.
bool generation_matches(const ChatThread& thread, std::uint64_t generation) {
    return ThreadTasks::session_generation(thread) == generation;
}

// Gives the session id or the reason there is none. The failures after the wait for the agent also
// clear the chat's session task while the generation matches: ensure_session hands out whatever
// task is there, so a failed one left in place would answer every later prompt.
runtime::Task<SessionOutcome> open_session(Weak weak, runtime::App& app, OpeningInputs in) {
    if (in.ready.is_empty()) co_return base::fail(std::string(agent_exited_message));
    ReadyValue ready = co_await in.ready;
    if (!ready) {
        (void)weak.update(app, [&](ChatThread& thread) {
            if (generation_matches(thread, in.generation)) ThreadTasks::session_task(thread) = {};
        });
        co_return std::unexpected(ready.error());
    }
    // Refers to what ready holds; ready lives in the coroutine's frame, so the reference stays
    // good across the waits below.
    const AgentHandshake& channel = **ready;
    const base::Json servers = server_list(in.servers);
    if (in.lane) {
        // A copy deleted meanwhile would leave the agent a session in no
        // folder; the lane's agent never gets one anywhere else.
        auto looking = remote::look_at(app, in.folder, [folder = in.folder] {
            // A path whose facts cannot be read counts as gone, just like one that is no folder.
            const base::Result<struct stat> facts = platform::path_facts(folder);
            return facts && S_ISDIR(facts->st_mode);
        });
        if (!co_await std::move(looking)) {
            std::string sentence = lane_copy_gone(in.folder);
            (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
                if (!generation_matches(thread, in.generation)) return;
                ThreadTasks::session_task(thread) = {};
                thread.lose_copy(sentence, ChatThread::Told::InChat, cx);
            });
            co_return base::fail(std::move(sentence));
        }
    }

    std::optional<std::string> session_id;
    base::Json result;
    const ResumeDecision decision = decide_resume(ResumeFacts{.stored = in.stored,
                                                              .recorded_session_id = in.remembered_id,
                                                              .agent_loads_sessions = channel.load_session,
                                                              .agent_never_resumes = in.agent.no_load});
    // Records how the attempt to resume went. It later decides whether the agent is owed a recap
    // and which notice the chat shows, while a missing session_id alone decides whether a new
    // session is asked for.
    ResumeOutcome resumed = ResumeOutcome::NotAsked;
    if (decision == ResumeDecision::CannotLoad) resumed = ResumeOutcome::CannotLoad;
    if (decision == ResumeDecision::TryLoad) {
        // Must come before the request: while it loads a session the agent sends the old
        // conversation again as updates, and these need a chat registered under the id and a turn
        // state that knows they are a replay.
        auto ran = weak.update(app, [&](ChatThread& thread, Cx& cx) {
            if (!generation_matches(thread, in.generation)) return false;
            ThreadTasks::turn(thread).state.begin_replay(!thread.entries().empty());
            in.link->sessions().register_session(*in.remembered_id, cx.weak_entity());
            return true;
        });
        // True only if begin_replay ran, so that end_replay below is not called without it.
        const bool replaying = ran && *ran;
        CallResult answer = co_await in.link->request(
            "session/load", session_load_params(*in.remembered_id, in.folder, servers, in.extra_folders));
        (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
            if (!replaying) return;
            // A newer opening may have begun its own replay, which this one must not end. After a
            // mere loss of the connection the number is outdated too, but the task is empty; then
            // the replay is ended here, or the chat would stay in it.
            if (!generation_matches(thread, in.generation) && !ThreadTasks::session_task(thread).is_empty()) return;
            ThreadTasks::turn(thread).state.end_replay();
            thread.save_entries(cx);
        });
        if (answer) {
            session_id = *in.remembered_id;
            result = std::move(*answer);
            resumed = ResumeOutcome::Loaded;
        } else {
            // Not a failure of the opening: session_id stays empty and the code below asks for a
            // new session.
            resumed = ResumeOutcome::LoadFailed;
        }
    }

    if (!session_id) {
        CallResult answer =
            co_await in.link->request("session/new", session_new_params(in.folder, servers, in.extra_folders));
        if (!answer) {
            // The same text goes to the chat, where it may become a card with sign-in buttons, and
            // to whoever awaits the opening.
            std::string text = session_start_failure(answer.error().to_error());
            (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
                if (!generation_matches(thread, in.generation)) return;
                ThreadTasks::session_task(thread) = {};
                thread.explain_agent_failure(text, channel.sign_in_methods, cx);
            });
            co_return base::fail(std::move(text));
        }
        base::Result<std::string> id = new_session_id(*answer);
        if (!id) {
            // Cleared too, so that the next prompt asks again instead of
            // failing on this answer for ever.
            (void)weak.update(app, [&](ChatThread& thread) {
                if (generation_matches(thread, in.generation)) ThreadTasks::session_task(thread) = {};
            });
            co_return base::fail(id.error().message());
        }
        session_id = std::move(*id);
        result = std::move(*answer);
    }

    // The result of a load and that of a new session are read alike, so a resumed chat gets its
    // options the same way as a fresh one.
    std::vector<AgentOption> offered = read_session_options(result);
    if (in.agent.info.id == "cline")
        cline_provider(offered, saved_provider_choice(agent_preferences(in.store, "cline")), in.surroundings);

    // Only noted in the loop and told once afterwards, however many options are refused for this
    // reason.
    bool untrusted_folder = false;
    for (const AgentOption& option : offered) {
        auto remembered = in.remembered_choices.find(option.id);
        // No request is sent for an option with nothing remembered or with the remembered value
        // already current. With "a" current and "b" remembered one request goes out, provided the
        // option accepts "b".
        if (remembered == in.remembered_choices.end() || remembered->second == option.current) continue;
        if (!option.accepts(remembered->second)) continue;
        SessionRequest change = set_session_option(option, *session_id, remembered->second);
        CallResult answer = co_await in.link->request(change.method, std::move(change.params));
        if (answer) continue;
        const std::string error = call_error_text(answer.error());
        QM_THREAD_INFO("{} did not take the remembered {}: {}", in.agent.info.display_name, option.name, error);
        // Erased so that the chat does not show as chosen what the agent refused. The loop walks
        // the offered options, not this map, so the erase does not disturb it.
        in.remembered_choices.erase(remembered);
        if (is_gemini_trust_refusal(in.agent.info.id, error)) untrusted_folder = true;
    }

    (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
        // The waits are over, and the chat takes in the whole result within one update. If the
        // generation has moved on it takes none of it.
        if (!generation_matches(thread, in.generation)) return;
        ThreadTasks::turn(thread).agent_session_id = *session_id;
        if (untrusted_folder) thread.push_entry(notice(gemini_trust_notice(in.folder), false), cx);
        // A fresh session for a chat that had one owes the agent a recap.
        ThreadTasks::turn(thread).history_summary_due =
            resumed == ResumeOutcome::CannotLoad || resumed == ResumeOutcome::LoadFailed;
        if (auto fresh = resume_notice(in.agent.info.display_name, resumed))
            thread.push_entry(notice(std::move(*fresh), false), cx);
        ThreadTasks::images_ok(thread) = channel.image && !in.agent.info.plain_text;

        // An agent that offers no options leaves the chat's present ones, and those saved for the
        // agent, as they were.
        if (!offered.empty()) {
            std::optional<std::string> stale_name;
            if (ThreadTasks::turn(thread).stored_row) {
                store::Session& row = *ThreadTasks::turn(thread).stored_row;
                const AgentOption* model = first_model(offered);
                const auto* select = model ? std::get_if<OptionSelect>(&model->kind) : nullptr;
                auto chosen = model ? row.options.find(model->id) : row.options.end();
                // The chat's stored model has gone from the agent's list. An empty list of choices
                // is no proof of that, so the stored choice then stays.
                if (select && !select->choices.empty() && chosen != row.options.end() &&
                    !model->accepts(chosen->second)) {
                    const AgentOption* old = first_model(ThreadTasks::options(thread));
                    // The old name can be found only in the options the chat still holds from
                    // before, so this must run before they are replaced below. If they have no
                    // model option with the same id, the bare value is shown.
                    stale_name = old && old->id == model->id ? shown_value(*old, chosen->second) : chosen->second;
                    // Uses the key that the iterator points to, so it has to come before the row's
                    // own erase. Dropped from both maps and from the store, the lost model is not
                    // asked for again at the next opening.
                    in.remembered_choices.erase(chosen->first);
                    row.options.erase(chosen);
                    keep_session_options_later(app, in.store, row.id, row.options);
                }
            }
            // Saved for the agent without this chat's choices; those go only into the copy the
            // chat keeps on the next line.
            save_agent_options_later(app, in.store, in.agent.info.id, offered, in.agent.adapter_package, now_ms(app));
            ThreadTasks::options(thread) = apply_chosen_options(offered, in.remembered_choices);
            if (stale_name) {
                const AgentOption* model = first_model(ThreadTasks::options(thread));
                const std::string current = model ? shown_value(*model, model->current) : std::string();
                thread.push_entry(notice(lost_model_notice(in.agent.info.display_name, *stale_name, current), false),
                                  cx);
            }
        }

        if (ThreadTasks::turn(thread).stored_row) {
            // The row in memory is set at once, while the write works on copies of both ids
            // because it may run after the chat has changed.
            ThreadTasks::turn(thread).stored_row->acp_session_id = *session_id;
            // Tried again while the database is locked: the next start resumes
            // the agent's session by it.
            store::write_in_background(
                app, in.store, "keeping the chat's agent session",
                [id = ThreadTasks::turn(thread).stored_row->id, session = *session_id](const store::StoreHandle& s) {
                    return store::set_acp_session_id(s, id, session);
                });
        }
        // A loaded session was registered before its replay. For a new one this is the first
        // chance, as its id came with the answer.
        in.link->sessions().register_session(*session_id, cx.weak_entity());
        ThreadTasks::changed(thread, cx);
    });
    co_return *session_id;
}

runtime::Task<void> finish_sign_in(Weak weak, runtime::App& app, runtime::Task<base::Result<void>> job,
                                   std::uint64_t serial) {
    base::Result<void> result = co_await std::move(job);
    (void)weak.update(app, [&](ChatThread& thread, Cx& cx) { thread.sign_in_done(serial, result, cx); });
}

// Runs once a second and ends when the chat is gone or tick_sign_in says that no sign-in is
// waiting.
runtime::Task<void> tick_sign_in_wait(Weak weak, runtime::App& app) {
    for (;;) {
        co_await app.background().timer(std::chrono::seconds(1));
        auto going = weak.update(app, [](ChatThread& thread, Cx& cx) { return thread.tick_sign_in(cx); });
        if (!going || !*going) co_return;
    }
}

runtime::Task<void> finish_restore(Weak weak, runtime::App& app, runtime::Task<base::Result<git::RestoreOutcome>> job,
                                   std::optional<std::string> message) {
    base::Result<git::RestoreOutcome> report = co_await std::move(job);
    (void)weak.update(app, [&](ChatThread& thread, Cx& cx) { thread.restore_done(report, message, cx); });
}

// 1 gives "1 file"; 0 and 2 give "0 files" and "2 files".
std::string file_count(std::uint64_t n) { return fmt::format("{} file{}", n, n == 1 ? "" : "s"); }

}  // namespace

// No message means that a restore was undone, and both counts are added up: 2 restored and 1
// removed read "Undid the restore (3 files changed back)." With a message the two are told apart,
// and a count of zero drops out of the sentence.
std::string restore_entry_text(const git::RestoreOutcome& report, const std::optional<std::string>& message) {
    std::string text;
    if (!message) {
        const std::uint64_t n = report.restored + report.removed;
        text = n > 0 ? fmt::format("Undid the restore ({} changed back).", file_count(n))
                     : std::string("Undid the restore; the files already matched.");
    } else {
        // Counted in characters rather than bytes, so that a cut does not split one. A message of
        // 60 characters is shown whole; one of 61 loses its last and gets an ellipsis.
        std::string shown(base::first_chars(*message, 60));
        if (base::utf8_char_count(*message) > 60) shown += "\u2026";
        const std::uint64_t p = report.restored;
        const std::uint64_t r = report.removed;
        if (p > 0 && r > 0)
            text = fmt::format("Restored {} and removed {} created since \u201c{}\u201d.", file_count(p), file_count(r),
                               shown);
        else if (p > 0)
            text = fmt::format("Restored {} to before \u201c{}\u201d.", file_count(p), shown);
        else if (r > 0)
            text = fmt::format("Removed {} created since \u201c{}\u201d.", file_count(r), shown);
        else
            text = fmt::format("The files already matched how they were before \u201c{}\u201d.", shown);
        // An undo puts back what the restore took, so what it kept is no news.
        if (report.kept > 0)
            text += fmt::format(" Kept {} that may be new: the checkpoint could not hold every untracked file.",
                                file_count(report.kept));
    }
    return text;
}

// Starts from the agent's saved preferences and lets the chat's own row override them id by id. If
// the preferences hold mode "a" and model "x" and the row holds mode "b", the result is "b" and
// "x".
std::map<std::string, std::string> ChatThread::remembered_choices() const {
    std::map<std::string, std::string> choices = agent_preferences(m_services.store, m_agent.info.id);
    if (m_turn.stored_row)
        for (const auto& [id, value] : m_turn.stored_row->options) choices.insert_or_assign(id, value);
    return choices;
}

// Callers that come while a task is kept share it and its outcome, so only one session is asked
// for. A new opening starts only after something has cleared m_session_task, as the failures in
// open_session and connection_lost do.
runtime::SharedTask<SessionOutcome> ChatThread::ensure_session(std::shared_ptr<ChatConnection> link, Cx& cx) {
    if (!m_session_task.is_empty()) return m_session_task;
    const std::uint64_t generation = ++m_session_generation;
    // Copied here because the inputs take link itself below; from then on the chat uses
    // m_connection.
    m_connection = link;

    OpeningInputs in(m_services.store);
    in.generation = generation;
    in.link = std::move(link);
    in.ready = in.link->ready();
    in.agent = m_agent;
    in.folder = m_spec.folder;
    in.extra_folders = m_spec.extra_folders;
    in.lane = m_spec.lane;
    in.stored = m_turn.stored_row.has_value();
    if (m_turn.stored_row) in.remembered_id = m_turn.stored_row->acp_session_id;
    in.remembered_choices = remembered_choices();
    in.surroundings = m_services.launch_surroundings();
    // The chat's own server goes first in the list. Without a helper program, or when
    // own_mcp_server gives nothing, the list holds only the servers enabled in the store.
    if (m_services.helper_program)
        if (auto own = own_mcp_server(m_spec.folder, m_agent.info.id, m_spec.workspace_id, m_services.helper_program))
            in.servers.push_back(acp::McpServer{std::move(*own)});
    for (acp::McpServer& server : enabled_mcp_servers(m_services.store)) in.servers.push_back(std::move(server));

    runtime::Task<SessionOutcome> opening = cx.spawn([in = std::move(in)](Weak weak, runtime::App& app) mutable {
        return open_session(std::move(weak), app, std::move(in));
    });
    m_session_task = std::move(opening).share();
    // There is no session id to register under yet, so the connection learns of the chat as one
    // that is opening; register_session follows once the id is known.
    m_connection->sessions().register_opening(cx.weak_entity());
    return m_session_task;
}

void ChatThread::attach_connection(std::shared_ptr<ChatConnection> link, Cx& cx) {
    // A chat that has its session needs no other, and one whose copy is gone has no folder to open
    // it in.
    if (m_turn.agent_session_id || m_copy_gone) return;
    // Opens the session ahead of a prompt. The outcome is dropped here, since open_session itself
    // writes what matters into the chat; a prompt sent meanwhile joins the same task.
    runtime::SharedTask<SessionOutcome> opening = ensure_session(std::move(link), cx);
    cx.app()
        .spawn([](runtime::SharedTask<SessionOutcome> shared) -> runtime::Task<void> {
            (void)co_await shared;
        }(std::move(opening)))
        .detach();
}

// Forgets all that was tied to the program, then closes what was under way: a turn ends with the
// reason, a waiting sign-in gets a line of its own, and an idle chat is told nothing.
void ChatThread::connection_lost(const std::string& reason, Loss loss, Cx& cx) {
    // The quit stops the agents after the chat was saved: the chat is left
    // as it was, a sign-in under way as well as a turn.
    if (m_saved_at_quit) return;
    // Noted before the reset, because whether a line is due below depends on it.
    const bool signing_in = m_sign_in.has_value();
    m_sign_in.reset();
    m_turn.agent_session_id.reset();
    m_turn.turn_commands_pass = false;
    m_turn.turn_own_tools_pass = false;
    // An opening still running on the lost connection is outdated from here, so it cannot put its
    // session id back into the chat.
    ++m_session_generation;
    m_session_task = {};
    m_connection.reset();
    // Before the turn's end, so that its save holds them closed.
    close_open_tool_calls(cx);
    if (!m_turn.state.in_turn()) {
        // A sign-in under way ends with the program: the chat says why, as a
        // turn's end would (a stop from another chat is no failure).
        if (signing_in) {
            ThreadTurnHost host(*this, cx);
            if (loss == Loss::Failed)
                host.push_entry(notice(reason, true));
            else
                push_stop_line(m_turn, host, reason);
            save_entries(cx);
            host.turn_finished();
        }
        return;
    }
    m_turn_task.reset();
    // A failure ends the turn with the bare reason as its result; a stop from elsewhere is wrapped
    // in TurnCutElsewhere, so that the turn's end can tell the two apart.
    end_turn(loss == Loss::Failed ? TurnResult(reason) : TurnResult(TurnCutElsewhere{reason}), cx);
}

// Starts the agent's sign-in and returns at once. The wait is kept in m_sign_in, and the answer
// comes to sign_in_done. While one sign-in waits, another is ignored.
void ChatThread::sign_in(const SignInMethod& method, Cx& cx) {
    if (m_sign_in || m_copy_gone) return;
    // A chat that let go of its program (a sign-in given up ended it) gets
    // its agent's program again, so that its card still signs in.
    if (!m_connection && m_services.connect) m_connection = m_services.connect(*this, cx.app());
    if (!m_connection) return;
    // At work with the program until it answers: a stop of it from another
    // chat tells this one why, as it tells a chat opening its session.
    m_connection->sessions().register_opening(cx.weak_entity());
    runtime::Task<base::Result<void>> job = m_connection->authenticate(method.id);
    // The method's name is the agent's own words, often a verb already
    // ("Log in with Google"), so it is quoted rather than put in a sentence.
    push_entry(notice(fmt::format("Signing in: {}\u2026 finish in your browser if it opens.", method.name), false), cx);
    // Tells the answers apart. If sign-in 1 is given up and 2 begun, a late answer to 1 carries
    // the wrong serial and does not end the wait for 2.
    const std::uint64_t serial = ++m_sign_in_serial;
    m_sign_in = SignInWait{.since = cx.now(), .serial = serial, .ticker = cx.spawn([](Weak weak, runtime::App& app) {
                               return tick_sign_in_wait(std::move(weak), app);
                           })};
    cx.spawn([job = std::move(job), serial](Weak weak, runtime::App& app) mutable {
          return finish_sign_in(std::move(weak), app, std::move(job), serial);
      }).detach();
    changed(cx);
}

// Reports a change on each tick although no entry has changed, and returns false once the wait is
// over, which ends the loop in tick_sign_in_wait.
bool ChatThread::tick_sign_in(Cx& cx) {
    if (!m_sign_in) return false;
    changed(cx);
    return true;
}

void ChatThread::sign_in_done(std::uint64_t serial, const base::Result<void>& result, Cx& cx) {
    // Covers an answer after the sign-in was given up or the connection lost, as well as one meant
    // for an earlier try.
    if (!m_sign_in || m_sign_in->serial != serial) return;
    m_sign_in.reset();
    // Answered: a later failure of the same kind is a new need, with a card of its own.
    if (result) m_sign_in_card.reset();
    ThreadTurnHost host(*this, cx);
    push_told_line(m_turn, host,
                   result ? std::string("Signed in. Send your message again.") : result.error().message());
    // An outcome from before the sign-in must not be handed out again; with the task cleared, the
    // next prompt opens a session anew.
    m_session_task = {};
    // What was sent while it signed in goes now, on a session opened anew.
    if (result) send_next_queued(cx);
    // Unless a waiting message went on, the chat's work ended here.
    if (!busy()) host.turn_finished();
}

void ChatThread::give_up_sign_in(Cx& cx) {
    if (!m_sign_in) return;
    // Reset first, so that an answer still on its way finds no wait and is dropped in
    // sign_in_done.
    m_sign_in.reset();
    const std::string& name = m_agent.info.display_name;
    // The agent's sign-in cannot be called off on its own: its process ends,
    // unless other chats work with it, which keep it.
    const bool keep_program = m_connection && other_chat_working(*m_connection, cx.entity_id(), cx.app());
    // Also taken when there is no connection at all, since keep_program is then false. The line
    // below differs in the same way: it speaks of an unfinished sign-in if the program stays, of
    // an unanswered start if not.
    if (!keep_program) let_go_of_agent(cx);
    ThreadTurnHost host(*this, cx);
    push_stop_line(m_turn, host, keep_program ? unfinished_sign_in_notice(name) : unanswered_start_notice(name));
    save_entries(cx);
    host.turn_finished();
}

// A non-empty message marks a restore to before that prompt, an absent one the undo of a restore.
// Nothing happens when the turn state does not let a restore begin.
void ChatThread::restore_checkpoint(std::string checkpoint, std::optional<std::string> message, Cx& cx) {
    if (!m_turn.state.begin_restore()) return;
    changed(cx);
    // Folder and checkpoint are copied into the job, which does not touch the chat; its report
    // comes back through finish_restore to restore_done.
    runtime::Task<base::Result<git::RestoreOutcome>> job = remote::look_at(
        cx.app(), m_spec.folder,
        [folder = m_spec.folder, checkpoint = std::move(checkpoint)]() -> base::Result<git::RestoreOutcome> {
            return git::restore_checkpoint(folder, checkpoint);
        });
    cx.spawn([job = std::move(job), message = std::move(message)](Weak weak, runtime::App& app) mutable {
          return finish_restore(std::move(weak), app, std::move(job), std::move(message));
      }).detach();
}

void ChatThread::restore_done(const base::Result<git::RestoreOutcome>& report,
                              const std::optional<std::string>& message, Cx& cx) {
    // Comes first on both ways out, because each of them sends on the prompts that were held back
    // while the restore ran.
    m_turn.state.end_restore();
    if (!report) {
        push_entry(notice(fmt::format("Could not restore the files: {}", report.error().with_causes()), true), cx);
        // The prompts sent while the files were put back go now.
        send_next_queued(cx);
        return;
    }
    // Set before the queue moves on, so that a waiting prompt sent below finds the note in place.
    // A failed restore sets none.
    m_turn.pending_note = std::string(restore_note);
    std::optional<std::string> undo;
    // An empty checkpoint name means there is nothing to go back to, so the entry gets no undo.
    if (!report->undo_checkpoint.empty()) undo = report->undo_checkpoint;
    push_entry(RestoredEntry{restore_entry_text(*report, message), std::move(undo)}, cx);
    save_entries(cx);
    send_next_queued(cx);
}

// The account can change only between turns and before the first user message. Notices alone do
// not fix it; a single UserMessage among the entries does.
void ChatThread::set_account(std::string account, Cx& cx) {
    if (account == m_turn.account || m_turn.state.in_turn()) return;
    for (const ThreadEntry& entry : m_turn.entries)
        if (std::holds_alternative<UserMessage>(entry)) return;
    // Let go of before the new account is set, so that a session opened under the old one is not
    // carried over.
    release_session(cx.app());
    m_turn.account = std::move(account);
    // A chat without a stored row keeps the account in m_turn alone, and there is nothing to write
    // yet.
    if (m_turn.stored_row) {
        m_turn.stored_row->account = m_turn.account;
        store::write_in_background(cx.app(), m_services.store, "keeping the chat's account",
                                   [id = m_turn.stored_row->id, account = m_turn.account](const store::StoreHandle& s) {
                                       return store::set_session_account(s, id, account);
                                   });
    }
    changed(cx);
}

}  // namespace agent
