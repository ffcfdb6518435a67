/*
 * Carries a chat's turn from the user's message to the settled end of the agent's reply. Starting
 * a turn makes sure the chat has a stored row, records the message, assembles the prompt with its
 * notes and hands it to the host's task. Finishing it ends the turn state, drops or harvests what
 * the chat was started for, tells the user of a stop or failure, and then either waits for tools
 * or saves and goes on to the queue. A review is harvested in two steps, with the job's result
 * applied to the thread later. The thread's fields are the shared state, and the order of the
 * steps matters because several of them look at the last entry.
 */
#include "agent/notes/turn.h"

#include <utility>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "agent/notes/notes.h"
#include "base/log.h"

namespace agent {

namespace {

// Gives 0 both for a user message at index 0 and for a list with none, so the result alone does
// not prove that a user message exists.
std::size_t last_user_entry(const std::vector<ThreadEntry>& entries) {
    for (std::size_t i = entries.size(); i > 0; --i)
        if (std::holds_alternative<UserMessage>(entries[i - 1])) return i - 1;
    return 0;
}

bool has_user_message(const std::vector<ThreadEntry>& entries) {
    for (const ThreadEntry& entry : entries)
        if (std::holds_alternative<UserMessage>(entry)) return true;
    return false;
}

void ignore_failure(const base::Result<void>& result, std::string_view what) {
    if (!result) QM_WARN("{}: {}", what, result.error().with_causes());
}

bool tool_busy(const ToolEntry& tool) {
    return tool.status == ToolStatus::Pending || tool.status == ToolStatus::Running;
}

// True while a tool call from index `from` on, or one of its direct children, is pending or
// running, or while a call was recorded less than ten seconds ago. A call recorded 4 seconds ago
// still holds the turn; at exactly 10 seconds it no longer does. The recording time is looked at
// on the call itself, not on its children.
bool must_wait_for_tools(const TurnThread& thread, TurnHost& host, std::size_t from) {
    const auto now = host.now();
    for (std::size_t i = from; i < thread.entries.size(); ++i) {
        const auto* call = std::get_if<ToolCallEntry>(&thread.entries[i]);
        if (!call) continue;
        const ToolEntry& tool = call->tool;
        if (tool_busy(tool)) return true;
        for (const ToolEntry& child : tool.children)
            if (tool_busy(child)) return true;
        // A time later than now counts as recent; without the first test the difference would be
        // negative and pass only by way of the second.
        if (tool.recorded_at && (*tool.recorded_at > now || now - *tool.recorded_at < std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// The last reply of the turn: the text of the newest agent message that no
// user message follows.
std::string last_reply(const std::vector<ThreadEntry>& entries) {
    // Tool calls, notices and other entries are stepped over. Meeting a user message first means
    // that this turn has no reply, and an older turn's text must not be taken for it.
    for (std::size_t i = entries.size(); i > 0; --i) {
        const ThreadEntry& entry = entries[i - 1];
        if (std::holds_alternative<UserMessage>(entry)) return {};
        if (const auto* reply = std::get_if<AgentMessageEntry>(&entry)) return reply->text.str();
    }
    return {};
}

void harvest_reply(TurnThread& thread, TurnHost& host) {
    if (!thread.harvest) return;
    const Harvest harvest = *thread.harvest;
    // Cleared before the work starts, so one request is harvested once. A review whose reply had
    // no findings block is armed again by take_review_result.
    thread.harvest.reset();
    const std::string reply = last_reply(thread.entries);
    TurnStore& store = host.store();
    const ReviewAnswers& answers = host.review_answers();

    switch (harvest.kind) {
        case HarvestKind::ClaimAnswer: {
            auto answer = answers.parse_claim(reply);
            auto read = store.get_finding(harvest.target);
            // A failed read and a finding that no longer exists both become an empty value here,
            // and end in the same notice as a reply without an answer.
            std::optional<store::PrFinding> finding = read ? std::move(*read) : std::nullopt;
            if (!answer || !finding) {
                host.push_entry(notice("No answer block in that reply (quillmarch-claim).", false));
            } else {
                finding->claim = answer->agree ? "agree" : "disagree";
                finding->draft_reply = answer->reply;
                // The callbacks hold copies of all they need, because a host may run them after
                // this function has returned and its locals are gone.
                host.store_harvest(
                    [answered = *finding](TurnStore& s) { return s.update_finding(answered); },
                    [label = finding->label, agree = answer->agree](const base::Result<void>& saved, TurnHost& told) {
                        if (!saved)
                            told.push_entry(notice(
                                fmt::format("Could not save the answer: {}", saved.error().with_causes()), false));
                        else
                            told.push_entry(
                                notice(fmt::format("{} {} a reply is drafted under the finding, to post "
                                                   "or change.",
                                                   label, agree ? "holds up for the author:" : "still stands:"),
                                       false));
                    });
            }
            host.turn_finished();
            break;
        }
        case HarvestKind::Walkthrough: {
            auto walkthrough = answers.walkthrough_text(reply);
            if (!walkthrough) {
                host.push_entry(notice(fmt::format("No walkthrough in that reply (between {} and {}).",
                                                   walkthrough_open_marker, walkthrough_close_marker),
                                       false));
                // Leaves the store untouched, so no change of the review rounds is announced
                // either.
                break;
            }
            host.store_harvest(
                [target = harvest.target, summary = answers.walkthrough_summary(*walkthrough),
                 data = answers.walkthrough_data(*walkthrough)](TurnStore& s) {
                    return s.finish_walkthrough(target, summary, data);
                },
                [target = harvest.target](const base::Result<void>& saved, TurnHost& told) {
                    if (!saved) {
                        told.push_entry(notice(
                            fmt::format("Could not save the walkthrough: {}", saved.error().with_causes()), false));
                        return;
                    }
                    told.review_rounds_changed(target);
                    told.push_entry(notice("The walkthrough is ready in the pull request's Walkthrough tab.", false));
                });
            break;
        }
        case HarvestKind::Explanation: {
            auto explanation = answers.explanation_text(reply);
            if (!explanation) {
                // An explanation without text is not kept: its row is deleted, and the change is
                // announced after the branch.
                ignore_failure(store.delete_explanation(harvest.target), "deleting an empty explanation");
                host.push_entry(notice(fmt::format("No explanation in that reply (between {} and {}).",
                                                   explanation_open_marker, explanation_close_marker),
                                       false));
            } else {
                std::optional<std::int64_t> session;
                if (thread.stored_row) session = thread.stored_row->id;
                host.store_harvest(
                    [target = harvest.target, title = answers.explanation_title(*explanation), text = *explanation,
                     session](TurnStore& s) { return s.finish_explanation(target, title, text, session); },
                    [target = harvest.target](const base::Result<void>& saved, TurnHost& told) {
                        if (!saved)
                            told.push_entry(notice(
                                fmt::format("Could not save the explanation: {}", saved.error().with_causes()), false));
                        else
                            told.push_entry(notice("The explanation is ready in the Git tab.", false));
                        told.explanations_changed(target);
                    });
                // Skips the announcement below, because the callback makes it once the write has
                // been answered. Announcing it here could come before the text is stored.
                break;
            }
            host.explanations_changed(harvest.target);
            break;
        }
        case HarvestKind::Review: {
            // The review is found through the thread's link, not through the harvest's target.
            // Without a link, or when the review cannot be read, the harvest ends with no notice.
            if (!thread.review_link) break;
            auto review = store.get_review(*thread.review_link);
            if (!review || !*review) break;
            host.start_review_harvest(
                ReviewHarvestJob{std::move(**review), reply, host.workspace().main.path, host.agent().display_name});
            break;
        }
    }
}

}  // namespace

NewChatRow new_chat_row(const TurnThread& thread, TurnHost& host, std::string_view title) {
    NewChatRow row{.project_id = host.project_id(),
                   .title = std::string(title),
                   .agent_id = host.agent().id,
                   .acp_session_id = thread.agent_session_id,
                   .account = thread.account,
                   .options = {},
                   .kind = std::nullopt,
                   .cwd = {},
                   .review_link = thread.review_link};
    // Options with no current value or an empty one are left out of the row instead of being
    // stored as empty text.
    for (const AgentOptionValue& option : host.option_values())
        if (option.current && !option.current->empty()) row.options[option.id] = *option.current;
    const WorkspaceContext workspace = host.workspace();
    // The first match decides: a thread with a review link is "review" even if it is also
    // parallel. A chat that matches none keeps no kind and no folder, and store_chat_row then
    // skips that write.
    if (thread.review_link)
        row.kind = "review";
    else if (thread.parallel)
        row.kind = "parallel";
    else if (workspace.github_copy || thread.plain_chat)
        row.kind = "chat";
    if (row.kind) row.cwd = path_text(workspace.main.path);
    return row;
}

// The returned row carries the requested values even where writing a column failed, so it can be
// ahead of the store until a later write succeeds.
base::Result<store::Session> store_chat_row(TurnStore& store, const NewChatRow& made) {
    store::Session row = QM_TRY(store.create_session(made.project_id, made.title, made.agent_id));
    // The prompt goes on whatever happens to the row's further columns: the
    // chat is stored, and what is missing is filled in by later writes.
    if (made.acp_session_id) {
        ignore_failure(store.set_acp_session_id(row.id, *made.acp_session_id), "storing the agent session id");
        row.acp_session_id = made.acp_session_id;
    }
    if (!made.account.empty()) {
        ignore_failure(store.set_session_account(row.id, made.account), "storing the chat's account");
        row.account = made.account;
    }
    ignore_failure(store.set_session_options(row.id, made.options), "storing the chat's options");
    row.options = made.options;
    if (made.kind) {
        ignore_failure(store.set_session_kind(row.id, *made.kind, made.cwd), "storing the chat's kind");
        row.kind = *made.kind;
        row.cwd = made.cwd;
        // Reached only when a kind is set, which new_chat_row ensures for each thread with a
        // review link.
        if (made.review_link)
            ignore_failure(store.set_review_session(*made.review_link, row.id), "binding the review to its chat");
    }
    return row;
}

bool TurnHost::make_chat_row(TurnThread& thread, NewChatRow row) {
    auto made = store_chat_row(store(), row);
    if (!made) {
        push_entry(notice(fmt::format("Could not save the chat: {}", made.error().with_causes()), true));
        return false;
    }
    // Set before the event goes out, so a listener that looks at the thread already finds the
    // stored row.
    thread.stored_row = *made;
    chat_stored(*made);
    return true;
}

std::string chat_title(const TurnThread& thread) {
    return thread.stored_row ? thread.stored_row->title : std::string("New chat");
}

namespace {

// The line counts only while its entry is the last one: entry 4 holds with 5 entries and lapses
// once a sixth is added. The size test also keeps back() from being called on an empty list. The
// returned view points into the entry's text, so it must not be kept across changes to the
// entries.
std::optional<std::string_view> ending_line(const TurnThread& thread, bool stopped) {
    const auto& line = thread.ending_line;
    if (!line || line->stopped != stopped || line->entry + 1 != thread.entries.size()) return std::nullopt;
    const auto* last = std::get_if<NoticeEntry>(&thread.entries.back());
    if (!last) return std::nullopt;
    return std::string_view(last->text);
}

void push_ending_line(TurnThread& thread, TurnHost& host, std::string text, bool stopped) {
    host.push_entry(notice(std::move(text), false));
    // Relies on push_entry having appended the notice before it returns; otherwise the index would
    // name the wrong entry.
    thread.ending_line = TurnThread::EndingLine{.entry = thread.entries.size() - 1, .stopped = stopped};
}

}  // namespace

std::optional<std::string_view> stopped_line(const TurnThread& thread) { return ending_line(thread, true); }

std::optional<std::string_view> told_line(const TurnThread& thread) { return ending_line(thread, false); }

void push_stop_line(TurnThread& thread, TurnHost& host, std::string text) {
    push_ending_line(thread, host, std::move(text), true);
}

void push_told_line(TurnThread& thread, TurnHost& host, std::string text) {
    push_ending_line(thread, host, std::move(text), false);
}

// The order is deliberate: the row comes first because its failure ends the start before any
// message is recorded, the look back at earlier entries comes before the new message is added, and
// the task is launched last, when the prompt is complete.
void start_turn(TurnThread& thread, TurnHost& host, TurnRequest request) {
    if (!thread.state.idle()) return;
    thread.ending_line.reset();
    const std::optional<std::size_t> queued = request.existing_entry;
    const WorkspaceContext workspace = host.workspace();

    // On failure the state is still idle and no user entry was added, so the same message can be
    // sent again.
    if (!thread.stored_row && !host.make_chat_row(thread, new_chat_row(thread, host, request.title))) return;

    // The recap goes first when the agent is known to have lost the
    // conversation, or has nothing to resume; while an earlier session may
    // still be loaded, the prompt request decides once the opening is done.
    std::optional<std::string> recap;
    std::optional<std::string> history_note;
    if (!thread.entries.empty()) {
        // Read and cleared in one step, so the debt is settled by this prompt even if
        // recent_history finds nothing to tell.
        const bool due = std::exchange(thread.history_summary_due, false);
        if (!thread.agent_session_id || due) {
            if (auto history = recent_history(thread.entries)) {
                // A due summary always goes in front of the prompt. Otherwise, with no live
                // session id, a stored session id means the session may still be loaded, so the
                // note travels beside the prompt; without one it goes in front too. A live session
                // with nothing due gets neither.
                const bool resumable = thread.stored_row && thread.stored_row->acp_session_id;
                if (due || !resumable)
                    recap = recap_note(*history);
                else
                    history_note = recap_note(*history);
            }
        }
    }

    // Must be worked out before the message is pushed below, or it would be false for each chat.
    const bool first_prompt = !has_user_message(thread.entries);

    std::size_t user_entry = 0;
    // The index is checked again here: one that is out of range or names something other than a
    // user message leads to a new entry instead.
    if (queued && *queued < thread.entries.size() && std::holds_alternative<UserMessage>(thread.entries[*queued])) {
        user_entry = *queued;
    } else {
        host.push_entry(UserMessage{request.shown_text, std::move(request.attachments), std::nullopt});
        host.save_entries();
        user_entry = thread.entries.size() - 1;
    }

    std::optional<CheckpointJob> checkpoint;
    // Review chats and chats in a GitHub copy get no checkpoint. It is started before the prompt
    // is handed to the turn task.
    if (!thread.review_link && !workspace.github_copy)
        checkpoint = host.start_checkpoint(workspace.main.path, request.shown_text);

    thread.state.begin_prompt(host.now());
    host.start_ticker();
    host.notify();

    std::vector<ContentBlock> prompt;
    // Room for the three blocks that can come in front of the content: the recap, the pending note
    // and the workspace note.
    prompt.reserve(request.content.size() + 3);
    if (recap) prompt.push_back(text_block(std::move(*recap)));
    if (thread.pending_note) {
        prompt.push_back(text_block(std::move(*thread.pending_note)));
        // Moving the text out leaves the optional set, so without this reset the next turn would
        // send the note's block again.
        thread.pending_note.reset();
    }
    if (first_prompt)
        if (auto note = workspace_note(workspace)) prompt.push_back(text_block(std::move(*note)));
    for (ContentBlock& block : request.content) prompt.push_back(std::move(block));
    // Done after all blocks are in place, so the notes are converted along with the user's
    // content.
    if (host.agent().plain_text) prompt = plain_prompt(prompt);

    host.start_turn_task(TurnLaunch{std::move(prompt), std::move(history_note), std::move(checkpoint), user_entry});
}

// Names must match exactly, including case. An unknown name gives no value, and the caller decides
// what that means.
std::optional<StopReason> stop_reason_from_name(std::string_view name) {
    if (name == "end_turn") return StopReason::EndTurn;
    if (name == "max_tokens") return StopReason::MaxTokens;
    if (name == "max_turn_requests") return StopReason::MaxTurnRequests;
    if (name == "refusal") return StopReason::Refusal;
    if (name == "cancelled") return StopReason::Cancelled;
    return std::nullopt;
}

// Settles the state, the shortcuts and the open questions before telling the outcome, so notices
// and harvests meet a thread whose turn is already over. Saving and the queue come last, and are
// passed over when tools are still to be waited for.
void finish_turn(TurnThread& thread, TurnHost& host, const TurnOutcome& outcome) {
    const std::size_t last_user = last_user_entry(thread.entries);
    const auto* reason = std::get_if<StopReason>(&outcome);
    const bool end_turn = reason && *reason == StopReason::EndTurn;

    bool wait = false;
    // Waiting applies only to a normal end, to the agent with this id, with a live connection, and
    // when something follows the user's message: with that message at index 3, at least 5 entries
    // are needed.
    if (end_turn && host.agent().id == "claude" && host.has_connection() && thread.entries.size() > last_user + 1)
        wait = must_wait_for_tools(thread, host, last_user);
    if (!wait) host.turn_finished();

    const std::optional<EndedTurn> ended = thread.state.end_turn();
    const bool send_after_stop = ended && ended->send_after_stop;
    // Comes before notices are pushed, while the last index still names the turn's own last entry.
    if (!thread.entries.empty()) host.entry_updated(thread.entries.size() - 1);
    // Both shortcuts hold for one turn only; left set, they would let the next turn's commands and
    // tools pass without a question.
    thread.turn_commands_pass = false;
    thread.turn_own_tools_pass = false;
    cancel_pending_requests(thread);

    // Each end but a normal one drops the harvest, a reply cut at the output limit included. A
    // pending explanation also loses its row, since no reply will fill it.
    if (!end_turn) {
        std::optional<Harvest> dropped = thread.harvest;
        thread.harvest.reset();
        if (dropped && dropped->kind == HarvestKind::Explanation) {
            ignore_failure(host.store().delete_explanation(dropped->target), "deleting a pending explanation");
            host.explanations_changed(dropped->target);
        }
    }

    if (reason) {
        switch (*reason) {
            case StopReason::MaxTokens:
                host.push_entry(notice("The agent hit its output limit.", true));
                break;
            // Adds no notice, but the queue still goes on below.
            case StopReason::MaxTurnRequests:
                break;
            case StopReason::Refusal:
                host.push_entry(notice("The agent declined to continue.", true));
                break;
            case StopReason::Cancelled:
                push_stop_line(thread, host, "Stopped.");
                break;
            case StopReason::EndTurn:
                harvest_reply(thread, host);
                break;
        }
    } else if (const auto* cut = std::get_if<TurnCutElsewhere>(&outcome)) {
        push_stop_line(thread, host, cut->text);
    } else {
        // The other two alternatives are ruled out above, so the outcome holds the message and
        // std::get cannot throw.
        const std::string& message = std::get<std::string>(outcome);
        // An error entry already at the end has told the failure, so a second notice would repeat
        // it.
        bool already = !thread.entries.empty() && std::holds_alternative<ErrorEntry>(thread.entries.back());
        if (!already) {
            if (is_sign_in_error(message))
                host.push_entry(notice(fmt::format("{}\n\n{}", message, host.agent().sign_in_hint), true));
            else
                host.push_entry(notice(message, true));
        }
    }

    // The turn state has ended and a reply has been harvested by now, but saving, the finished
    // event and the queue are not run on this path; the host gets the index from which to watch
    // the tools.
    if (wait) {
        host.notify();
        host.wait_for_tools(last_user);
        return;
    }
    host.save_entries();
    host.notify();

    // A stop reason other than a cancel sends the next message. After a cancel, a cut or an error
    // the queue stays put unless the ended turn was marked to send after its stop.
    if (reason && *reason != StopReason::Cancelled) {
        host.send_next_queued();
    } else if (send_after_stop) {
        host.send_next_queued();
    }
}

void take_review_result(TurnThread& thread, TurnHost& host, const ReviewResult& result) {
    if (std::holds_alternative<ReviewNoBlock>(result)) {
        // Arms the harvest again, so the next reply that ends normally is tried too. After a
        // failed save it stays empty and no further reply is read.
        thread.harvest = Harvest{HarvestKind::Review, thread.review_link.value_or(0)};
        // Told once, not after each reply without a block; a saved review resets the flag, so a
        // later round can tell it again.
        if (!thread.review_notice_given) {
            host.push_entry(
                notice("No findings block in that reply yet. The findings are read from the first reply "
                       "that ends with the quillmarch-review block: go on, or ask the agent to finish "
                       "with it.",
                       false));
            thread.review_notice_given = true;
        }
    } else if (const auto* failed = std::get_if<ReviewFailed>(&result)) {
        host.push_entry(notice(fmt::format("Could not save the review: {}", failed->error.with_causes()), true));
    } else {
        thread.review_notice_given = false;
        if (thread.review_link) {
            host.add_review_card(*thread.review_link);
            host.review_rounds_changed(*thread.review_link);
        }
    }
    host.save_entries();
    host.turn_finished();
}

void cancel_pending_requests(TurnThread& thread) {
    // The list is moved out first, so the loop stays valid even if a cancel leads back to the
    // thread's open requests.
    std::vector<std::shared_ptr<PermissionQuestion>> open = std::move(thread.open_requests);
    thread.open_requests.clear();
    for (const auto& request : open)
        if (request && request->pending()) request->cancel();
}

// Looks for parts of words in the lowercased message, so "Authentication failed" matches through
// "auth" and "Invalid API key" through "api key". In finish_turn a match adds the agent's sign-in
// hint below the message.
bool is_sign_in_error(std::string_view message) {
    const std::string lower = text::to_lower(message);
    for (std::string_view word : {"auth", "login", "log in", "sign in", "api key", "credential"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace agent
