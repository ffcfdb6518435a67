/*
 * Settles an agent's requests to use a tool: a verdict approves or refuses a request, or a card
 * puts it to the user. take_permission_request gathers what the verdict rests on and gets it on
 * the spot or, where paths must be looked at, from a coroutine that reports to judged. Requests
 * without a verdict wait in m_judging together with those asked after them, and judged drains that
 * queue from the front, so tool requests are answered in the order they came. Requests for input
 * carry a form and go to the user without a verdict.
 */
#include <algorithm>

#include "agent/notes/auto_approval.h"
#include "agent/notes/tool_label.h"
#include "agent/thread/judged_by_drive.h"
#include "agent/thread/thread_tasks.h"
#include "agent/thread/tool_updates.h"
#include "base/text.h"
#include "platform/paths.h"

namespace agent {

namespace {

using Cx = ChatThread::Cx;

// Searches from the back, so the latest entry wins when an id occurs twice, and looks one level
// down into children. The pointer leads into the entries themselves: it holds only until they
// change, and is null for an unknown id.
const ToolEntry* newest_tool(const std::vector<ThreadEntry>& entries, std::string_view id) {
    for (std::size_t i = entries.size(); i > 0; --i) {
        const auto* call = std::get_if<ToolCallEntry>(&entries[i - 1]);
        if (!call) continue;
        if (call->tool.id == id) return &call->tool;
        for (const ToolEntry& child : call->tool.children)
            if (child.id == id) return &child;
    }
    return nullptr;
}

// A place inside the chat's folder shows relative to it; any other as the agent sent it.
std::string shown_path(const std::string& path, const std::filesystem::path& folder) {
    // With the folder /work/app, /work/app/src/a.cpp shows as src/a.cpp, /work/app itself as "."
    // and /etc/hosts unchanged. A relative path is returned as it came, without a comparison.
    const std::filesystem::path place(path);
    const auto below = place.is_absolute() ? platform::lexically_below(folder, place) : std::nullopt;
    if (!below) return path;
    return below->empty() ? std::string(".") : below->string();
}

}  // namespace

void ChatThread::take_permission_request(const acp::RequestPermissionRequest& request, PermissionResponder responder,
                                         Cx& cx) {
    const acp::ToolCallUpdate& call = request.tool_call;
    const std::string id = call.tool_call_id.str();
    // May be null, as a request can name a call that has no entry yet; title and kind below both
    // allow for that.
    const ToolEntry* known = newest_tool(m_turn.entries, id);

    std::string title;
    if (call.fields.title) {
        const ToolKind kind = call.fields.kind ? tool_kind_of(*call.fields.kind) : unknown_tool_kind;
        title = tool_display_title(tool_call_label(*call.fields.title, kind, call.fields.raw_input));
    } else if (known) {
        title = tool_display_title(known->title);
    } else {
        title = "Use a tool";
    }

    // An entry's kind stands in for a missing one unless it is Fetch or Other. A request without a
    // kind for a known Fetch call is therefore judged as unknown_tool_kind.
    ToolKind kind = unknown_tool_kind;
    if (call.fields.kind)
        kind = tool_kind_of(*call.fields.kind);
    else if (known && known->kind != ToolKind::Fetch && known->kind != ToolKind::Other)
        kind = known->kind;

    // Gathered when the request arrives, so a verdict that comes later still goes by the turn's
    // flags as they stood at the asking.
    ApprovalMarks marks;
    marks.github_view = m_spec.github_view;
    marks.read_only_work = m_turn.review_link || m_turn.harvest || m_turn.turn_commands_pass || m_spec.github_view;
    marks.own_tools = m_turn.turn_own_tools_pass || m_own_tools_pass;
    marks.working_folder = m_spec.folder;
    marks.own_folder = m_edit_folder;
    if (m_services.own_files) marks.own_file_folders = m_services.own_files(m_spec.workspace_id);

    PermissionCall judged_call{title, kind, call.fields.raw_input, request.options};
    if (!judging_looks(judged_call, marks)) {
        PermissionVerdict verdict = judge_permission(judged_call, marks);
        // With nobody ahead the answer goes out at once. If A still waits on a drive and B is
        // decided here, B is queued with its verdict and leaves right after A.
        if (m_judging.empty()) {
            answer_permission_request(request, std::move(responder), title, verdict, cx);
            return;
        }
        // Decided already, it still waits for those asked before it.
        m_judging.push_back(Judgement{.id = ++m_next_judgement,
                                      .request = request,
                                      .responder = std::move(responder),
                                      .title = title,
                                      .verdict = std::move(verdict)});
        return;
    }
    // Where the call's paths land decides it, and a look there may wait on a
    // drive: it is judged on that place's lane, never on the window's thread.
    const std::uint64_t judgement = ++m_next_judgement;
    // Queued before the coroutine starts, because judged finds the request by this id; the empty
    // verdict holds back those behind it.
    m_judging.push_back(Judgement{.id = judgement,
                                  .request = request,
                                  .responder = std::move(responder),
                                  .title = title,
                                  .verdict = std::nullopt});
    // Each look of the judgement is made on the thread of the drive its path
    // lies on, each drive by its own deadline, so a call over two drives is
    // judged as one over one; a drive that does not answer leaves the call
    // to the user, the safe side, and is never waited on.
    auto judging = judged_by_drive(cx.app(), std::move(judged_call), std::move(marks));
    cx.spawn([judgement, judging = std::move(judging)](runtime::WeakEntity<ChatThread> weak,
                                                       runtime::App& app) mutable -> runtime::Task<void> {
          PermissionVerdict verdict = co_await std::move(judging);
          (void)weak.update(app,
                            [&](ChatThread& thread, Cx& tcx) { thread.judged(judgement, std::move(verdict), tcx); });
      }).detach();
}

// Stores one verdict, then answers from the front up to the first request still undecided. With 1,
// 2 and 3 waiting, a verdict for 2 sends nothing; one for 1 then sends 1 and 2 and stops at 3.
void ChatThread::judged(std::uint64_t id, PermissionVerdict verdict, Cx& cx) {
    const auto waiting = std::ranges::find(m_judging, id, &Judgement::id);
    // An id that has left the queue or already has its verdict is ignored, so no request is
    // answered twice.
    if (waiting == m_judging.end() || waiting->verdict) return;
    waiting->verdict = std::move(verdict);
    while (!m_judging.empty() && m_judging.front().verdict) {
        // Taken off the queue before it is answered, so that whatever the answer sets off does not
        // meet it there again.
        Judgement done = std::move(m_judging.front());
        m_judging.pop_front();
        answer_permission_request(done.request, std::move(done.responder), done.title, *done.verdict, cx);
    }
}

// Uses up the responder on one of three ways: approval sends the option silently, refusal also
// leaves a notice in the chat, and any other verdict builds a card for the user.
void ChatThread::answer_permission_request(const acp::RequestPermissionRequest& request, PermissionResponder responder,
                                           const std::string& title, const PermissionVerdict& verdict, Cx& cx) {
    if (const auto* approve = std::get_if<ApproveWith>(&verdict)) {
        responder.send_outcome(approve->option_id);
        return;
    }
    if (const auto* refuse = std::get_if<RefuseWith>(&verdict)) {
        responder.send_outcome(refuse->option_id);
        push_entry(notice(refuse->notice, false), cx);
        return;
    }

    const acp::ToolCallUpdate& call = request.tool_call;
    const std::string id = call.tool_call_id.str();
    // Looked up afresh, since the entries may have changed while the request waited for its
    // verdict.
    const ToolEntry* known = newest_tool(m_turn.entries, id);

    PermissionRequest asked;
    asked.caption = fmt::format("{} · {}", m_spec.name, this->title());
    asked.title = title;
    for (const acp::PermissionOption& option : request.options) {
        // AllowOnce gives true for both flags, AllowAlways true and then false, and the other
        // kinds false for both.
        const bool allows = option.kind == acp::PermissionOptionKind::AllowOnce ||
                            option.kind == acp::PermissionOptionKind::AllowAlways;
        asked.options.push_back(PermissionChoice{option.option_id.str(), option.name, allows,
                                                 option.kind == acp::PermissionOptionKind::AllowOnce});
    }
    // The request's fields go onto a copy, so the card shows the call as asked about while the
    // chat's own entry stays as it is.
    ToolEntry copy = known ? *known : ToolEntry{};
    if (!known) copy.id = id;
    apply_tool_update(copy, call.fields);
    // For a switch of mode the call's output is the plan to show, and no locations or detail are
    // set. A blank output leaves the plan unset.
    if (call.fields.kind && *call.fields.kind == acp::ToolCallKind::SwitchMode) {
        if (!base::is_blank(copy.output)) asked.plan = copy.output;
    } else {
        std::vector<std::string> locations;
        if (call.fields.locations)
            for (const acp::ToolCallLocation& location : *call.fields.locations)
                locations.push_back(shown_path(location.path, m_spec.folder));
        permission::Detail shown =
            permission::detail_text(title, copy.kind, call.fields.raw_input, std::move(locations));
        asked.locations = std::move(shown.locations);
        asked.detail = std::move(shown.detail);
    }
    asked.responder = answer_through(std::move(responder));
    add_permission_request(cx.app().new_entity<PermissionRequest>([&] { return std::move(asked); }), cx);
}

// Does not pass through m_judging, so a form can reach the user while earlier tool requests still
// wait for a verdict.
void ChatThread::take_input_request(AgentForm form, PermissionResponder responder, Cx& cx) {
    PermissionRequest asked;
    asked.caption = fmt::format("{} · {}", m_spec.name, title());
    // Read before the form is moved into the card on the next line.
    asked.title = form_request_title(form);
    asked.form = std::move(form);
    asked.responder = answer_through(std::move(responder));
    add_permission_request(cx.app().new_entity<PermissionRequest>([&] { return std::move(asked); }), cx);
}

}  // namespace agent
